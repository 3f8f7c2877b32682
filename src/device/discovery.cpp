#include "device/discovery.h"

#include "app/language.h"

namespace velmora {

namespace {
constexpr const char* kFallbackStationIp = "192.168.1.2";
constexpr const char* kAlwaysReaddressIp = "192.168.0.123";
// The SDK reports every address change within about a second (confirmed or timed out); past
// this the station stops waiting for a report that is not coming.
constexpr int64_t kReaddressGiveUpMs = 3000;
constexpr int kAddressChangeSends = 10;
constexpr int kAddressChangePauseMs = 10;
// The early pass after the first search: cameras on the LAN have answered by then.
constexpr int kEarlyCollectMs = 150;

std::string StationNetwork(const std::string& station_ip) {
    std::vector<std::string> parts = SplitDots(station_ip);
    if (parts.size() < 4) parts = SplitDots(kFallbackStationIp);
    return parts[0] + "." + parts[1] + "." + parts[2] + ".";
}
}  // namespace

// Empty parts are kept and nothing is checked to be a number; an empty text gives one empty part.
// Callers test the count before they index.
std::vector<std::string> SplitDots(const std::string& ip) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto dot = ip.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(ip.substr(start));
            return parts;
        }
        parts.push_back(ip.substr(start, dot - start));
        start = dot + 1;
    }
}

bool IsStationCamera(const SearchRecord& record) {
    return record.DeviceType().find("NVS-IPCAM") != std::string::npos;
}

DeviceAccount AnnouncedAccount(const SearchRecord& record, DeviceAccountSource& accounts) {
    DeviceAccount account = accounts.DefaultAccount();
    if (std::string user = record.User(); !user.empty()) {
        account.user = std::move(user);
        account.password = record.Password();
    }
    return account;
}

Discovery::Discovery(CameraSdk& sdk, Scheduler& scheduler, DeviceTable& table,
                     DeviceListModel& list, DeviceAccountSource& accounts, DiscoveryHost& host,
                     StationView& view, StationNet& net)
    : sdk_(sdk),
      scheduler_(scheduler),
      table_(table),
      list_(list),
      accounts_(accounts),
      host_(host),
      view_(view),
      net_(net) {}

void Discovery::StartSearch() {
    if (searching_) return;
    list_.DeleteAllRows();
    sdk_.StartSearchIPC("");
    searching_ = true;
    scheduler_.start(TimerId(Timer::DiscoveryStart), 50);
}

// The address change timer is left running, so a manual change already begun still gets its
// remaining sends.
void Discovery::StopSearch() {
    // The start timer goes too: a stop within 50 ms of a start must not let it revive the search.
    scheduler_.kill(TimerId(Timer::DiscoveryStart));
    scheduler_.kill(TimerId(Timer::SendSearch));
    scheduler_.kill(TimerId(Timer::Collect));
    scheduler_.kill(TimerId(Timer::EarlyCollect));
    searching_ = false;
    pending_.reset();  // a confirmation arriving now belongs to a search that is over
    sdk_.StopSearchIPC();
}

void Discovery::Refresh() {
    StopSearch();
    // The table has to be emptied along with the rows: AddFromSearch returns -2 for a serial still
    // listed, and the pass would then try to update rows that StartSearch has deleted.
    table_.ClearDevices();
    StartSearch();
}

void Discovery::OnAutoVideoSwitched(bool on) {
    if (on) {
        StopSearch();
        table_.ClearDevices();
        list_.DeleteAllRows();
        view_.EnableControls(ControlGroup::ListButtons, false);
    } else {
        view_.EnableControls(ControlGroup::ListButtons, true);
        table_.ClearDevices();
        StartSearch();
    }
}

bool Discovery::OnTimer(int timer_id) {
    switch (static_cast<Timer>(timer_id)) {
        case Timer::DiscoveryStart:
            scheduler_.kill(timer_id);
            scheduler_.start(TimerId(Timer::SendSearch), 1000);
            sdk_.SendSearchMsg();
            scheduler_.start(TimerId(Timer::Collect), 1000);
            CollectionPass();
            // Answers to the search just sent cannot be in that pass yet.
            scheduler_.start(TimerId(Timer::EarlyCollect), kEarlyCollectMs);
            return true;
        case Timer::EarlyCollect:
            scheduler_.kill(timer_id);
            CollectionPass();
            return true;
        case Timer::AddressChangeSend:
            SendNextAddressChange();
            return true;
        case Timer::SendSearch:
            sdk_.SendSearchMsg();
            if (host_.CollectsEachBroadcast() && host_.Running() && host_.CanTakeCamera())
                scheduler_.start(TimerId(Timer::EarlyCollect), kEarlyCollectMs);
            return true;
        case Timer::Collect:
            CollectionPass();
            return true;
        default:
            return false;
    }
}

void Discovery::CollectionPass() {
    AccountBatch batch(accounts_);
    const int n = sdk_.GetSearchIPCCount();
    SearchRecord record;
    for (int i = 0; i < n; ++i) {
        if (sdk_.GetIPCInfo(i, record) != 0) continue;
        if (!IsStationCamera(record)) continue;

        const DeviceAccount account = AnnouncedAccount(record, accounts_);

        if (record.FactoryMode() == 0) {
            sdk_.OpenFactory(record, account.user, account.password, net_.LocalIPv4(),
                             host_.WifiSsid(), host_.WifiPass());
            continue;
        }
        // A camera still without an address holds back the rest of the list until it has one.
        const std::string ip = record.Ip();
        if (ip == "0.0.0.0") return;

        if (!host_.AutoVideo()) {
            const std::string serial = record.Serial();
            // The camera under test back from its upgrade on another version is verified here
            // too; it is judged before the listed values overwrite the version it had.
            const bool upgraded = UpgradedCameraBack(record);
            if (table_.AddFromSearch(&record, i) == 0) {
                list_.AppendRow(DeviceRow{ip, serial, record.CloudId()});
            } else {
                list_.UpdateRowsBySerial(serial, ip, record.CloudId());
                if (auto device = table_.FindBySerial(serial)) device->UpdateFromSearch(record);
            }
            if (upgraded) host_.PostUpgradeCheck(serial, record.Firmware());
            continue;
        }

        if (!host_.Running()) continue;
        const std::string serial = record.Serial();
        if (auto tested = host_.TestedDevice(serial)) {
            if (tested->cloudId.empty()) {
                if (std::string cloud = record.CloudId(); !cloud.empty()) tested->cloudId = cloud;
            }
            if (UpgradedCameraBack(record)) host_.PostUpgradeCheck(serial, record.Firmware());
            continue;
        }
        if (!host_.CanTakeCamera()) continue;
        if (pending_) {
            // An address change waits for its confirmation; the pass resumes after it.
            if (scheduler_.now() - pending_->sent_at < kReaddressGiveUpMs) return;
            pending_.reset();
        }
        view_.AddInfoLine(GetText("SearchForDevice", "搜索到设备"), "IP:" + ip + " SN:" + serial, InfoKind::Plain);
        if (!AutoReaddress(record, i, account)) return;
    }
}

bool Discovery::UpgradedCameraBack(const SearchRecord& record) const {
    const std::string serial = record.Serial();
    if (!host_.Running() || !host_.AwaitingReboot(serial)) return false;
    const auto tested = host_.TestedDevice(serial);
    return tested && record.Firmware() != tested->firmware;
}

ReaddressPlan Discovery::PlanReaddress(const std::string& camera_ip) {
    std::string station = net_.LocalIPv4();
    if (station.empty() || station == "0.0.0.0" || station == "255.255.255.255")
        station = kFallbackStationIp;
    const std::string network = StationNetwork(station);

    ReaddressPlan plan;
    // An address a camera under test holds is taken even while that camera does not answer the
    // probe yet (it is still moving there).
    auto taken = [&](int h) {
        const std::string ip = network + std::to_string(h);
        return host_.AddressTaken(ip) || net_.PingHost(ip) == 1;
    };
    int host = 201;
    while (taken(host) && host < 254) ++host;
    plan.candidate = network + std::to_string(host);
    plan.gateway = network + "1";

    const std::vector<std::string> cand = SplitDots(plan.candidate);
    const std::vector<std::string> cam = SplitDots(camera_ip);
    // An address with fewer than three dots cannot be placed in any /24: it is moved.
    const bool same_network = cam.size() >= 4 && cam[0] == cand[0] && cam[1] == cand[1] &&
                              cam[2] == cand[2];
    // Cameras that arrive with the same factory address: the first keeps it, every other one is
    // moved, so no two cameras are ever on one address.
    if (same_network && camera_ip != kAlwaysReaddressIp && !host_.AddressTaken(camera_ip))
        plan.change = false;
    else
        plan.change = camera_ip != plan.candidate;
    return plan;
}

// The record is taken by value because it is edited into the request; the edited copy then waits
// in pending_, so the later login uses the new address.
bool Discovery::AutoReaddress(SearchRecord record, int search_index, const DeviceAccount& account) {
    const ReaddressPlan plan = PlanReaddress(record.Ip());
    if (plan.change) {
        const std::string title = GetText("Modify", "修改") + "IP:";
        view_.AddInfoLine(title, GetText("Dest", "目标") + "IP:" + plan.candidate, InfoKind::Plain);
        record.SetIp(plan.candidate);
        record.SetMask("255.255.255.0");
        record.SetGateway(plan.gateway);
        if (record.Dns1().empty()) record.SetDns1(plan.gateway);
        if (record.Dns2().empty()) record.SetDns2("114.114.114.114");
        record.SetDhcp(0);
        if (sdk_.ModifyIPC(search_index, record, account.user, account.password) != 0) {
            view_.AddInfoLine(title, GetText("Failed", "失败"), InfoKind::Fail);
            return false;
        }
        pending_ = PendingReaddress{std::move(record), search_index, scheduler_.now()};
        return false;
    }
    DeviceLogin(record, search_index);
    return true;
}

void Discovery::OnModifyResult(int search_index, int result) {
    if (!pending_ || pending_->search_index != search_index) return;
    PendingReaddress done = std::move(*pending_);
    pending_.reset();
    if (!host_.AutoVideo() || !host_.Running() || !host_.CanTakeCamera()) return;
    if (result != 0) {
        view_.AddInfoLine(GetText("Modify", "修改") + "IP:", GetText("Failed", "失败"), InfoKind::Fail);
        return;  // the next pass tries again
    }
    DeviceLogin(done.record, done.search_index);
    // The cameras after the moved one wait for the rest of the pass it held.
    if (host_.CollectsEachBroadcast() && host_.CanTakeCamera())
        scheduler_.start(TimerId(Timer::EarlyCollect), kEarlyCollectMs);
}

int Discovery::DeviceLogin(const SearchRecord& record, int search_index) {
    auto device = table_.NewDevice();
    device->UpdateFromSearch(record);
    if (device->Login() != 0) {
        view_.AddInfoLine(GetText("DeviceLogin", "设备登录"), "失败，请重新搜索设备！", InfoKind::Fail);
        if (host_.ReleaseAfterFailedPickup()) scheduler_.start(TimerId(Timer::Release), 500);
        return -1;
    }
    device->searchIndex = search_index;
    view_.AddInfoLine("IP:", device->ip, InfoKind::Plain);
    view_.AddInfoLine(GetText("SN", "序列号") + ":", device->serial, InfoKind::Plain);
    view_.SetValueBox(ValueBox::Firmware, record.Firmware());
    host_.SetCurrentDevice(std::move(device));
    view_.RefreshDeviceButtons();
    return 0;
}

std::shared_ptr<CDeviceBase> Discovery::DeviceForAddressChange() {
    if (list_.selectedRow() < 0) {
        view_.MessageBox(GetText("TestInfo_MSG_4", "请选择一个测试设备"), GetText("Prompt", "提示"));
        return nullptr;
    }
    return table_.FindBySerial(list_.SelectedSerial());
}

void Discovery::SendNetworkChange(const CDeviceBase& device, const NetworkChange& change,
                                  std::string_view default_password) {
    SearchRecord copy = device.searchInfo;
    if (change.dhcp) {
        copy.SetDhcp(1);
    } else {
        copy.SetDhcp(0);
        copy.SetIp(change.ip);
        copy.SetMask(change.mask);
        copy.SetGateway(change.gateway);
        copy.SetDns1(change.dns1);
        copy.SetDns2(change.dns2);
    }
    std::string user = copy.User();
    std::string password = copy.Password();
    if (user.empty() && password.empty()) {
        user = "admin";
        password = std::string(default_password);
    }
    sends_ = AddressChangeSends{device.searchIndex, std::move(copy), std::move(user), std::move(password),
                                kAddressChangeSends};
    scheduler_.start(TimerId(Timer::AddressChangeSend), kAddressChangePauseMs);
    SendNextAddressChange();
}

void Discovery::SendNextAddressChange() {
    if (!sends_ || sends_->left <= 0) {
        scheduler_.kill(TimerId(Timer::AddressChangeSend));
        sends_.reset();
        return;
    }
    --sends_->left;
    // The results (and the confirmations) are not looked at: ten sends make up for lost ones.
    sdk_.ModifyIPC(sends_->search_index, sends_->record, sends_->user, sends_->password);
    // Ending with the tenth send saves an empty tick; the check at the top covers a tick that
    // comes with nothing left to send.
    if (sends_->left == 0) {
        scheduler_.kill(TimerId(Timer::AddressChangeSend));
        sends_.reset();
    }
}

}  // namespace velmora
