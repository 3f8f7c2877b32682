#include "device/event_relay.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "device/request_texts.h"

namespace velmora {

std::atomic<int> EventRelay::live_buffers_{0};

namespace {
constexpr int kStatusTypes[] = {4, 5, 6, 7, 14, 15, 31, 35, 36, 37, 54};
constexpr int kAnswerCodes[] = {1020, 335, 1103, 1104, 1106, 1107, 1014, 306, 326, 1027,
                                1026, 1037, 1021, 504,  524,  502,  522,  1059, 1060};

// The destination must be a zero-filled array of kPostedDataSize bytes. Text is cut at 10239
// bytes, so a text of 12000 loses its last 1761 and the final zero survives.
void CopyText(char* dest, const char* src) {
    if (!src) return;
    const std::size_t n = strnlen(src, kPostedDataSize - 1);
    std::memcpy(dest, src, n);  // the zero after it is already there
}
}  // namespace

EventRelay::EventRelay(Scheduler& scheduler, CurrentDeviceFn current_device)
    : EventRelay(scheduler, current_device ? DeviceForHandleFn([f = std::move(current_device)](int) { return f(); })
                                           : DeviceForHandleFn()) {}

EventRelay::EventRelay(Scheduler& scheduler, DeviceForHandleFn device_for_handle)
    : scheduler_(scheduler),
      device_for_(std::move(device_for_handle)),
      allocate_([] { return new (std::nothrow) PostedBuffer(); }) {}

EventRelay::~EventRelay() = default;

// The SDK gets the bare address of this relay, and the callbacks use it before anything is posted,
// so the relay has to exist for as long as the SDK may call.
void EventRelay::Register(CameraSdk& sdk) {
    sdk.SetStatusEventCallBack(&EventRelay::OnStatusCallback, this);
    sdk.SetAUXResponseCallBack(&EventRelay::OnAuxCallback, this);
    sdk.SetFactoryCallBack(&EventRelay::OnFactoryCallback, this);
}

bool EventRelay::IsDispatchedStatus(int type) {
    return std::find(std::begin(kStatusTypes), std::end(kStatusTypes), type) != std::end(kStatusTypes);
}

bool EventRelay::IsDispatchedAnswer(int code) {
    return std::find(std::begin(kAnswerCodes), std::end(kAnswerCodes), code) != std::end(kAnswerCodes);
}

std::vector<int> EventRelay::DispatchedStatusTypes() {
    return {std::begin(kStatusTypes), std::end(kStatusTypes)};
}

std::vector<int> EventRelay::DispatchedAnswerCodes() {
    return {std::begin(kAnswerCodes), std::end(kAnswerCodes)};
}

bool EventRelay::SetStatusHandler(int type, StatusHandler handler) {
    if (!IsDispatchedStatus(type)) return false;
    status_handlers_[type] = std::move(handler);
    return true;
}

bool EventRelay::SetAuxHandler(int code, AuxHandler handler) {
    if (!IsDispatchedAnswer(code)) return false;
    aux_handlers_[code] = std::move(handler);
    return true;
}

std::shared_ptr<PostedBuffer> EventRelay::NewBuffer() {
    PostedBuffer* raw = allocate_();
    if (!raw) return nullptr;
    try {
        ++live_buffers_;
        // The deleter captures nothing, so a buffer still held by a queued event can be freed
        // after the relay is gone.
        return std::shared_ptr<PostedBuffer>(raw, [](PostedBuffer* b) {
            delete b;
            --live_buffers_;
        });
    } catch (...) {  // the control block could not be allocated; the buffer is already deleted
        --live_buffers_;
        return nullptr;
    }
}

void EventRelay::FillStatus(PostedBuffer& buffer, int type, const char* data) {
    buffer.code = type;
    if (type == kStatusRawType) {
        // The copy has a fixed length and does not stop at a zero, so data must have at least 168
        // readable bytes.
        if (data) std::memcpy(buffer.data, data, kRawStatusBytes);
    } else {
        CopyText(buffer.data, data);
    }
}

void EventRelay::FillAnswer(PostedBuffer& buffer, int code, const char* text) {
    buffer.code = code;
    CopyText(buffer.data, text);
}

int EventRelay::OnStatusCallback(int handle, int type, const char* data, void* user) {
    auto* relay = static_cast<EventRelay*>(user);
    if (!relay) return 0;
    auto buffer = relay->NewBuffer();
    if (!buffer) return 0;
    FillStatus(*buffer, type, data);
    // A failed post drops the event; the catch keeps the exception from passing into the SDK code
    // that made the call.
    try {
        std::weak_ptr<int> alive = relay->alive_;
        relay->scheduler_.post([relay, alive, handle, buffer] {
            if (!alive.expired()) relay->DispatchStatus(handle, *buffer);
        });
    } catch (...) {
    }
    return 0;
}

// Unlike the status callback, this one returns -1 when the answer could not be queued.
int EventRelay::OnAuxCallback(int handle, int /*ignored*/, int code, const char* text, void* user) {
    auto* relay = static_cast<EventRelay*>(user);
    if (!relay) return -1;
    auto buffer = relay->NewBuffer();
    if (!buffer) return -1;
    FillAnswer(*buffer, code, text);
    try {
        std::weak_ptr<int> alive = relay->alive_;
        relay->scheduler_.post([relay, alive, handle, buffer] {
            if (!alive.expired()) relay->DispatchAnswer(handle, *buffer);
        });
    } catch (...) {
        return -1;
    }
    return 0;
}

int EventRelay::OnFactoryCallback(int code, int value1, int value2, int light_mode, int work_mode,
                                  void* user) {
    auto* relay = static_cast<EventRelay*>(user);
    if (!relay) return 0;
    try {
        std::weak_ptr<int> alive = relay->alive_;
        relay->scheduler_.post([relay, alive, code, value1, value2, light_mode, work_mode] {
            if (!alive.expired()) relay->DispatchFactory(code, value1, value2, light_mode, work_mode);
        });
    } catch (...) {
    }
    return 0;
}

void EventRelay::DispatchStatus(int handle, const PostedBuffer& buffer) {
    std::shared_ptr<CDeviceBase> device = device_for_ ? device_for_(handle) : nullptr;
    if (!device) return;
    const int type = buffer.code;
    if (!IsDispatchedStatus(type)) return;
    // Whether a login event confirms the current device's session (its own handle, not yet
    // marked logged in) is the handler's decision: it must see the flag before it is set.
    auto it = status_handlers_.find(type);
    if (it == status_handlers_.end() || !it->second) return;
    it->second(*device, StatusEvent{handle, type, std::string_view(buffer.data)});
}

void EventRelay::DispatchAnswer(int handle, const PostedBuffer& buffer) {
    std::shared_ptr<CDeviceBase> device = device_for_ ? device_for_(handle) : nullptr;
    if (!device || handle != device->handle) return;
    const int code = static_cast<int>(static_cast<uint32_t>(buffer.code) & 0xFFFFFFu);
    if (!IsDispatchedAnswer(code)) return;
    const std::string_view text(buffer.data);
    // A capability set is applied by its handler, which knows whether the run still accepts one.
    auto it = aux_handlers_.find(code);
    if (it == aux_handlers_.end() || !it->second) return;
    it->second(*device, code, text);
}

void EventRelay::DispatchFactory(int code, int value1, int value2, int light_mode, int work_mode) {
    // This comes ahead of the mode filter below, which would drop code 20.
    if (code == kFactoryModifyIpResult) {
        if (modify_ip_handler_) modify_ip_handler_(value1, value2);
        return;
    }
    if (code != kFactoryModesReported && code != kFactoryModesCleared && code != kFactoryModesShown)
        return;
    if (factory_handler_) factory_handler_(code, light_mode, work_mode);
}

}  // namespace velmora
