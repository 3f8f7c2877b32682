// The exported live-view and talk calls. Live view runs on its own connections to the media
// port (live_stream.cpp); key-frame requests and talk go over the login's control connection.
#include "camera_sdk.h"
#include "connection.h"
#include "live_stream.h"
#include "sdk_state.h"
#include "talk.h"

#include <cstring>
#include <exception>

using namespace velmora;
using namespace velmora::netsdk;

namespace {

// An exception must not leave an extern "C" call, so whatever the body throws, a failed allocation
// for instance, becomes KV_ERR_GENERIC; normal results pass through unchanged.
template <typename F>
int Guarded(F&& f) {
    try {
        return f();
    } catch (...) {
        return KV_ERR_GENERIC;
    }
}

// Looks at no more than limit bytes, so a longer text is cut: 70 characters with limit 64 give the
// first 64. Null gives an empty string, so callers that must refuse null check for it first.
std::string Text(const char* s, size_t limit) { return s ? std::string(s, strnlen(s, limit)) : std::string(); }

}  // namespace

extern "C" {

int KV_NETSDK_IPC_RealPlay(const char* pIp, int nChannel, int nStreamType, const char* pUserName,
                           const char* pPassword, int nTransport, int nMediaPort, KV_RealDataCallBack fn,
                           void* pUser) {
    return Guarded([&] {
        if (!Current()) return KV_ERR_NOT_INIT;
        // Live view is TCP only; transport 1 is what the station asks for.
        if (!pIp || !pUserName || !pPassword || !fn || nTransport != 1) return KV_ERR_BAD_ARGUMENT;
        return LiveStreams::instance().realPlay(Text(pIp, 64), nChannel, nStreamType, Text(pUserName, 64),
                                                Text(pPassword, 64), nMediaPort, fn, pUser,
                                                Current()->settings.connect_timeout_ms);
    });
}

int KV_NETSDK_IPC_StopRealPlay(int lRealHandle) {
    return Guarded([&] {
        if (!Current()) return KV_ERR_NOT_INIT;
        if (lRealHandle < 1) return KV_ERR_BAD_HANDLE;
        return LiveStreams::instance().stop(lRealHandle);
    });
}

int KV_NETSDK_IPC_StopAllRealPlay(void) {
    return Guarded([] { return LiveStreams::instance().stopAll(); });
}

int KV_NETSDK_IPC_CreateIFrame(int lLoginID, int nChannel, int) {
    return Guarded([&] {
        // This copy keeps the instance alive until the call ends, even if SetCurrent() replaces it
        // meanwhile.
        auto sdk = Current();
        if (!sdk) return KV_ERR_NOT_INIT;
        auto login = sdk->find(lLoginID);
        if (!login) return KV_ERR_BAD_HANDLE;
        if (nChannel < 0) return KV_ERR_BAD_ARGUMENT;
        return login->send(wire::RequestKind::CreateIFrame, 0, nChannel, nullptr);
    });
}

int KV_NETSDK_IPC_AddTalk(int lLoginID) {
    return Guarded([&] {
        auto sdk = Current();
        if (!sdk) return KV_ERR_NOT_INIT;
        auto login = sdk->find(lLoginID);
        if (!login) return KV_ERR_BAD_HANDLE;
        return Talk::instance().open(login);
    });
}

int KV_NETSDK_IPC_StopVoiceCom(int lLoginID) {
    return Guarded([&] {
        if (!Current()) return KV_ERR_NOT_INIT;
        // A login without an open talk gives KV_OK, so an unknown handle is no error here, unlike
        // in KV_NETSDK_IPC_AddTalk.
        return Talk::instance().close(lLoginID);
    });
}

int KV_NETSDK_IPC_StopTalk(void) {
    // Talk sessions are kept outside the Sdk instance, so this needs no Current() and works when
    // none is set.
    return Guarded([] { return Talk::instance().closeAll(); });
}

}  // extern "C"
