#include "run/label_print_step.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "app/background.h"
#include "device/device_base.h"
#include "device/value_forms.h"
#include "app/language.h"
#include "run/label_reasons.h"
#include "run/run_context.h"
#include "app/scheduler.h"
#include "run/test_config.h"

namespace velmora {
namespace {

std::string Title() { return GetText("PrintLabel", "打印标签"); }
std::string Failed() { return GetText("Failed", "失败"); }

}  // namespace

DeviceLabelPrinter::DeviceLabelPrinter(RunContext& context, LabelOutput& output, std::function<std::string()> app_link)
    : context_(context), output_(output), appLink_(std::move(app_link)) {}

// A label that is not printed is a failed check of the run: the camera leaves without its label.
void DeviceLabelPrinter::Fail(const std::string& text) { context_.FailCheck(Title(), JoinTexts(Failed(), text)); }

void DeviceLabelPrinter::Answer(Done done, LabelPrintResult result, uint64_t generation) {
    context_.Clock().post([this, done = std::move(done), result, generation] {
        if (context_.IsCurrent(generation) && done) done(result);
    });
}

void DeviceLabelPrinter::PrintDeviceLabel(const TipsConfig& layout, const LabelValues& values, Done done) {
    const uint64_t generation = context_.State().generation;
    LabelDeviceValues device{values.cloudId, values.serial, values.sim, values.mac};
    if (const std::optional<int> socket = context_.TaggedSocket()) device.jobTitle = LabelJobTitle(*socket, values.serial);
    const auto refused = [&](LabelReason reason) { Answer(std::move(done), {-2, reason}, generation); };
    switch (CheckLabelValues(layout, device)) {
        case LabelValueCheck::kOk: break;
        case LabelValueCheck::kTooFewComponents:
            // Every print path needs the five fixed components; say so rather than draw half a label.
            Fail(LabelErrorText(LabelError::kTooFewComponents));
            return refused(LabelReason::LayoutIncomplete);
        case LabelValueCheck::kNoCloudId: return Answer(std::move(done), {-1, LabelReason::NoCloudId}, generation);
        case LabelValueCheck::kNoSerial:
            context_.FailCheck(Title(), std::string(kLabelNoSerialLine));
            return refused(LabelReason::NoSerial);
    }
    // What a camera announced is printed only in its form.
    const std::vector<ValueFault> faults = OutOfForm({values.serial, values.cloudId, values.sim, values.mac});
    if (!faults.empty()) {
        for (const ValueFault& f : faults) Fail(ValueFaultText(f));
        return refused(LabelReason::ValueOutOfForm);
    }
    const int dev_type = context_.Config().devType;
    if (layout.components[kLabelIndexSim].bShow == 1 && values.sim.empty() && (dev_type == 0 || dev_type == 2)) {
        const auto& device_ptr = context_.State().currentDevice;
        const bool mobile_net = device_ptr != nullptr && device_ptr->caps.mobile_net != 0;
        if (mobile_net) {
            Fail(GetText("TestInfo_MSG_6_Manual", "流量卡号为空，请获取到卡号后再手动操作"));
            return refused(LabelReason::NoSim);
        }
        if (dev_type == 2) {
            Fail(GetText("TestInfo_MSG_7_Device", "4G设备, 未发现能力集，请检查设备4G模块"));
            return refused(LabelReason::NoMobileModule);
        }
    }
    context_.AddTestInfo(Title(), GetText("Success", "成功"), InfoKind::Pass);

    // The printer is waited for at most the output's wait for each page's job: the operator
    // sees that wait counted down.
    if (const auto job_wait = output_.JobWait(); job_wait.count() > 0) {
        const int64_t pages = std::max(1, layout.row);
        context_.State().timedWait = {TimedWaitFor::Printer, context_.Clock().now() + pages * job_wait.count()};
    }
    auto job_layout = std::make_shared<const TipsConfig>(layout);
    const std::string link = appLink_ ? appLink_() : std::string();
    // The worker waits for the printer to finish the job. When the run is stopped or released
    // meanwhile its answer is dropped anyway, so the wait ends then too and the worker is free
    // for the next camera's requests: the worker asks, the station thread (the only one that
    // may read the run state) answers through `wanted`.
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    LabelKeepWaiting keep_waiting = [this, wanted, generation] {
        context_.Clock().post([this, wanted, generation] {
            if (!context_.IsCurrent(generation)) wanted->store(false);
        });
        return wanted->load();
    };
    context_.Background().Submit([this, job_layout, device, link, generation, keep_waiting = std::move(keep_waiting),
                                  done = std::move(done)]() mutable {
        const LabelDelivery delivery = output_.Deliver(*job_layout, device, link, keep_waiting);
        return BackgroundRunner::Continuation([this, delivery, generation, done = std::move(done)] {
            if (!context_.IsCurrent(generation)) return;  // the run ended while the label printed
            context_.State().timedWait = {};
            if (!delivery.ok()) Fail(LabelDeliveryText(delivery));
            if (done) done({delivery.ok() ? 0 : -2, ReasonForDelivery(delivery.error)});
        });
    });
}

void PrintLabelButton(RunContext& context, LabelPrinter& printer, const CDeviceBase& device) {
    TipsConfig layout;
    InitLabelLayout(layout);
    LoadLabelLayout(layout, context.Config().printFormwork);  // a missing file leaves the defaults
    const int dev_type = context.Config().devType;
    const bool sim_shown = layout.components.size() > kLabelIndexSim && layout.components[kLabelIndexSim].bShow == 1;
    if (sim_shown && (dev_type == 0 || dev_type == 2)) {
        if (device.caps.mobile_net && device.mobileStatus.SimNumber().empty()) {
            context.AddTestInfo(Title(), JoinTexts(Failed(), GetText("TestInfo_MSG_6_Manual", "流量卡号为空，请获取到卡号后再手动操作")),
                                InfoKind::Fail);
            return;
        }
        if (!device.caps.mobile_net && dev_type == 2) {
            context.AddTestInfo(Title(), JoinTexts(Failed(), GetText("TestInfo_MSG_7", "未发现能力集，请检查设备4G模块")),
                                InfoKind::Fail);
            return;
        }
    }
    context.AddTestInfo(Title(), GetText("StartPrint", "开始打印"), InfoKind::Plain);
    const LabelValues values{device.cloudId, device.serial, device.mobileStatus.SimNumber(), device.mac};
    printer.PrintDeviceLabel(layout, values, [&context](const LabelPrintResult& printed) {
        if (printed.result == 0) {
            context.AddTestInfo(Title(), GetText("PrintingCompleted", "打印完成"), InfoKind::Pass);
        } else if (printed.result == -1) {
            context.AddTestInfo(Title(), JoinTexts(Failed(), GetText("TestInfo_MSG_2", "设备云ID为空，请检查设备")), InfoKind::Fail);
        }
    });
}

}  // namespace velmora
