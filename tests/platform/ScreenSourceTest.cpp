/*
 * Checks three screen sources: a raw file played in a loop, a moving test pattern, and a grab of
 * an X11 root window on a private Xvfb server. Each one either writes BGRA rows into caller memory
 * at the caller's stride through capture, or hands out PixelBuffers through captureFrame. Only
 * maxFramesHeld of those buffers may be out at once. A released buffer's memory comes back, and a
 * buffer stays valid after its source is destroyed.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/RawFileSource.h"
#include "platform/TestPatternSource.h"
#include "platform/X11ScreenSource.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace tabloom::plat {
namespace {

TEST(RawFileSource, DeliversWholeFramesInALoopIntoPaddedRows) {
    test::TempDir dir;
    const auto path = dir.path() / "frames.bgra";
    {
        // Two 3x2 frames whose bytes count up, and a partial third that is ignored.
        std::ofstream out(path, std::ios::binary);
        // Each 3x2 frame is 3 * 4 * 2 = 24 bytes, so 53 bytes give two frames and 5 stray bytes.
        for (int i = 0; i < 2 * 24 + 5; ++i) {
            out.put(static_cast<char>(i));
        }
    }
    std::string error;
    auto source = RawFileSource::open(path, 3, 2, 6, error);
    ASSERT_TRUE(source) << error;
    // The last argument to open comes back as the format's third field.
    EXPECT_EQ(source->format(), (ScreenFormat{3, 2, 6}));

    constexpr std::size_t stride = 16;
    // The third capture wraps to frame 0, because the 5 stray bytes make no frame.
    for (int expectedFrame : {0, 1, 0}) {
        // The 0xEE fill shows any write past the 12 pixel bytes of a row.
        std::vector<std::uint8_t> pixels(stride * 2, 0xEE);
        ASSERT_TRUE(source->capture(pixels.data(), stride));
        for (std::size_t row = 0; row < 2; ++row) {
            for (std::size_t i = 0; i < 12; ++i) {
                // Each byte holds its position in the file; for example, frame 1, row 1, byte 0
                // holds 24 + 12 = 36.
                EXPECT_EQ(pixels[row * stride + i], expectedFrame * 24 + row * 12 + i);
            }
            EXPECT_EQ(pixels[row * stride + 12], 0xEE) << "padding is left alone";
        }
    }
}

TEST(RawFileSource, RefusesAFileWithoutAWholeFrame) {
    test::TempDir dir;
    const auto path = dir.path() / "short.bgra";
    // 23 bytes fall one short of a 24-byte frame.
    std::ofstream(path, std::ios::binary) << std::string(23, 'x');
    std::string error;
    EXPECT_FALSE(RawFileSource::open(path, 3, 2, 1, error));
    EXPECT_NE(error.find("no whole"), std::string::npos) << error;
    EXPECT_FALSE(RawFileSource::open(dir.path() / "missing", 3, 2, 1, error));
}

TEST(TestPatternSource, FramesMoveAndAreOpaque) {
    TestPatternSource source(64, 48, 8);
    EXPECT_EQ(source.format(), (ScreenFormat{64, 48, 8}));
    std::vector<std::uint8_t> first(64 * 4 * 48), second(first.size());
    ASSERT_TRUE(source.capture(first.data(), 64 * 4));
    ASSERT_TRUE(source.capture(second.data(), 64 * 4));
    EXPECT_NE(first, second);
    // Bytes 3, 7, 11 and on are the alpha bytes.
    for (std::size_t i = 3; i < first.size(); i += 4) {
        ASSERT_EQ(first[i], 0xFF);
    }
    EXPECT_FALSE(source.capture(first.data(), 63 * 4)) << "rows too short for the width";
}

TEST(TestPatternSource, FramesComeFromAPoolOfTheFormatsSize) {
    TestPatternSource source(64, 48, 1);
    std::vector<PixelBufferPtr> held;
    for (int i = 0; i < ScreenSource::maxFramesHeld; ++i) {
        auto frame = source.captureFrame(ScreenFormat{64, 48, 1});
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->plane(0)[3], 0xFF);
        held.push_back(frame);
    }
    // While maxFramesHeld frames are held, one more is refused; releasing one lets the next
    // request through.
    EXPECT_FALSE(source.captureFrame(ScreenFormat{64, 48, 1}));
    held.pop_back();
    EXPECT_TRUE(source.captureFrame(ScreenFormat{64, 48, 1}));
}

TEST(X11ScreenSource, GrabsTheRootWindowAsOpaqueBgra) {
    test::XvfbServer server("320x200x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";

    // Paint the root window a known colour.
    xcb_connection_t* painter = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(painter), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(painter)).data->root;
    const std::uint32_t colour = 0x336699;
    xcb_change_window_attributes(painter, root, XCB_CW_BACK_PIXEL, &colour);
    // A width and height of 0 clear to the window's edges, painting the whole root with the
    // background pixel.
    xcb_clear_area(painter, 0, root, 0, 0, 0, 0);
    // The round trip makes the server handle the paint before the grab; the reply is freed unread.
    std::free(xcb_get_input_focus_reply(painter, xcb_get_input_focus(painter), nullptr));

    std::string error;
    auto source = X11ScreenSource::open(server.display(), error);
    ASSERT_TRUE(source) << error;
    const auto format = source->format();
    ASSERT_TRUE(format);
    EXPECT_EQ(*format, (ScreenFormat{320, 200, 1}));

    auto expectPainted = [](const std::uint8_t* pixels, std::size_t stride) {
        // Checks the first pixel and the last one, at column 319 of row 199.
        for (std::size_t offset : {std::size_t{0}, stride * 199 + 319 * 4}) {
            // 0x336699 is stored low byte first: blue 0x99, green 0x66, red 0x33. Alpha is set to
            // 0xFF.
            EXPECT_EQ(pixels[offset + 0], 0x99);
            EXPECT_EQ(pixels[offset + 1], 0x66);
            EXPECT_EQ(pixels[offset + 2], 0x33);
            EXPECT_EQ(pixels[offset + 3], 0xFF);
        }
    };
    // The rows are 64 bytes wider than the image, so the grab must honour the stride.
    const std::size_t stride = 320 * 4 + 64;
    std::vector<std::uint8_t> pixels(stride * 200);
    ASSERT_TRUE(source->capture(pixels.data(), stride));
    expectPainted(pixels.data(), stride);

    // Frames handed out are the grabbed memory itself, a few at a time; a
    // released one is used again, and one may outlive the source.
    std::vector<PixelBufferPtr> held;
    for (int i = 0; i < ScreenSource::maxFramesHeld; ++i) {
        auto frame = source->captureFrame(*format);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->format(), PixelFormat::bgra);
        EXPECT_EQ(frame->width(), 320);
        expectPainted(frame->plane(0), static_cast<std::size_t>(frame->stride(0)));
        held.push_back(frame);
    }
    EXPECT_FALSE(source->captureFrame(*format));
    // With every frame held, a plain capture is refused too.
    EXPECT_FALSE(source->capture(pixels.data(), stride));
    const std::uint8_t* memory = held.back()->plane(0);
    held.pop_back();
    auto again = source->captureFrame(*format);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->plane(0), memory);

    xcb_disconnect(painter);
    source.reset();
    // The frame keeps its pixels after both X connections and the source are gone.
    expectPainted(again->plane(0), static_cast<std::size_t>(again->stride(0)));
    again.reset();
    held.clear();
}

TEST(X11ScreenSource, ReportsAnUnreachableDisplay) {
    std::string error;
    EXPECT_FALSE(X11ScreenSource::open(":9999", error));
    // The error names the display it could not reach.
    EXPECT_NE(error.find(":9999"), std::string::npos) << error;
}

}  // namespace
}  // namespace tabloom::plat
