#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/PixelBufferPool.h"
#include "platform/SharedFrameCopy.h"

struct pw_buffer;
struct pw_thread_loop;

namespace tabloom::plat {

// The frames of one PipeWire video node, as shared-memory buffers (no
// DMA-BUF) in the 32-bit RGB orders the node offers, received on a thread
// of its own ("tabloom.pipewire"). The newest frame waits until it is taken;
// a newer one puts the older back to the stream. PipeWire sends a frame when
// the picture changed, so no frame may wait for a while.
class PipeWireStream {
public:
    // Called once, on the stream's thread, when the stream ends by itself.
    using EndHandler = std::function<void(const std::string& reason)>;

    // Connects through the remote `fd` (taken) to `nodeId`. nullptr with
    // `error` when PipeWire cannot be reached through it.
    static std::unique_ptr<PipeWireStream> open(int fd, std::uint32_t nodeId, std::string& error);
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // An end that came before is told at once.
    void setEndHandler(EndHandler handler);
    // The shown size of the frame that waits; nullopt when none does.
    std::optional<FrameRegion> waiting();
    // The waiting frame as BGRA in a buffer of `pool` (sized as waiting()
    // said), which is then put back to the stream. nullptr when none waits,
    // it has another size, or the pool has no buffer to spare.
    PixelBufferPtr take(PixelBufferPool& pool, int allocationThreshold);

    // The stream's own events, on its thread with the loop's lock held.
    struct Listeners;
    std::uint32_t nodeId() const { return nodeId_; }
    void endFromStream(const std::string& reason);
    void formatChanged(std::uint32_t format, int width, int height);
    void frameArrived(pw_buffer* buffer);
    void bufferRemoved(pw_buffer* buffer);

private:
    PipeWireStream() = default;
    void putBackWaiting();

    pw_thread_loop* loop_ = nullptr;
    std::unique_ptr<Listeners> listeners_;
    std::uint32_t nodeId_ = 0;
    // Below: the loop's lock.
    pw_buffer* waiting_ = nullptr;
    SharedFrame waitingFrame_;
    SharedPixelOrder order_ = SharedPixelOrder::bgrx;
    int width_ = 0;
    int height_ = 0;
    bool ended_ = false;
    std::string endReason_;
    EndHandler endHandler_;
    bool closing_ = false;
};

}  // namespace tabloom::plat
