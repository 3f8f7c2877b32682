/*
 * Builds the camera commands shared by tests and buttons from request texts and sends them through
 * the SDK or the device. Send results are not passed on, so a caller learns of a refused command
 * only from the camera's behaviour.
 */
#include "run/camera_actions.h"

#include <tinyxml2.h>

#include "device/camera_api.h"
#include "device/device_base.h"
#include "device/request_texts.h"

namespace velmora {

std::string FirstAlarmFile(std::string_view list_xml) {
    tinyxml2::XMLDocument doc;
    // A text that does not parse leaves the document without a root element, so it ends in the
    // same empty result as a list without files.
    doc.Parse(list_xml.data(), list_xml.size());
    const tinyxml2::XMLElement* list = doc.RootElement();
    const tinyxml2::XMLElement* file = list ? list->FirstChildElement("RECORD_FILE") : nullptr;
    const char* path = file ? file->Attribute("FilePath") : nullptr;
    return path ? path : "";
}

bool WriteIrCutCapture(CameraSdk& sdk, int handle, std::string_view capture_xml) {
    _VIDEO_CAPTURE_CONFIG rec{};
    if (sdk.MediaGetVideoCaptureByXml(capture_xml, rec) != 0) return false;
    rec.nIrcutMode = 3;
    sdk.SetVideoCaptureConfig(handle, 0, rec);
    return true;
}

void SendIrCutMode(CameraSdk& sdk, CDeviceBase& device, bool day) {
    device.SystemControl(request::kDayNight, request::DayNight(day));
    if (!day) return;
    const std::string text = request::CaptureIrcutDay();
    sdk.SetDevcieConfig(device.handle, 0, request::kVideoCaptureWrite, text.c_str(), static_cast<int>(text.size()));
}

void SendPtzStop(CameraSdk& sdk, const CDeviceBase& device, int speed) {
    // The login state is read again before each of the three sends, so a logged-out camera gets
    // none.
    for (int n = 0; n < 3; ++n)
        if (device.loggedIn) sdk.PTZControl(device.handle, 0, KV_PTZ_STOP, speed, speed);
}

void SendPtzReset(CameraSdk& sdk, const CDeviceBase& device) {
    sdk.PTZControlEx(device.handle, 0, request::PtzRestore());
    sdk.PTZControlEx(device.handle, 0, request::PtzReboot());
}

}  // namespace velmora
