#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/capture/RawFileSource.h"
#include "platform/capture/TestPatternSource.h"
#include "platform/capture/X11ScreenSource.h"
#include "platform/log/SystemLog.h"
#include "support/RootResize.h"
#include "support/TempDir.h"
#include "support/TestFrames.h"
#include "support/XcbConnection.h"
#include "support/XvfbServer.h"

namespace tabloom::plat {
namespace {

TEST(RawFileSource, DeliversWholeFramesInALoopIntoPaddedRows) {
    test::TempDir dir;
    const auto path = dir.path() / "frames.bgra";
    {
        // Two 3x2 frames whose bytes count up, and a partial third that is ignored.
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 2 * 24 + 5; ++i) {
            out.put(static_cast<char>(i));
        }
    }
    std::string error;
    auto source = RawFileSource::open(path, 3, 2, 6, error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->format(), (ScreenFormat{3, 2, 6}));

    constexpr std::size_t stride = 16;
    for (int expectedFrame : {0, 1, 0}) {
        std::vector<std::uint8_t> pixels(stride * 2, 0xEE);
        ASSERT_TRUE(source->capture(pixels.data(), stride));
        for (std::size_t row = 0; row < 2; ++row) {
            for (std::size_t i = 0; i < 12; ++i) {
                EXPECT_EQ(pixels[row * stride + i], expectedFrame * 24 + row * 12 + i);
            }
            EXPECT_EQ(pixels[row * stride + 12], 0xEE) << "padding is left alone";
        }
    }
}

TEST(RawFileSource, RefusesAFileWithoutAWholeFrame) {
    test::TempDir dir;
    const auto path = dir.path() / "short.bgra";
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
    EXPECT_FALSE(source.captureFrame(ScreenFormat{64, 48, 1}));
    held.pop_back();
    EXPECT_TRUE(source.captureFrame(ScreenFormat{64, 48, 1}));
}

// Frames are BGRA with the fourth byte as the server keeps it (nothing reads
// it); the copy capture() makes is opaque.
TEST(X11ScreenSource, GrabsTheRootWindowAsBgraAndCopiesItOpaque) {
    test::XvfbServer server("320x200x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";

    // Paint the root window a known colour.
    xcb_connection_t* painter = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(painter), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(painter)).data->root;
    const std::uint32_t colour = 0x336699;
    xcb_change_window_attributes(painter, root, XCB_CW_BACK_PIXEL, &colour);
    xcb_clear_area(painter, 0, root, 0, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(painter, xcb_get_input_focus(painter), nullptr));

    std::string error;
    auto source = X11ScreenSource::open(server.display(), error);
    ASSERT_TRUE(source) << error;
    const auto format = source->format();
    ASSERT_TRUE(format);
    EXPECT_EQ(*format, (ScreenFormat{320, 200, 1}));

    auto expectPainted = [](const std::uint8_t* pixels, std::size_t stride, bool opaque = false) {
        for (std::size_t offset : {std::size_t{0}, stride * 199 + 319 * 4}) {
            EXPECT_EQ(pixels[offset + 0], 0x99);
            EXPECT_EQ(pixels[offset + 1], 0x66);
            EXPECT_EQ(pixels[offset + 2], 0x33);
            if (opaque) {
                EXPECT_EQ(pixels[offset + 3], 0xFF);
            }
        }
    };
    const std::size_t stride = 320 * 4 + 64;
    std::vector<std::uint8_t> pixels(stride * 200);
    ASSERT_TRUE(source->capture(pixels.data(), stride));
    expectPainted(pixels.data(), stride, true);

    // Frames handed out are the grabbed memory itself, a few at a time; a
    // released one is used again, and one may outlive the source. Something
    // drawn before each grab makes each a grab of its own.
    const xcb_gcontext_t gc = xcb_generate_id(painter);
    xcb_create_gc(painter, gc, root, XCB_GC_FOREGROUND, &colour);
    auto drawn = [&] {
        const long grabs = source->grabs();
        const xcb_rectangle_t dot{0, 0, 1, 1};
        xcb_poly_fill_rectangle(painter, root, gc, 1, &dot);
        std::free(xcb_get_input_focus_reply(painter, xcb_get_input_focus(painter), nullptr));
        return grabs;
    };
    std::vector<PixelBufferPtr> held;
    for (int i = 0; i < ScreenSource::maxFramesHeld; ++i) {
        const long grabs = drawn();
        auto frame = source->captureFrame(*format);
        EXPECT_EQ(source->grabs(), grabs + 1);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->format(), PixelFormat::bgra);
        EXPECT_EQ(frame->width(), 320);
        expectPainted(frame->plane(0), static_cast<std::size_t>(frame->stride(0)));
        held.push_back(frame);
    }
    drawn();
    EXPECT_FALSE(source->captureFrame(*format));
    EXPECT_FALSE(source->capture(pixels.data(), stride));
    const std::uint8_t* memory = held.back()->plane(0);
    held.pop_back();
    auto again = source->captureFrame(*format);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->plane(0), memory);

    xcb_disconnect(painter);
    source.reset();
    expectPainted(again->plane(0), static_cast<std::size_t>(again->stride(0)));
    again.reset();
    held.clear();
}

// A server that offers no shared memory (ssh -X, some remote desktops) is
// read through plain requests, in bands of rows: every row lands where it
// belongs, and the log says once that it is slower.
TEST(X11ScreenSource, ReadsTheWholeScreenWithOrWithoutSharedMemory) {
    for (const bool sharedMemory : {true, false}) {
        SCOPED_TRACE(sharedMemory ? "shared memory" : "plain requests");
        test::XvfbServer server("2560x1440x24", sharedMemory);
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        test::XcbConnection painter(server.display());
        ASSERT_TRUE(painter.ok());
        // Stripes 90 rows high, each its own colour, across every band.
        const xcb_gcontext_t gc = xcb_generate_id(painter.xcb);
        xcb_create_gc(painter.xcb, gc, painter.root(), 0, nullptr);
        auto stripeColour = [](int stripe) { return 0x102030u + static_cast<std::uint32_t>(stripe) * 0x0B0705u; };
        for (int stripe = 0; stripe < 16; ++stripe) {
            const std::uint32_t colour = stripeColour(stripe);
            xcb_change_gc(painter.xcb, gc, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t band{0, static_cast<std::int16_t>(stripe * 90), 2560, 90};
            xcb_poly_fill_rectangle(painter.xcb, painter.root(), gc, 1, &band);
        }
        ASSERT_TRUE(painter.sync());

        std::vector<std::string> lines;
        setPlatformLogSink([&](LogLevel, std::string_view tag, std::string_view message) {
            lines.push_back(std::string(tag) + " " + std::string(message));
        });
        std::string error;
        auto source = X11ScreenSource::open(server.display(), error);
        ASSERT_TRUE(source) << error;
        EXPECT_EQ(source->sharedMemory(), sharedMemory);
        for (int i = 0; i < 3; ++i) {
            painter.sync();
            const auto frame = source->captureFrame(ScreenFormat{2560, 1440, 1});
            ASSERT_TRUE(frame);
            for (int stripe = 0; stripe < 16; ++stripe) {
                for (const int y : {stripe * 90, stripe * 90 + 89}) {
                    for (const int x : {0, 1279, 2559}) {
                        std::uint32_t pixel = 0;
                        std::memcpy(&pixel, frame->plane(0) + y * frame->stride(0) + x * 4, 4);
                        ASSERT_EQ(pixel & 0xFFFFFFu, stripeColour(stripe)) << x << "," << y;
                    }
                }
            }
            // Something drawn where the picture already is: grabbed again, the same.
            const std::uint32_t colour = stripeColour(0);
            xcb_change_gc(painter.xcb, gc, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t dot{0, 0, 1, 1};
            xcb_poly_fill_rectangle(painter.xcb, painter.root(), gc, 1, &dot);
        }
        setPlatformLogSink(nullptr);
        const auto said = std::count_if(lines.begin(), lines.end(),
                                        [](const std::string& line) { return line.find("GetImage") != std::string::npos; });
        EXPECT_EQ(said, sharedMemory ? 0 : 1) << testing::PrintToString(lines);
        if (!sharedMemory) {
            EXPECT_NE(lines.front().find("lacks the MIT-SHM extension"), std::string::npos) << lines.front();
        }
    }
}

// The server reports what is drawn (DAMAGE on the root): a still screen is
// grabbed once and its frame handed out again, the very same buffer; a
// drawing by another client, or a new screen size, is grabbed.
TEST(X11ScreenSource, AStillScreenIsGrabbedOnceAndAChangeAnew) {
    for (const bool sharedMemory : {true, false}) {
        SCOPED_TRACE(sharedMemory ? "shared memory" : "plain requests");
        test::XvfbServer server("320x200x24", sharedMemory);
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        std::string error;
        auto source = X11ScreenSource::open(server.display(), error);
        ASSERT_TRUE(source) << error;
        ASSERT_TRUE(source->tracksDamage());
        auto format = source->format();
        ASSERT_TRUE(format);
        const auto first = source->captureFrame(*format);
        ASSERT_TRUE(first);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(source->format(), format);
            EXPECT_EQ(source->captureFrame(*format), first);
        }
        EXPECT_EQ(source->grabs(), 1);

        test::XcbConnection painter(server.display());
        ASSERT_TRUE(painter.ok());
        const xcb_gcontext_t gc = xcb_generate_id(painter.xcb);
        const std::uint32_t red = 0xFF0000;
        xcb_create_gc(painter.xcb, gc, painter.root(), XCB_GC_FOREGROUND, &red);
        const xcb_rectangle_t square{100, 50, 20, 20};
        xcb_poly_fill_rectangle(painter.xcb, painter.root(), gc, 1, &square);
        ASSERT_TRUE(painter.sync());
        // The report travels on the source's own connection: the next frames
        // take it up as it arrives.
        PixelBufferPtr changed;
        for (int i = 0; i < 1000 && (!changed || changed == first); ++i) {
            changed = source->captureFrame(*format);
            if (changed == first) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(changed);
        ASSERT_NE(changed, first) << "the drawing was never grabbed";
        EXPECT_EQ(source->grabs(), 2);
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, changed->plane(0) + 60 * changed->stride(0) + 110 * 4, 4);
        EXPECT_EQ(pixel & 0xFFFFFFu, 0xFF0000u);
        EXPECT_EQ(source->captureFrame(*format), changed);

        ASSERT_TRUE(test::leaveRootAt(server.display(), {200, 100}));
        for (int i = 0; i < 1000 && format == ScreenFormat{320, 200, 1}; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            format = source->format();
        }
        ASSERT_EQ(format, (ScreenFormat{200, 100, 1}));
        const auto smaller = source->captureFrame(*format);
        ASSERT_TRUE(smaller);
        EXPECT_EQ(smaller->width(), 200);
        EXPECT_EQ(source->captureFrame(*format), smaller);
        EXPECT_EQ(source->grabs(), 3);
    }
}

// The whole screen as another client reads it, as BGR words (the fourth
// byte is not shown).
std::vector<std::uint32_t> screenWords(test::XcbConnection& connection, int width, int height) {
    std::vector<std::uint32_t> words(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    test::XcbReply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection.xcb,
                            xcb_get_image(connection.xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, connection.root(), 0, 0,
                                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
                            nullptr),
        &std::free);
    if (!image || static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < words.size() * 4) return {};
    std::memcpy(words.data(), xcb_get_image_data(image.get()), words.size() * 4);
    for (auto& word : words) word &= 0xFFFFFFu;
    return words;
}

std::vector<std::uint32_t> frameWords(const PixelBuffer& frame) {
    std::vector<std::uint32_t> words(static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(frame.height()));
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(words.data() + static_cast<std::ptrdiff_t>(y) * frame.width(),
                    frame.plane(0) + static_cast<std::ptrdiff_t>(y) * frame.stride(0), static_cast<std::size_t>(frame.width()) * 4);
    for (auto& word : words) word &= 0xFFFFFFu;
    return words;
}

// Where the server also tells where it was drawn, a frame's memory that held
// an earlier picture is brought up to date by reading only what was drawn
// since: each frame is still the whole screen as another client reads it,
// and tells where it may differ from the frames before it. Drawings of
// every kind (fills at odd places and across the edges, images, copies
// within the screen, the root's own pattern given back) come between
// grabs, and frames are held now and then so that the memory taken held an
// older picture.
TEST(X11ScreenSource, ReadsOnlyWhatWasDrawnAndEachFrameIsTheWholeScreen) {
    constexpr int width = 640;
    constexpr int height = 480;
    for (const bool sharedMemory : {true, false}) {
        SCOPED_TRACE(sharedMemory ? "shared memory" : "plain requests");
        test::XvfbServer server("640x480x24", sharedMemory);
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        std::string error;
        auto source = X11ScreenSource::open(server.display(), error);
        ASSERT_TRUE(source) << error;
        ASSERT_TRUE(source->tracksRegions());
        const ScreenFormat format{width, height, 1};
        test::XcbConnection painter(server.display());
        ASSERT_TRUE(painter.ok());
        const xcb_gcontext_t gc = xcb_generate_id(painter.xcb);
        xcb_create_gc(painter.xcb, gc, painter.root(), 0, nullptr);

        auto first = source->captureFrame(format);
        ASSERT_TRUE(first);
        ASSERT_TRUE(first->changes);
        // The last frames' picture numbers and pixels, newest first.
        std::vector<std::pair<std::uint64_t, std::vector<std::uint32_t>>> before{
            {first->changes->picture(), frameWords(*first)}};
        first.reset();
        std::vector<PixelBufferPtr> held;
        long long smallReads = 0;
        std::uint32_t seed = 11;
        auto next = [&](int below) { return static_cast<int>(test::mixBits(++seed) % static_cast<std::uint32_t>(below)); };
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            for (int drawing = next(3) + 1; drawing > 0; --drawing) {
                const int x = next(width + 40) - 20;
                const int y = next(height + 40) - 20;
                const auto w = static_cast<std::uint16_t>(next(90) + 1);
                const auto h = static_cast<std::uint16_t>(next(70) + 1);
                switch (next(4)) {
                    case 0: {
                        const std::uint32_t colour = test::mixBits(++seed) & 0xFFFFFFu;
                        xcb_change_gc(painter.xcb, gc, XCB_GC_FOREGROUND, &colour);
                        const xcb_rectangle_t box{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), w, h};
                        xcb_poly_fill_rectangle(painter.xcb, painter.root(), gc, 1, &box);
                        break;
                    }
                    case 1: {
                        std::vector<std::uint32_t> noise(static_cast<std::size_t>(w) * h);
                        for (auto& word : noise) word = test::mixBits(++seed);
                        xcb_put_image(painter.xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, painter.root(), gc, w, h,
                                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0, 24,
                                      static_cast<std::uint32_t>(noise.size() * 4),
                                      reinterpret_cast<const std::uint8_t*>(noise.data()));
                        break;
                    }
                    case 2:
                        xcb_copy_area(painter.xcb, painter.root(), painter.root(), gc, static_cast<std::int16_t>(next(width)),
                                      static_cast<std::int16_t>(next(height)), static_cast<std::int16_t>(x),
                                      static_cast<std::int16_t>(y), w, h);
                        break;
                    default:
                        xcb_clear_area(painter.xcb, 0, painter.root(), static_cast<std::int16_t>(x),
                                       static_cast<std::int16_t>(y), w, h);
                        break;
                }
            }
            ASSERT_TRUE(painter.sync());
            const auto truth = screenWords(painter, width, height);
            ASSERT_FALSE(truth.empty());
            // The report travels on the source's own connection: the next
            // frames take it up as it arrives.
            PixelBufferPtr frame;
            const long grabs = source->grabs();
            const long long read = source->pixelsRead();
            for (int i = 0; i < 1000; ++i) {
                frame = source->captureFrame(format);
                ASSERT_TRUE(frame);
                if (source->grabs() > grabs || frameWords(*frame) == truth) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_EQ(frameWords(*frame), truth);
            const bool small = source->pixelsRead() - read < width * height / 2;
            smallReads += small ? 1 : 0;
            ASSERT_TRUE(frame->changes);
            const auto words = frameWords(*frame);
            // Where it may differ from each earlier frame its steps reach:
            // every pixel that does is inside.
            int reached = 0;
            for (const auto& [earlier, earlierWords] : before) {
                const auto changed = frame->changes->since(earlier);
                if (!changed) continue;
                ++reached;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const auto at = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
                        if (words[at] == earlierWords[at]) continue;
                        const bool inside = std::any_of(changed->begin(), changed->end(), [&](const PixelRegion& r) {
                            return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                        });
                        ASSERT_TRUE(inside) << "pixel " << x << "," << y << " changed outside the regions";
                    }
                }
            }
            // A frame read in regions reaches the one before at least; one
            // read whole may differ anywhere.
            if (small) {
                EXPECT_GE(reached, 1);
            }
            before.insert(before.begin(), {frame->changes->picture(), words});
            if (before.size() > 4) before.pop_back();
            // Now and then a frame is held for a few rounds.
            if (next(3) == 0 && held.size() + 1 < static_cast<std::size_t>(ScreenSource::maxFramesHeld)) {
                held.push_back(frame);
            } else if (!held.empty() && next(2) == 0) {
                held.erase(held.begin());
            }
        }
        // Read whole: the first picture of each memory taken, and memory
        // held back longer than the steps a frame keeps.
        EXPECT_GE(smallReads, 34) << "rounds that read only what was drawn";
    }
}

TEST(X11ScreenSource, ReportsAnUnreachableDisplay) {
    std::string error;
    EXPECT_FALSE(X11ScreenSource::open(":9999", error));
    EXPECT_NE(error.find(":9999"), std::string::npos) << error;
}

}  // namespace
}  // namespace tabloom::plat
