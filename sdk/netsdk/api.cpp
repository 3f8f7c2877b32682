// The exported C functions. Each one validates its arguments, finds the live library state and
// hands over to Discovery or a Connection; no exception leaves this file.
#include "camera_sdk.h"
#include "connection.h"
#include "live_stream.h"
#include "sdk_state.h"
#include "talk.h"
#include "velmora/wire/secret.h"

#include <cstring>
#include <exception>

using namespace velmora;
using namespace velmora::netsdk;
using wire::Message;
using wire::MsgType;
using wire::RequestKind;
using wire::Tag;

namespace {

// It closes the gap between looking at Current() and replacing it: without it, two Inits at once
// could both find no state and both open discovery.
std::mutex g_life_mu;  // serialises Init and Cleanup

// Runs f and turns anything it throws into KV_ERR_GENERIC, because C callers cannot handle a C++
// exception. Work that can throw belongs inside the lambda, where unwinding also releases its
// locks.
template <typename F>
int Guard(F&& f) {
    try {
        return f();
    } catch (const std::exception&) {
        return KV_ERR_GENERIC;
    } catch (...) {
        return KV_ERR_GENERIC;
    }
}

// Copies at most `limit` bytes and never reads beyond them, so an unterminated buffer of that size
// is acceptable. Longer text is cut without an error: a 300-byte user name with limit 256 becomes
// its first 256 bytes. Null becomes an empty string, so callers that must refuse null have to test
// for it first.
std::string Str(const char* s, size_t limit = wire::kMaxText) {
    return s ? std::string(s, strnlen(s, limit)) : std::string();
}

// Refusals come in a fixed order whatever the call: not initialised (-2), a bad argument such
// as a null pointer (-3), then an unknown handle (-4).
template <typename F>
int WithLogin(int handle, bool args_ok, F&& f) {
    return Guard([&] {
        // The state is read once into a local, so the check and the later use see the same object
        // even if Cleanup replaces the current one in between.
        auto sdk = Current();
        if (!sdk) return KV_ERR_NOT_INIT;
        if (!args_ok) return KV_ERR_BAD_ARGUMENT;
        auto c = sdk->find(handle);
        if (!c) return KV_ERR_BAD_HANDLE;
        // f runs only when args_ok was true, so the callers' lambdas may dereference their
        // pointers without testing them again.
        return f(*c);
    });
}

// A factory-channel datagram with its proof; `scope` binds the proof to the values.
Message FactoryRequest(MsgType type, uint32_t seq, const std::string& serial,
                       const std::string& user, const std::string& password,
                       const std::string& purpose, const std::string& scope_values,
                       std::string* nonce_out = nullptr) {
    // Each request draws a new nonce, so repeating the same request gives a different proof. The
    // nonce travels in the message because the proof cannot be recomputed without it.
    const std::string nonce = wire::RandomNonce();
    Message m(type, seq);
    // The proof covers the serial alone, or the serial and the values joined by bars: serial "A1"
    // with values "3|7|0" gives "A1|3|7|0". The order of the values is part of the protocol, so
    // changing it in a caller invalidates the proof.
    m.setText(Tag::Serial, serial)
        .setText(Tag::User, user)
        .setBytes(Tag::Nonce, nonce)
        .setBytes(Tag::Proof,
                  wire::MakeProof(password, purpose, nonce, user,
                                  scope_values.empty() ? serial : serial + "|" + scope_values));
    // OpenFactory needs the same nonce again to seal the router password.
    if (nonce_out) *nonce_out = nonce;
    return m;
}

}  // namespace

extern "C" {

// A repeated Init succeeds and leaves the running state as it is, so the environment is not read
// again until after a Cleanup.
int KV_NETSDK_IPC_Init(void) {
    return Guard([] {
        std::lock_guard lk(g_life_mu);
        if (Current()) return KV_OK;
        // This comes before any state exists because nonces, proofs and sealing all depend on the
        // crypto library.
        if (!wire::CryptoReady()) return KV_ERR_GENERIC;
        auto sdk = std::make_shared<Sdk>(Settings::FromEnvironment());
        if (!sdk->discovery.open()) return KV_ERR_IO;
        // The state is published only once discovery is open. If opening fails, the new object is
        // dropped, other calls still see an uninitialised library, and Init can be tried again.
        SetCurrent(std::move(sdk));
        return KV_OK;
    });
}

// Also returns KV_OK when Init was never called, so it can be used on any exit path.
int KV_NETSDK_IPC_Cleanup(void) {
    return Guard([] {
        std::lock_guard lk(g_life_mu);
        // Live view and talk end first: their callbacks and threads must not outlive the library.
        LiveStreams::instance().stopAll();
        Talk::instance().closeAll();
        // Calls that start after this get KV_ERR_NOT_INIT.
        SetCurrent(nullptr);
        return KV_OK;
    });
}

// The callback is kept in the library state, so it can be set only after Init and must be set
// again after a Cleanup and a new Init.
int KV_NETSDK_IPC_SetStatusEventCallBack(KV_StatusEventCallBack fn, void* user) {
    auto sdk = Current();
    if (!sdk) return KV_ERR_NOT_INIT;
    sdk->callbacks.setStatus(fn, user);
    return KV_OK;
}
// Register this before asking for a configuration: GetDeviceConfig returns no text itself, and the
// answer arrives later through the aux callback.
int KV_NETSDK_IPC_SetAUXResponseCallBack(KV_AUXResponseCallBack fn, void* user) {
    auto sdk = Current();
    if (!sdk) return KV_ERR_NOT_INIT;
    sdk->callbacks.setAux(fn, user);
    return KV_OK;
}
// Needed to learn how a ModifyIPC ended, since that call returns before the camera has confirmed
// anything.
int KV_NETSDK_IPC_SetFactoryCallBack(KV_FactoryCallBack fn, void* user) {
    auto sdk = Current();
    if (!sdk) return KV_ERR_NOT_INIT;
    sdk->callbacks.setFactory(fn, user);
    return KV_OK;
}

int KV_NETSDK_IPC_StartSearchIPC(const char* local_ip) {
    return Guard([&] {
        auto sdk = Current();
        if (!sdk) return KV_ERR_NOT_INIT;
        if (!local_ip) return KV_ERR_BAD_ARGUMENT;
        return sdk->discovery.startSearch();
    });
}
int KV_NETSDK_IPC_SendSearchMsg(void) {
    return Guard([] {
        auto sdk = Current();
        return sdk ? sdk->discovery.sendSearch() : KV_ERR_NOT_INIT;
    });
}
int KV_NETSDK_IPC_StopSearchIPC(void) {
    return Guard([] {
        auto sdk = Current();
        return sdk ? sdk->discovery.stopSearch() : KV_ERR_NOT_INIT;
    });
}
// Before Init this gives 0 rather than an error code, so a loop from 0 to the count simply does
// nothing.
int KV_NETSDK_IPC_GetSearchIPCCount(void) {
    return Guard([] {
        auto sdk = Current();
        return sdk ? sdk->discovery.count() : 0;
    });
}
int KV_NETSDK_IPC_GetIPCInfo(int index, _IPC_SEARCH_INFO* info) {
    return Guard([&] {
        auto sdk = Current();
        if (!sdk) return KV_ERR_NOT_INIT;
        if (!info) return KV_ERR_BAD_ARGUMENT;
        return sdk->discovery.info(index, info);
    });
}

// The station address and network name travel as readable text but are covered by the proof, while
// the router password is sealed with the factory password and the nonce.
int KV_NETSDK_IPC_OpenFactory(const _IPC_SEARCH_INFO* info, const char* user, const char* password,
                              const char* station_ip, const char* ssid, const char* router_password) {
    return Guard([&] {
        auto sdk = Current();
        if (!sdk) return KV_ERR_NOT_INIT;
        if (!info || !user || !password || !station_ip || !ssid || !router_password)
            return KV_ERR_BAD_ARGUMENT;
        // sizeof gives the field's capacity only because the field is an array; with a pointer
        // member it would give the pointer's size.
        const std::string serial = FieldText(info->szSerialNumber, sizeof info->szSerialNumber);
        if (serial.empty()) return KV_ERR_BAD_ARGUMENT;
        // Each text is cut to its limit once and then reused, so the proof and the message carry
        // identical values even when the input was too long.
        const std::string pw = Str(password, 256), st = Str(station_ip, 64), sid = Str(ssid, 64);
        std::string nonce;
        Message m = FactoryRequest(MsgType::OpenFactory, sdk->discovery.nextSeq(), serial,
                                   Str(user, 256), pw, "open-factory", st + "|" + sid, &nonce);
        m.setText(Tag::StationIp, st).setText(Tag::Ssid, sid);
        m.setBytes(Tag::Sealed, wire::Seal(pw, nonce, Str(router_password, 64)));
        // KV_OK means that the datagram was sent, not that the camera accepted it.
        return sdk->discovery.sendFactory(m, FieldText(info->szIp, sizeof info->szIp)) ? KV_OK
                                                                                        : KV_ERR_IO;
    });
}

int KV_NETSDK_IPC_ModifyIPC(int index, const _IPC_SEARCH_INFO* info, const char* user,
                            const char* password) {
    return Guard([&] {
        auto sdk = Current();
        if (!sdk) return KV_ERR_NOT_INIT;
        if (!info || !user || !password) return KV_ERR_BAD_ARGUMENT;
        const std::string serial = FieldText(info->szSerialNumber, sizeof info->szSerialNumber);
        if (serial.empty()) return KV_ERR_BAD_ARGUMENT;
        // Any non-zero nDhcp becomes 1 here and in the message below, so a value of 5 cannot make
        // the proof and the message disagree.
        const std::string dhcp = std::to_string(info->nDhcp ? 1 : 0);
        const std::string ip = FieldText(info->szIp, sizeof info->szIp);
        const std::string mask = FieldText(info->szNetmask, sizeof info->szNetmask);
        const std::string gw = FieldText(info->szGateway, sizeof info->szGateway);
        const std::string dns1 = FieldText(info->szDns1, sizeof info->szDns1);
        const std::string dns2 = FieldText(info->szDns2, sizeof info->szDns2);
        // Empty fields keep their bars, so every value holds its position: DHCP on with all else
        // empty gives "1|||||" after the serial.
        Message m = FactoryRequest(MsgType::ModifyIp, sdk->discovery.nextSeq(), serial, Str(user, 256),
                                   Str(password, 256), "modify-ip",
                                   dhcp + "|" + ip + "|" + mask + "|" + gw + "|" + dns1 + "|" + dns2);
        m.setInt(Tag::Dhcp, info->nDhcp ? 1 : 0)
            .setText(Tag::Ip, ip)
            .setText(Tag::Netmask, mask)
            .setText(Tag::Gateway, gw)
            .setText(Tag::Dns1, dns1)
            .setText(Tag::Dns2, dns2);
        // An index without a known address is no error here; sendModify then receives an empty
        // string.
        const std::string unicast = sdk->discovery.unicastOf(index).value_or(std::string());
        // The caller's thread never waits for the camera: the confirmation (or its absence)
        // arrives as factory event KV_FACTORY_MODIFY_IP_RESULT.
        return sdk->discovery.sendModify(m, unicast, index) ? KV_OK : KV_ERR_IO;
    });
}

int KV_NETSDK_IPC_SetFactoryCfg(const char* serial, int type, int v1, int v2, const char* user,
                                const char* password) {
    return Guard([&] {
        auto sdk = Current();
        if (!sdk) return KV_ERR_NOT_INIT;
        if (!serial || !user || !password) return KV_ERR_BAD_ARGUMENT;
        const std::string sn = Str(serial, 64);
        if (sn.empty()) return KV_ERR_BAD_ARGUMENT;
        // The numbers enter the proof as decimal text: type 3, v1 -1 and v2 0 give "3|-1|0". The
        // same three integers must go into the message.
        Message m = FactoryRequest(MsgType::FactoryConfig, sdk->discovery.nextSeq(), sn, Str(user, 256), Str(password, 256),
                                   "factory-cfg",
                                   std::to_string(type) + "|" + std::to_string(v1) + "|" +
                                       std::to_string(v2));
        m.setInt(Tag::Kind, type).setInt(Tag::Value1, v1).setInt(Tag::Value2, v2);
        // The caller names the camera by serial only, so no address is passed.
        return sdk->discovery.sendFactory(m, {}) ? KV_OK : KV_ERR_IO;
    });
}

int KV_NETSDK_IPC_RestoreIPCBySn(const char* serial, const char* user, const char* password) {
    return Guard([&] {
        auto sdk = Current();
        if (!sdk) return KV_ERR_NOT_INIT;
        if (!serial || !user || !password) return KV_ERR_BAD_ARGUMENT;
        const std::string sn = Str(serial, 64);
        if (sn.empty()) return KV_ERR_BAD_ARGUMENT;
        // With no values to bind, the proof covers just the serial. The purpose "restore" keeps it
        // distinct from a proof made for another factory request.
        Message m = FactoryRequest(MsgType::RestoreBySn, sdk->discovery.nextSeq(), sn,
                                   Str(user, 256), Str(password, 256), "restore", "");
        return sdk->discovery.sendFactory(m, {}) ? KV_OK : KV_ERR_IO;
    });
}

int KV_NETSDK_IPC_Login(const char* ip, int port, const char* user, const char* password) {
    return Guard([&] {
        auto sdk = Current();
        if (!sdk) return KV_ERR_NOT_INIT;
        // The upper bound matters because the connection narrows the port to 16 bits, where 65536
        // would turn into 0.
        if (!ip || !user || !password || port <= 0 || port > 65535) return KV_ERR_BAD_ARGUMENT;
        return sdk->login(Str(ip, 64), port, Str(user, 256), Str(password, 256));
    });
}
int KV_NETSDK_IPC_Logout(int handle) {
    return Guard([&] {
        auto sdk = Current();
        return sdk ? sdk->logout(handle) : KV_ERR_NOT_INIT;
    });
}
int KV_NETSDK_IPC_LogoutAll(void) {
    return Guard([] {
        auto sdk = Current();
        return sdk ? sdk->logoutAll() : KV_ERR_NOT_INIT;
    });
}

int KV_NETSDK_IPC_SystemControl(int h, int channel, int code, int, const char* request) {
    return WithLogin(h, request != nullptr, [&](Connection& c) {
        // Reading one byte more than allowed makes over-long text visible: it arrives with
        // kMaxText + 1 bytes and Connection::send refuses it, where a plain limit would send a cut
        // request.
        const std::string text = Str(request, wire::kMaxText + 1);
        return c.send(RequestKind::SystemControl, code, channel, &text);
    });
}
// KV_OK says only that the request was written.
int KV_NETSDK_IPC_GetDeviceConfig(int h, int channel, int code) {
    return WithLogin(h, true, [&](Connection& c) {
        return c.send(RequestKind::GetConfig, code, channel, nullptr);
    });
}
int KV_NETSDK_IPC_SetDevcieConfig(int h, int channel, int code, const char* text, int length) {
    // The sign is tested before the cast, since -1 as size_t would be a huge number.
    const bool ok = text && length >= 0 && static_cast<size_t>(length) <= wire::kMaxText;
    return WithLogin(h, ok, [&](Connection& c) {
        // The text ends at the first zero byte or at `length`, whichever comes first, so it needs
        // no terminator: "abc" with a terminator and length 10 sends three bytes.
        const std::string t(text, strnlen(text, static_cast<size_t>(length)));
        return c.send(RequestKind::SetConfig, code, channel, &t);
    });
}

// The two speeds travel as Value1 and Value2. The camera's acknowledgement is not passed to the
// aux callback, so the return value is all the caller learns.
int KV_NETSDK_IPC_PTZControl(int h, int channel, int command, int hs, int vs) {
    return WithLogin(h, true, [&](Connection& c) {
        return c.send(RequestKind::Ptz, command, channel, nullptr, hs, vs);
    });
}
int KV_NETSDK_IPC_PTZControlEx(int h, int channel, const char* request) {
    return WithLogin(h, request != nullptr, [&](Connection& c) {
        const std::string text = Str(request, wire::kMaxText + 1);
        return c.send(RequestKind::PtzEx, 0, channel, &text);
    });
}
int KV_NETSDK_IPC_PTZPreset(int h, int channel, int command, int preset) {
    return WithLogin(h, true, [&](Connection& c) {
        return c.send(RequestKind::PtzPreset, command, channel, nullptr, preset, 0);
    });
}
// Unlike the PTZ and configuration calls, this blocks until the camera answers or the command
// timeout passes, and returns the camera's own status.
int KV_NETSDK_IPC_RebootDVR(int h) {
    return WithLogin(h, true, [&](Connection& c) { return c.sendAndWait(RequestKind::Reboot, 0); });
}
int KV_NETSDK_IPC_RestoreConfig(int h) {
    return WithLogin(h, true, [&](Connection& c) { return c.sendAndWait(RequestKind::RestoreConfig, 0); });
}

int KV_NETSDK_IPC_UploadFile(int h, int type, const char* path) {
    // Null is tested before the first character is read. The call returns once the file is loaded
    // and its thread started; the outcome follows as a status event.
    return WithLogin(h, path && *path, [&](Connection& c) {
        return c.upload(type, Str(path, 4096));
    });
}
int KV_NETSDK_IPC_UploadOEMAppFile(int h, const char* path) {
    return KV_NETSDK_IPC_UploadFile(h, KV_UPLOAD_OEM_APP, path);
}
int KV_NETSDK_IPC_Upgrade(int h, const char* path) {
    return KV_NETSDK_IPC_UploadFile(h, KV_UPLOAD_FIRMWARE, path);
}
int KV_NETSDK_IPC_GetUpgradeProgress(int h) {
    return WithLogin(h, true, [&](Connection& c) { return c.progress(); });
}

}  // extern "C"
