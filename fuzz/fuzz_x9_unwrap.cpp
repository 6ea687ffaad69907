// Account service replies are outside input: status and body through the
// transport's reply handling and the envelope's unwrap.
#include <cstddef>
#include <cstdint>

#include "core/DiagLog.h"
#include "session/URLSessionX9HTTP.h"
#include "session/X9Login.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    int status = 100 + (data[0] << 8 | data[1]) % 500;
    tabloom::Bytes body(data + 2, data + size);
    static const tabloom::DiagLog log("fuzz");
    auto reply = tabloom::URLSessionX9HTTP::handleReply("POST", "/api/v1/user/info", body,
                                                        tabloom::plat::HttpResponse{status}, std::nullopt, log);
    auto result = tabloom::X9Login::unwrap(reply);
    if (auto* error = std::get_if<tabloom::X9LoginError>(&result)) {
        if (error->hint().empty()) __builtin_trap();
    } else if (!std::get<nlohmann::json>(result).is_object()) {
        __builtin_trap();
    }
    return 0;
}
