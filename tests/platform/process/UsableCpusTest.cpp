// The test support's count of the CPUs a test may use, and the load it
// puts on them: a test given two CPUs of many is loaded as on a machine of
// two.
#include "support/UsableCpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <map>
#include <string>

#include "support/BusyCores.h"

namespace tabloom::test {
namespace {

// What the scripts that pick the number of build and test jobs count, with
// OpenMP's variables as `variables` set them (none else).
int scriptCount(const std::string& variables = "") {
    const std::string command =
        "env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT " + variables + " " TABLOOM_SOURCE_DIR "/scripts/usable-cpus";
    FILE* script = ::popen(command.c_str(), "r");
    if (!script) return -1;
    int cpus = -1;
    if (std::fscanf(script, "%d", &cpus) != 1) cpus = -1;
    return ::pclose(script) == 0 ? cpus : -1;
}

TEST(UsableCpus, AQuotaOfTheCgroupOrAnyAboveItLimitsTheCpus) {
    using Files = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        const char* cgroups;
        Files files;
        std::optional<int> cpus;
    };
    const std::string v2 = "/sys/fs/cgroup", v1 = "/sys/fs/cgroup/cpu";
    const char* nested = "0::/user.slice/build/test\n";
    const char* nestedV1 = "5:cpu,cpuacct:/user.slice/build\n4:memory:/user.slice\n0::/user.slice/build\n";
    const std::vector<Case> cases = {
        {"no quota", nested, {{v2 + "/user.slice/build/test/cpu.max", "max 100000\n"}}, std::nullopt},
        {"two CPUs", nested, {{v2 + "/user.slice/build/test/cpu.max", "200000 100000\n"}}, 2},
        {"a part of a CPU rounds up", nested, {{v2 + "/user.slice/build/test/cpu.max", "150000 100000\n"}}, 2},
        {"less than one CPU", nested, {{v2 + "/user.slice/build/test/cpu.max", "50000 100000\n"}}, 1},
        {"no file", nested, {}, std::nullopt},
        {"unreadable text", nested, {{v2 + "/user.slice/build/test/cpu.max", "two\n"}}, std::nullopt},
        {"a quota above the process's cgroup", nested,
         {{v2 + "/user.slice/build/test/cpu.max", "max 100000\n"}, {v2 + "/user.slice/cpu.max", "300000 100000\n"}}, 3},
        {"the least of the nested quotas", nested,
         {{v2 + "/user.slice/build/test/cpu.max", "400000 100000\n"}, {v2 + "/user.slice/cpu.max", "200000 100000\n"}},
         2},
        {"a container's own root", "0::/\n", {{v2 + "/cpu.max", "200000 50000\n"}}, 4},
        {"v1 quota", nestedV1,
         {{v1 + "/user.slice/build/cpu.cfs_quota_us", "150000\n"}, {v1 + "/user.slice/build/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1 without a quota", nestedV1,
         {{v1 + "/user.slice/build/cpu.cfs_quota_us", "-1\n"}, {v1 + "/user.slice/build/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        // A container's mount shows its own cgroup as the root, under the host's name for it.
        {"v1 container without its own namespace", "3:cpu:/docker/4a1f\n",
         {{v1 + "/cpu.cfs_quota_us", "200000\n"}, {v1 + "/cpu.cfs_period_us", "100000\n"}}, 2},
        {"v1 quota without its period", "3:cpu:/\n", {{v1 + "/cpu.cfs_quota_us", "200000\n"}}, std::nullopt},
        {"no cgroups read", "", {{v2 + "/cpu.max", "200000 100000\n"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = [&](const std::string& path) -> std::optional<std::string> {
            const auto found = c.files.find(path);
            if (found == c.files.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(quotaCpus(c.cgroups, read), c.cpus);
    }
}

// OpenMP's job counts, which nproc obeys, say nothing of the CPUs a process may use.
const char* const openMpVariables[] = {"", "OMP_NUM_THREADS=64", "OMP_NUM_THREADS=1", "OMP_THREAD_LIMIT=1"};

// As under `taskset -c N`: one CPU allowed, one spinner, and it runs
// there; the scripts count as the tests do, whatever OpenMP's variables say.
TEST(BusyCores, SpinOnlyOnTheCpusTheTestMayUse) {
    cpu_set_t given;
    ASSERT_EQ(::sched_getaffinity(0, sizeof given, &given), 0);
    int first = 0;
    while (!CPU_ISSET(first, &given)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    const int allowed = usableCpus();
    for (const char* variables : openMpVariables)
        EXPECT_EQ(scriptCount(variables), allowed) << "the scripts run another number of jobs with " << variables;
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    {
        EXPECT_EQ(usableCpus(), 1);
        for (const char* variables : openMpVariables)
            EXPECT_EQ(scriptCount(variables), 1) << "with " << variables;
        const BusyCores load;
        EXPECT_EQ(load.count(), 1u);
        for (const pid_t spinner : load.spinners()) {
            cpu_set_t its;
            ASSERT_EQ(::sched_getaffinity(spinner, sizeof its, &its), 0);
            EXPECT_TRUE(CPU_EQUAL(&its, &one)) << "spins on CPUs the test was not given";
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof given, &given), 0);
}

}  // namespace
}  // namespace tabloom::test
