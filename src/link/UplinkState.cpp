/*
 * Turns each connection state into the status text the user sees, by visiting the variant with one
 * lambda per case, joined through the Overload helper.
 */
#include "link/UplinkState.h"

#include <charconv>

namespace tabloom {
namespace {

// Always one digit after the point, whatever the process locale.
std::string oneDecimal(double value) {
    char buffer[64];
    // Fixed format with precision 1 ignores the locale, so 2.5 prints as "2.5". Only a value too
    // long for 64 characters fails, and it falls back to "0.0".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (result.ec != std::errc()) return "0.0";
    return std::string(buffer, result.ptr);
}

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string UplinkState::label() const {
    return std::visit(
        Overload{
            [](const idle&) -> std::string { return "未连接"; },
            [](const handshaking&) -> std::string { return "握手中"; },
            [](const streaming&) -> std::string { return "已连接·上传中"; },
            [](const connecting& c) -> std::string {
                // Attempts 1 and 0 show no count; attempt 3 puts the number in the parentheses.
                if (c.attempt < 2) return "连接中";
                return "连接中(第 " + std::to_string(c.attempt) + " 次)";
            },
            [](const retrying& r) -> std::string {
                std::string text = "断开·" + oneDecimal(r.delay) + " s 后重连(";
                // Attempt 0 marks a lost welcomed connection, so only the reason follows the
                // delay; otherwise the failed attempt's number precedes the reason.
                if (r.attempt == 0) return text + r.reason + ")";
                return text + "第 " + std::to_string(r.attempt) + " 次失败:" + r.reason + ")";
            },
            [](const failed& f) -> std::string { return "连接失败:" + f.reason; },
        },
        value);
}

}  // namespace tabloom
