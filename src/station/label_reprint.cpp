#include "station/label_reprint.h"

#include <chrono>

#include "app/file_util.h"
#include "app/language.h"
#include "label/label_layout.h"
#include "label/label_media.h"
#include "results/results_store.h"

namespace velmora {
namespace {

// Why this run's camera gets no label again; empty when it may. A label goes only on a camera
// that passed: a run whose counted failures are all in the label phase passed every check and
// lacks only its label.
std::string WhyNoReprint(const RunRecord& r) {
    if (r.outcome == Outcome::Pass) return {};
    if (r.outcome == Outcome::Fail && !r.countedFailures.empty()) {
        bool only_label = true;
        for (const FailureRef& f : r.countedFailures) only_label = only_label && f.phase == "label";
        if (only_label) return {};
    }
    std::string why = std::string(OutcomeName(r.outcome));
    if (r.firstFailure) why += " (" + r.firstFailure->phase + ": " + r.firstFailure->text + ")";
    return why;
}

int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

LabelReprintResult Refused(std::string text, std::string detail) {
    LabelReprintResult r;
    r.status = LabelReprintResult::Status::kRefused;
    r.text = std::move(text);
    r.detail = std::move(detail);
    return r;
}

}  // namespace

LabelReprintResult ReprintLabelFromRecord(const Workspace& ws, const std::string& key, const std::string& reason,
                                          const std::string& app_link, LabelOutput& output) {
    if (reason.find_first_not_of(" \t") == std::string::npos)
        return Refused(GetText("LabelReprintNoReason", "请填写重打标签的原因"),
                       "give the reason for the reprint (--reason TEXT): it is kept with the camera's record");
    const std::string path = ResultsStorePath(ws);
    const std::string no_run = FillPlaceholders(GetText("LabelReprintNoRun", "没有 %1 的测试记录"), {key});
    if (!FileExists(path)) return Refused(no_run, "no runs recorded yet (no results store at " + path + ")");
    // A station may be testing on this store: its running record stays as it is.
    ResultsStore store(path, ResultsStore::Options{.busyTimeoutMs = 5000, .checkIntegrity = false, .readOnly = false,
                                                   .recover = false});
    if (!store.Usable()) return Refused(no_run, store.Opened());
    FindResult found = store.Find(key);
    if (!found.record) return Refused(no_run, found.error);
    RunRecord record = std::move(*found.record);
    if (const std::string why = WhyNoReprint(record); !why.empty())
        return Refused(FillPlaceholders(GetText("LabelReprintNotPassed", "%1 的测试结果为 %2，不打印标签"),
                                        {record.serial, why}),
                       record.serial + ": its run " + record.recordId + " ended " + why +
                           "; a camera that did not pass gets no label");

    const std::string layout_path = LabelLayoutPath(ws.TestFormDir, record.templateName);
    TipsConfig layout;
    InitLabelLayout(layout);
    if (record.templateName.empty() || !LoadLabelLayout(layout, layout_path))
        return Refused(FillPlaceholders(GetText("LabelReprintNoLayout", "无法读取模板 %1 的标签模板"), {record.templateName}),
                       "cannot read the label layout " + layout_path + " of the run's template");
    const LabelDeviceValues values{record.cloudId, record.serial, record.iccid, record.mac};
    switch (CheckLabelValues(layout, values)) {
        case LabelValueCheck::kOk: break;
        case LabelValueCheck::kTooFewComponents:
            return Refused(LabelErrorText(LabelError::kTooFewComponents), "the label layout lacks its fixed components");
        case LabelValueCheck::kNoCloudId:
            return Refused(GetText("TestInfo_MSG_2", "设备云ID为空，请检查设备"),
                           "the label shows a QR code but the run recorded no cloud ID");
        case LabelValueCheck::kNoSerial:
            return Refused(std::string(kLabelNoSerialLine), "the label shows the serial number but the run recorded none");
    }

    const LabelDelivery d = output.Deliver(layout, values, app_link, {});
    LabelReprint reprint;
    reprint.timeMillis = NowMillis();
    reprint.reason = reason;
    reprint.printer = d.printer;
    reprint.jobs = d.jobs;
    reprint.state = d.ok() ? "printed" : "failed";
    if (!d.ok()) reprint.message = LabelDeliveryText(d);
    record.label.reprints.push_back(reprint);

    LabelReprintResult r;
    r.serial = record.serial;
    r.recordId = record.recordId;
    r.printer = d.printer;
    r.jobs = d.jobs;
    const bool kept = store.Write(record);
    if (!d.ok()) {
        r.status = LabelReprintResult::Status::kPrintFailed;
        r.text = GetText("Failed", "失败") + LabelDeliveryText(d);
        r.detail = LabelDeliveryText(d) + (d.detail.empty() ? "" : ": " + d.detail);
        if (!kept) r.detail += "; the failed reprint could not be recorded either: " + store.LastError();
        return r;
    }
    if (!kept) {
        r.status = LabelReprintResult::Status::kNotRecorded;
        r.text = FillPlaceholders(GetText("LabelReprintNotRecorded", "标签已重打，但记录未能保存：%1"), {store.LastError()});
        r.detail = "the reprint could not be recorded: " + store.LastError();
        return r;
    }
    r.status = LabelReprintResult::Status::kPrinted;
    r.text = FillPlaceholders(GetText("LabelReprinted", "已按记录重打 %1 的标签"), {record.serial});
    r.detail = "reprinted the label of " + record.serial + " (run " + record.recordId + ") on " + d.printer + ": " +
               std::to_string(d.jobs) + " label page" + (d.jobs == 1 ? "" : "s");
    return r;
}

}  // namespace velmora
