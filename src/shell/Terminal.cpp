#include "shell/Terminal.h"

#include <unistd.h>

#include <QtGlobal>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/DiagLog.h"
#include "platform/process/NonBlockingOutput.h"

namespace tabloom::Terminal {
namespace {

// Enough of a dropped line to know it by; a toolkit message can be long.
constexpr std::size_t quotedBytes = 1024;

struct Stream {
    Stream(int fd, const char* name) : output(fd), nameInLog(name) {}
    plat::NonBlockingOutput output;
    const char* nameInLog;
    std::atomic<std::size_t> dropped{0};
};

// Never destroyed: the end's watchdog may write while static destructors run.
Stream& standardError() {
    static auto* stream = new Stream(STDERR_FILENO, "标准错误");
    return *stream;
}

Stream& standardOutput() {
    static auto* stream = new Stream(STDOUT_FILENO, "标准输出");
    return *stream;
}

std::mutex heldMutex;
bool logging = false;            // heldMutex
std::vector<std::string> held;   // heldMutex

const DiagLog& terminalLog() {
    static const auto* log = new DiagLog("terminal");
    return *log;
}

void toDayLog(const std::string& line) { terminalLog().logShared(line); }

// At the end of a start that never took its day log (a refused start, a
// start beside a running copy): what it could not say is not lost. The
// system log never waits either.
void heldToSystemLog() {
    std::vector<std::string> left;
    {
        std::lock_guard lock(heldMutex);
        if (logging) return;
        left.swap(held);
    }
    for (const std::string& line : left) terminalLog().logToSystemOnly(line);
}

void drop(Stream& stream, std::string_view text) {
    const std::size_t count = ++stream.dropped;
    if (text.ends_with('\n')) text.remove_suffix(1);
    std::string line = "终端未读取,丢弃" + std::string(stream.nameInLog) + "第 " + std::to_string(count) +
                       " 行:" + DiagLog::fitted(text, quotedBytes);
    {
        std::lock_guard lock(heldMutex);
        if (!logging) {
            if (held.size() < heldLines) held.push_back(std::move(line));
            return;
        }
    }
    toDayLog(line);
}

bool write(Stream& stream, std::string_view text) {
    if (stream.output.write(text)) return true;
    drop(stream, text);
    return false;
}

void onToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    say(qFormatLogMessage(type, context, message).toStdString() + "\n");
}

}  // namespace

bool say(std::string_view text) { return write(standardError(), text); }

bool print(std::string_view text) { return write(standardOutput(), text); }

void keepDropsInDayLog() {
    std::vector<std::string> before;
    {
        std::lock_guard lock(heldMutex);
        logging = true;
        before.swap(held);
    }
    for (const std::string& line : before) toDayLog(line);
}

std::size_t dropped() { return standardError().dropped.load() + standardOutput().dropped.load(); }

void open() {
    standardError();
    standardOutput();
    qInstallMessageHandler(onToolkitMessage);
    std::atexit(heldToSystemLog);
}

}  // namespace tabloom::Terminal
