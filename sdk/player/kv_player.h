/* Velmora decoder library: decodes the live stream the camera SDK delivers and hands each
 * picture to a frame sink ready to paint. C ABI; every call returns 0 on success and a negative
 * KV_PLAYER_E_* value otherwise (CreatePlayer returns the new handle, >= 1).
 *
 * Threads: DecodeFrame is called on the SDK's stream threads, everything else on the station
 * thread. Decoding runs on the caller's thread; conversion to RGB and the sink call run on one
 * presenter thread per player, which always takes the newest decoded picture, so a slow painter
 * drops pictures instead of holding up the stream.
 *
 * Linking: the library is a static archive (C++ inside, FFmpeg and Qt Multimedia below). A
 * build tree holds lib/pkgconfig/velmora-player.pc (pkg-config --cflags --libs velmora-player)
 * and lib/cmake/VelmoraPlayer/ (find_package(VelmoraPlayer), target Velmora::player), which
 * bring those dependencies along; a C program links it like any other library. */
#ifndef VELMORA_KV_PLAYER_H
#define VELMORA_KV_PLAYER_H

#ifdef __cplusplus
extern "C" {
#endif

#define KV_PLAYER_E_HANDLE (-1)      /* no such player */
#define KV_PLAYER_E_ARGUMENT (-2)    /* bad kind, pointer or length */
#define KV_PLAYER_E_CODEC (-3)       /* unknown or unsupported codec in the header part */
#define KV_PLAYER_E_NOT_SETUP (-4)   /* DecodeFrame before SetupDecoder, or after CloseDecoder */
#define KV_PLAYER_E_CORRUPT (-5)     /* the frame did not decode; skipped */
#define KV_PLAYER_E_WAIT_KEY (-6)    /* skipped: waiting for the next key frame */
#define KV_PLAYER_E_NO_MEMORY (-7)
#define KV_PLAYER_E_NO_PICTURE (-8)  /* ConvertNewest: nothing decoded (or only a damaged picture) */
#define KV_PLAYER_E_BUSY (-9)        /* ConvertNewest: a decode ran too long to wait for */

/* Decoder kinds of SetupDecoder, DecodeFrame and CloseDecoder. */
#define KV_PLAYER_AUDIO 0
#define KV_PLAYER_VIDEO 1

/* Decode modes: SetupDecoder takes 0 or 2, SetDecodeMode takes 0 or 1. Hardware decoding uses a
 * VAAPI device when one exists and otherwise decodes in software without reporting an error. */
#define KV_PLAYER_DECODE_SOFTWARE 0
#define KV_PLAYER_DECODE_HARDWARE 1
#define KV_PLAYER_DECODE_HARDWARE_SETUP 2

/* One decoded picture, at the output size when one is set. `data` holds height rows of `stride` bytes, each pixel a 32-bit word
 * 0xffRRGGBB in host order (QImage::Format_RGB32). Valid only during the sink call. */
typedef struct KV_PLAYER_IMAGE {
    int width;
    int height;
    int stride;
    const unsigned char* data;
    long long timestamp;       /* microseconds, from the frame's information block */
    unsigned int sequence;     /* number of the picture since SetupDecoder, from 1; gaps are
                                  pictures dropped for a slow sink */
    int fullFill;              /* as last set by SetFullFillStatus */
    int hardware;              /* 1 when this picture came from a hardware decoder */
} KV_PLAYER_IMAGE;

typedef void (*KV_PLAYER_FRAME_SINK)(int player, const KV_PLAYER_IMAGE* image, void* user);

int KV_PLAYER_Init(void);

/* A player bound to a frame sink (the station's video window). `sink` may be NULL: pictures are
 * then decoded and dropped. */
int KV_PLAYER_CreatePlayer(KV_PLAYER_FRAME_SINK sink, void* user);

/* kind 1: `header` is the 536-byte video part of the media header; kind 0: the 276-byte audio
 * part. Replaces a decoder of that kind that is already set up. */
int KV_PLAYER_SetupDecoder(int player, int kind, const void* header, int length, int decodeMode);

int KV_PLAYER_SetAudioOn(int player);
int KV_PLAYER_SetAudioOff(void);
int KV_PLAYER_SetFullFillStatus(int player, int status);
int KV_PLAYER_SetPlayMode(int player, int mode);

/* `info` is the 16-byte block: frame type (u32) at byte 0, timestamp in us (u64) at byte 8. */
int KV_PLAYER_DecodeFrame(int player, int kind, const void* data, int length, const void* info,
                          int infoLength);

/* The size the sink paints pictures at: each picture is scaled and converted to it in one step,
 * so a window smaller than the stream never pays for a full-size RGB picture. 0 x 0 (the
 * default) delivers the stream's own size. Takes effect with the next picture. */
int KV_PLAYER_SetOutputSize(int player, int width, int height);

/* On demand (1): a picture is converted and handed to the sink only after KV_PLAYER_WantPicture,
 * one per call; pictures decoded in between are dropped before any conversion, so a window that
 * asks once per repaint, and not at all while hidden, pays only for what it shows. An image's
 * data then stays valid until the sink call after the next one returns. 0 (the default): every
 * picture the presenter gets to, valid during the sink call. 2: in paint, see ConvertNewest. */
int KV_PLAYER_SetOnDemand(int player, int on);
int KV_PLAYER_WantPicture(int player);

/* In paint (SetOnDemand 2): the player converts nothing itself. After KV_PLAYER_WantPicture the
 * sink is called once when a picture not announced yet is there: at once, or on the stream
 * thread that decodes the next one (`data` NULL; timestamp, sequence, fullFill and hardware
 * set). The window then converts the newest picture straight into the buffer it paints with
 * ConvertNewest, as often as it paints: hidden, it converts nothing. A conversion never overlaps a decode (it waits for a running
 * one; the next waits for it), and a picture a failed decode may have written into is never
 * converted. `about` (may be NULL) gets the picture's fields, `data` pointing at the buffer. */
#define KV_PLAYER_IN_PAINT 2
int KV_PLAYER_ConvertNewest(int player, unsigned char* data, int stride, int width, int height,
                            KV_PLAYER_IMAGE* about);

/* What the presenter did so far: pictures offered by the decoder, converted, and delivered. */
typedef struct KV_PLAYER_COUNTS {
    unsigned long long offered;
    unsigned long long converted;
    unsigned long long delivered;
} KV_PLAYER_COUNTS;
int KV_PLAYER_GetCounts(int player, KV_PLAYER_COUNTS* counts);

/* 1 hardware, 0 software; applied when the next key frame arrives. */
int KV_PLAYER_SetDecodeMode(int player, int mode);

/* After it returns the sink is not called any more for pictures of this decoder. */
int KV_PLAYER_CloseDecoder(int player, int kind);
int KV_PLAYER_DeletePlayer(int player);

/* Closes every decoder and frees every player; later calls on old handles return
 * KV_PLAYER_E_HANDLE. */
int KV_PLAYER_ReleaseAll(void);

#ifdef __cplusplus
}
#endif

#endif
