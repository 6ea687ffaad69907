/*
 * Bytes from feed gather in pending_ and leave through emit either as a whole line with its
 * newline or as a piece of exactly lineLimit bytes. emit forwards each piece and looks for the
 * prefix only when the piece begins a line, so text inside a long line's later pieces is never
 * taken as a reason. finish flushes a last unterminated line.
 */
#include "platform/process/ChildLines.h"

#include <algorithm>

namespace tabloom::plat {
namespace {

// Control characters become spaces; the text is cut before `limit` bytes
// where no UTF-8 sequence is split.
std::string plainText(std::string_view text, std::size_t limit) {
    std::size_t end = std::min(text.size(), limit);
    if (end < text.size())
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    std::string plain(text.substr(0, end));
    for (char& c : plain)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    while (!plain.empty() && plain.back() == ' ') plain.pop_back();
    return plain;
}

}  // namespace

ChildLines::ChildLines(std::string prefix, std::function<void(std::string_view)> forward)
    : prefix_(std::move(prefix)), forward_(std::move(forward)) {}

void ChildLines::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto newline = bytes.find('\n');
        // Always at least 1: pending_ is cleared by each emit and only grows below lineLimit
        // otherwise.
        const std::size_t room = lineLimit - pending_.size();
        // The line with its newline fits: newline + 1 <= room.
        if (newline != std::string_view::npos && newline < room) {
            pending_.append(bytes.substr(0, newline + 1));
            bytes.remove_prefix(newline + 1);
            emit(true);
        } else if (bytes.size() >= room) {
            pending_.append(bytes.substr(0, room));
            bytes.remove_prefix(room);
            emit(false);
        } else {
            pending_.append(bytes);
            return;
        }
    }
}

void ChildLines::finish() {
    if (pending_.empty()) return;
    // Ends the last line like the others, so the forward callback always sees a newline-terminated
    // line.
    pending_ += '\n';
    emit(true);
}

void ChildLines::emit(bool lineEnds) {
    if (atLineStart_ && pending_.starts_with(prefix_))
        reason_ = plainText(std::string_view(pending_).substr(prefix_.size()), reasonLimit);
    if (forward_) forward_(pending_);
    pending_.clear();
    atLineStart_ = lineEnds;
}

}  // namespace tabloom::plat
