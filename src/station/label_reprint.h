#pragma once
// A camera's label printed again from its run record in the results store, and the reprint
// kept in that record with its reason and job: the one way both `velmora label reprint` and
// the window's entry do it. It prints (and may wait on the printer): call it off the station's
// thread. Needs a QGuiApplication for the fonts.
#include <string>

#include "app/workspace.h"
#include "label/label_output.h"

namespace velmora {

struct LabelReprintResult {
    enum class Status {
        kPrinted,      // printed and recorded
        kRefused,      // nothing printed: no such run, the camera did not pass, no layout...
        kPrintFailed,  // the print failed; the failed reprint is recorded
        kNotRecorded,  // printed, but the record could not be kept
    };
    Status status = Status::kRefused;
    std::string text;    // the operator's line, in the current language
    std::string detail;  // for logs and the command line (English)
    std::string serial, recordId, printer;
    int jobs = 0;
    bool ok() const { return status == Status::kPrinted; }
};

// `key`: the camera's serial number (its latest run) or a run's id. `reason` must not be blank.
LabelReprintResult ReprintLabelFromRecord(const Workspace& ws, const std::string& key, const std::string& reason,
                                          const std::string& app_link, LabelOutput& output);

}  // namespace velmora
