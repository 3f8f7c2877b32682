// Conversions between the SDK's configuration records and the cameras' XML texts
// (docs/protocol.md, section 7).
#include "camera_sdk.h"
#include "connection.h"
#include "sdk_state.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace velmora::netsdk;

namespace {

// Allocates with malloc because the caller gives the text back through
// KV_NETSDK_IPC_XMLGET_SAFE_FREE, which calls free. The extra byte carries the terminator; null
// means out of memory.
char* Dup(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (!p) return nullptr;
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

std::string Print(tinyxml2::XMLDocument& doc) {
    // The second argument selects compact output, without line breaks or indentation.
    tinyxml2::XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    return printer.CStr();
}

// Null for a null or malformed text, or when the name is neither the root nor a direct child of
// it; deeper levels are not searched. The element belongs to doc, which must outlive its use.
const tinyxml2::XMLElement* Root(tinyxml2::XMLDocument& doc, const char* xml, const char* name) {
    if (!xml) return nullptr;
    if (doc.Parse(xml) != tinyxml2::XML_SUCCESS) return nullptr;
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) return nullptr;
    if (std::strcmp(root->Name(), name) == 0) return root;
    // Accept the record wrapped in one outer element.
    return root->FirstChildElement(name);
}

// The query writes v only on success, so a missing or non-numeric attribute gives the fallback:
// Brightness "abc" with fallback 50 gives 50.
int IntAttr(const tinyxml2::XMLElement* e, const char* name, int fallback) {
    int v = fallback;
    e->QueryIntAttribute(name, &v);
    return v;
}

// A missing attribute gives an empty string, and a value too long for the field is cut to size - 1
// bytes.
void TextAttr(const tinyxml2::XMLElement* e, const char* name, char* dst, size_t size) {
    const char* v = e->Attribute(name);
    CopyText(dst, size, v ? std::string(v) : std::string());
}

}  // namespace

extern "C" {

// The caller owns the returned text and releases it with KV_NETSDK_IPC_XMLGET_SAFE_FREE. Null
// means a null record or a failed allocation.
char* KV_NETSDK_IPC_XMLGET_NetworkWIFIConfig(const _NETWORK_WIFI_CONFIG* c) {
    if (!c) return nullptr;
    tinyxml2::XMLDocument doc;
    auto* e = doc.NewElement("NetworkWIFIConfig");
    e->SetAttribute("Enable", c->bEnable);
    e->SetAttribute("SSID", FieldText(c->szSSID, sizeof c->szSSID).c_str());
    e->SetAttribute("Auth", c->bAuth);
    e->SetAttribute("EncryptType", FieldText(c->szEncryptType, sizeof c->szEncryptType).c_str());
    e->SetAttribute("Key", FieldText(c->szKey, sizeof c->szKey).c_str());
    e->SetAttribute("Channel", c->nChannel);
    // NewElement only allocates inside doc; without this link the element would be missing from
    // the printed text.
    doc.InsertEndChild(e);
    return Dup(Print(doc));
}

// Uses the attribute names that KV_NETSDK_IPC_Media_getAudioByXml reads, so a name changed here
// must change there too.
char* KV_NETSDK_IPC_XMLGET_AudioConfig(const _AUDIO_CONFIG* c) {
    if (!c) return nullptr;
    tinyxml2::XMLDocument doc;
    auto* e = doc.NewElement("AudioConfig");
    e->SetAttribute("AudioInEnable", c->bAudioInEnable);
    e->SetAttribute("AudioOutEnable", c->bAudioOutEnable);
    e->SetAttribute("InVolume", c->nInVolume);
    e->SetAttribute("OutVolume", c->nOutVolume);
    e->SetAttribute("EncodeType", FieldText(c->szEncodeType, sizeof c->szEncodeType).c_str());
    e->SetAttribute("SampleRate", c->nSampleRate);
    doc.InsertEndChild(e);
    return Dup(Print(doc));
}

void KV_NETSDK_IPC_XMLGET_SAFE_FREE(char* text) { std::free(text); }

int KV_NETSDK_IPC_Network_getWIFICfgByXml(const char* xml, _NETWORK_WIFI_CONFIG* c) {
    if (!xml || !c) return KV_ERR_BAD_ARGUMENT;
    tinyxml2::XMLDocument doc;
    const auto* e = Root(doc, xml, "NetworkWIFIConfig");
    if (!e) return KV_ERR_GENERIC;
    // Cleared only after the text has parsed, so on an error the caller's record keeps its old
    // contents.
    std::memset(c, 0, sizeof *c);
    c->bEnable = IntAttr(e, "Enable", 0);
    TextAttr(e, "SSID", c->szSSID, sizeof c->szSSID);
    c->bAuth = IntAttr(e, "Auth", 0);
    TextAttr(e, "EncryptType", c->szEncryptType, sizeof c->szEncryptType);
    TextAttr(e, "Key", c->szKey, sizeof c->szKey);
    c->nChannel = IntAttr(e, "Channel", 0);
    return KV_OK;
}

int KV_NETSDK_IPC_Media_getAudioByXml(const char* xml, _AUDIO_CONFIG* c) {
    if (!xml || !c) return KV_ERR_BAD_ARGUMENT;
    tinyxml2::XMLDocument doc;
    const auto* e = Root(doc, xml, "AudioConfig");
    // A null argument and an unusable text are told apart: the first gives KV_ERR_BAD_ARGUMENT,
    // the second KV_ERR_GENERIC.
    if (!e) return KV_ERR_GENERIC;
    std::memset(c, 0, sizeof *c);
    c->bAudioInEnable = IntAttr(e, "AudioInEnable", 0);
    c->bAudioOutEnable = IntAttr(e, "AudioOutEnable", 0);
    c->nInVolume = IntAttr(e, "InVolume", 0);
    c->nOutVolume = IntAttr(e, "OutVolume", 0);
    TextAttr(e, "EncodeType", c->szEncodeType, sizeof c->szEncodeType);
    c->nSampleRate = IntAttr(e, "SampleRate", 0);
    return KV_OK;
}

int KV_NETSDK_IPC_Media_getVideoCaptureByXml(const char* xml, _VIDEO_CAPTURE_CONFIG* c) {
    if (!xml || !c) return KV_ERR_BAD_ARGUMENT;
    tinyxml2::XMLDocument doc;
    const auto* e = Root(doc, xml, "Capture");
    if (!e) return KV_ERR_GENERIC;
    std::memset(c, 0, sizeof *c);
    c->nChannel = IntAttr(e, "Channel", 0);
    c->nIrcutMode = IntAttr(e, "IrcutMode", 0);
    // The picture values fall back to 50, not 0, when absent: a text with only Channel "1" gives
    // brightness, contrast, saturation and sharpness 50 but flip 0.
    c->nBrightness = IntAttr(e, "Brightness", 50);
    c->nContrast = IntAttr(e, "Contrast", 50);
    c->nSaturation = IntAttr(e, "Saturation", 50);
    c->nSharpness = IntAttr(e, "Sharpness", 50);
    c->nFlip = IntAttr(e, "Flip", 0);
    c->nPowerFrequency = IntAttr(e, "PowerFrequency", 50);
    return KV_OK;
}

// Builds the same Capture element that KV_NETSDK_IPC_Media_getVideoCaptureByXml reads and returns
// the result of sending it. The channel argument goes to the send call while the record's nChannel
// goes into the text; the two are not compared here.
int KV_NETSDK_IPC_SET_VideoCaptureConfig(int h, int channel, const _VIDEO_CAPTURE_CONFIG* c) {
    if (!Current()) return KV_ERR_NOT_INIT;
    if (!c) return KV_ERR_BAD_ARGUMENT;
    tinyxml2::XMLDocument doc;
    auto* e = doc.NewElement("Capture");
    e->SetAttribute("Channel", c->nChannel);
    e->SetAttribute("IrcutMode", c->nIrcutMode);
    e->SetAttribute("Brightness", c->nBrightness);
    e->SetAttribute("Contrast", c->nContrast);
    e->SetAttribute("Saturation", c->nSaturation);
    e->SetAttribute("Sharpness", c->nSharpness);
    e->SetAttribute("Flip", c->nFlip);
    e->SetAttribute("PowerFrequency", c->nPowerFrequency);
    doc.InsertEndChild(e);
    // Kept in a local so that the pointer passed below stays valid during the call; the length
    // passed excludes the terminator.
    const std::string text = Print(doc);
    return KV_NETSDK_IPC_SetDevcieConfig(h, channel, 524, text.c_str(), static_cast<int>(text.size()));
}

}  // extern "C"
