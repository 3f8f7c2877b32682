#pragma once
// The relay of camera SDK events to the station thread. The three callbacks run on SDK
// threads: they copy what they were given into a fresh buffer and post it; they never touch
// station data. On the station thread the posted event is filtered (a current device must exist;
// answers must carry its login handle) and dispatched by event type or answer code to the
// handler registered for it. The relay decides nothing about the run: the login handler marks a
// device logged in and the capability handler applies a capability set.
//
// A posted buffer is owned by the posted event: whether the event is dispatched, filtered out,
// or never run at all (the scheduler goes away first), the buffer is freed with it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "device/camera_api.h"
#include "device/device_base.h"
#include "app/scheduler.h"

namespace velmora {

inline constexpr std::size_t kPostedDataSize = 10240;
inline constexpr std::size_t kRawStatusBytes = 168;  // the data of status event 23
inline constexpr int kStatusRawType = 23;

// The posted buffer: zero-filled; `data` holds zero-terminated text of at most 10239
// characters, or for status event 23 the first 168 bytes of the event data, raw.
struct PostedBuffer {
    int32_t code = 0;
    char data[kPostedDataSize] = {};
};

// Status event types the station acts on.
namespace status_event {
inline constexpr int kLoginAccepted = 4;
inline constexpr int kLoginFailed = 5;
inline constexpr int kTalkReady = 6;
inline constexpr int kTalkEnded = 7;
inline constexpr int kUploadDone = 14;
inline constexpr int kUploadFailed = 15;
inline constexpr int kWrongAccount = 31;
inline constexpr int kTalkEnded35 = 35;
inline constexpr int kTalkEnded36 = 36;
inline constexpr int kTalkEnded37 = 37;
inline constexpr int kUploadProgress = 54;
}  // namespace status_event

// Factory event codes the station acts on: modes reported, cleared, shown.
inline constexpr int kFactoryModesReported = 12;
inline constexpr int kFactoryModesCleared = 14;
inline constexpr int kFactoryModesShown = 16;
// The outcome of an address change (ModifyIPC): search index and result, for discovery.
inline constexpr int kFactoryModifyIpResult = 20;

struct StatusEvent {
    int handle;             // the login handle the event belongs to
    int type;
    std::string_view text;  // the event data as text (empty for raw events)
};

class EventRelay {
public:
    using CurrentDeviceFn = std::function<std::shared_ptr<CDeviceBase>()>;
    // The camera under test whose session has this login handle (several test sockets); none
    // when no run has it.
    using DeviceForHandleFn = std::function<std::shared_ptr<CDeviceBase>(int handle)>;
    using StatusHandler = std::function<void(CDeviceBase& device, const StatusEvent& event)>;
    using AuxHandler = std::function<void(CDeviceBase& device, int code, std::string_view text)>;
    using FactoryHandler = std::function<void(int code, int light_mode, int work_mode)>;
    using ModifyIpHandler = std::function<void(int search_index, int result)>;

    // One camera under test at a time: every status event goes to it (its handler checks the
    // handle where it matters), every answer must carry its handle.
    EventRelay(Scheduler& scheduler, CurrentDeviceFn current_device);
    // Several cameras under test: an event goes to the camera whose handle it carries.
    EventRelay(Scheduler& scheduler, DeviceForHandleFn device_for_handle);
    ~EventRelay();
    EventRelay(const EventRelay&) = delete;
    EventRelay& operator=(const EventRelay&) = delete;

    // Registers the three callbacks with `sdk`, this relay as their user value.
    void Register(CameraSdk& sdk);

    // Handlers for the dispatch tables. Only the types and codes the station acts on can carry
    // a handler: false (nothing registered) for any other.
    bool SetStatusHandler(int type, StatusHandler handler);
    bool SetAuxHandler(int code, AuxHandler handler);
    void SetFactoryHandler(FactoryHandler handler) { factory_handler_ = std::move(handler); }
    // Address-change outcomes; delivered whatever the current device (there is none yet).
    void SetModifyIpHandler(ModifyIpHandler handler) { modify_ip_handler_ = std::move(handler); }

    static bool IsDispatchedStatus(int type);
    static bool IsDispatchedAnswer(int code);
    // The dispatch tables' keys, for whoever connects every entry.
    static std::vector<int> DispatchedStatusTypes();
    static std::vector<int> DispatchedAnswerCodes();

    // The SDK callbacks (public so tests can call them from their own threads).
    static int OnStatusCallback(int handle, int type, const char* data, void* user);
    static int OnAuxCallback(int handle, int ignored, int code, const char* text, void* user);
    static int OnFactoryCallback(int code, int value1, int value2, int light_mode,
                                 int work_mode, void* user);

    // How the callbacks fill a zeroed buffer.
    static void FillStatus(PostedBuffer& buffer, int type, const char* data);
    static void FillAnswer(PostedBuffer& buffer, int code, const char* text);

    // Buffers allocated by the callbacks and not yet freed, over all relays.
    static int LiveBuffers() { return live_buffers_.load(); }
    // Test seam: how a buffer is allocated; null means the allocation failed.
    void SetAllocator(std::function<PostedBuffer*()> allocate) { allocate_ = std::move(allocate); }

private:
    std::shared_ptr<PostedBuffer> NewBuffer();
    void DispatchStatus(int handle, const PostedBuffer& buffer);
    void DispatchAnswer(int handle, const PostedBuffer& buffer);
    void DispatchFactory(int code, int value1, int value2, int light_mode, int work_mode);

    Scheduler& scheduler_;
    DeviceForHandleFn device_for_;
    std::map<int, StatusHandler> status_handlers_;
    std::map<int, AuxHandler> aux_handlers_;
    FactoryHandler factory_handler_;
    ModifyIpHandler modify_ip_handler_;
    std::function<PostedBuffer*()> allocate_;
    // Posted events hold a weak share: events still queued when the relay goes are dropped.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    static std::atomic<int> live_buffers_;
};

}  // namespace velmora
