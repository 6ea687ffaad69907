#include "ui/zr/ZRLoginNote.h"

namespace tabloom {
namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

ZRLoginNote zrLoginNote(const std::string& m) {
    using Kind = ZRLoginNote::Kind;
    if (m == "登录你的账号" || m == "登录凭证有效" || m.empty()) return {};
    if (m == "已退出登录") return {Kind::notice, m};
    // Before the success words: an expiry message may also say "成功".
    if (contains(m, "登录已过期")) return {Kind::expired, ""};
    if (contains(m, "登录即将到期")) return {Kind::notice, m};
    if (contains(m, "已发送") || contains(m, "成功")) return {Kind::success, m};
    return {Kind::failure, m};
}

}  // namespace tabloom
