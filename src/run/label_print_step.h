#pragma once
// Printing a device's label for the sequencer, the print button and the designer's test print:
// the station's checks and "打印标签" lines here, the page itself through a LabelOutput (a CUPS
// queue in the station) on the background worker, so a slow or absent printer never holds the
// station thread.
#include <functional>
#include <string>

#include "label/label_output.h"
#include "run/steps.h"

namespace velmora {

class CDeviceBase;
class RunContext;

class DeviceLabelPrinter final : public LabelPrinter {
public:
    // `output` must outlive the printer and may be used from the worker thread. `app_link`
    // gives the dealer's app link at the moment a print starts.
    DeviceLabelPrinter(RunContext& context, LabelOutput& output, std::function<std::string()> app_link);

    // 0 printed (the printer completed every job); -1 the QR code is shown but the cloud ID is
    // empty (no line); -2 a check or the print failed, or the printer did not confirm the job
    // within the output's wait (its fail line written). Before the print itself the pass line
    // "成功" says the checks have passed. `done` always comes as a posted event on the station
    // thread, and not at all when the run the print began in was stopped or released meanwhile
    // (the output's wait for the printer then ends too). While the printer is waited for, the
    // run state's timed wait says until when at most.
    void PrintDeviceLabel(const TipsConfig& layout, const LabelValues& values,
                          std::function<void(const LabelPrintResult&)> done) override;

private:
    using Done = std::function<void(const LabelPrintResult&)>;
    void Fail(const std::string& text);
    void Answer(Done done, LabelPrintResult result, uint64_t generation);

    RunContext& context_;
    LabelOutput& output_;
    std::function<std::string()> appLink_;
};

// The print button (1041): `device`'s label with the current template's layout. Refuses with its
// line when the layout shows the SIM card number and the camera should have one but has none;
// otherwise "开始打印", the print, and "打印完成" or, without a cloud ID, its fail line.
void PrintLabelButton(RunContext& context, LabelPrinter& printer, const CDeviceBase& device);

}  // namespace velmora
