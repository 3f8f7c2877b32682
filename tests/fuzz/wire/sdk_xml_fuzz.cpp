// The SDK's XML helpers parse answer texts that come from the camera.
#include "camera_sdk.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Parses each input as Wi-Fi, audio and video capture settings in turn; whatever the first two
// parsers accept is written back to XML and that text released.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    _NETWORK_WIFI_CONFIG w;
    if (KV_NETSDK_IPC_Network_getWIFICfgByXml(text.c_str(), &w) == 0) {
        char* again = KV_NETSDK_IPC_XMLGET_NetworkWIFIConfig(&w);
        // An accepted text must serialise again, and the SSID array must end in a NUL.
        if (!again || w.szSSID[sizeof w.szSSID - 1] != '\0') __builtin_trap();
        KV_NETSDK_IPC_XMLGET_SAFE_FREE(again);
    }
    _AUDIO_CONFIG a;
    if (KV_NETSDK_IPC_Media_getAudioByXml(text.c_str(), &a) == 0) {
        char* again = KV_NETSDK_IPC_XMLGET_AudioConfig(&a);
        KV_NETSDK_IPC_XMLGET_SAFE_FREE(again);
    }
    _VIDEO_CAPTURE_CONFIG v;
    (void)KV_NETSDK_IPC_Media_getVideoCaptureByXml(text.c_str(), &v);
    return 0;
}
