#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/capture/FirstPictureWatch.h"
#include "platform/capture/SharedFrameCopy.h"
#include "platform/video/PixelBufferPool.h"

struct pw_buffer;
struct pw_thread_loop;

namespace tabloom::plat {

// The frames of one PipeWire video node, the one the portal granted and no
// other: the stream is linked to that node only and never moved elsewhere.
// Frames come in shared memory or as linear DMA-BUFs, in the RGB orders,
// NV12, I420, YUY2 or grey, received on a thread of its own
// ("tabloom.pipewire"). The newest frame waits until it is taken; a newer one
// puts the older back to the stream. PipeWire sends a frame when the picture
// changed, so no frame may wait for a while. A stream it cannot read, or one
// that brings no picture within 5 s of its start or of a new format, ends
// with a line that says what came; buffers it cannot read are skipped and
// counted, each kind said once in the log.
class PipeWireStream {
public:
    // Called once, on the stream's thread, when the stream ends by itself.
    using EndHandler = std::function<void(const std::string& reason)>;

    // Connects through the remote `fd` (taken) to `nodeId`. nullptr with
    // `error` when PipeWire cannot be reached through it or has no such node.
    static std::unique_ptr<PipeWireStream> open(int fd, std::uint32_t nodeId, std::string& error,
                                                QueueFactory& queues = QueueFactory::system());
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // An end that came before is told at once.
    void setEndHandler(EndHandler handler);
    // The frame that waits: its shown size and the buffer format it is copied into.
    struct Waiting {
        int width = 0;
        int height = 0;
        PixelFormat format = PixelFormat::bgra;
    };
    // nullopt when none waits.
    std::optional<Waiting> waiting();
    // The waiting frame in a buffer of `pool` (of the size and format
    // waiting() said), which is then put back to the stream. nullptr when
    // none waits, it has another shape, or the pool has no buffer to spare.
    PixelBufferPtr take(PixelBufferPool& pool, int allocationThreshold);

    // The stream's own events, on its thread with the loop's lock held.
    struct Listeners;
    struct Format {
        std::uint32_t format = 0;
        int width = 0;
        int height = 0;
        bool modifier = false;
        std::uint64_t modifierValue = 0;
        bool fullRange = false;
        int matrix = 0;
    };
    std::uint32_t nodeId() const { return nodeId_; }
    void endFromStream(const std::string& reason);
    // False when the stream cannot read it (and has ended).
    bool formatChanged(const Format& format);
    void nodeFound(const char* serial);
    void nodeRemoved();
    void disconnected();
    void linkFound(std::uint32_t outputNode, std::uint32_t inputNode);
    void frameArrived(pw_buffer* buffer);
    void bufferRemoved(pw_buffer* buffer);

private:
    PipeWireStream() = default;
    void putBackWaiting();
    // A buffer with no picture: put back, counted, its kind said once.
    void skip(pw_buffer* buffer, const std::string& kind, const std::string& fault);

    pw_thread_loop* loop_ = nullptr;
    std::unique_ptr<Listeners> listeners_;
    std::unique_ptr<FirstPictureWatch> watch_;
    std::uint32_t nodeId_ = 0;
    // Below: the loop's lock.
    bool nodeSeen_ = false;
    std::string nodeSerial_;
    pw_buffer* waiting_ = nullptr;
    SharedFrame waitingFrame_;
    int waitingFd_ = -1;
    SharedPixelOrder order_ = SharedPixelOrder::bgrx;
    int width_ = 0;
    int height_ = 0;
    bool fullRange_ = false;
    int matrix_ = 0;
    std::string formatWords_;
    std::uint64_t pictures_ = 0;
    std::map<std::string, std::uint64_t> skipped_;
    bool ended_ = false;
    std::string endReason_;
    EndHandler endHandler_;
    bool closing_ = false;
};

}  // namespace tabloom::plat
