/*
 * Turns the way a capture process ended into a line for the user. A start error maps through
 * startWords by errno. Otherwise the process's reason line is matched against the known table, by
 * beginning or by a contained part. An empty or unmatched reason falls back to endWords, built
 * from the signal or exit status; an unmatched reason also adds a pointer to the log. everyWording
 * gathers the table's wordings and a sample of start and end cases.
 */
#include "session/CaptureReason.h"

#include <signal.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tabloom::CaptureReason {
namespace {

// How a line is known: by its stable beginning, or by a part it holds where
// it begins with a name (a display's, a file's).
struct Known {
    // The text looked for in the process's reason line.
    std::string_view said;
    // True to match anywhere in the line, false to match only its beginning.
    bool anywhere;
    // The line shown to the user when the text matches.
    std::string_view words;
};

constexpr std::string_view internalFault = "录屏程序内部出错";
constexpr std::string_view wrongArguments = "录屏程序不认识本程序给它的启动参数，请重新安装本程序";
constexpr std::string_view unreadableFormat = "屏幕共享的画面格式本程序无法读取";

// Entries are tried in order and the first match wins.
constexpr std::array known{
    // The X11 screen.
    Known{"cannot connect to X display ", false, "无法连接桌面的 X 显示服务，读不到屏幕"},
    Known{"\" has no screen ", true, "X 显示服务上没有要录制的屏幕"},
    Known{"X screen depth ", false, "屏幕的色彩格式不受支持(需要 24 或 32 位色)"},
    // The desktop portal and its choice.
    Known{"no session bus to reach the desktop portal", false, "找不到桌面的会话总线，无法请求屏幕共享"},
    Known{"no desktop portal answers on the session bus", false, "桌面门户服务没有响应，无法请求屏幕共享"},
    Known{"the desktop portal offers no screen capture", false, "桌面门户服务不提供屏幕共享"},
    Known{"the recording was stopped before a screen was chosen", false, "选好要共享的屏幕之前，录屏已被停止"},
    Known{"the desktop portal went away while a screen was being chosen", false, "选择屏幕时桌面门户服务退出了"},
    Known{"the desktop portal refused screen sharing", false, "桌面拒绝了屏幕共享"},
    Known{"the screen-sharing choice was cancelled", false, "已取消选择要共享的屏幕"},
    Known{"the desktop portal made no screen-sharing session", false, "桌面门户服务没能建立屏幕共享"},
    Known{"the desktop portal shared no screen", false, "桌面没有共享任何屏幕"},
    Known{"the desktop's session bus went away", false, "桌面的会话总线断开了，屏幕共享随之结束"},
    // The screen's stream.
    Known{"PipeWire cannot be reached", false, "无法连接 PipeWire 屏幕流服务"},
    Known{"the connection to PipeWire was lost", false, "与 PipeWire 屏幕流服务的连接断开了"},
    Known{"screen sharing was stopped from the desktop", false, "屏幕共享已在桌面上停止"},
    Known{"the desktop's screen share is gone", false, "桌面上的这个屏幕共享已不存在"},
    Known{"the screen share offers only", false, unreadableFormat},
    Known{"the screen share sent no picture", false, "屏幕共享迟迟没有送来画面"},
    Known{"the screen share sends pictures of ", false, "屏幕共享的画面太大，本程序无法容纳"},
    Known{"the screen stream failed", false, "屏幕流出错中断"},
    // The process itself.
    Known{"the application that started it has ended", false, "启动录屏的程序已经退出"},
    Known{"cannot block the lifecycle signals", false, internalFault},
    Known{"cannot watch the lifecycle signals", false, internalFault},
    Known{"poll failed", false, internalFault},
    Known{"unknown option or missing value", false, wrongArguments},
    Known{"invalid ", false, wrongArguments},
    Known{"--fps is for the test sources", false, wrongArguments},
    Known{"--source file needs --file", false, wrongArguments},
    Known{"当前环境地址未配置", false, "当前环境地址未配置，暂不支持登录和录屏"},
};

std::string signalName(int signal) {
    // sigabbrev_np returns the name without its "SIG" prefix, or null for an unknown signal; in
    // that case the number is shown instead.
    const char* name = ::sigabbrev_np(signal);
    return name ? "SIG" + std::string(name) : std::to_string(signal);
}

// What the end itself shows.
std::string endWords(const plat::BroadcastLauncher::ChildEnd& end) {
    if (end.signal) return "录屏进程被信号 " + signalName(*end.signal) + " 结束";
    // With no signal and a status that is 0 or absent, the process is reported as having ended on
    // its own.
    if (end.status && *end.status != 0) return "录屏进程退出(状态 " + std::to_string(*end.status) + ")";
    return "录屏进程自行结束";
}

}  // namespace

std::optional<std::string> wordsFor(std::string_view line) {
    for (const Known& entry : known) {
        // For example, "X screen depth 16" matches its entry by its beginning, while a line that
        // starts with a display name matches the "has no screen" entry anywhere.
        const bool matches = entry.anywhere ? line.find(entry.said) != std::string_view::npos : line.starts_with(entry.said);
        if (matches) return std::string(entry.words);
    }
    return std::nullopt;
}

// Related errno values share one wording; any other value falls to the numbered line below.
std::string startWords(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return "录屏程序无法启动，找不到它的程序文件，请重新安装本程序";
        case EACCES:
        case EPERM: return "录屏程序无法启动，它的程序文件不可运行，请重新安装本程序";
        case ENOEXEC:
        case ELIBBAD: return "录屏程序无法启动，它的程序文件已损坏，请重新安装本程序";
        case ETXTBSY: return "录屏程序无法启动，它正在被更新，请稍后再试";
        case ENOMEM:
        case EAGAIN:
        case EMFILE:
        case ENFILE: return "录屏程序无法启动，系统资源不足，请稍后再试";
        default: break;
    }
    // The error's name is English: its number finds it in the day log's line.
    return "录屏程序无法启动(错误 " + std::to_string(error) + ")";
}

std::string of(const plat::BroadcastLauncher::ChildEnd& end) {
    if (end.startError) return startWords(*end.startError);
    // An empty reason uses the end alone, with no pointer to the log.
    if (end.reason.empty()) return endWords(end);
    if (auto words = wordsFor(end.reason)) return *words;
    // Its own words are in the day log and on the terminal.
    return endWords(end) + "，原因见日志";
}

std::vector<std::string> everyWording() {
    std::vector<std::string> all;
    for (const Known& entry : known) all.emplace_back(entry.words);
    // ENAMETOOLONG takes the default branch, so the numbered wording is included too.
    for (int error : {ENOENT, EACCES, ENOEXEC, ETXTBSY, ENOMEM, ENAMETOOLONG}) all.push_back(startWords(error));
    // These three ends cover an exit status with an unmatched reason, a signal with an unmatched
    // reason, and status 0 with no reason.
    for (const plat::BroadcastLauncher::ChildEnd& end :
         {plat::BroadcastLauncher::ChildEnd{.status = 255, .reason = "?"},
          plat::BroadcastLauncher::ChildEnd{.signal = SIGVTALRM, .reason = "?"},
          plat::BroadcastLauncher::ChildEnd{.status = 0}})
        all.push_back(of(end));
    return all;
}

}  // namespace tabloom::CaptureReason
