#include "broadcast/ShortTimeSlice.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace tabloom {

bool requestShortTimeSlice() {
    // A policy chosen for the process on purpose (batch, real time) stays.
    if (::sched_getscheduler(0) != SCHED_OTHER) return false;
    // The call replaces the policy's parameters, so the nice value is carried over.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0) return false;

    SchedulingAttributes attributes;
    attributes.policy = SCHED_OTHER;
    attributes.nice = nice;
    attributes.runtime = shortTimeSliceNs;
    // glibc has no wrapper for it.
    return ::syscall(SYS_sched_setattr, 0, &attributes, 0U) == 0;
}

}  // namespace tabloom
