/*
 * Checks the WebSocket close-frame scanner against raw byte streams that begin with an HTTP 101
 * upgrade answer. lastClose must report the status code and reason of the final complete close
 * frame. nextMessageWhole must tell whether the message after a given count has fully arrived with
 * no control frame in front of it. Each case is fed twice, all at once and then one byte per feed
 * call, so the scanner must carry partial headers, lengths and payloads across calls and reach the
 * same answer either way.
 */
#include "platform/net/CloseFrameScanner.h"

#include <gtest/gtest.h>

#include <string>

#include "support/RawWebSocketFrame.h"

namespace tabloom::plat {
namespace {

using Frame = test::RawWebSocketFrame;
using Close = CloseFrameScanner::Close;

// Bytes up to the blank line that ends this answer are HTTP, not frames; every case that does not
// supply its own answer starts with this one.
const std::string upgrade = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";

std::string closePayload(int code, const std::string& reason) {
    // The status code goes first as two big-endian bytes, then the reason unchanged; for example
    // 1001 becomes 0x03, 0xE9 followed by the reason's bytes.
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

// Builds the expected value from a code and the reason's raw bytes, so reasons that are not valid
// UTF-8 still compare byte for byte.
Close close(int code, const std::string& reason) { return Close{code, Bytes(reason.begin(), reason.end())}; }

// The same byte of a masked frame, as a client would send it: the scanner unmasks.
std::string maskedClose(int code, const std::string& reason) {
    const std::string key = "\x01\x02\x03\x04";
    auto payload = closePayload(code, reason);
    // Each payload byte is XORed with the key byte at index mod 4, the WebSocket masking rule, so
    // the scanner must undo it to recover the code and reason.
    for (std::size_t index = 0; index < payload.size(); ++index) payload[index] ^= key[index % 4];
    // 0x88 is a final close frame; the second byte sets the mask bit over a 7-bit length, which
    // holds only payloads under 126 bytes, so "forbidden" gives 2 + 9 = 11. The four key bytes
    // follow, then the masked payload.
    return std::string{'\x88', static_cast<char>(0x80 | payload.size())} + key + payload;
}

TEST(CloseFrameScannerTest, KeepsTheLastCloseFrameAsSent) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<Close> expected;
    };
    // Lengths 2, 300 and 70 000 exercise the 7-bit, 16-bit and 64-bit length forms. An empty close
    // frame gives a Close with default fields, not nullopt, while a truncated frame gives nullopt.
    // The last case sends a 200-byte reason but expects 123 bytes, because a control frame's
    // payload is capped at 125 and two of those go to the code.
    const Case cases[] = {
        {"reason that is not UTF-8", upgrade + Frame{0x8, closePayload(4400, "\xff\xfe")}.bytes(), close(4400, "\xff\xfe")},
        {"after messages of every length form",
         upgrade + Frame{0x1, "hi"}.bytes() + Frame{0x2, std::string(300, '\x88')}.bytes() +
             Frame{0x1, std::string(70'000, 'x'), false}.bytes() + Frame{0x0, "", true}.bytes() +
             Frame{0x9, "ping"}.bytes() + Frame{0x8, closePayload(1001, "bye")}.bytes(),
         close(1001, "bye")},
        {"no status code", upgrade + Frame{0x8, ""}.bytes(), Close{}},
        {"masked", upgrade + maskedClose(4403, "forbidden"), close(4403, "forbidden")},
        {"the last of two", upgrade + Frame{0x8, closePayload(1000, "a")}.bytes() + Frame{0x8, closePayload(4400, "b")}.bytes(),
         close(4400, "b")},
        {"close bytes inside the upgrade answer are no frame",
         "HTTP/1.1 101 OK\r\nX: \x88\x02\x11\x30\r\n\r\n" + Frame{0x1, "x"}.bytes(), std::nullopt},
        {"a close frame not yet whole", upgrade + Frame{0x8, closePayload(4400, "reason")}.bytes().substr(0, 5), std::nullopt},
        {"a longer close frame keeps what a control frame may hold",
         upgrade + Frame{0x8, closePayload(4400, std::string(200, 'r'))}.bytes(), close(4400, std::string(123, 'r'))},
    };
    // Feeding one byte at a time must give the same result as feeding everything at once, so no
    // expectation may depend on a frame arriving in one call.
    for (const auto& c : cases) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        CloseFrameScanner whole;
        whole.feed(data, c.bytes.size());
        EXPECT_EQ(whole.lastClose(), c.expected) << c.name;
        CloseFrameScanner byByte;
        for (std::size_t index = 0; index < c.bytes.size(); ++index) byByte.feed(data + index, 1);
        EXPECT_EQ(byByte.lastClose(), c.expected) << c.name << ", a byte at a time";
    }
}

TEST(CloseFrameScannerTest, KnowsWhenTheNextMessageHasArrivedWholeWithNothingBeforeIt) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t taken;
        bool whole;
    };
    // Two single-frame data messages; each case passes how many messages were already taken and
    // asks about the one after that count.
    const std::string two = Frame{0x1, "a"}.bytes() + Frame{0x2, "b"}.bytes();
    // A message counts only once its final fragment is here. A ping or close between the taken
    // messages and the next one, even one between that message's fragments, makes it not whole,
    // while a ping before an already taken message does not matter. Frame-like bytes inside the
    // HTTP answer are no message.
    const Case cases[] = {
        {"nothing yet", upgrade, 0, false},
        {"the first of two", upgrade + two, 0, true},
        {"the second of two", upgrade + two, 1, true},
        {"none after the last", upgrade + two, 2, false},
        {"a message cut short", upgrade + Frame{0x1, "abc"}.bytes().substr(0, 3), 0, false},
        {"fragments until the last", upgrade + Frame{0x1, "a", false}.bytes() + Frame{0x0, "b", false}.bytes(), 0, false},
        {"fragments with the last", upgrade + Frame{0x1, "a", false}.bytes() + Frame{0x0, "b"}.bytes(), 0, true},
        {"a ping before it", upgrade + Frame{0x1, "a"}.bytes() + Frame{0x9, ""}.bytes() + Frame{0x1, "b"}.bytes(), 1, false},
        {"a ping between its fragments",
         upgrade + Frame{0x1, "a", false}.bytes() + Frame{0x9, ""}.bytes() + Frame{0x0, "b"}.bytes(), 0, false},
        {"a ping further back", upgrade + Frame{0x9, ""}.bytes() + two, 1, true},
        {"a close before it", upgrade + Frame{0x1, "a"}.bytes() + Frame{0x8, ""}.bytes() + Frame{0x1, "b"}.bytes(), 1,
         false},
        {"frames inside the upgrade answer are no message", "HTTP/1.1 101 OK\r\nX: \x81\x01x\r\n\r\n", 0, false},
    };
    // As above, each expectation must hold both for one whole feed and for byte-by-byte feeding.
    for (const auto& c : cases) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        CloseFrameScanner whole;
        whole.feed(data, c.bytes.size());
        EXPECT_EQ(whole.nextMessageWhole(c.taken), c.whole) << c.name;
        CloseFrameScanner byByte;
        for (std::size_t index = 0; index < c.bytes.size(); ++index) byByte.feed(data + index, 1);
        EXPECT_EQ(byByte.nextMessageWhole(c.taken), c.whole) << c.name << ", a byte at a time";
    }
}

}  // namespace
}  // namespace tabloom::plat
