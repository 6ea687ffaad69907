#include "standin/Multipart.h"

#include <gtest/gtest.h>

namespace tabloom::standin {
namespace {

// The stand-in's decoder is what the upload tests trust; it must reject what
// a server would reject.
TEST(StandinMultipartTest, DecodesWellFormedBodiesAndRejectsBrokenOnes) {
    EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=Boundary-1"), "Boundary-1");
    // The media type matches in any case, and a quoted boundary comes back without its quotes,
    // keeping its space.
    EXPECT_EQ(multipartBoundary("Multipart/Form-Data; boundary=\"a b\""), "a b");
    EXPECT_EQ(multipartBoundary("text/plain; boundary=x"), std::nullopt);
    EXPECT_EQ(multipartBoundary("multipart/form-data"), std::nullopt);

    std::string body = "--B\r\nContent-Disposition: form-data; name=\"log_file\"; filename=\"a.log\"\r\n"
                       "Content-Type: text/plain\r\n\r\nline1\r\n--Bx\r\n\r\n--B\r\n"
                       "Content-Disposition: form-data; name=\"description\"\r\n\r\n问题\r\n--B--\r\n";
    auto parts = parseMultipart(body, "B");
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].name, "log_file");
    EXPECT_EQ((*parts)[0].filename, "a.log");
    // "--Bx" is not the delimiter because more follows "--B" on that line, so it stays in the
    // value. Only the CRLF right before the real "--B" is dropped.
    EXPECT_EQ((*parts)[0].value, "line1\r\n--Bx\r\n");
    EXPECT_EQ((*parts)[1].name, "description");
    // A part without a filename parameter leaves `filename` empty.
    EXPECT_FALSE((*parts)[1].filename);
    EXPECT_EQ((*parts)[1].value, "问题");

    // These cover a body whose only boundary differs from the one given, and an empty body,
    // besides the commented cases.
    for (std::string broken : {
             std::string("--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue"),   // no closing delimiter
             std::string("--B\r\nContent-Type: text/plain\r\n\r\nv\r\n--B--\r\n"),          // no disposition
             std::string("--B\r\nContent-Disposition: form-data\r\n\r\nv\r\n--B--\r\n"),     // no name
             std::string("--C\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--C--\r\n"),
             std::string(""),
         })
        EXPECT_FALSE(parseMultipart(broken, "B")) << broken;
}

}  // namespace
}  // namespace tabloom::standin
