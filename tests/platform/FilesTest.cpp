#include "platform/Files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace tabloom::plat {
namespace {

TEST(Files, ARewriteInPlaceEndedBetweenItsStepsKeepsTheNewContentsWhole) {
    struct Case {
        const char* name;
        bool killedBetween;
    };
    for (const Case& c : {Case{"completed", false}, Case{"killed between the steps", true}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir.path() / "diag.log";
        std::string old;
        for (int i = 0; i < 20'000; ++i) old += "old line " + std::to_string(i) + "\n";
        ASSERT_TRUE(writeFileAtomically(file, old));
        const std::string kept = old.substr(old.size() / 2);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool done = rewriteInPlace(file, kept, [&] {
                if (c.killedBetween) ::raise(SIGKILL);
            });
            ::_exit(done ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.killedBetween) {
            ASSERT_TRUE(WIFSIGNALED(status));
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }

        const std::string now = readFile(file).value_or("");
        EXPECT_TRUE(now.starts_with(kept)) << "the kept part is whole";
        EXPECT_EQ(now.size(), c.killedBetween ? old.size() : kept.size());
    }
}

}  // namespace
}  // namespace tabloom::plat
