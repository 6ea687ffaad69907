/*
 * Counts pixel reads on an X display with the RECORD extension. The constructor opens its own
 * connection and creates a context recording every client's core GetImage, plus MIT-SHM's GetImage
 * when the server has it. It enables the context and, after the first reply, starts a thread that
 * reads the later replies of that same request in listen. count_ is atomic because that thread
 * increments it while the test reads it.
 */
#include "support/ScreenReads.h"

#include <sys/socket.h>
#include <xcb/record.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tabloom::test {
namespace {

// A record's category: what a client sent, and the first reply, once the context records.
constexpr std::uint8_t fromClient = 1;
constexpr std::uint8_t startOfData = 4;
constexpr std::uint8_t getImage = 73;
constexpr std::uint8_t shmGetImage = 4;

// xcb replies are malloc'd, so they are released with free.
template <typename T>
using Owned = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Owned<T> owned(T* reply) {
    return Owned<T>(reply, &std::free);
}

}  // namespace

ScreenReads::ScreenReads(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    const xcb_query_extension_reply_t* record = xcb_get_extension_data(connection_, &xcb_record_id);
    if (!record || !record->present) return;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
    // Without MIT-SHM, shmMajor_ stays -1; listen compares a byte of 0 to 255 with it, which then
    // never matches.
    if (shm && shm->present) shmMajor_ = shm->major_opcode;

    const xcb_record_client_spec_t everyone = XCB_RECORD_CS_ALL_CLIENTS;
    xcb_record_range_t ranges[2] = {};
    ranges[0].core_requests = {getImage, getImage};
    int count = 1;
    if (shmMajor_ >= 0) {
        ranges[1].ext_requests.major = {static_cast<std::uint8_t>(shmMajor_), static_cast<std::uint8_t>(shmMajor_)};
        ranges[1].ext_requests.minor = {shmGetImage, shmGetImage};
        count = 2;
    }
    const std::uint32_t context = xcb_generate_id(connection_);
    // Any failure before the thread starts leaves listening() false.
    if (owned(xcb_request_check(connection_, xcb_record_create_context_checked(connection_, context, 0, 1, count,
                                                                               &everyone, ranges))))
        return;
    const xcb_record_enable_context_cookie_t records = xcb_record_enable_context(connection_, context);
    const auto started = owned(xcb_record_enable_context_reply(connection_, records, nullptr));
    // Enabling a context yields a series of replies to one request, and the first must be
    // StartOfData; the thread reads the rest by that sequence.
    if (!started || started->category != startOfData) return;
    thread_ = std::thread([this, records] { listen(records.sequence); });
}

ScreenReads::~ScreenReads() {
    // Shutting the socket down makes the thread's blocked reply read fail, so listen returns;
    // joining first would wait forever.
    if (thread_.joinable()) ::shutdown(xcb_get_file_descriptor(connection_), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    xcb_disconnect(connection_);
}

void ScreenReads::listen(unsigned int sequence) {
    const xcb_record_enable_context_cookie_t records{sequence};
    while (const auto reply = owned(xcb_record_enable_context_reply(connection_, records, nullptr))) {
        if (reply->category != fromClient) continue;
        const std::uint8_t* data = xcb_record_enable_context_data(reply.get());
        const int length = xcb_record_enable_context_data_length(reply.get());
        // Requests one after the other, each as long as its header says (in 4-byte words).
        for (int at = 0; at + 4 <= length;) {
            std::uint16_t words = 0;
            std::memcpy(&words, data + at + 2, 2);
            // A zero length would never advance `at`, so the scan stops there.
            if (words == 0) break;
            const std::uint8_t major = data[at];
            if (major == getImage || (major == shmMajor_ && data[at + 1] == shmGetImage)) ++count_;
            // A GetImage request of 5 words moves on 20 bytes.
            at += words * 4;
        }
    }
}

}  // namespace tabloom::test
