#pragma once
// Camera actions that the auto-test items and the manual buttons share: the IR-cut switch over
// the capture configuration, the alarm-sound file list, and the PTZ stop. One copy, so an item
// and its button can never drift apart.
#include <string>
#include <string_view>

namespace velmora {

class CameraSdk;
class CDeviceBase;

// The FilePath of the first RECORD_FILE of an alarm-sound file list (answer 1021); empty when
// the list has none.
std::string FirstAlarmFile(std::string_view list_xml);

// Answer 504 of an IR-cut switch: the capture record from `capture_xml` written back with IR-cut
// mode 3 on `handle`. False (nothing written) when the text is not a capture record: writing a
// record that did not parse would reset the camera's picture settings.
bool WriteIrCutCapture(CameraSdk& sdk, int handle, std::string_view capture_xml);

// Answer 524 of an IR-cut switch: day (1046 DayMode, then IR-cut mode 0 written) or night
// (1046 NightMode).
void SendIrCutMode(CameraSdk& sdk, CDeviceBase& device, bool day);

// The PTZ stop, sent three times: a single stop lost on a busy camera leaves it turning.
void SendPtzStop(CameraSdk& sdk, const CDeviceBase& device, int speed);

// The PTZ reset: home position, then a restart of the PTZ unit.
void SendPtzReset(CameraSdk& sdk, const CDeviceBase& device);

}  // namespace velmora
