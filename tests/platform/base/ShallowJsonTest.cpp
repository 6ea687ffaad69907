/*
 * The tests check ShallowJson::parse, which refuses text nested deeper than maxDepth and marks
 * refused or malformed text as discarded. A second overload reads a byte buffer as the same JSON
 * text.
 */
#include "platform/base/ShallowJson.h"

#include <gtest/gtest.h>

#include <string>

namespace tabloom::plat {
namespace {

// arrays(3) gives "[[[]]]", which is nested 3 deep.
std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ShallowJson, RefusesDocumentsNestedDeeperThanTheLimit) {
    struct Row {
        std::string text;
        std::size_t maxDepth;
        bool parsed;
    };
    // The object row is 4 deep: object, object, array, object. In the row ["\\",[[]]] the escaped
    // backslash ends the string, so the brackets after it count and reach depth 3, over the limit
    // of 2. The 16 MiB row of open brackets and the row of 100000 pairs are both refused at depth
    // 32.
    const Row rows[] = {
        {arrays(32), 32, true},
        {arrays(33), 32, false},
        {R"({"a":{"b":[1,{"c":2}]}})", 4, true},
        {R"({"a":{"b":[1,{"c":2}]}})", 3, false},
        // Brackets inside strings, also after escaped quotes, are text.
        {R"({"a":"[[[[{{{{"})", 1, true},
        {R"({"a":"\"[[[[","b":"\\"})", 1, true},
        {R"(["\\",[[]]])", 2, false},
        // Siblings do not add up.
        {"[[],[],[],[]]", 2, true},
        // The depth check passes what the parser then refuses.
        {"]]]][", 1, false},
        {"{\"a\":1", 5, false},
        {std::string(16 * 1024 * 1024, '['), 32, false},
        {arrays(100000), 32, false},
    };
    for (const auto& row : rows) {
        auto parsed = ShallowJson::parse(row.text, row.maxDepth);
        // A row counts as parsed when the result is not discarded. The message shows at most the
        // first 40 characters, so the huge rows stay readable.
        EXPECT_EQ(!parsed.is_discarded(), row.parsed) << row.text.substr(0, 40) << " depth " << row.maxDepth;
    }
}

TEST(ShallowJson, ReadsBytesAsTheirText) {
    const std::string text = R"({"code":0,"data":{"access_token":"t"}})";
    auto parsed = ShallowJson::parse(Bytes(text.begin(), text.end()));
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed["data"]["access_token"], "t");
}

}  // namespace
}  // namespace tabloom::plat
