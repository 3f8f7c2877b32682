// camsim: simulated cameras speaking the camera wire protocol (docs/protocol.md).
// One thread, one poll loop: discovery sockets, control connections, the control interface and
// timers (slow answers, cloud-ID delay, reboots, planned disconnects).
#include "camera_state.h"
#include "camsim_video.h"
#include "velmora/wire/device_info.h"
#include "velmora/wire/message.h"
#include "velmora/wire/secret.h"
#include "velmora/wire/socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace velmora;
using camsim::State;
using wire::Message;
using wire::MsgType;
using wire::Tag;

namespace {

// Printed as it stands by --help. The defaults in brackets are only text here, while the working
// values come from DefaultState, so a changed default has to be edited in both places.
constexpr const char* kHelp = R"(camsim - simulated network cameras for the Velmora station

Usage:
  camsim [--fleet N] [--base 127.0.0.2] [--profile FILE]... [--discovery-port P]
         [--control SOCKET] [--quiet]
  camsim --single --profile FILE [--interface IF] [--discovery-port P] [--control SOCKET]
  camsim --make-image OUT --version "MODEL VERSION x DATE TIME" [--payload FILE | --payload-size N]

Modes
  fleet (default)  N cameras on loopback, camera i at base+i (127.0.0.x). Each binds its
                   unicast address at the discovery port and its login port (profile
                   login_port; 0 = any free port, announced in the search reply). One shared
                   SO_REUSEADDR socket on 127.255.255.255 receives the broadcast searches.
                   With one profile and N > 1 the serial number, MAC and UUID get the camera
                   number appended; with several profiles camera i uses profile i mod count.
  --single         one camera bound to 0.0.0.0 (for a network namespace). With --interface,
                   an address change (ModifyIPC) is applied to that interface with ip(8).

Options
  --discovery-port P   UDP discovery port (default 18091; the SDK reads
                       VELMORA_NETSDK_DISCOVERY_PORT)
  --control PATH       UNIX socket for the control interface (below)
  --quiet              no log lines on stderr
  camsim prints "READY cameras=N discovery_port=P" on stdout once every socket is bound.

Firmware images (--make-image): writes OUT, an image the cameras accept: a header
  "VELMORA-FIRMWARE 2", "version: <five fields>", "size: <payload bytes>", "sha256: <hex>", an
  empty line, then the payload (FILE, or N pseudo-random bytes, default 65536). A camera
  refuses an image whose first version field (the model) differs from its own firmware's
  (upload failed, reason "image of another model"), and one whose payload does not match its
  size or SHA-256 (damaged); after a good image it reboots and comes back with its version.

Profiles: "key = value" lines, # comments. Every key is also a state value the control
interface reads and sets. Main keys (defaults in brackets):
  serial, device_type [NVS-IPCAM-X1; use NVS-IPCAM-2CHN-... for two lenses], firmware
  (five blank-separated fields: model version x date time), uuid, mac,
  user [empty: the camera announces no account; login then expects "admin"], password
  [admin123], announce_password [0], capabilities [comma list of ptz_control, audio_support,
  wireless_station, mobile_net, storage_support, ele_zoom, alarm_led, twolens_stitch,
  device_report, dual4gswitch], cloud_id [empty], cloud_id_delay_ms [1000], factory_mode [1],
  second_channel [0], media_port [554], login_port [0], ip (single mode), netmask, gateway,
  dns1, dns2, reboot_ms [2000],
  sd1_mounted/sd1_total/sd1_used (MB; also sd2_*, usb_*),
  wifi_ssid, wifi_key, wifi_channel [0] (kept as written by 326), wifi_signal [75]
  (LinkQuality once joined),
  router_ssid, router_key (the test router: after a network restart, 1027, the camera joins
  the configured WiFi only when it is this router; empty router_ssid: any network; a camera
  whose profile already holds that WiFi, wifi_enable = 1, joins it at start and after a
  reboot, as after a restart),
  wifi_join_ms [1500] (time from the restart, the start or the reboot until it has joined;
  0: joined at once),
  g4_iccid [89860312345678901234], g4_iccid_list (dual SIM: "iccid1,iccid2"), g4_imsi_list,
  g4_imei, g4_imsi, g4_operator, g4_signal [25], g4_sim_status [1],
  ptz_default_level_step [120], ptz_default_vert_step [60], audio_files [/opt/ch/alarm1.mp3],
  light_mode, work_mode, capture_ircut, audio_in_enable, audio_out_enable,
  authcode_rule [lenient: an Authcode not in the factory server's VMA1 form still gives a
  derived cloud ID; strict: only a valid VMA1 code for this serial number does].

Faults (per camera, switchable at run time through the control interface):
  wrong_password on|off     every login and factory request fails its credential check
  no_answer CODE|off        requests with that code get no answer
  malformed CODE|off        answers to that code are not XML
  slow MS                   delay every answer by MS milliseconds (0 = off)
  disconnect_after S        close each login S seconds after it was accepted (0 = off)
  refuse_uploads on|off     UploadBegin is refused
  no_video on|off           live view sends its header but no video frame
  corrupt_frames N          every N-th video frame is damaged (0 = off)
  truncate_frames N         every N-th video frame is cut short (0 = off)
  stall FRAMES MS           each stream stops after FRAMES frames for MS ms (0: for good)
  no_cloud_id on|off        the camera never obtains a cloud ID
  refuse_binding on|off     the dealer binding 1059 is answered with status -1 and
                            Result="-1"; the camera keeps no dealer (1060 then names none)
  fail_uploads on|off       uploads are received but end failed (storage error)
  wifi_never_joins on|off   a network restart never reaches the router (WiFi status shows
                            no network)
  g4_incomplete N|always    the next N 4G status answers (1037) carry no ICCID/IccidList
  upgrade_never_returns on|off
                            after a good firmware image the camera restarts and stays silent
                            for good (no discovery answers, no logins); "reboot SN" brings it
                            back on the firmware it had
  clear                     all faults off

Control interface (one line per command, one line "OK ..." or "ERR ..." per answer;
SN may be * for every camera in plug, unplug and fault):
  list                      OK SN@ip:loginport ...
  get SN KEY                OK value
  set SN KEY VALUE          change a state value (e.g. set SN wifi_signal 30)
  state SN                  OK key=value ... (space, %, = and newline percent-encoded)
  plug SN | unplug SN       unplug: the camera goes silent (no discovery answers, open
                            connections stop answering, so keep-alive notices)
  reboot SN [MS]            drop connections, silent for MS (default reboot_ms)
  fault SN NAME [ARG]       see Faults
  file SN TYPE              OK size sha256hex name (last upload of that type)
  connections SN            OK number of logged-in connections
  talk SN start|stop        talk status event 6 / 7 on every login of the camera
  Recorded by the factory commands (times in ms since camsim started): light<i> (1 on),
  light<i>_on_at, light<i>_off_at, light<i>_on_ms (length of the last on period), lights_log;
  ptz_moving, ptz_moves, ptz_stops, ptz_move_at, ptz_last_move, ptz_last_move_ms, ptz_log;
  flip, ptz_level_direction, ptz_vert_direction, ptz_level_step, ptz_vert_step, sensor,
  day_night, capture_ircut, capture_writes, last_played, plays, mic_tests, light_mode,
  work_mode, wifi_joined_ssid, wifi_restarts, wifi_status_queries, g4_queries.
  Live video keys: media_port (0 = any free port), video_size [1280x720], video_size2
  [640x360], video_fps [25], video_codec [h264|h265], video_key_interval [25], video_loop_s [4],
  audio [none|g711a|g711u]; talk_open and talk_frames report the talk channel.
  quit                      stop camsim
)";

// Milliseconds on the steady clock, so setting the system time neither fires timers early nor
// stretches a reboot. The value has no calendar meaning; it is only compared with other NowMs
// results.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// reboot(): the camera goes silent and does not come back by itself.
constexpr int kSilentForGood = -1;

// Set by --quiet before the loop starts and read by Log. Error messages about options are printed
// with fprintf directly, so they appear even when this is set.
bool g_quiet = false;
// Written by the signal handler and polled by Sim::run. volatile sig_atomic_t is the type that a
// handler may set while the main code reads it.
volatile sig_atomic_t g_stop = 0;

// Goes to stderr because a starting script reads the READY line from stdout.
void Log(const std::string& s) {
    if (!g_quiet) std::fprintf(stderr, "camsim: %s\n", s.c_str());
}

// Two lower-case digits per byte, high half first: byte 0xAB gives "ab". The loop variable is
// unsigned so that c >> 4 stays within 0..15 for bytes of 0x80 and above.
std::string Hex(std::string_view bytes) {
    static const char* h = "0123456789abcdef";
    std::string o;
    for (unsigned char c : bytes) {
        o.push_back(h[c >> 4]);
        o.push_back(h[c & 15]);
    }
    return o;
}

// Returns the 32 raw digest bytes, not text. handleUpload compares them with the Digest field as
// they are; the control interface passes them through Hex for display.
std::string Sha256(std::string_view data) {
    std::string d(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(d.data()),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return d;
}

// One camera's switched-on faults. The defaults mean "no fault", which is why the control command
// "clear" can simply assign a fresh Faults{}. The faults on video frames are not stored here but
// handed to the live-video hub.
struct Faults {
    bool wrong_password = false;
    std::set<int> no_answer;
    std::set<int> malformed;
    int slow_ms = 0;
    int disconnect_after_s = 0;
    bool refuse_uploads = false;
    bool no_cloud_id = false;
    bool refuse_binding = false;
    // Factory phases (see FactoryFault).
    bool fail_uploads = false;
    bool wifi_never_joins = false;
    int g4_incomplete = 0;  // 4G answers still to send without SIM numbers (-1: all)
    bool upgrade_never_returns = false;
};

// A finished upload, kept in memory. It is stored only after its size and digest matched, and a
// later upload of the same type replaces it.
struct Upload {
    std::string name;
    std::string data;
};

// One simulated camera: its named values, sockets and faults. Cameras are held by unique_ptr in
// Sim::cameras and none is removed while the loop runs, so connections and timers may keep plain
// pointers to them.
struct Camera {
    int index = 0;
    State state;
    // What a restore goes back to: the state as it was once the sockets were bound. The restore
    // code then copies a few keys, such as the address and the firmware, back from the running
    // state.
    State initial;
    Faults faults;
    in_addr addr{};
    wire::Fd udp;
    wire::Fd listener;
    // The port really bound, which differs from the profile's value when that is 0. Search replies
    // announce this number.
    uint16_t login_port = 0;
    // Kept apart from silent_until so that the two causes of silence do not cancel each other: a
    // camera unplugged during a reboot stays silent after the reboot time has passed.
    bool plugged = true;
    int64_t silent_until = 0;  // rebooting
    int video_id = 0;          // its media port in the live-video hub (sim/camsim/video)
    // Nonces already seen on the factory datagram channel, oldest first; freshNonce keeps at most
    // 256. Logins do not use this list, since each connection has a nonce of its own.
    std::deque<std::string> nonces;
    std::map<int, Upload> uploads;

    std::string serial() const { return state.at("serial"); }
    // The account that a login or factory request must name. An empty or absent "user" value
    // stands for "admin", while the search reply still announces the empty value.
    std::string accountUser() const {
        auto it = state.find("user");
        return it == state.end() || it->second.empty() ? std::string("admin") : it->second;
    }
    std::string password() const { return state.at("password"); }
    // True while the camera must act as if it were off the network. Reboot time ends by comparison
    // alone: at now == silent_until the camera answers again.
    bool silent(int64_t now) const { return !plugged || now < silent_until; }
};

// One accepted login connection, from the challenge to its closing. Timers refer to it by id
// rather than by pointer, because the connection may be gone when they fire.
struct Conn {
    int id = 0;
    wire::Fd fd;
    Camera* cam = nullptr;
    wire::FrameReader reader;
    // Sent in the challenge and mixed into the login proof, so a proof made for one connection
    // does not fit another.
    std::string nonce;
    bool authed = false;
    int64_t last_rx = 0;
    // Marks the connection for removal. Handlers only set this flag and Sim::run erases the entry
    // at the end of its pass, so a Conn reference stays valid through nested calls such as
    // handleUpload calling reboot.
    bool closing = false;
    // Upload in progress.
    bool up_active = false;
    int up_type = 0;
    // Sequence number of the UploadBegin. Chunks and the end message must carry the same number,
    // and the progress and result messages repeat it.
    uint32_t up_seq = 0;
    size_t up_size = 0;
    std::string up_name;
    std::string up_data;
    // Last percentage reported. It starts at -1 so that a first chunk that still rounds down to 0
    // percent is reported too.
    int up_pct = -1;
};

// A client of the control socket. Bytes gather in `in` until a newline completes a command, so a
// command may arrive in pieces or several at once.
struct ControlConn {
    wire::Fd fd;
    std::string in;
};

// ---- Factory phases: the camera's clock for recorded times, 4G answers without SIM numbers,
// lamp times, and the faults of the factory checks.

const int64_t g_start_ms = NowMs();

// Milliseconds since camsim started: the clock of light<i>_on_at, ptz_move_at and friends.
int64_t CameraClockMs() { return NowMs() - g_start_ms; }

// Runs before a request is applied. Returns the values to put back afterwards (a 4G answer
// without SIM numbers must not lose them for good).
State BeforeFactoryRequest(Camera& cam, int kind, int code, const std::string& text) {
    State kept;
    // Stamped before the request changes the state, so StampLight can still compare the old lamp
    // values with the requested ones.
    if (kind == 1 && code == 1101) camsim::StampLight(text, CameraClockMs(), cam.state);
    if (kind == 1 && code == 1037 && cam.faults.g4_incomplete != 0) {
        // A positive count falls by one for each affected answer and the fault ends at 0. With N =
        // 2 the next two 1037 answers lack the SIM numbers and the third is whole again. A count
        // of -1 is left alone and so lasts until changed.
        if (cam.faults.g4_incomplete > 0) --cam.faults.g4_incomplete;
        for (const char* k : {"g4_iccid", "g4_iccid_list"}) {
            // Blanks the value only for the time in which the answer is built. The caller must
            // pass the returned map to AfterFactoryRequest, or the SIM numbers stay lost.
            kept[k] = cam.state[k];
            cam.state[k] = "";
        }
    }
    return kept;
}

// Second half of the pair with BeforeFactoryRequest: writes the saved values back once
// HandleRequest has filled its answer. For requests that the fault does not touch the map is empty
// and nothing happens.
void AfterFactoryRequest(Camera& cam, int code, const State& kept) {
    (void)code;
    for (const auto& [k, v] : kept) cam.state[k] = v;
}

// The faults of the factory checks; false when `name` is not one of them.
bool FactoryFault(Faults& f, const std::string& name, const std::string& arg) {
    const bool on = arg == "on" || arg == "1" || arg == "true";
    // g4_incomplete takes a count or "always". Other numbers are clamped at 0, so typing -1
    // switches the fault off instead of selecting the internal "always" value. The false result
    // lets the caller try the name as a video fault.
    if (name == "fail_uploads") f.fail_uploads = on;
    else if (name == "wifi_never_joins") f.wifi_never_joins = on;
    else if (name == "upgrade_never_returns") f.upgrade_never_returns = on;
    else if (name == "g4_incomplete") f.g4_incomplete = arg == "always" ? -1 : std::max(0, std::atoi(arg.c_str()));
    else return false;
    return true;
}

// Owns the cameras, connections and timers, and runs them on one thread, so no member needs a
// lock. bindAll must succeed before run. Handlers change camera state at once, queue delayed work
// through at(), and mark connections for closing instead of erasing them.
class Sim {
public:
    bool single = false;
    std::string interface_name;
    uint16_t discovery_port = 18091;
    std::vector<std::unique_ptr<Camera>> cameras;

    bool bindAll();
    int run(const std::string& control_path);

private:
    using Timer = std::function<void()>;
    // Runs t in the loop once NowMs() reaches due. Entries with the same due time keep the order
    // in which they were added, so equally delayed answers leave in the order of their requests.
    // Timers cannot be cancelled; each callback checks for itself whether it still applies.
    void at(int64_t due, Timer t) { timers_.emplace(due, std::move(t)); }

    void onDatagram(int fd, Camera* only);
    void handleDatagram(Camera& cam, const Message& m, const sockaddr_in& from);
    void sendDatagram(Camera& cam, const Message& m, const sockaddr_in& to);
    bool freshNonce(Camera& cam, std::string_view nonce);
    bool checkFactoryProof(Camera& cam, const Message& m, const std::string& purpose,
                           const std::string& scope);
    int applyAddress(Camera& cam, const Message& m);

    void onAccept(Camera& cam);
    void onReadable(Conn& c);
    void handleFrame(Conn& c, const Message& m);
    void handleRequest(Conn& c, const Message& m);
    void handleUpload(Conn& c, const Message& m);
    void send(Conn& c, const Message& m);
    void sendLater(int conn_id, Message m, int delay_ms);
    void closeConn(Conn& c) { c.closing = true; }
    void reboot(Camera& cam, int ms, const std::string& new_firmware);
    void requestCloudId(Camera& cam, const std::string& authcode);
    // The dealer binding (1059) refused: the camera keeps no dealer and says so.
    bool refuseBinding(Conn& c, Camera& cam, int kind, int code, Message& answer);
    // Factory phases: the network restart joins the test router after wifi_join_ms.
    void restartWifi(Camera& cam);
    // A camera that starts (or comes back from a reboot) with the test router's WiFi already
    // configured joins it after wifi_join_ms, as it would after a restart.
    void joinStoredWifi(Camera& cam);

    std::string control(const std::string& line);
    std::vector<Camera*> select(const std::string& sn);

    enum class What : uint32_t { Broadcast, CamUdp, CamListen, Conn, ControlListen, Control };
    // Packs the kind of socket and its number into the 64-bit epoll token: connection 7 with
    // What::Conn = 3 becomes 0x0000000300000007. A number rather than a pointer lets the loop look
    // the object up and ignore an event for one that has gone.
    void watch(int fd, What what, int idx) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = (static_cast<uint64_t>(what) << 32) | static_cast<uint32_t>(idx);
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev);
    }
    // Also called after an address move, for the replacement sockets. The old descriptors need no
    // removal, since closing the last reference to a descriptor takes it out of the epoll set.
    void watchCamera(int i) {
        watch(cameras[static_cast<size_t>(i)]->udp.get(), What::CamUdp, i);
        watch(cameras[static_cast<size_t>(i)]->listener.get(), What::CamListen, i);
    }

    wire::Fd epoll_{::epoll_create1(EPOLL_CLOEXEC)};
    camsim::video::CamsimVideo video_;  // media ports and talk (sim/camsim/video)
    wire::Fd broadcast_;
    wire::Fd control_listener_;
    std::map<int, std::unique_ptr<ControlConn>> controls_;
    int next_control_ = 1;
    // Time of the last keep-alive check, starting at 0 so that the first pass of the loop normally
    // performs one.
    int64_t last_sweep_ = 0;
    // Keyed by an id that only counts upwards. A timer or event holding an old id finds nothing
    // instead of hitting a newer connection.
    std::map<int, std::unique_ptr<Conn>> conns_;
    int next_conn_ = 1;
    // Ordered by due time, so the first entry gives both the next timer to run and the time the
    // loop may sleep.
    std::multimap<int64_t, Timer> timers_;
    bool quit_ = false;
};

// Opens the sockets of the whole fleet and writes the resulting ports and addresses into each
// state. The first failure that cannot be worked around returns false, and main then ends the
// program.
bool Sim::bindAll() {
    if (!single) {
        auto bcast = wire::ParseIpv4("127.255.255.255");
        broadcast_ = wire::BindUdp(*bcast, discovery_port, true, true);
        if (!broadcast_.valid()) {
            Log("cannot bind 127.255.255.255:" + std::to_string(discovery_port));
            return false;
        }
    }
    for (auto& cp : cameras) {
        Camera& c = *cp;
        const in_addr bind_addr = single ? in_addr{0} : c.addr;
        c.udp = wire::BindUdp(bind_addr, discovery_port, true, true);
        // A value of 0 lets the system choose a free port, which LocalPort reads back below.
        const int want_port = camsim::StateInt(c.state, "login_port", 0);
        c.listener = wire::ListenTcp(bind_addr, static_cast<uint16_t>(want_port));
        if (!c.udp.valid() || !c.listener.valid()) {
            Log("cannot bind camera " + c.serial() + " at " + wire::FormatIpv4(c.addr));
            return false;
        }
        // onAccept calls accept until it fails. On a blocking listener that last call would hang
        // the only thread.
        wire::SetNonBlocking(c.listener.get(), true);
        c.login_port = wire::LocalPort(c.listener.get());
        // Live video: the media port; a port that cannot be bound gives way to a free one,
        // which discovery then announces.
        c.video_id = video_.addCamera(c.state, bind_addr);
        if (!c.video_id) {
            c.state["media_port"] = "0";
            c.video_id = video_.addCamera(c.state, bind_addr);
        }
        if (!c.video_id) {
            Log("cannot bind the media port of camera " + c.serial());
            return false;
        }
        c.state["login_port"] = std::to_string(c.login_port);
        c.state["ip"] = c.state["ip"].empty() || !single ? wire::FormatIpv4(c.addr) : c.state["ip"];
    }
    return true;
}

// Accepts a nonce of exactly kNonceSize bytes that is not among the remembered ones, and records
// it in the same step. Calling it twice for one datagram would therefore make the second call
// fail.
bool Sim::freshNonce(Camera& cam, std::string_view nonce) {
    if (nonce.size() != wire::kNonceSize) return false;
    for (const auto& n : cam.nonces)
        if (n == nonce) return false;
    cam.nonces.emplace_back(nonce);
    // Drops the oldest entry once 257 are held, which bounds both the memory and the linear search
    // above.
    if (cam.nonces.size() > 256) cam.nonces.pop_front();
    return true;
}

// Shared check for the datagram commands. The caller builds the scope from the fields it received,
// in the same order and with the same separators as the sender; any difference makes the proof
// fail. The nonce must already have passed freshNonce, which this method does not call.
bool Sim::checkFactoryProof(Camera& cam, const Message& m, const std::string& purpose,
                            const std::string& scope) {
    auto nonce = m.getBytes(Tag::Nonce);
    auto proof = m.getBytes(Tag::Proof);
    const std::string user = m.textOr(Tag::User);
    if (!nonce || !proof || cam.faults.wrong_password || user != cam.accountUser()) return false;
    return wire::CheckProof(*proof, cam.password(), purpose, *nonce, user, scope);
}

// Sends from the camera's own socket even when the request came in on the shared broadcast socket,
// so the station sees the camera's address as the source. A message that does not fit encodes to
// nothing and is dropped.
void Sim::sendDatagram(Camera& cam, const Message& m, const sockaddr_in& to) {
    const std::string bytes = m.encode(wire::kMaxDatagram - wire::kHeaderSize);
    if (bytes.empty()) return;
    ::sendto(cam.udp.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
}

// Reads and decodes one datagram. A null `only` means that it came by broadcast and goes to each
// camera in turn; otherwise it goes to the camera that owns the socket. More waiting datagrams
// raise the level-triggered event again.
void Sim::onDatagram(int fd, Camera* only) {
    // The extra byte makes an oversized datagram arrive as longer than kMaxDatagram, instead of
    // being cut to a length that looks allowed.
    char buf[wire::kMaxDatagram + 1];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) return;
    Message m;
    // Anything that does not decode is ignored without an answer.
    if (Message::decodeDatagram(std::string_view(buf, static_cast<size_t>(n)), m) !=
        wire::DecodeError::None)
        return;
    if (only) {
        handleDatagram(*only, m, from);
    } else {
        for (auto& c : cameras) handleDatagram(*c, m, from);
    }
}

// Answers a search without credentials, then handles the factory commands. Those pass three steps
// in order: the serial number must match, the nonce must be new, and the proof must fit the fields
// of that command.
void Sim::handleDatagram(Camera& cam, const Message& m, const sockaddr_in& from) {
    const int64_t now = NowMs();
    if (cam.silent(now)) return;
    const State& s = cam.state;
    if (m.type() == MsgType::SearchRequest) {
        // Built from the state at the time of the search, so values changed through the control
        // interface show up in the next reply. The at() calls rely on DefaultState having supplied
        // these keys.
        wire::DeviceInfo d;
        d.serial = s.at("serial");
        d.cloud_id = s.at("cloud_id");
        d.device_type = s.at("device_type");
        d.firmware = s.at("firmware");
        d.uuid = s.at("uuid");
        d.user = s.at("user");
        // The password is put into the reply only when the profile or a control command has set
        // announce_password to 1.
        if (s.at("announce_password") == "1") d.password = s.at("password");
        d.media_port = camsim::StateInt(s, "media_port", 554);
        d.login_port = cam.login_port;
        d.mac = s.at("mac");
        d.dhcp = camsim::StateInt(s, "dhcp", 0);
        d.ip = s.at("ip");
        d.netmask = s.at("netmask");
        d.gateway = s.at("gateway");
        d.dns1 = s.at("dns1");
        d.dns2 = s.at("dns2");
        d.factory_mode = camsim::StateInt(s, "factory_mode", 0);
        Message reply(MsgType::SearchReply, m.seq());
        wire::WriteDeviceInfo(d, reply);
        sendDatagram(cam, reply, from);
        return;
    }
    // The factory channel: only requests for this camera, each nonce once.
    if (m.textOr(Tag::Serial) != cam.serial()) return;
    // The nonce is used up before the proof is checked, so a refused request needs a new nonce
    // when it is tried again. A repeated datagram gets no answer at all, not even a refusal.
    auto nonce = m.getBytes(Tag::Nonce);
    if (!nonce || !freshNonce(cam, *nonce)) return;
    const std::string serial = cam.serial();
    switch (m.type()) {
        case MsgType::OpenFactory: {
            const std::string st = m.textOr(Tag::StationIp), ssid = m.textOr(Tag::Ssid);
            Message ack(MsgType::OpenFactoryAck, m.seq());
            ack.setText(Tag::Serial, serial);
            if (!checkFactoryProof(cam, m, "open-factory", serial + "|" + st + "|" + ssid)) {
                ack.setInt(Tag::Status, -7);
                sendDatagram(cam, ack, from);
                return;
            }
            // Opened with the same password and nonce that the proof used, so the key is bound to
            // this one request.
            auto router = wire::Open(cam.password(), *nonce, m.getBytes(Tag::Sealed).value_or(""));
            State& w = cam.state;
            w["factory_mode"] = "1";
            w["factory_station"] = st;
            // Without a network name the camera enters factory mode and keeps its WiFi settings as
            // they are.
            if (!ssid.empty()) {
                const std::string key = router.value_or("");
                w["wifi_enable"] = "1";
                w["wifi_ssid"] = ssid;
                w["wifi_key"] = key;
                // The key alone decides the security mode: an empty one writes wifi_auth 0 and
                // wifi_encrypt none, any other writes 1 and wpa.
                w["wifi_auth"] = key.empty() ? "0" : "1";
                w["wifi_encrypt"] = key.empty() ? "none" : "wpa";
                w["wifi_joined_ssid"] = ssid;
            }
            ack.setInt(Tag::Status, 0);
            sendDatagram(cam, ack, from);
            // Follows the acknowledgement as a separate message with sequence 0, since it is an
            // event and not a reply. It carries the current light and work mode.
            Message ev(MsgType::FactoryEvent, 0);
            ev.setText(Tag::Serial, serial)
                .setInt(Tag::Event, 16)
                .setInt(Tag::LightMode, camsim::StateInt(w, "light_mode"))
                .setInt(Tag::WorkMode, camsim::StateInt(w, "work_mode"));
            sendDatagram(cam, ev, from);
            Log(serial + ": factory mode open");
            return;
        }
        case MsgType::ModifyIp: {
            const std::string scope = serial + "|" + std::to_string(m.intOr(Tag::Dhcp, 0) ? 1 : 0) +
                                      "|" + m.textOr(Tag::Ip) + "|" + m.textOr(Tag::Netmask) + "|" +
                                      m.textOr(Tag::Gateway) + "|" + m.textOr(Tag::Dns1) + "|" +
                                      m.textOr(Tag::Dns2);
            Message ack(MsgType::ModifyIpAck, m.seq());
            ack.setText(Tag::Serial, serial);
            if (!checkFactoryProof(cam, m, "modify-ip", scope)) {
                ack.setInt(Tag::Status, -7);
                sendDatagram(cam, ack, from);
                return;
            }
            // The acknowledgement is sent after the change. When a fleet camera has moved, cam.udp
            // is already the new socket, so the reply comes from the new address.
            ack.setInt(Tag::Status, applyAddress(cam, m));
            sendDatagram(cam, ack, from);
            return;
        }
        case MsgType::FactoryConfig: {
            const int item = m.intOr(Tag::Kind, 0), v1 = m.intOr(Tag::Value1, 0),
                      v2 = m.intOr(Tag::Value2, 0);
            // Unlike the other factory commands this one has no status reply: a failed proof or an
            // unknown item is met with silence, and the event below is the only sign of success.
            if (!checkFactoryProof(cam, m, "factory-cfg",
                                   serial + "|" + std::to_string(item) + "|" + std::to_string(v1) +
                                       "|" + std::to_string(v2)))
                return;
            int event = 0;
            // Item 11 stores the two values sent and reports event 12. Item 15 ignores them, sets
            // both modes to 2 and reports event 14.
            if (item == 11) {
                cam.state["light_mode"] = std::to_string(v1);
                cam.state["work_mode"] = std::to_string(v2);
                event = 12;
            } else if (item == 15) {
                cam.state["light_mode"] = "2";
                cam.state["work_mode"] = "2";
                event = 14;
            } else {
                return;
            }
            // Counts accepted writes only, as the returns above leave before this point. A test
            // can read the counter through the control interface.
            cam.state["factory_cfg_writes"] =
                std::to_string(camsim::StateInt(cam.state, "factory_cfg_writes") + 1);
            Message ev(MsgType::FactoryEvent, 0);
            ev.setText(Tag::Serial, serial)
                .setInt(Tag::Event, event)
                .setInt(Tag::LightMode, camsim::StateInt(cam.state, "light_mode"))
                .setInt(Tag::WorkMode, camsim::StateInt(cam.state, "work_mode"));
            sendDatagram(cam, ev, from);
            return;
        }
        case MsgType::RestoreBySn: {
            Message ack(MsgType::RestoreBySnAck, m.seq());
            ack.setText(Tag::Serial, serial);
            if (!checkFactoryProof(cam, m, "restore", serial)) {
                ack.setInt(Tag::Status, -7);
            } else {
                State keep = cam.state;
                cam.state = cam.initial;
                // Copied back because the sockets stay bound where they are and the running
                // firmware does not change; taking these from the initial state could announce an
                // address or port that the camera no longer uses.
                for (const char* k : {"ip", "netmask", "gateway", "dns1", "dns2", "dhcp",
                                      "login_port", "media_port", "factory_mode", "cloud_id", "firmware"})
                    cam.state[k] = keep[k];
                // The live-video hub is told of the replaced state, since assigning cam.state
                // alone does not call it.
                video_.sync(cam.video_id, cam.state);
                // Taken from the old state, because the assignment above has put back the initial
                // counter.
                cam.state["restores"] = std::to_string(camsim::StateInt(keep, "restores") + 1);
                ack.setInt(Tag::Status, 0);
            }
            sendDatagram(cam, ack, from);
            return;
        }
        default:
            return;
    }
}

int MaskPrefix(in_addr mask) {
    const uint32_t m = ntohl(mask.s_addr);
    int n = 0;
    while (n < 32 && (m & (0x80000000u >> n))) ++n;
    // The test for 32 comes first because shifting a 32-bit value by 32 is undefined in C++.
    return (n == 32 || (m << n) == 0) ? n : -1;
}

// Runs ip(8) and waits for it, so the whole simulator pauses meanwhile. The arguments go to execvp
// as separate strings without a shell, so blanks or quotes in them have no special meaning. True
// only for a normal exit with status 0.
bool RunIp(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("ip"));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp("ip", argv.data());
        // Reached only when execvp fails. _exit leaves the child without running the parent's exit
        // handlers or flushing its copied stdio buffers.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Applies a proven ModifyIp request and returns the status for its acknowledgement: 0 done, -3 for
// unusable values, -1 when a socket or the interface could not be changed. The state values are
// written last, after these steps have succeeded.
int Sim::applyAddress(Camera& cam, const Message& m) {
    const bool dhcp = m.intOr(Tag::Dhcp, 0) != 0;
    State& s = cam.state;
    // Only the flag is set; the camera keeps its present address and sockets, and the address
    // fields of the request are not looked at.
    if (dhcp) {
        s["dhcp"] = "1";
        return 0;
    }
    auto ip = wire::ParseIpv4(m.textOr(Tag::Ip));
    auto mask = wire::ParseIpv4(m.textOr(Tag::Netmask));
    // Address and mask are required and the mask must be contiguous. Gateway and DNS servers,
    // checked next, may be empty but must parse when given.
    if (!ip || !mask || ip->s_addr == 0 || MaskPrefix(*mask) < 0) return -3;
    for (Tag t : {Tag::Gateway, Tag::Dns1, Tag::Dns2}) {
        const std::string v = m.textOr(t);
        if (!v.empty() && !wire::ParseIpv4(v)) return -3;
    }
    const bool loopback = (ntohl(ip->s_addr) >> 24) == 127;
    if (!single && loopback && ip->s_addr != cam.addr.s_addr) {
        // Move the camera to its new loopback address: bind first, so a failure changes nothing.
        wire::Fd udp = wire::BindUdp(*ip, discovery_port, true, true);
        // The login port stays the same across the move, so the attempt fails with -1 when that
        // port is taken at the new address.
        wire::Fd lst = wire::ListenTcp(*ip, cam.login_port);
        if (!udp.valid() || !lst.valid()) return -1;
        wire::SetNonBlocking(lst.get(), true);
        // Replacing these closes the old sockets. Logins already accepted have descriptors of
        // their own and stay open.
        cam.udp = std::move(udp);
        cam.listener = std::move(lst);
        cam.addr = *ip;
        watchCamera(cam.index);
        // Live view follows to the new address (the old media port stays open but unused).
        if (int id = video_.addCamera(s, *ip); id) cam.video_id = id;
        else Log(cam.serial() + ": live view not available at the new address");
    }
    if (single && !interface_name.empty()) {
        const std::string cidr = wire::FormatIpv4(*ip) + "/" + std::to_string(MaskPrefix(*mask));
        // Flushing comes first so that the interface ends up with the new address alone. The flush
        // also removes routes that depended on the old address, hence the default route set below.
        if (!RunIp({"-4", "addr", "flush", "dev", interface_name}) ||
            !RunIp({"addr", "add", cidr, "dev", interface_name}))
            return -1;
        const std::string gw = m.textOr(Tag::Gateway);
        if (!gw.empty()) RunIp({"route", "replace", "default", "via", gw});
    }
    s["dhcp"] = "0";
    s["ip"] = wire::FormatIpv4(*ip);
    s["netmask"] = m.textOr(Tag::Netmask);
    s["gateway"] = m.textOr(Tag::Gateway);
    s["dns1"] = m.textOr(Tag::Dns1);
    s["dns2"] = m.textOr(Tag::Dns2);
    Log(cam.serial() + ": address " + s["ip"]);
    return 0;
}

// Takes the waiting connections until accept fails, and greets each with a challenge. The
// connection counts as logged in only after handleFrame has checked the proof.
void Sim::onAccept(Camera& cam) {
    for (;;) {
        int fd = ::accept4(cam.listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // Accepted and closed at once: left in the queue, it would keep the level-triggered
        // listener ready and the loop spinning.
        if (cam.silent(NowMs())) {
            ::close(fd);
            continue;
        }
        int one = 1;
        // Turns off Nagle's algorithm so that small answers go out without waiting for earlier
        // data to be acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Conn>();
        c->id = next_conn_++;
        c->fd.reset(fd);
        c->cam = &cam;
        c->last_rx = NowMs();
        c->nonce = wire::RandomNonce();
        Message ch(MsgType::Challenge, 0);
        ch.setBytes(Tag::Nonce, c->nonce)
            .setInt(Tag::Version, wire::kProtocolVersion)
            .setText(Tag::Serial, cam.serial());
        // If this send fails the connection is merely marked closing. It is still stored below,
        // and the loop removes it at the end of the same pass.
        send(*c, ch);
        watch(c->fd.get(), What::Conn, c->id);
        conns_[c->id] = std::move(c);
    }
}

// Does nothing on a connection already marked closing, so a last message has to be sent before
// that flag is set. A message that cannot be encoded or written closes the connection.
void Sim::send(Conn& c, const Message& m) {
    if (c.closing) return;
    const std::string bytes = m.encode();
    if (bytes.empty() || !wire::SendAll(c.fd.get(), bytes)) c.closing = true;
}

// Sends now, or after the delay of the "slow" fault. The timer holds the connection's id and a
// copy of the message; when it fires, a closed connection or a silent camera means the answer is
// dropped.
void Sim::sendLater(int conn_id, Message m, int delay_ms) {
    if (delay_ms <= 0) {
        auto it = conns_.find(conn_id);
        if (it != conns_.end()) send(*it->second, m);
        return;
    }
    at(NowMs() + delay_ms, [this, conn_id, m = std::move(m)] {
        auto it = conns_.find(conn_id);
        if (it != conns_.end() && !it->second->cam->silent(NowMs())) send(*it->second, m);
    });
}

// Feeds what has arrived into the frame reader and handles each complete frame. Half a frame stays
// in the reader until the next call. One recv per event is enough, because remaining data raises
// the event again.
void Sim::onReadable(Conn& c) {
    char buf[65536];
    ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, MSG_DONTWAIT);
    // Zero bytes means that the peer has closed. EAGAIN and EINTR only mean that there is nothing
    // to read now, so the connection stays.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        c.closing = true;
        return;
    }
    if (n < 0) return;
    // Any received bytes count as a sign of life for the keep-alive check, not only a Ping.
    c.last_rx = NowMs();
    c.reader.feed(std::string_view(buf, static_cast<size_t>(n)));
    Message m;
    wire::DecodeError e;
    while (!c.closing && (e = c.reader.next(m)) == wire::DecodeError::None) handleFrame(c, m);
    // A stream that has lost its framing cannot find the next message start, so the connection is
    // given up.
    if (c.reader.failed()) {
        Log(c.cam->serial() + ": dropping connection: " + wire::ToString(c.reader.next(m)));
        c.closing = true;
    }
}

// Before login the only message allowed is Login, and anything else closes the connection. After
// it, talk messages are taken by the video part first and the rest go by type.
void Sim::handleFrame(Conn& c, const Message& m) {
    Camera& cam = *c.cam;
    if (!c.authed) {
        if (m.type() != MsgType::Login) {
            c.closing = true;
            return;
        }
        const std::string user = m.textOr(Tag::User);
        auto proof = m.getBytes(Tag::Proof);
        // The fault, the account name and the proof are tested together, and a failure of any of
        // them gives the same status and reason.
        const bool ok = !cam.faults.wrong_password && user == cam.accountUser() && proof &&
                        wire::CheckProof(*proof, cam.password(), "login", c.nonce, user);
        Message r(MsgType::LoginResult, m.seq());
        r.setInt(Tag::Status, ok ? 0 : -7);
        if (!ok) r.setText(Tag::Reason, "wrong account or password");
        send(c, r);
        if (!ok) {
            Log(cam.serial() + ": login refused");
            // SendAll has already written the refusal to the socket, so closing here does not lose
            // it.
            c.closing = true;
            return;
        }
        c.authed = true;
        cam.state["logins"] = std::to_string(camsim::StateInt(cam.state, "logins") + 1);
        // Sent unasked after each login, with sequence 0 because no request belongs to it. It
        // obeys the "slow" fault like a normal answer.
        Message caps(MsgType::Answer, 0);
        caps.setInt(Tag::Code, 1020).setInt(Tag::Status, 0).setText(Tag::Text, camsim::CapabilityText(cam.state));
        sendLater(c.id, caps, cam.faults.slow_ms);
        if (cam.faults.disconnect_after_s > 0) {
            // The timer keeps the id, since the connection may have ended long before. The delay
            // is read at login, so changing the fault later affects new logins only.
            const int id = c.id;
            at(NowMs() + cam.faults.disconnect_after_s * 1000LL, [this, id] {
                auto it = conns_.find(id);
                if (it != conns_.end()) it->second->closing = true;
            });
        }
        return;
    }
    if (video_.talkMessage(cam.state, m)) return;  // talk (sim/camsim/video)
    switch (m.type()) {
        case MsgType::Ping:
            send(c, Message(MsgType::Pong, m.seq()));
            return;
        case MsgType::Request:
            handleRequest(c, m);
            return;
        case MsgType::UploadBegin:
        case MsgType::UploadChunk:
        case MsgType::UploadEnd:
            handleUpload(c, m);
            return;
        case MsgType::Bye:
            c.closing = true;
            return;
        default:
            return;
    }
}

// The kind chooses the group: 1 to 3 go to the answer table, 4 to 6 to the PTZ and factory
// commands, 7 reboots, 8 restores, 9 asks for a key frame. Others are answered with status -1.
void Sim::handleRequest(Conn& c, const Message& m) {
    Camera& cam = *c.cam;
    const int kind = m.intOr(Tag::Kind, 0);
    const int code = m.intOr(Tag::Code, 0);
    const std::string text = m.textOr(Tag::Text);
    Message a(MsgType::Answer, m.seq());
    a.setInt(Tag::Kind, kind).setInt(Tag::Code, code);
    if (kind >= 1 && kind <= 3) {
        // Returns before the request is applied, so a suppressed request leaves the camera's state
        // unchanged as well.
        if (cam.faults.no_answer.count(code)) return;
        if (refuseBinding(c, cam, kind, code, a)) return;
        camsim::Effects fx;
        // The three calls belong together: save and blank, build the answer, put back. Nothing may
        // return between them.
        const State kept = BeforeFactoryRequest(cam, kind, code, text);
        auto ans = camsim::HandleRequest(static_cast<camsim::RequestKind>(kind), code, text,
                                         cam.state, fx);
        AfterFactoryRequest(cam, code, kept);
        if (!ans) {
            a.setInt(Tag::Status, -1).setText(Tag::Text, "");
        } else {
            std::string body = ans->text;
            // Only the text is replaced. The request has been applied and the status is the real
            // one, so the station meets a success whose body it cannot parse.
            if (cam.faults.malformed.count(code)) body = "<RESPONSE_PARAM Result=\"0\" <<&broken";
            a.setInt(Tag::Status, ans->status).setText(Tag::Text, body);
        }
        // Effects are carried out before the answer leaves, so with wifi_join_ms 0 the camera has
        // already joined when the station reads the answer.
        if (fx.wifi_restart) restartWifi(cam);
        if (fx.request_cloud_id) requestCloudId(cam, fx.authcode);
        sendLater(c.id, std::move(a), cam.faults.slow_ms);
        return;
    }
    if (kind >= 4 && kind <= 6) {
        // Kind 4 alone carries moves to be timed. The stamp comes before ApplyPtz, which changes
        // the values that describe the movement.
        if (kind == 4) camsim::StampPtz(code, CameraClockMs(), cam.state);
        camsim::ApplyPtz(kind, code, m.intOr(Tag::Value1, 0), m.intOr(Tag::Value2, 0), text, cam.state);
        a.setInt(Tag::Status, 0);
        sendLater(c.id, std::move(a), cam.faults.slow_ms);
        return;
    }
    if (kind == 7) {  // reboot
        // Sent directly and not through sendLater: reboot closes the connection, so a delayed
        // answer would not arrive.
        a.setInt(Tag::Status, 0);
        send(c, a);
        cam.state["reboots"] = std::to_string(camsim::StateInt(cam.state, "reboots") + 1);
        reboot(cam, camsim::StateInt(cam.state, "reboot_ms", 2000), cam.state["firmware"]);
        return;
    }
    if (kind == 8) {  // restore configuration
        State keep = cam.state;
        cam.state = cam.initial;
        // Keeps the same keys as the datagram restore, and the login and reboot counters too, so
        // that tests can count across a restore.
        for (const char* k : {"ip", "netmask", "gateway", "dns1", "dns2", "dhcp", "login_port",
                              "media_port", "factory_mode", "cloud_id", "firmware", "logins", "reboots"})
            cam.state[k] = keep[k];
        video_.sync(cam.video_id, cam.state);
        cam.state["restores"] = std::to_string(camsim::StateInt(keep, "restores") + 1);
        a.setInt(Tag::Status, 0);
        sendLater(c.id, std::move(a), cam.faults.slow_ms);
        return;
    }
    if (kind == 9) {  // key frame request; the stream channel acts on it
        cam.state["iframe_requests"] = std::to_string(camsim::StateInt(cam.state, "iframe_requests") + 1);
        video_.keyFrame(cam.video_id, m.intOr(Tag::Channel, 0));
        a.setInt(Tag::Status, 0);
        send(c, a);
        return;
    }
    a.setInt(Tag::Status, -1);
    send(c, a);
}

// Receives one file at a time per connection: Begin reserves the space, chunks fill it in order,
// End checks it. A refusal after Begin ends the transfer, and the station has to start again with
// a new Begin.
void Sim::handleUpload(Conn& c, const Message& m) {
    Camera& cam = *c.cam;
    if (m.type() == MsgType::UploadBegin) {
        Message r(MsgType::UploadReady, m.seq());
        const int type = m.intOr(Tag::UploadType, 0);
        // A missing size reads as -1 and is refused below, while 0 is a valid empty file.
        const int size = m.intOr(Tag::Size, -1);
        if (cam.faults.refuse_uploads) {
            r.setInt(Tag::Status, -7).setText(Tag::Reason, "uploads refused");
        } else if (c.up_active || size < 0 || static_cast<uint64_t>(size) > wire::kMaxUploadSize ||
                   (type != 103 && type != 200 && type != 300)) {
            r.setInt(Tag::Status, -3).setText(Tag::Reason, "not accepted");
        } else {
            c.up_active = true;
            c.up_type = type;
            c.up_seq = m.seq();
            c.up_size = static_cast<size_t>(size);
            c.up_name = m.textOr(Tag::Name);
            c.up_data.clear();
            c.up_data.reserve(c.up_size);
            c.up_pct = -1;
            r.setInt(Tag::Status, 0);
        }
        send(c, r);
        return;
    }
    // Stray chunks and end messages, including those still arriving after a failed transfer, are
    // ignored without a reply.
    if (!c.up_active || m.seq() != c.up_seq) return;
    // Reports the failure and discards what was received. The connection itself stays usable.
    auto fail = [&](const std::string& why) {
        Message r(MsgType::UploadResult, c.up_seq);
        r.setInt(Tag::Status, -1).setInt(Tag::UploadType, c.up_type).setText(Tag::Reason, why);
        send(c, r);
        c.up_active = false;
        c.up_data.clear();
    };
    if (m.type() == MsgType::UploadChunk) {
        auto data = m.getBytes(Tag::Data);
        // Offset must equal the number of bytes already held, so gaps, repeats and reordered
        // chunks fail. The last test keeps the total within the size announced in Begin.
        if (!data || data->size() > wire::kUploadChunk ||
            m.intOr(Tag::Offset, -1) != static_cast<int>(c.up_data.size()) ||
            c.up_data.size() + data->size() > c.up_size)
            return fail("bad chunk");
        c.up_data.append(*data);
        // Whole percent, rounded down: 50 of 200 bytes gives 25. An announced size of 0 counts as
        // 100 instead of dividing by zero.
        const int pct = c.up_size ? static_cast<int>(100 * c.up_data.size() / c.up_size) : 100;
        // Reports only a rise, so a large file sent in small chunks causes at most 101 progress
        // messages.
        if (pct > c.up_pct) {
            c.up_pct = pct;
            Message p(MsgType::UploadProgress, c.up_seq);
            p.setInt(Tag::Percent, pct);
            send(c, p);
        }
        return;
    }
    // UploadEnd
    auto digest = m.getBytes(Tag::Digest);
    if (c.up_data.size() != c.up_size || !digest || *digest != Sha256(c.up_data))
        return fail("size or digest mismatch");
    if (cam.faults.fail_uploads) return fail("storage error");
    std::optional<std::string> version;
    if (c.up_type == 300) {
        // Compared with the running firmware because an image for another model must be refused
        // even when it is undamaged. The verdict's status and reason go to the station unchanged.
        const auto verdict = camsim::CheckFirmwareImage(c.up_data, cam.state["firmware"]);
        if (verdict.status != 0) {
            Message r(MsgType::UploadResult, c.up_seq);
            r.setInt(Tag::Status, verdict.status).setInt(Tag::UploadType, 300).setText(Tag::Reason, verdict.reason);
            send(c, r);
            c.up_active = false;
            c.up_data.clear();
            Log(cam.serial() + ": firmware refused: " + verdict.reason);
            return;
        }
        version = verdict.version;
    }
    // Moves the data instead of copying it. The clear that follows leaves the moved-from string in
    // a known empty state.
    cam.uploads[c.up_type] = Upload{c.up_name, std::move(c.up_data)};
    c.up_data.clear();
    c.up_active = false;
    Message r(MsgType::UploadResult, c.up_seq);
    r.setInt(Tag::Status, 0).setInt(Tag::UploadType, c.up_type);
    // Must precede the reboot below, which marks this connection closing; send would then drop the
    // result.
    send(c, r);
    Log(cam.serial() + ": upload of type " + std::to_string(c.up_type) + " stored");
    if (version && cam.faults.upgrade_never_returns) {
        reboot(cam, kSilentForGood, cam.state["firmware"]);
        Log(cam.serial() + ": stays silent after its upgrade (fault upgrade_never_returns)");
    } else if (version) {
        reboot(cam, camsim::StateInt(cam.state, "reboot_ms", 2000), *version);
    }
}

// Says goodbye on the camera's connections, then makes it silent for ms. The new firmware takes
// effect only when it comes back, so until then the state still shows the old one. kSilentForGood
// sets no return timer.
void Sim::reboot(Camera& cam, int ms, const std::string& new_firmware) {
    for (auto& [id, c] : conns_) {
        if (c->cam != &cam) continue;
        Message bye(MsgType::Bye, 0);
        bye.setText(Tag::Reason, "reboot");
        send(*c, bye);
        // Marked, not erased: the loop runs over conns_, and the caller may still hold a reference
        // to one of these connections.
        c->closing = true;
    }
    video_.setSilent(cam.video_id, true);
    if (ms == kSilentForGood) {
        // The largest possible time keeps silent() true until a later reboot call sets a finite
        // one.
        cam.silent_until = std::numeric_limits<int64_t>::max();
        Log(cam.serial() + ": rebooting and not coming back");
        return;
    }
    cam.silent_until = NowMs() + ms;
    Camera* p = &cam;
    cam.state["wifi_joined_ssid"] = "";
    at(cam.silent_until, [this, p, new_firmware] {
        // Live video stays silent when the camera was unplugged in the meantime.
        video_.setSilent(p->video_id, !p->plugged);
        p->state["firmware"] = new_firmware;
        Log(p->serial() + ": back with firmware " + new_firmware);
        // Checked first so that a camera without a matching WiFi configuration comes back without
        // logging a failed join.
        if (camsim::WifiJoins(p->state)) joinStoredWifi(*p);
    });
    Log(cam.serial() + ": rebooting for " + std::to_string(ms) + " ms");
}

// Answers the request itself and returns true, in which case the caller must stop. Since
// HandleRequest is not reached, no dealer is stored.
bool Sim::refuseBinding(Conn& c, Camera& cam, int kind, int code, Message& answer) {
    if (!cam.faults.refuse_binding || code != 1059 ||
        kind != static_cast<int>(camsim::RequestKind::SystemControl))
        return false;
    answer.setInt(Tag::Status, -1).setText(Tag::Text, R"(<RESPONSE_PARAM Result="-1" />)");
    sendLater(c.id, std::move(answer), cam.faults.slow_ms);
    return true;
}

void Sim::restartWifi(Camera& cam) {
    // The camera leaves its network at once and reaches the router after its join time, when
    // the configuration written to it is the test router's.
    cam.state["wifi_joined_ssid"] = "";
    joinStoredWifi(cam);
}

void Sim::joinStoredWifi(Camera& cam) {
    Camera* p = &cam;
    // Remembers which network this attempt is for, so a configuration changed during the delay
    // does not count as joined by it.
    const std::string ssid = cam.state["wifi_ssid"];
    auto join = [p, ssid] {
        // The conditions are tested when the time is up and not when the restart was asked for, so
        // a fault switched on during the delay still prevents the join.
        if (p->faults.wifi_never_joins || p->state["wifi_ssid"] != ssid || !camsim::WifiJoins(p->state)) {
            Log(p->serial() + ": WiFi did not join " + ssid);
            return;
        }
        p->state["wifi_joined_ssid"] = ssid;
        Log(p->serial() + ": WiFi joined " + ssid);
    };
    const int delay = camsim::StateInt(cam.state, "wifi_join_ms", 1500);
    if (delay <= 0)
        join();  // before the restart is acknowledged
    else
        at(NowMs() + delay, join);
}

// Obtains a cloud ID after a delay. An ID once held is not replaced, so asking again is harmless.
void Sim::requestCloudId(Camera& cam, const std::string& authcode) {
    if (cam.faults.no_cloud_id || !cam.state["cloud_id"].empty()) return;
    Camera* p = &cam;
    at(NowMs() + camsim::StateInt(cam.state, "cloud_id_delay_ms", 1000), [p, authcode] {
        // Tested again because the delay leaves time for the fault to be switched on, or for an
        // earlier request to have supplied an ID.
        if (p->faults.no_cloud_id || !p->state["cloud_id"].empty()) return;
        // Only the exact value "strict" turns the strict rule on; any other text counts as
        // lenient.
        auto id = camsim::CloudIdFor(authcode, p->serial(), p->state["authcode_rule"] == "strict");
        if (!id) {
            Log(p->serial() + ": authorisation code not accepted");
            return;
        }
        p->state["cloud_id"] = *id;
        Log(p->serial() + ": cloud ID " + *id);
    });
}

// The cameras that a control command applies to, in fleet order. Commands that return one value
// use the first, so "get * KEY" reads camera 0.
std::vector<Camera*> Sim::select(const std::string& sn) {
    std::vector<Camera*> out;
    for (auto& c : cameras)
        if (sn == "*" || c->serial() == sn) out.push_back(c.get());
    return out;
}

// Keeps a value free of blanks and equals signs, so that the answer can be split at them. "a b=5%"
// becomes "a%20b%3D5%25". The percent sign is encoded too, which makes the result reversible.
std::string Encode(const std::string& v) {
    std::string o;
    for (char ch : v) {
        if (ch == ' ' || ch == '%' || ch == '=' || ch == '\n' || ch == '\r' || ch == '\t') {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", static_cast<unsigned char>(ch));
            o += b;
        } else {
            o.push_back(ch);
        }
    }
    return o;
}

bool OnOff(const std::string& v) { return v == "on" || v == "1" || v == "true"; }

// Carries out one command line and returns the one-line answer without its newline. It runs
// between socket events on the same thread, so it sees and changes camera state directly.
std::string Sim::control(const std::string& line) {
    std::istringstream in(line);
    std::string cmd, sn;
    in >> cmd;
    if (cmd.empty()) return "ERR empty command";
    if (cmd == "help") return "OK see camsim --help";
    if (cmd == "quit") {
        quit_ = true;
        return "OK";
    }
    if (cmd == "list") {
        std::string out = "OK";
        for (auto& c : cameras)
            out += " " + c->serial() + "@" + c->state["ip"] + ":" + std::to_string(c->login_port);
        return out;
    }
    in >> sn;
    auto cams = select(sn);
    if (cams.empty()) return "ERR no camera " + sn;
    if (cmd == "get") {
        std::string key;
        in >> key;
        auto it = cams[0]->state.find(key);
        if (it == cams[0]->state.end()) return "ERR no key " + key;
        return "OK " + it->second;
    }
    if (cmd == "set") {
        std::string key, value;
        in >> key;
        // Reads the rest of the line, so a value may contain blanks. One separating blank is
        // removed and further ones belong to the value; with nothing left the key is set to empty.
        std::getline(in, value);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        // The serial number identifies the camera to clients and the login port belongs to a
        // socket already bound, so changing the text alone would make them disagree.
        if (key.empty() || key == "serial" || key == "login_port") return "ERR key not settable";
        for (Camera* c : cams) {
            c->state[key] = value;
            video_.sync(c->video_id, c->state);
        }
        return "OK";
    }
    if (cmd == "state") {
        std::string out = "OK";
        for (const auto& [k, v] : cams[0]->state) out += " " + k + "=" + Encode(v);
        return out;
    }
    if (cmd == "plug" || cmd == "unplug") {
        for (Camera* c : cams) {
            const bool plug = cmd == "plug";
            if (plug && !c->plugged) {
                // A link that went away took its connections with it.
                for (auto& [id, conn] : conns_)
                    if (conn->cam == c) conn->closing = true;
            }
            c->plugged = plug;
            // plugged has been updated just above, so silent() reports the new value together with
            // any reboot still running. Plugging in a rebooting camera does not wake its video
            // early.
            video_.setSilent(c->video_id, !plug || c->silent(NowMs()));
        }
        return "OK";
    }
    if (cmd == "reboot") {
        // With no number in the line the extraction leaves ms at -1, which selects the camera's
        // own reboot_ms. An explicit 0 is kept.
        int ms = -1;
        in >> ms;
        for (Camera* c : cams)
            reboot(*c, ms >= 0 ? ms : camsim::StateInt(c->state, "reboot_ms", 2000), c->state["firmware"]);
        return "OK";
    }
    if (cmd == "fault") {
        std::string name, arg, arg2;
        in >> name >> arg >> arg2;
        for (Camera* c : cams) {
            Faults& f = c->faults;
            if (name == "clear") {
                f = Faults{};
                video_.fault(c->video_id, "clear", "", "");
            }
            else if (name == "wrong_password") f.wrong_password = OnOff(arg);
            else if (name == "no_answer" || name == "malformed") {
                // Each command adds one code to the set, so several codes can be affected at once;
                // "off" empties the whole set.
                auto& set = name == "no_answer" ? f.no_answer : f.malformed;
                if (arg == "off") set.clear();
                else set.insert(std::atoi(arg.c_str()));
            } else if (name == "slow") f.slow_ms = std::max(0, std::atoi(arg.c_str()));
            else if (name == "disconnect_after") f.disconnect_after_s = std::max(0, std::atoi(arg.c_str()));
            else if (name == "refuse_uploads") f.refuse_uploads = OnOff(arg);
            else if (name == "no_cloud_id") f.no_cloud_id = OnOff(arg);
            else if (name == "refuse_binding") f.refuse_binding = OnOff(arg);
            else if (FactoryFault(f, name, arg)) {}
            else if (auto e = video_.fault(c->video_id, name, arg, arg2); !e.empty()) return "ERR " + e;
        }
        return "OK";
    }
    if (cmd == "file") {
        int type = 0;
        in >> type;
        auto it = cams[0]->uploads.find(type);
        if (it == cams[0]->uploads.end()) return "ERR no upload of type " + std::to_string(type);
        // The name is encoded because it may hold blanks, which would otherwise split the answer
        // into more fields.
        return "OK " + std::to_string(it->second.data.size()) + " " + Hex(Sha256(it->second.data)) +
               " " + Encode(it->second.name);
    }
    if (cmd == "talk") {  // talk SN start|stop: talk status events 6 / 7 on every login
        std::string what;
        in >> what;
        if (what != "start" && what != "stop") return "ERR talk start|stop";
        for (Camera* c : cams)
            for (auto& [id, conn] : conns_)
                if (conn->cam == c && conn->authed && !conn->closing)
                    send(*conn, camsim::video::CamsimVideo::TalkEvent(what == "start" ? 6 : 7));
        return "OK";
    }
    if (cmd == "connections") {
        int n = 0;
        for (auto& [id, c] : conns_)
            if (c->cam == cams[0] && c->authed && !c->closing) ++n;
        return "OK " + std::to_string(n);
    }
    return "ERR unknown command " + cmd;
}

// Opens the control socket, registers the descriptors and loops until quit or a signal. Each pass
// handles socket events first, then due timers, then keep-alive and removal, so connections are
// erased only when no handler is using one. Returns 2 when the control socket cannot be opened.
int Sim::run(const std::string& control_path) {
    if (!control_path.empty()) {
        control_listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        // Equal length is refused as well, since the copied path needs room for its terminating
        // zero.
        if (control_path.size() >= sizeof sa.sun_path) {
            Log("control socket path too long");
            return 2;
        }
        std::strcpy(sa.sun_path, control_path.c_str());
        ::unlink(control_path.c_str());
        if (::bind(control_listener_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(control_listener_.get(), 8) != 0) {
            Log("cannot open control socket " + control_path);
            return 2;
        }
    }
    // Sockets are already bound and listening, so what a client sends after reading this line
    // waits in the kernel until the loop starts.
    std::printf("READY cameras=%zu discovery_port=%u\n", cameras.size(), discovery_port);
    std::fflush(stdout);

    // Level-triggered epoll: with hundreds of cameras a poll() over every socket per wake-up
    // costs more than the work itself.
    for (size_t i = 0; i < cameras.size(); ++i) watchCamera(static_cast<int>(i));
    for (auto& cam : cameras)
        if (camsim::WifiJoins(cam->state)) joinStoredWifi(*cam);
    if (broadcast_.valid()) watch(broadcast_.get(), What::Broadcast, 0);
    if (control_listener_.valid()) watch(control_listener_.get(), What::ControlListen, 0);
    std::vector<epoll_event> events(256);
    while (!quit_ && !g_stop) {
        const int64_t now = NowMs();
        int timeout = 100;
        // Sleeps until the next timer, but not longer than 100 ms, so the stop flag and the
        // keep-alive check are looked at regularly. An overdue timer gives a negative difference,
        // clamped to 0.
        if (!timers_.empty())
            timeout = static_cast<int>(std::clamp<int64_t>(timers_.begin()->first - now, 0, 100));
        int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), timeout);
        // A signal interrupts the wait with EINTR. n is then -1, the event loop below is skipped
        // and the while condition sees g_stop.
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            const uint64_t token = events[static_cast<size_t>(i)].data.u64;
            const auto what = static_cast<What>(token >> 32);
            const int idx = static_cast<int>(token & 0xFFFFFFFFu);
            switch (what) {
                case What::Broadcast:
                    onDatagram(broadcast_.get(), nullptr);
                    break;
                case What::CamUdp:
                    onDatagram(cameras[static_cast<size_t>(idx)]->udp.get(), cameras[static_cast<size_t>(idx)].get());
                    break;
                case What::CamListen:
                    onAccept(*cameras[static_cast<size_t>(idx)]);
                    break;
                case What::Conn: {
                    auto it = conns_.find(idx);
                    if (it == conns_.end()) break;
                    // Deregistering is needed because unread data would keep the level-triggered
                    // event ready. The connection is not registered again: replugging or a reboot
                    // closes it.
                    if (it->second->cam->silent(NowMs())) {
                        // An unplugged camera reads nothing; its peer's keep-alive notices.
                        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->second->fd.get(), nullptr);
                        break;
                    }
                    onReadable(*it->second);
                    break;
                }
                case What::ControlListen: {
                    int fd = ::accept4(control_listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd >= 0) {
                        auto cc = std::make_unique<ControlConn>();
                        cc->fd.reset(fd);
                        const int id = next_control_++;
                        watch(fd, What::Control, id);
                        controls_[id] = std::move(cc);
                    }
                    break;
                }
                case What::Control: {
                    auto it = controls_.find(idx);
                    if (it == controls_.end()) break;
                    ControlConn& cc = *it->second;
                    char buf[4096];
                    ssize_t r = ::recv(cc.fd.get(), buf, sizeof buf, MSG_DONTWAIT);
                    // Ends the client on a closed connection, an error, or more than 65536 bytes
                    // waiting to be handled.
                    if (r <= 0 || cc.in.size() + static_cast<size_t>(r) > 65536) {
                        controls_.erase(it);
                        break;
                    }
                    cc.in.append(buf, static_cast<size_t>(r));
                    size_t nl;
                    // One read may hold several commands. They are answered in order, each with
                    // one line.
                    while ((nl = cc.in.find('\n')) != std::string::npos) {
                        std::string line = cc.in.substr(0, nl);
                        cc.in.erase(0, nl + 1);
                        if (!line.empty() && line.back() == '\r') line.pop_back();
                        const std::string reply = control(line) + "\n";
                        wire::SendAll(cc.fd.get(), reply);
                    }
                    break;
                }
            }
        }
        // Timers due now.
        const int64_t t = NowMs();
        while (!timers_.empty() && timers_.begin()->first <= t) {
            // Moved out and erased before the call, because the callback may itself add timers to
            // the map.
            auto fn = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
            fn();
        }
        // Keep-alive on the camera side (checked at most every 500 ms), and closing.
        const bool sweep = t - last_sweep_ >= 500;
        if (sweep) last_sweep_ = t;
        for (auto it = conns_.begin(); it != conns_.end();) {
            Conn& c = *it->second;
            // Fifteen seconds without received data end a connection. A silent camera is left out,
            // since it reads nothing and its peer is meant to notice the loss by itself.
            if (sweep && !c.cam->silent(t) && t - c.last_rx > 15000) c.closing = true;
            // Erasing the entry destroys its Fd, which closes the socket and so also removes it
            // from epoll.
            if (c.closing) it = conns_.erase(it);
            else ++it;
        }
    }
    if (!control_path.empty()) ::unlink(control_path.c_str());
    return 0;
}

// First IPv4 address of the named interface, or nullopt when it has none or the list cannot be
// read. The address is copied out before freeifaddrs releases the list.
std::optional<in_addr> InterfaceAddress(const std::string& name) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<in_addr> out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && name == i->ifa_name) {
            out = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
            break;
        }
    }
    freeifaddrs(list);
    return out;
}

// Appends the number padded with zeros: index 7 with width 4 adds "0007". The width is a minimum,
// so a larger number is written in full.
std::string Suffix(const std::string& base, int index, int width) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*d", width, index);
    return base + b;
}

}  // namespace

// camsim --make-image OUT --version "MODEL VERSION x DATE TIME" [--payload FILE | --payload-size N]
// Writes a firmware image the simulated cameras accept (form 2: with size and SHA-256).
int MakeImageMain(int argc, char** argv) {
    std::string out, version, payload_file;
    long payload_size = 64 * 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Options here come in pairs, --make-image included, so a name in the last place has no
        // value.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "camsim: %s needs a value\n", a.c_str());
            return 2;
        }
        const std::string v = argv[++i];
        if (a == "--make-image") out = v;
        else if (a == "--version") version = v;
        else if (a == "--payload") payload_file = v;
        else if (a == "--payload-size") payload_size = std::atol(v.c_str());
        else {
            std::fprintf(stderr, "camsim: unknown option %s with --make-image\n", a.c_str());
            return 2;
        }
    }
    std::istringstream fields(version);
    int n = 0;
    // Counts the fields separated by white space. Five are needed because the model is the first
    // of them and a camera compares it before accepting an image.
    for (std::string f; fields >> f;) ++n;
    if (out.empty() || n < 5 || payload_size < 0 || payload_size > 32L * 1024 * 1024) {
        std::fprintf(stderr, "camsim: --make-image OUT --version needs five fields (model version x date time)\n");
        return 2;
    }
    if (sodium_init() < 0) return 1;
    std::string payload;
    if (!payload_file.empty()) {
        std::ifstream in(payload_file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "camsim: cannot read %s\n", payload_file.c_str());
            return 1;
        }
        payload.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        // A payload that differs per version, so two images never look alike.
        payload.resize(static_cast<size_t>(payload_size));
        // Seeds a xorshift generator. The lowest bit is forced on because a state of 0 would
        // produce only zeros. From x = 1 the three shifts give 0x42021, so the first byte is 0x21.
        // The same version text gives the same payload on each run.
        uint32_t x = camsim::Fnv1a32(version) | 1u;
        for (char& c : payload) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x & 0xff);
        }
    }
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o << camsim::MakeFirmwareImage(version, payload);
    // The flush forces buffered bytes out so that a full disk shows here. A file that could not be
    // opened fails this test too.
    if (!o.flush()) {
        std::fprintf(stderr, "camsim: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    // Looked for before normal parsing, because that mode has its own options and starts no
    // cameras.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--make-image") return MakeImageMain(argc, argv);
    Sim sim;
    int fleet = 1;
    std::string base = "127.0.0.2", control_path;
    std::vector<std::string> profiles;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option. Exits with status 2 when there is none.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "camsim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--fleet") fleet = std::atoi(value().c_str());
        else if (a == "--base") base = value();
        else if (a == "--profile") profiles.push_back(value());
        else if (a == "--discovery-port") {
            const std::string v = value();
            char* end = nullptr;
            const long port = std::strtol(v.c_str(), &end, 10);
            // Requires the whole text to be a number: "80x" stops at the x and is refused, as are
            // an empty value and 0.
            if (v.empty() || *end != '\0' || port < 1 || port > 65535) {
                std::fprintf(stderr, "camsim: --discovery-port wants a UDP port from 1 to 65535, not '%s'\n", v.c_str());
                return 2;
            }
            sim.discovery_port = static_cast<uint16_t>(port);
        }
        else if (a == "--control") control_path = value();
        else if (a == "--single") sim.single = true;
        else if (a == "--interface") sim.interface_name = value();
        else if (a == "--quiet") g_quiet = true;
        else {
            std::fprintf(stderr, "camsim: unknown option %s (see --help)\n", a.c_str());
            return 2;
        }
    }
    // Needed before nonces, proofs or digests are made. Only a negative result is a failure; 1
    // means that the library was already started.
    if (sodium_init() < 0) return 1;
    if (sim.single) fleet = 1;
    // Also catches text that is not a number, which atoi turns into 0.
    if (fleet < 1 || fleet > 4000) {
        std::fprintf(stderr, "camsim: --fleet must be 1..4000\n");
        return 2;
    }
    auto base_addr = wire::ParseIpv4(base);
    if (!base_addr || (!sim.single && (ntohl(base_addr->s_addr) >> 24) != 127)) {
        std::fprintf(stderr, "camsim: --base must be a 127.x.y.z address\n");
        return 2;
    }
    // Each camera needs three descriptors plus its connections.
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    std::vector<State> loaded;
    for (const auto& p : profiles) {
        std::ifstream f(p);
        if (!f) {
            std::fprintf(stderr, "camsim: cannot read profile %s\n", p.c_str());
            return 2;
        }
        std::stringstream ss;
        ss << f.rdbuf();
        State s = camsim::DefaultState();
        const std::string err = camsim::ParseProfile(ss.str(), s);
        if (!err.empty()) {
            std::fprintf(stderr, "camsim: %s: %s\n", p.c_str(), err.c_str());
            return 2;
        }
        loaded.push_back(std::move(s));
    }
    if (loaded.empty()) loaded.push_back(camsim::DefaultState());
    // With several profiles each is expected to bring its own identity, so numbering applies only
    // when one profile serves more than one camera.
    const bool numbered = fleet > 1 && loaded.size() == 1;
    for (int i = 0; i < fleet; ++i) {
        auto cam = std::make_unique<Camera>();
        cam->index = i;
        cam->state = loaded[static_cast<size_t>(i) % loaded.size()];
        if (numbered) {
            // The serial number counts from 1 and the MAC below from 0: camera index 299 gets the
            // suffix 0300 and a MAC ending in 00:01:2b.
            cam->state["serial"] = Suffix(cam->state["serial"], i + 1, 4);
            char mac[18];
            std::snprintf(mac, sizeof mac, "02:56:4c:%02x:%02x:%02x", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
            cam->state["mac"] = mac;
            std::string uuid = cam->state["uuid"];
            // Replaces the last six characters of the UUID, so its length stays the same; one of
            // six characters or fewer is replaced entirely.
            cam->state["uuid"] = uuid.substr(0, uuid.size() > 6 ? uuid.size() - 6 : 0) + Suffix("", i + 1, 6);
        }
        if (sim.single) {
            auto a = sim.interface_name.empty() ? wire::ParseIpv4(cam->state["ip"])
                                                : InterfaceAddress(sim.interface_name);
            cam->addr = a.value_or(in_addr{0});
            if (a) cam->state["ip"] = wire::FormatIpv4(*a);
        } else {
            cam->addr.s_addr = htonl(ntohl(base_addr->s_addr) + static_cast<uint32_t>(i));
            cam->state["ip"] = wire::FormatIpv4(cam->addr);
        }
        cam->initial = cam->state;
        sim.cameras.push_back(std::move(cam));
    }
    // A peer that closes early must give a write error on its own connection, not end the process
    // with all its cameras.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    // Only sets the flag, which is safe inside a signal handler. run then leaves its loop normally
    // and removes the control socket's file.
    sa.sa_handler = [](int) { g_stop = 1; };
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    if (!sim.bindAll()) return 1;
    // Taken again now that bindAll has written the bound ports and addresses into the states, so a
    // later restore starts from these.
    for (auto& c : sim.cameras) c->initial = c->state;
    return sim.run(control_path);
}
