#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace tabloom::plat {

// An XCB reply, which its caller frees with the C library's free.
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XcbReply<T> ownedReply(T* reply) {
    return XcbReply<T>(reply, &std::free);
}

// The atom of `name`, made where the server has none yet; nullopt when the server did not answer.
inline std::optional<xcb_atom_t> internAtom(xcb_connection_t* connection, std::string_view name) {
    const auto reply = ownedReply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    if (!reply) return std::nullopt;
    return reply->atom;
}

}  // namespace tabloom::plat
