/*
 * camera_sdk.h - the C interface of the camera SDK library (libnetsdk, exports KV_NETSDK_IPC_*).
 *
 * The station reaches cameras only through these calls. The library speaks the wire protocol
 * of docs/protocol.md with the cameras; the calls keep the argument order, return conventions
 * and callback shapes the station is written against, so another library with the same exports
 * can stand in for ours.
 *
 * Conventions
 *  - Results: 0 success (or "sent"), negative values for refusals and failures (KV_ERR_*).
 *    Handles (login, live view) are positive integers; 0 or negative means none.
 *  - Refusals come in a fixed order: before KV_NETSDK_IPC_Init (or after Cleanup) every call
 *    returns KV_ERR_NOT_INIT (-2), except: Init and Cleanup themselves, GetSearchIPCCount
 *    (0), StopAllRealPlay and StopTalk (0: nothing to stop), and the XML record helpers
 *    (XMLGET_*, *ByXml), which are plain conversions and work without Init. Then a null
 *    pointer where a text, record or callback is expected gives KV_ERR_BAD_ARGUMENT (-3) (the
 *    XMLGET_* helpers return null; XMLGET_SAFE_FREE takes null; a null callback function
 *    unregisters; user values may be null). Then an unknown handle gives KV_ERR_BAD_HANDLE.
 *  - A login handle stays allocated after its connection ended (status event 5, a camera
 *    rebooting after a firmware upgrade, a wrong password): calls on it return
 *    KV_ERR_NOT_CONNECTED until KV_NETSDK_IPC_Logout or LogoutAll releases it. A camera back
 *    from a reboot needs a new login; log the old handle out.
 *  - Texts are zero-terminated, in the system's ANSI code page for the record fields; XML
 *    request and answer texts are passed through unchanged.
 *  - Callbacks run on library threads. They must copy what they need and return quickly; the
 *    pointers they receive are valid only during the call. A callback may call back into the
 *    library except KV_NETSDK_IPC_Cleanup.
 *  - Calls come from one station thread; the library is safe to call from several threads.
 *
 * Settings (read by KV_NETSDK_IPC_Init from the environment; see docs/protocol.md):
 *  VELMORA_NETSDK_SEARCH_TARGETS  comma-separated IPv4 broadcast or unicast targets of the
 *                                 search; default "127.255.255.255"
 *  VELMORA_NETSDK_DISCOVERY_PORT  UDP port of the cameras' discovery socket; default 18091
 *  VELMORA_NETSDK_BIND            local IPv4 address of the station's discovery socket; default
 *                                 "0.0.0.0"
 *  VELMORA_NETSDK_KEEPALIVE_MS    keep-alive period; a connection silent for three periods is
 *                                 reported lost (status event 5); default 1000
 */
#ifndef VELMORA_NETSDK_CAMERA_SDK_H
#define VELMORA_NETSDK_CAMERA_SDK_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
extern "C" {
#endif

#if defined(VELMORA_NETSDK_BUILD)
#define KV_NETSDK_API __attribute__((visibility("default")))
#else
#define KV_NETSDK_API
#endif

/* ---------------------------------------------------------------- results ---------------- */

#define KV_OK 0
#define KV_ERR_GENERIC (-1)       /* refused or failed */
#define KV_ERR_NOT_INIT (-2)      /* KV_NETSDK_IPC_Init was not called */
#define KV_ERR_BAD_ARGUMENT (-3)  /* null pointer, text too long, index out of range */
#define KV_ERR_BAD_HANDLE (-4)    /* no such login or live-view handle */
#define KV_ERR_NOT_CONNECTED (-5) /* the login is not (yet / any more) established */
#define KV_ERR_TIMEOUT (-6)       /* the camera did not answer in time */
#define KV_ERR_REFUSED (-7)       /* the camera refused (wrong credentials, busy) */
#define KV_ERR_IO (-8)            /* socket or file error */
#define KV_ERR_BUSY (-9)          /* an upload is already running on this login */

/* ---------------------------------------------------------------- status events ----------- */

/* Event types of the status-event callback. The event data is a zero-terminated text unless
 * stated otherwise. */
#define KV_EVENT_LOGIN_OK 4         /* login accepted by the camera; data "" */
#define KV_EVENT_CONNECTION_LOST 5  /* login failed (unreachable) or connection lost */
#define KV_EVENT_TALK_READY 6       /* talk channel ready */
#define KV_EVENT_TALK_END 7         /* talk ended (also 35, 36, 37) */
#define KV_EVENT_UPLOAD_DONE 14     /* upload finished; data: upload type as decimal text */
#define KV_EVENT_UPLOAD_FAILED 15   /* upload failed; data: reason text */
#define KV_EVENT_RAW_23 23          /* data is a raw record of KV_EVENT_RAW_23_SIZE bytes */
#define KV_EVENT_RAW_23_SIZE 168
#define KV_EVENT_WRONG_PASSWORD 31  /* wrong account or password */
#define KV_EVENT_UPLOAD_PROGRESS 54 /* upload progress; data: percent as decimal text */

/* Upload types of KV_NETSDK_IPC_UploadFile. */
#define KV_UPLOAD_CUSTOM_CONFIG 103
#define KV_UPLOAD_OEM_APP 200 /* used by KV_NETSDK_IPC_UploadOEMAppFile */
#define KV_UPLOAD_FIRMWARE 300 /* used by KV_NETSDK_IPC_Upgrade */

/* Factory events (factory callback event codes). */
#define KV_FACTORY_MODES_REPORTED 12
#define KV_FACTORY_MODES_CLEARED 14
#define KV_FACTORY_MODES_SHOWN 16
/* Outcome of one KV_NETSDK_IPC_ModifyIPC: first value the search index it was given, second
 * value the result (0 applied, KV_ERR_REFUSED or another negative value when the camera refused,
 * KV_ERR_TIMEOUT when it did not confirm within a second); light and work mode are 0. */
#define KV_FACTORY_MODIFY_IP_RESULT 20

/* PTZ commands of KV_NETSDK_IPC_PTZControl and KV_NETSDK_IPC_PTZPreset. */
#define KV_PTZ_ZOOM_IN 11
#define KV_PTZ_ZOOM_OUT 12
#define KV_PTZ_FOCUS_NEAR 13
#define KV_PTZ_FOCUS_FAR 14
#define KV_PTZ_UP 17
#define KV_PTZ_DOWN 18
#define KV_PTZ_LEFT 19
#define KV_PTZ_RIGHT 20
#define KV_PTZ_STOP 26
#define KV_PTZ_PRESET_SET 8
#define KV_PTZ_PRESET_DELETE 9
#define KV_PTZ_PRESET_CALL 39

/* Live-view data kinds of the stream callback. */
#define KV_STREAM_VIDEO 0
#define KV_STREAM_AUDIO 1
#define KV_STREAM_MEDIA_HEADER 2

/* ---------------------------------------------------------------- callbacks --------------- */

/* Status event: login handle, event type (KV_EVENT_*), event data (text; raw bytes for 23),
 * user value given at registration. Return 0. */
typedef int (*KV_StatusEventCallBack)(int lLoginID, int nEventType, const char* pEventData,
                                      void* pUser);

/* Auxiliary answer: login handle, result of the request (0 answered, negative: the camera
 * refused or the library gave up), answer code (low 24 bits; the higher bits are reserved),
 * answer text (XML, zero-terminated), user value. Return 0, or -1 when the answer was dropped. */
typedef int (*KV_AUXResponseCallBack)(int lLoginID, int nResult, int nCode, const char* pText,
                                      void* pUser);

/* Factory event: event code (KV_FACTORY_*), two reserved values (the camera's search-list
 * index, or -1 when unknown, and 0), light mode (0..2), work mode (0..2), user value.
 * Return 0. */
typedef int (*KV_FactoryCallBack)(int nEvent, int nReserved1, int nReserved2, int nLightMode,
                                  int nWorkMode, void* pUser);

/* ---------------------------------------------------------------- discovery record -------- */

#pragma pack(push, 1)

/* The discovery record: 2700 bytes. Texts are zero-terminated; integers are 32-bit
 * little-endian unless stated. Bytes not named here are reserved and passed back unchanged. */
typedef struct _IPC_SEARCH_INFO {
    char szSerialNumber[64];   /* 0 */
    char szCloudId[128];       /* 64: P2P ID, empty until the camera has one */
    char szDeviceType[32];     /* 192: "NVS-IPCAM-..." */
    char szFirmwareVersion[416]; /* 224: "<model> <version> <x> <date> <time>" */
    char szUuid[36];           /* 640 */
    char szUser[40];           /* 676: account user name, may be empty */
    char szPassword[40];       /* 716: account password */
    uint8_t reserved1[1132];   /* 756 */
    int32_t nMediaPort;        /* 1888: RTSP / live-view port */
    uint8_t reserved2[4];      /* 1892 */
    int32_t nLoginPort;        /* 1896 */
    uint8_t reserved3[436];    /* 1900 */
    char szMac[18];            /* 2336: "aa:bb:cc:dd:ee:ff" */
    int16_t nDhcp;             /* 2354: 0 static, non-zero DHCP */
    uint8_t reserved4[2];      /* 2356 */
    char szIp[64];             /* 2358 */
    char szNetmask[64];        /* 2422 */
    char szGateway[64];        /* 2486 */
    char szDns1[64];           /* 2550 */
    char szDns2[64];           /* 2614 */
    uint8_t reserved5[18];     /* 2678 */
    int32_t nFactoryMode;      /* 2696: 0 until the camera has opened its factory mode */
} _IPC_SEARCH_INFO;            /* 2700 */

#pragma pack(pop)

/* ---------------------------------------------------------------- XML records ------------- */

/* WiFi configuration (codes 306 read, 326 write). */
typedef struct _NETWORK_WIFI_CONFIG {
    int32_t bEnable;         /* 1: WiFi station enabled */
    char szSSID[64];         /* at most 63 characters */
    int32_t bAuth;           /* 1: authentication on */
    char szEncryptType[16];  /* "wpa", "wep", "none" */
    char szKey[64];          /* at most 63 characters */
    int32_t nChannel;        /* 0 automatic */
} _NETWORK_WIFI_CONFIG;

/* Audio configuration (codes 502 read, 522 write). */
typedef struct _AUDIO_CONFIG {
    int32_t bAudioInEnable;  /* microphone switch */
    int32_t bAudioOutEnable; /* speaker switch */
    int32_t nInVolume;       /* 0..100 */
    int32_t nOutVolume;      /* 0..100 */
    char szEncodeType[16];   /* "G711A", "G711U", "AAC" */
    int32_t nSampleRate;     /* Hz */
} _AUDIO_CONFIG;

/* Video capture configuration (codes 504 read, 524 write). */
typedef struct _VIDEO_CAPTURE_CONFIG {
    int32_t nChannel;
    int32_t nIrcutMode;      /* 0 day, 1 night, 2 automatic, 3 manual (station switches) */
    int32_t nBrightness;     /* 0..100 */
    int32_t nContrast;       /* 0..100 */
    int32_t nSaturation;     /* 0..100 */
    int32_t nSharpness;      /* 0..100 */
    int32_t nFlip;           /* 0 none, 1 mirror, 2 flip, 3 both */
    int32_t nPowerFrequency; /* 50 or 60 */
} _VIDEO_CAPTURE_CONFIG;

/* ---------------------------------------------------------------- live view --------------- */

/* Frame information, the stream callback's last argument. */
typedef struct _KV_FRAME_INFO {
    uint32_t nFrameFlag;     /* 0: none; non-zero for a frame that can be shown (video) */
    uint32_t nReserved;
    uint64_t nTimestamp;     /* microseconds since the stream started */
    void* pUser;             /* the user value given to KV_NETSDK_IPC_RealPlay */
} _KV_FRAME_INFO;

/* Media header (data kind KV_STREAM_MEDIA_HEADER): the two parts are handed to the decoder. */
#pragma pack(push, 1)
typedef struct _KV_MEDIA_HEADER {
    uint8_t reserved[34];
    uint16_t nAudioPresent;  /* 34: non-zero when the stream carries audio */
    uint8_t video[536];      /* 36: video part */
    uint8_t audio[276];      /* 572: audio part */
} _KV_MEDIA_HEADER;          /* 848 */
#pragma pack(pop)

/* Stream callback: live-view handle, data kind (KV_STREAM_*), data, length, frame
 * information (pUser is the start call's user value). The data is the payload only: for
 * video one H.264 (or H.265) access unit in Annex B form, for audio one G.711 frame (160
 * bytes), for the media header the 848 bytes of _KV_MEDIA_HEADER; no transport header and no
 * frame information precede it (that is the last argument). The callback may call
 * KV_NETSDK_IPC_StopRealPlay or KV_NETSDK_IPC_StopAllRealPlay; its own stream then ends when it
 * returns. */
typedef void (*KV_RealDataCallBack)(int lRealHandle, int nDataType, const uint8_t* pData,
                                    int nLength, const _KV_FRAME_INFO* pFrameInfo);

/* ---------------------------------------------------------------- calls ------------------- */

/* Library life cycle. Init reads the settings; Cleanup ends every login, search and stream. */
KV_NETSDK_API int KV_NETSDK_IPC_Init(void);
KV_NETSDK_API int KV_NETSDK_IPC_Cleanup(void);

/* Callback registration; a null function unregisters. Callbacks run on library threads.
 * Replacing or unregistering a callback returns only when no call of the previous one is still
 * running, so its user value may be freed right after; a callback may unregister itself. */
KV_NETSDK_API int KV_NETSDK_IPC_SetStatusEventCallBack(KV_StatusEventCallBack fn, void* pUser);
KV_NETSDK_API int KV_NETSDK_IPC_SetAUXResponseCallBack(KV_AUXResponseCallBack fn, void* pUser);
KV_NETSDK_API int KV_NETSDK_IPC_SetFactoryCallBack(KV_FactoryCallBack fn, void* pUser);

/* Search. StartSearchIPC empties the search list and starts collecting answers (pLocalIp is
 * not used: the station passes an empty text and the local address is the setting
 * VELMORA_NETSDK_BIND); SendSearchMsg sends one search message to every target; answers are
 * collected on a library thread until StopSearchIPC. */
KV_NETSDK_API int KV_NETSDK_IPC_StartSearchIPC(const char* pLocalIp);
KV_NETSDK_API int KV_NETSDK_IPC_SendSearchMsg(void);
KV_NETSDK_API int KV_NETSDK_IPC_StopSearchIPC(void);
/* Number of records in the search list (one per serial number, in order of first answer). */
KV_NETSDK_API int KV_NETSDK_IPC_GetSearchIPCCount(void);
/* 0 and *pInfo filled with the newest record of that camera; negative for a bad index. */
KV_NETSDK_API int KV_NETSDK_IPC_GetIPCInfo(int nIndex, _IPC_SEARCH_INFO* pInfo);

/* Factory channel (no login). OpenFactory asks the camera of the record to open its factory
 * mode and join the test router; ModifyIPC asks the camera at search index nIndex to apply the
 * record's network part (DHCP flag, IP, mask, gateway, DNS). Neither waits for the camera:
 * 0 means sent. The outcome of a ModifyIPC arrives as factory event
 * KV_FACTORY_MODIFY_IP_RESULT (nIndex, result) within about a second. */
KV_NETSDK_API int KV_NETSDK_IPC_OpenFactory(const _IPC_SEARCH_INFO* pInfo, const char* pUser,
                                            const char* pPassword, const char* pStationIp,
                                            const char* pRouterSsid,
                                            const char* pRouterPassword);
KV_NETSDK_API int KV_NETSDK_IPC_ModifyIPC(int nIndex, const _IPC_SEARCH_INFO* pInfo,
                                          const char* pUser, const char* pPassword);
/* Factory configuration by serial number: item (11 light and IR-cut mode, 15 clear), two
 * values, device account. 0: sent; the camera answers with a factory event. */
KV_NETSDK_API int KV_NETSDK_IPC_SetFactoryCfg(const char* pSerial, int nType, int nValue1,
                                              int nValue2, const char* pUser,
                                              const char* pPassword);
/* Restores the factory settings of the camera with that serial number (factory channel). */
KV_NETSDK_API int KV_NETSDK_IPC_RestoreIPCBySn(const char* pSerial, const char* pUser,
                                               const char* pPassword);

/* Login: a handle > 0 at once; the camera's verdict follows as status event 4 (accepted),
 * 31 (wrong account or password) or 5 (unreachable). Negative: bad arguments. */
KV_NETSDK_API int KV_NETSDK_IPC_Login(const char* pIp, int nPort, const char* pUser,
                                      const char* pPassword);
KV_NETSDK_API int KV_NETSDK_IPC_Logout(int lLoginID);
KV_NETSDK_API int KV_NETSDK_IPC_LogoutAll(void);

/* Commands. 0: sent; the answer arrives through the auxiliary callback with the same code. */
KV_NETSDK_API int KV_NETSDK_IPC_SystemControl(int lLoginID, int nChannel, int nCode,
                                              int nReserved, const char* pRequest);
KV_NETSDK_API int KV_NETSDK_IPC_GetDeviceConfig(int lLoginID, int nChannel, int nCode);
KV_NETSDK_API int KV_NETSDK_IPC_SetDevcieConfig(int lLoginID, int nChannel, int nCode,
                                                const char* pText, int nLength);

/* PTZ. 0: sent. */
KV_NETSDK_API int KV_NETSDK_IPC_PTZControl(int lLoginID, int nChannel, int nCommand,
                                           int nHorizontalSpeed, int nVerticalSpeed);
KV_NETSDK_API int KV_NETSDK_IPC_PTZControlEx(int lLoginID, int nChannel, const char* pRequest);
KV_NETSDK_API int KV_NETSDK_IPC_PTZPreset(int lLoginID, int nChannel, int nCommand,
                                          int nPreset);

/* Reboot and factory reset: wait for the camera's confirmation (0: confirmed). */
KV_NETSDK_API int KV_NETSDK_IPC_RebootDVR(int lLoginID);
KV_NETSDK_API int KV_NETSDK_IPC_RestoreConfig(int lLoginID);

/* XML helpers. XMLGET_* return a library-owned text (free it with XMLGET_SAFE_FREE), null on
 * failure. The *ByXml calls fill the record from an answer text: 0 filled, negative when the
 * text is not the record's XML. SET_VideoCaptureConfig writes the record as configuration 524
 * (0: sent, answered as 524). */
KV_NETSDK_API char* KV_NETSDK_IPC_XMLGET_NetworkWIFIConfig(const _NETWORK_WIFI_CONFIG* pCfg);
KV_NETSDK_API char* KV_NETSDK_IPC_XMLGET_AudioConfig(const _AUDIO_CONFIG* pCfg);
KV_NETSDK_API void KV_NETSDK_IPC_XMLGET_SAFE_FREE(char* pText);
KV_NETSDK_API int KV_NETSDK_IPC_Network_getWIFICfgByXml(const char* pXml,
                                                        _NETWORK_WIFI_CONFIG* pCfg);
KV_NETSDK_API int KV_NETSDK_IPC_Media_getAudioByXml(const char* pXml, _AUDIO_CONFIG* pCfg);
KV_NETSDK_API int KV_NETSDK_IPC_Media_getVideoCaptureByXml(const char* pXml,
                                                           _VIDEO_CAPTURE_CONFIG* pCfg);
KV_NETSDK_API int KV_NETSDK_IPC_SET_VideoCaptureConfig(int lLoginID, int nChannel,
                                                       const _VIDEO_CAPTURE_CONFIG* pCfg);

/* Uploads. 0: accepted; progress (54), then finished (14) or failed (15) as status events of
 * this login. A firmware upgrade ends with the camera rebooting (the login is lost, event 5). */
KV_NETSDK_API int KV_NETSDK_IPC_UploadFile(int lLoginID, int nType, const char* pPath);
KV_NETSDK_API int KV_NETSDK_IPC_UploadOEMAppFile(int lLoginID, const char* pPath);
KV_NETSDK_API int KV_NETSDK_IPC_Upgrade(int lLoginID, const char* pPath);
/* Percent (0..100) of the running or last upload of this login; negative for a bad handle. */
KV_NETSDK_API int KV_NETSDK_IPC_GetUpgradeProgress(int lLoginID);

/* Live view and talk. RealPlay(IP, channel, stream type (0 main), user, password, transport
 * (1 TCP), media port, callback, user value): a live-view handle > 0, or below 1 on failure.
 * StopRealPlay ends that one stream and leaves every other running (0, or KV_ERR_BAD_HANDLE
 * for a handle that is not or no longer playing); StopAllRealPlay ends them all. Both return
 * when no callback of a stream they ended runs or can run any more. A stream whose camera went
 * away keeps its handle until it is stopped. CreateIFrame asks for a key frame on a channel of a
 * login. Talk follows status events 6 and 7/35/36/37. */
KV_NETSDK_API int KV_NETSDK_IPC_RealPlay(const char* pIp, int nChannel, int nStreamType,
                                         const char* pUserName, const char* pPassword,
                                         int nTransport, int nMediaPort,
                                         KV_RealDataCallBack fn, void* pUser);
KV_NETSDK_API int KV_NETSDK_IPC_StopRealPlay(int lRealHandle);
KV_NETSDK_API int KV_NETSDK_IPC_StopAllRealPlay(void);
KV_NETSDK_API int KV_NETSDK_IPC_CreateIFrame(int lLoginID, int nChannel, int nReserved);
KV_NETSDK_API int KV_NETSDK_IPC_AddTalk(int lLoginID);
KV_NETSDK_API int KV_NETSDK_IPC_StopTalk(void);
KV_NETSDK_API int KV_NETSDK_IPC_StopVoiceCom(int lLoginID);

#if defined(__cplusplus)
} /* extern "C" */

static_assert(sizeof(_IPC_SEARCH_INFO) == 2700, "discovery record is 2700 bytes");
static_assert(offsetof(_IPC_SEARCH_INFO, szSerialNumber) == 0);
static_assert(offsetof(_IPC_SEARCH_INFO, szCloudId) == 64);
static_assert(offsetof(_IPC_SEARCH_INFO, szDeviceType) == 192);
static_assert(offsetof(_IPC_SEARCH_INFO, szFirmwareVersion) == 224);
static_assert(offsetof(_IPC_SEARCH_INFO, szUuid) == 640);
static_assert(offsetof(_IPC_SEARCH_INFO, szUser) == 676);
static_assert(offsetof(_IPC_SEARCH_INFO, szPassword) == 716);
static_assert(offsetof(_IPC_SEARCH_INFO, nMediaPort) == 1888);
static_assert(offsetof(_IPC_SEARCH_INFO, nLoginPort) == 1896);
static_assert(offsetof(_IPC_SEARCH_INFO, szMac) == 2336);
static_assert(offsetof(_IPC_SEARCH_INFO, nDhcp) == 2354);
static_assert(offsetof(_IPC_SEARCH_INFO, szIp) == 2358);
static_assert(offsetof(_IPC_SEARCH_INFO, szNetmask) == 2422);
static_assert(offsetof(_IPC_SEARCH_INFO, szGateway) == 2486);
static_assert(offsetof(_IPC_SEARCH_INFO, szDns1) == 2550);
static_assert(offsetof(_IPC_SEARCH_INFO, szDns2) == 2614);
static_assert(offsetof(_IPC_SEARCH_INFO, nFactoryMode) == 2696);
static_assert(sizeof(_KV_MEDIA_HEADER) == 848);
static_assert(offsetof(_KV_MEDIA_HEADER, nAudioPresent) == 34);
static_assert(offsetof(_KV_MEDIA_HEADER, video) == 36);
static_assert(offsetof(_KV_MEDIA_HEADER, audio) == 572);
static_assert(offsetof(_KV_FRAME_INFO, nTimestamp) == 8);
static_assert(offsetof(_KV_FRAME_INFO, pUser) == 16);
#else
_Static_assert(sizeof(_IPC_SEARCH_INFO) == 2700, "discovery record is 2700 bytes");
_Static_assert(offsetof(_IPC_SEARCH_INFO, nFactoryMode) == 2696, "factory flag offset");
#endif

#endif /* VELMORA_NETSDK_CAMERA_SDK_H */
