// Account service replies are outside input: status and body through the
// transport's reply handling and the envelope's unwrap. Bodies up to the
// transport's reply cap reach this code, so the harness runs with a matching
// -max_len (fuzz_x9_unwrap.flags); its log lines go to a private temporary
// folder and never to the system log. The log file's work runs on this
// thread at the end of each input, so that libFuzzer sees every allocation
// freed and does not look for leaks after each run.
#include <syslog.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/DiagFile.h"
#include "core/DiagLog.h"
#include "core/EventLog.h"
#include "platform/base/ManualScheduler.h"
#include "session/URLSessionX9HTTP.h"
#include "session/X9Login.h"

namespace {

struct Logs {
    Logs()
        : file(folder(), scheduler), log("fuzz", file), events(tabloom::DiagLog("com.ferrowick.ios", "event", file)) {}

    static std::filesystem::path folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz_x9_unwrap-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }

    tabloom::plat::ManualScheduler scheduler;
    tabloom::DiagFile file;
    tabloom::DiagLog log;
    tabloom::EventLog events;
};

Logs& logs() {
    // Never destroyed: the log queue may still be writing at exit.
    static Logs* instance = new Logs();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Only emergencies would reach the system log; these lines are info and errors.
    setlogmask(LOG_MASK(LOG_EMERG));
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(logs().file.dir(), ignored);
    });
    logs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    int status = 100 + (data[0] << 8 | data[1]) % 500;
    tabloom::Bytes body(data + 2, data + size);
    auto reply = tabloom::URLSessionX9HTTP::handleReply("POST", "/api/v1/user/info", body,
                                                        tabloom::plat::HttpResponse{status}, std::nullopt,
                                                        logs().log, logs().events);
    auto result = tabloom::X9Login::unwrap(std::move(reply));
    logs().scheduler.runUntilIdle();
    if (auto* error = std::get_if<tabloom::X9LoginError>(&result)) {
        if (error->hint().empty()) __builtin_trap();
    } else if (!std::get<nlohmann::json>(result).is_object() || status < 200 || status > 299) {
        // Only a 2xx reply may count as success.
        __builtin_trap();
    }
    return 0;
}
