// Cameras per hour of a station with 1, 2, 4 and 8 test sockets, on the virtual clock: the whole
// Station with the fake SDK; the operator keeps the sockets full (a camera is unplugged when its
// end line is written and the next one plugged). Yardstick in the same run: 1 socket.
//
// Two kinds of camera:
// - instant: it answers at once, shows its picture and sends its capabilities when a socket
//   takes it, under a template without items. What is left of a cycle is the specified waits
//   (discovery's passes, the end line, the release after the echo probe fails).
// - realistic: it answers on the clock as a camera on the line does (login, first picture after
//   seconds, capabilities, its cloud ID), under a template with timed items, the SD card, WiFi
//   and 4G checks (the link and the SIM are up after a couple of 3 s retries). The waits then
//   dominate the cycle, so the sockets should gain close to their number. Found either from a
//   kept search list, or as on the line (see Search): the library's list, one factory address,
//   address changes, and the operator's hands between two cameras.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "device/request_texts.h"
#include "support/socket_station.h"

namespace velmora {
namespace {

constexpr int kCameras = 24;
constexpr int kStepMs = 50;

// How long a realistic camera takes to answer, in virtual ms.
constexpr int kLoginMs = 300;
constexpr int kCapabilitiesMs = 500;   // after the login answer
constexpr int kFirstPictureMs = 6000;  // after the login answer; the video wait allows 14 s
constexpr int kCloudIdMs = 800;        // after its P2P configuration, in the search answers
constexpr int kRequestMs = 300;        // a status or configuration answer
constexpr int kLinkUpAfter = 2;        // WiFi link and SIM answers that come back empty first
constexpr int kSearchAnswerMs = 100;   // a camera's answer to the search broadcast
constexpr int kReaddressMs = 800;      // a camera moving to its new address and confirming it
constexpr const char* kFactoryIp = "192.168.1.168";  // where every camera arrives on the line
// The operator's hands between unplugging a camera and plugging the next on the line: the next
// camera on the factory address must not answer the station's probe of the one just unplugged.
constexpr int kSwapMs = 2000;

const std::vector<_TEST_ITEM> kTypicalItems = {{10, 3}, {11, 3}, {12, 3}, {4, 2}, {5, 2}, {6, 2}, {7, 2}};
constexpr const char* kCapabilities = "ptz_control,wireless_station,mobile_net,storage_support,alarm_led";
constexpr const char* kSdAnswer =
    R"(<RESPONSE_PARAM><Storage Name="sd1" Mounted="1" Total="30436" Used="2048" Percent="6"/></RESPONSE_PARAM>)";
constexpr const char* kLinkDown = R"(<RESPONSE_PARAM></RESPONSE_PARAM>)";
constexpr const char* kLinkUp = R"(<RESPONSE_PARAM><WifiLink ESSID="ap" LinkQuality="70"/></RESPONSE_PARAM>)";
constexpr const char* kSimDown = R"(<Network4GStatus ICCID="" nSimStatus="0" nSignalLevel="0"/>)";
constexpr const char* kSimUp = R"(<Network4GStatus ICCID="89860312345" nSimStatus="1" nSignalLevel="70"/>)";

// How the cameras are found. Kept: the fake SDK's search list holds every plugged camera at its
// own address. Line: as the library and the line behave, a search start forgets the answers, the
// cameras answer each broadcast after kSearchAnswerMs, and all arrive on kFactoryIp, so every
// camera but one is moved to a free address (confirmed after kReaddressMs) before its login.
enum class Search { Kept, Line };

// The camera side of every socket on the clock: what each camera answers, and when.
class RealisticCameras {
public:
    RealisticCameras(testing::SocketStation& st, int sockets, Search search)
        : st_(st), search_(search), taken_(size_t(sockets)) {
        if (search_ == Search::Line) {
            st_.sdk.modifyAnswers = false;
            st_.sdk.modifyMovesCamera = false;
        }
        _NETWORK_WIFI_CONFIG wifi{};
        std::snprintf(wifi.szSSID, sizeof wifi.szSSID, "ap");
        std::snprintf(wifi.szKey, sizeof wifi.szKey, "key");
        st_.sdk.wifiFromXml = wifi;  // the camera already carries the line's router
    }

    // A socket took a new camera: its login answer, capabilities, picture and cloud ID follow.
    void Taken(int socket, const std::shared_ptr<CDeviceBase>& d) {
        const int h = d->handle;
        const int64_t at = st_.clock.now();
        At(at + kLoginMs, [this, h] { st_.sdk.EmitStatus(h, 4, ""); });
        At(at + kLoginMs + kCapabilitiesMs, [this, h] { st_.sdk.EmitAux(h, request::kCapabilities, kCapabilities); });
        At(at + kLoginMs + kFirstPictureMs, [this, socket, d] {
            if (st_.station->sequencer(socket).CurrentDevice() != d || st_.views[socket].firstFrame.empty()) return;
            st_.views[socket].firstFrame.back()();
        });
        taken_[size_t(socket)] = d;
    }

    // A camera plugged in (without its cloud ID yet).
    void Plug(const std::string& serial, const std::string& own_ip) {
        plugged_.push_back(testing::FakeCameraSdk::MakeRecord(serial, search_ == Search::Line ? kFactoryIp : own_ip));
        if (search_ == Search::Kept) st_.sdk.searchList.push_back({plugged_.back()});
        Answering();
    }
    void Unplug(const std::string& serial) {
        std::erase_if(plugged_, [&](const SearchRecord& r) { return r.Serial() == serial; });
        std::erase_if(st_.sdk.searchList, [&](const testing::FakeSearchEntry& e) { return e.record.Serial() == serial; });
        Answering();
    }

    // Answers the requests sent since the last call, each after its delay; plays what is due.
    void Play() {
        const auto calls = st_.sdk.calls();
        st_.sdk.clearCalls();  // nothing else reads them; a long line would copy ever more
        for (const testing::FakeCall& c : calls) Request(c);
        while (!due_.empty() && due_.begin()->first <= st_.clock.now()) {
            auto action = std::move(due_.begin()->second);
            due_.erase(due_.begin());
            action();
            st_.clock.runPosted();
        }
    }

private:
    void At(int64_t when, std::function<void()> action) { due_.emplace(when, std::move(action)); }

    // The echo probe answers at every plugged camera's address.
    void Answering() {
        st_.net.answering.clear();
        for (const SearchRecord& r : plugged_) st_.net.answering.insert(r.Ip());
    }
    SearchRecord* Plugged(const std::string& serial) {
        for (SearchRecord& r : plugged_)
            if (r.Serial() == serial) return &r;
        return nullptr;
    }
    // The library's list after a broadcast: every plugged camera as it is now, in answer order.
    void Answered() {
        for (const SearchRecord& r : plugged_) {
            auto it = std::find_if(st_.sdk.searchList.begin(), st_.sdk.searchList.end(),
                                   [&](const testing::FakeSearchEntry& e) { return e.record.Serial() == r.Serial(); });
            if (it == st_.sdk.searchList.end())
                st_.sdk.searchList.push_back({r});
            else
                it->record = r;
        }
    }
    // An address change: the camera moves and confirms after kReaddressMs.
    void Readdress(int search_index, const SearchRecord& moved) {
        const std::string serial = moved.Serial(), ip = moved.Ip();
        At(st_.clock.now() + kReaddressMs, [this, search_index, serial, ip] {
            SearchRecord* r = Plugged(serial);
            if (!r) return;
            r->SetIp(ip);
            Answering();
            st_.sdk.EmitModifyResult(search_index, 0);
        });
    }
    bool Discovery(const testing::FakeCall& c) {
        if (search_ != Search::Line) return false;
        if (c.name == "StartSearchIPC")
            st_.sdk.searchList.clear();
        else if (c.name == "SendSearchMsg")
            At(st_.clock.now() + kSearchAnswerMs, [this] { Answered(); });
        else if (c.name == "ModifyIPC")
            Readdress(c.index, c.record);
        else
            return false;
        return true;
    }

    void Request(const testing::FakeCall& c) {
        if (Discovery(c)) return;
        if (c.name != "SystemControl" && c.name != "GetDeviceConfig" && c.name != "SetDevcieConfig") return;
        const int h = c.handle;
        const char* text = nullptr;
        switch (c.code) {
            case request::kSdStatus: text = kSdAnswer; break;
            case request::kWifiConfigRead:
            case request::kWifiConfigWrite:
            case request::kWifiRestart: text = ""; break;
            case request::kWifiLinkStatus: text = tries_[{h, c.code}]++ < kLinkUpAfter ? kLinkDown : kLinkUp; break;
            case request::kMobileStatus: text = tries_[{h, c.code}]++ < kLinkUpAfter ? kSimDown : kSimUp; break;
            case request::kP2PConfigWrite: {
                const std::string serial = SerialOf(h);
                At(st_.clock.now() + kCloudIdMs, [this, serial] { AnnounceCloudId(serial); });
                return;
            }
            default: return;
        }
        const int code = c.code;
        At(st_.clock.now() + kRequestMs, [this, h, code, text] { st_.sdk.EmitAux(h, code, text); });
    }

    std::string SerialOf(int handle) const {
        for (const auto& d : taken_)
            if (d && d->handle == handle) return d->serial;
        return {};
    }
    // The camera got its cloud ID: its search answers carry it from now on.
    void AnnounceCloudId(const std::string& serial) {
        if (SearchRecord* r = Plugged(serial)) r->SetCloudId("CID" + serial);
        for (testing::FakeSearchEntry& e : st_.sdk.searchList)
            if (e.record.Serial() == serial) e.record.SetCloudId("CID" + serial);
    }

    testing::SocketStation& st_;
    Search search_;
    std::vector<SearchRecord> plugged_;
    std::vector<std::shared_ptr<CDeviceBase>> taken_;
    std::multimap<int64_t, std::function<void()>> due_;
    std::map<std::pair<int, int>, int> tries_;  // (handle, code): answers given
};

enum class Cameras { Instant, Realistic };

// Virtual milliseconds the station takes to test kCameras cameras with `sockets` sockets.
// `passed` (when given) counts the runs that passed.
int64_t LineMs(int sockets, Cameras kind, Search search = Search::Kept, int* passed = nullptr) {
    testing::SocketStation st(sockets);
    if (!st.ready) return -1;
    if (kind == Cameras::Realistic) {
        theTestConfig.items = kTypicalItems;
        theTestConfig.testTfCard = 1;
        theTestConfig.wifi_ssid = "ap";
        theTestConfig.wifi_pass = "key";
        theTestConfig.enableP2p = 1;  // a camera without a cloud ID is given one
    }
    RealisticCameras cameras(st, sockets, search);
    int plugged = 0, done = 0;
    auto plug = [&] {
        const std::string serial = "SN" + std::to_string(plugged);
        const std::string ip = "192.168.1." + std::to_string(201 + plugged % 50);
        if (kind == Cameras::Realistic)  // its cloud ID comes with its answers, not in the search
            cameras.Plug(serial, ip);
        else
            st.Plug(serial, ip);
        ++plugged;
    };
    for (int i = 0; i < sockets; ++i) plug();
    st.station->StartStopTest();
    std::vector<std::string> answered(static_cast<size_t>(sockets));
    std::vector<int64_t> swaps;  // when the next cameras are plugged
    const int64_t start = st.clock.now();
    for (int step = 0; done < kCameras && step < 400000; ++step) {
        st.clock.advance(kStepMs);
        while (!swaps.empty() && swaps.front() <= st.clock.now()) {
            swaps.erase(swaps.begin());
            plug();
        }
        if (kind == Cameras::Realistic) cameras.Play();
        for (int s = 0; s < sockets; ++s) {
            auto d = st.station->sequencer(s).CurrentDevice();
            if (!d) continue;
            if (answered[static_cast<size_t>(s)] != d->serial) {
                answered[static_cast<size_t>(s)] = d->serial;
                if (kind == Cameras::Realistic)
                    cameras.Taken(s, d);
                else
                    st.Answer(s);
            } else if (st.views[s].CountLines("当前设备测试结束") > 0) {
                st.views[s].lines.clear();
                if (kind == Cameras::Realistic)
                    cameras.Unplug(d->serial);
                else
                    st.Unplug(d->serial);
                ++done;
                if (plugged + int(swaps.size()) >= kCameras) continue;
                if (search == Search::Line)
                    swaps.push_back(st.clock.now() + kSwapMs);
                else
                    plug();
            }
        }
    }
    if (passed)
        for (const RunRecord& r : st.records.Finished()) *passed += r.outcome == Outcome::Pass;
    return done == kCameras ? st.clock.now() - start : -1;
}

void Report(benchmark::State& state, Cameras kind, Search search = Search::Kept) {
    const int sockets = static_cast<int>(state.range(0));
    int64_t one = 0, many = 0;
    int passed = 0;
    for (auto _ : state) {
        one = LineMs(1, kind, search);
        many = LineMs(sockets, kind, search, &passed);
        if (one <= 0 || many <= 0) state.SkipWithError("the line did not test every camera");
    }
    state.counters["cameras_per_hour"] = 3600000.0 * kCameras / double(many);
    state.counters["one_socket_per_hour"] = 3600000.0 * kCameras / double(one);
    state.counters["ratio_to_one_socket"] = double(one) / double(many);
    state.counters["passed"] = passed;  // of kCameras: the cameras' answers are what the run asks for
}

void BM_CamerasPerHour(benchmark::State& state) { Report(state, Cameras::Instant); }
void BM_CamerasPerHour_RealisticWaits(benchmark::State& state) { Report(state, Cameras::Realistic); }
void BM_CamerasPerHour_RealisticWaitsLineSearch(benchmark::State& state) {
    Report(state, Cameras::Realistic, Search::Line);
}
BENCHMARK(BM_CamerasPerHour)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CamerasPerHour_RealisticWaits)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CamerasPerHour_RealisticWaitsLineSearch)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora
BENCHMARK_MAIN();
