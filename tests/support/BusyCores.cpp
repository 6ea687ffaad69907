#include "support/BusyCores.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/Processes.h"
#include "support/UsableCpus.h"

namespace tabloom::test {
namespace {

// Whether CTest runs the current test alone: its name holds one of the
// pieces tests/LoadedTests.cmake marks.
bool runsAlone() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) return false;
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::istringstream pieces(TABLOOM_LOADED_TESTS);
    for (std::string piece; std::getline(pieces, piece, ',');)
        if (!piece.empty() && name.find(piece) != std::string::npos) return true;
    return false;
}

// Spinners per CPU: as the test asks, or TABLOOM_TEST_LOAD_PER_CPU to
// measure a machine busier than that.
int perCpuAsked(int byTest) {
    const char* value = std::getenv("TABLOOM_TEST_LOAD_PER_CPU");
    const int asked = value ? std::atoi(value) : 1;
    return std::max({asked, byTest, 1});
}

}  // namespace

BusyCores::BusyCores(int perCpu) {
    // Beside other tests its load would be theirs, and their failures random.
    if (!runsAlone()) ADD_FAILURE() << "a test that loads every CPU runs alone: name it in tests/LoadedTests.cmake";
    const int spinners = usableCpus() * perCpuAsked(perCpu);
    const pid_t test = ::getpid();
    for (int spinner = 0; spinner < spinners; ++spinner) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only a loop after fork() in a threaded test: nothing else is safe here.
            dieWithTheTest(test);
            volatile unsigned long spin = 0;
            while (true) spin = spin + 1;
        }
        if (pid > 0) spinners_.push_back(pid);
    }
}

BusyCores::~BusyCores() {
    for (const pid_t pid : spinners_) ::kill(pid, SIGKILL);
    for (const pid_t pid : spinners_) ::waitpid(pid, nullptr, 0);
}

}  // namespace tabloom::test
