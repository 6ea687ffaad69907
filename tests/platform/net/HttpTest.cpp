#include "platform/net/Http.h"

#include <gtest/gtest.h>

namespace tabloom::plat {
namespace {

TEST(HttpTest, LoopbackHosts) {
    struct Case {
        const char* host;
        bool loopback;
    };
    for (auto c : {Case{"localhost", true}, Case{"LOCALHOST", true}, Case{"127.0.0.1", true}, Case{"127.8.9.10", true},
                   Case{"[::1]", true}, Case{"::1", true}, Case{"128.0.0.1", false}, Case{"localhost.example.com", false},
                   Case{"example.com", false}, Case{"[::2]", false}, Case{"", false}, Case{"0.0.0.0", false}})
        EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
}

}  // namespace
}  // namespace tabloom::plat
