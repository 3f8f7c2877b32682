#pragma once
// The sequencer on the virtual clock with recording steps but the station's own label printer
// over a test's label output, the worker played by the test (DeferredRunner), automatic
// printing on and a dealer logged in.
#include <memory>
#include <string>

#include "run/label_print_step.h"
#include "sequencer_station.h"
#include "support/deferred_runner.h"
#include "support/recording_steps.h"

namespace velmora::testing {

struct LabelPrintStation : SequencerStation {
    Journal journal;
    DeferredRunner* worker = nullptr;

    LabelPrintStation()
        : SequencerStation([](Scheduler& s) { return std::make_unique<DeferredRunner>(s); }),
          worker(static_cast<DeferredRunner*>(bg.get())) {
        config.enableAutoPrint = 1;
        dealer.account = "d";
        dealer.accessToken = "t";
    }
    // The steps, the label printer delivering to `output` (which must outlive the station).
    void PrintTo(LabelOutput& output) {
        SequencerSteps steps;
        steps.factory = std::make_unique<RecordingFactoryStep>(seq, journal);
        steps.firmware = std::make_unique<RecordingFirmwareStep>(seq, journal);
        steps.items = std::make_unique<RecordingItemPlayer>(seq, journal);
        steps.report = std::make_unique<RecordingReportStep>(seq, journal);
        steps.label = std::make_unique<DeviceLabelPrinter>(seq, output, [] { return std::string(); });
        seq.SetSteps(std::move(steps));
    }
    // A camera with `cloud_id` run up to its label phase (a print begun or a wait for the ID).
    void RunToLabel(const std::string& cloud_id) {
        SelectCamera();
        seq.StartStopTest();
        sdk.EmitStatus(dev()->handle, 4, "");
        sched.runPosted();
        if (view.firstFrame.empty()) return;  // the caller's checks say what is missing
        view.firstFrame[0]();
        dev()->cloudId = cloud_id;
        sdk.EmitAux(dev()->handle, 1020, "ptz_control");
        sched.runPosted();
    }
};

}  // namespace velmora::testing
