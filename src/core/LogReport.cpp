/*
 * Sends a user's problem report, with a day's diagnostic log, to the feedback endpoint. submit
 * checks the description, token and address on the caller's thread. upload then runs on a serial
 * queue: it flushes the diagnostic file, picks the log (or a short note when there is none),
 * streams a multipart body into a private temporary file and posts it with a bearer token. The
 * response arrives on a second serial queue. There the body file is deleted, the outcome is logged
 * and recorded as an event, and outcomeMessage turns it into a user text (nullopt on success) for
 * the completion.
 */
#include "core/LogReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>

#include "core/AppInfo.h"
#include "core/DiagFile.h"
#include "core/DiagLog.h"
#include "core/EventLog.h"
#include "core/TextUnits.h"
#include "platform/base/Clock.h"
#include "platform/base/SerialQueue.h"
#include "platform/base/ShallowJson.h"
#include "platform/base/Uuid.h"
#include "platform/net/UrlAuthority.h"
#include "shared/BuildEnvironment.h"

namespace tabloom {
namespace {

namespace fs = std::filesystem;

// One buffer of this size is allocated per body and reused for every log file copied into it.
constexpr std::size_t kCopyChunk = 1024 * 1024;

// Where the body is collected and the upload started.
const plat::QueuePtr& reportQueue() {
    static const plat::QueuePtr queue = plat::SerialQueue::make("tabloom.logreport");
    return queue;
}

// Where upload outcomes arrive; it outlives every per-upload session.
const plat::QueuePtr& delegateQueue() {
    static const plat::QueuePtr queue = plat::SerialQueue::make("tabloom.logreport.delegate");
    return queue;
}

// Milliseconds are cut to whole seconds. strftime returns 0 when the text would not fit in 64
// bytes, which gives an empty string.
std::string formatTime(std::int64_t wallMs, const char* format, bool utc) {
    std::time_t seconds = static_cast<std::time_t>(wallMs / 1000);
    std::tm parts{};
    if (utc)
        gmtime_r(&seconds, &parts);
    else
        localtime_r(&seconds, &parts);
    char text[64];
    std::size_t n = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, n);
}

// Whole mebibytes rounded down: 1,572,864 bytes gives "1", and anything under 1,048,576 gives "0".
std::string megabytes(std::int64_t bytes) { return std::to_string(bytes / 1048576); }

// Loops because write may take only part of the buffer. EINTR retries; a return of 0 or any other
// error gives false with the rest unwritten.
bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeText(int fd, const std::string& text) { return writeAll(fd, text.data(), text.size()); }

// Copies what can be read of the file; false only when writing fails.
bool copyFile(int out, const fs::path& path, std::vector<char>& chunk) {
    // Any open failure, a permission error included, is skipped in the same way.
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return true;  // a file that vanished is skipped
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the end, or a read error: this file ends here
        if (!writeAll(out, chunk.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    return ok;
}

// Only an https address, or http to this machine, may carry the token. The
// host checked must be the one libcurl connects to.
bool isAcceptableAddress(const std::string& address) {
    auto parsed = boost::urls::parse_uri(address);
    if (!parsed || !plat::readsLikeCurl(*parsed)) return false;
    std::string scheme(parsed->scheme());
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string host = parsed->host();
    if (host.empty()) return false;
    if (scheme == "https") return true;
    return scheme == "http" && plat::isLoopbackHost(host);
}

// The file goes first, because fs::remove deletes a directory only when it is empty. Errors are
// ignored, including those from an empty path.
void removeBody(const fs::path& file, const fs::path& directory) {
    std::error_code ignored;
    fs::remove(file, ignored);
    fs::remove(directory, ignored);
}

}  // namespace

std::string LogReport::reportText(const std::string& trimmedDescription, const std::string& sessionID) {
    std::string text = "[" + AppInfo::version() + "]" + trimmedDescription;
    // Only the session ID's first 8 characters are kept, so "abcdef123456" adds "abcdef12"; an
    // empty ID adds nothing.
    if (!sessionID.empty()) text += " · 会话 " + TextUnits::characterPrefix(sessionID, 8);
    return text;
}

std::string LogReport::feedbackAddress(const std::string& base) {
    std::string trimmed = base;
    if (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    return trimmed + "/api/v1/user/feedback";
}

std::optional<std::int64_t> LogReport::businessCode(const Bytes& body) {
    auto json = plat::ShallowJson::parse(body);
    // Only a top-level object's "code" counts; a string, boolean or nested value gives nullopt.
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto it = json.find("code");
    if (it == json.end()) return std::nullopt;
    if (it->is_number_integer()) {
        // An unsigned value above INT64_MAX would not fit in std::int64_t, so it gives nullopt.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        double value = it->get<double>();
        // 9.2e18 lies below INT64_MAX (about 9.22e18), which keeps the cast in range. 3.7
        // truncates to 3.
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

std::optional<std::string> LogReport::outcomeMessage(const std::optional<plat::HttpError>& error, int status,
                                                     std::optional<std::int64_t> code, std::int64_t bodyBytes) {
    // A transport error takes precedence over any status or code, and only a timeout gets the
    // message that quotes the size.
    if (error) {
        if (error->is(plat::HttpErrorCode::timedOut))
            return "上传超时(日志 " + megabytes(bodyBytes) + " MB),请换 Wi-Fi 后重试";
        return "网络不可达,请稍后重试";
    }
    // A business code of 0 counts only with a successful status: a server
    // error page that happens to carry "code": 0 did not take the report.
    bool success = status >= 200 && status <= 299;
    // Traces: 200 with code 0 gives nullopt. 500 with code 0 passes every check below and ends as
    // the HTTP 500 text. 200 with code 7 gives the code text. 200 with no code gives nullopt.
    if (code == 0 && success) return std::nullopt;
    // 401 from either status or code is checked before 413, so a 413 response carrying code 401
    // reads as an expired login.
    if (status == 401 || code == 401) return "登录已过期,请重新登录后再上报";
    if (status == 413) return "日志过大(" + megabytes(bodyBytes) + " MB),服务器拒收(HTTP 413)";
    if (code && *code != 0) return "上报失败(code=" + std::to_string(*code) + ")";
    if (success) return std::nullopt;
    return "上报失败(HTTP " + std::to_string(status) + ")";
}

std::pair<std::string, LogReport::Source> LogReport::collectLog(const std::optional<std::string>& day,
                                                                const std::string& description,
                                                                const std::optional<fs::path>& logDirectory) {
    std::int64_t now = plat::Clock::system().wallMs();
    std::string stamp = formatTime(now, "%Y%m%d-%H%M%S", false);
    auto logs = DiagFile::availableLogs(logDirectory);
    std::optional<DiagFile::DayLog> chosen;
    // With a day, only an exact match is used; without one, the first entry availableLogs returns.
    if (day) {
        auto it = std::find_if(logs.begin(), logs.end(), [&](const auto& log) { return log.day == *day; });
        if (it != logs.end()) chosen = *it;
    } else if (!logs.empty()) {
        chosen = logs.front();
    }
    // A log that exists but is empty counts as none and falls through to the note.
    if (chosen && chosen->bytes > 0)
        return {"tabloom-" + stamp + "-diag-" + chosen->day + ".log", Source{chosen->urls}};

    std::string note = "tabloom 日志上报 — 本机没有";
    if (day) note += " " + *day + " 的";
    note += "日志\n";
    // The note's time is formatted in UTC, matching the fixed +0000, while the file name's stamp
    // above uses local time.
    note += "time: " + formatTime(now, "%Y-%m-%d %H:%M:%S +0000", true) + "\n";
    note += "version: " + AppInfo::version() + " (" + AppInfo::build() + ")\n";
    note += "environment: " + BuildEnvironment::string("TabloomEnvironment") + "\n";
    note += "description:\n";
    note += description;
    return {"tabloom-" + stamp + "-empty.log", Source{Bytes(note.begin(), note.end())}};
}

std::optional<LogReport::Body> LogReport::writeBody(const fs::path& temporaryDirectory, const std::string& boundary,
                                                    const std::string& logName, const Source& source,
                                                    const std::vector<std::pair<std::string, std::string>>& fields) {
    std::error_code error;
    // An empty directory argument means the system temporary directory. Failing to find it ends
    // with nullopt.
    fs::path parent = temporaryDirectory.empty() ? fs::temp_directory_path(error) : temporaryDirectory;
    if (error) return std::nullopt;
    // A directory of our own (0700), so no one else can reach the file.
    std::string dirTemplate = (parent / "tabloom-report-XXXXXX").string();
    // mkdtemp replaces the X's in place, and std::string::data is writable since C++17.
    if (!::mkdtemp(dirTemplate.data())) return std::nullopt;
    Body body;
    body.directory = dirTemplate;
    std::string fileTemplate = (body.directory / ("logreport-" + plat::newUUIDString() + "-XXXXXX.body")).string();
    // 5 is the length of ".body", the suffix kept after the X's.
    int fd = ::mkstemps(fileTemplate.data(), 5);
    if (fd < 0) {
        removeBody({}, body.directory);
        return std::nullopt;
    }
    ::fchmod(fd, 0600);
    body.file = fileTemplate;

    const std::string crlf = "\r\n";
    bool ok = writeText(fd, "--" + boundary + crlf + "Content-Disposition: form-data; name=\"log_file\"; filename=\"" +
                                logName + "\"" + crlf + "Content-Type: text/plain; charset=utf-8" + crlf + crlf);
    if (ok) {
        // A day log is a list of paths, copied in order through one chunk; the note is bytes held
        // in memory.
        if (const auto* files = std::get_if<std::vector<fs::path>>(&source.content)) {
            std::vector<char> chunk(kCopyChunk);
            for (const auto& path : *files)
                if (!(ok = copyFile(fd, path, chunk))) break;
        } else {
            const auto& bytes = std::get<Bytes>(source.content);
            ok = writeAll(fd, bytes.data(), bytes.size());
        }
    }
    // Each part ends with CRLF before the next boundary line, and the last boundary carries a
    // trailing "--".
    if (ok) ok = writeText(fd, crlf);
    for (const auto& [name, value] : fields) {
        if (!ok) break;
        ok = writeText(fd, "--" + boundary + crlf + "Content-Disposition: form-data; name=\"" + name + "\"" + crlf +
                               crlf + value + crlf);
    }
    if (ok) ok = writeText(fd, "--" + boundary + "--" + crlf);
    struct stat info {};
    // The size is read before close, after all writes; a failed fstat gives 0.
    body.size = ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
    // A failed close counts as a failed write, so the body is removed.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        removeBody(body.file, body.directory);
        return std::nullopt;
    }
    return body;
}

void LogReport::submit(const std::string& base, const std::string& token, const std::string& platformName,
                       const std::string& gameType, const std::string& description,
                       const std::optional<std::string>& day, const std::string& sessionID, Completion completion) {
    submit(base, token, platformName, gameType, description, day, sessionID, std::move(completion), Options{});
}

void LogReport::submit(const std::string& base, const std::string& token, const std::string& platformName,
                       const std::string& gameType, const std::string& description,
                       const std::optional<std::string>& day, const std::string& sessionID, Completion completion,
                       Options options) {
    std::string trimmed = TextUnits::trimmed(description);
    // These checks run in this order. Each early return calls the completion on the caller's
    // thread, before anything is queued.
    if (trimmed.empty()) return completion("请先填写问题描述");
    std::string text = reportText(trimmed, sessionID);
    if (token.empty()) return completion("未登录,无法上报");
    std::string address = feedbackAddress(base);
    if (!isAcceptableAddress(address)) return completion("上报地址无效");
    // [=] copies every argument, so the strings and the completion stay alive for the queued
    // upload.
    reportQueue()->async([=] { upload(address, token, platformName, gameType, text, trimmed, day, completion, options); });
}

void LogReport::upload(const std::string& address, const std::string& token, const std::string& platformName,
                       const std::string& gameType, const std::string& reportText, const std::string& description,
                       const std::optional<std::string>& day, const Completion& completion, const Options& options) {
    DiagLog log("com.ferrowick.ios", "logreport");
    DiagFile& file = options.logFile ? *options.logFile : DiagFile::shared();
    // The count of a line still repeating, and of lines dropped, belong in the report.
    file.flush();
    auto directory = options.logDirectory;
    // The directory is the explicit option, else the log file's own directory, else nullopt for
    // DiagFile's default.
    if (!directory && options.logFile) directory = options.logFile->dir();
    auto [logName, source] = collectLog(day, description, directory);
    // A fresh UUID for each upload makes it unlikely that the boundary appears inside the copied
    // log.
    std::string boundary = "Boundary-" + plat::newUUIDString();
    std::vector<std::pair<std::string, std::string>> fields = {
        {"platform_name", platformName}, {"game_type", gameType}, {"description", reportText}};
    auto body = writeBody(options.temporaryDirectory, boundary, logName, source, fields);
    if (!body) {
        log.log("日志上报失败:请求体写临时文件失败");
        return completion("本机存储不足,无法打包日志");
    }

    plat::HttpRequest request;
    request.url = address;
    request.method = "POST";
    request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                       {"Authorization", "Bearer " + token}};
    request.bodyFile = body->file;
    request.timeout = options.requestTimeout;
    request.resourceTimeout = options.resourceTimeout;

    // Each upload gets its own session, delivering on the shared delegate queue. The callback
    // holds a copy of the shared_ptr, which keeps the session alive while the request runs.
    auto session = std::make_shared<plat::HttpSession>(delegateQueue());
    const std::string size = std::to_string(body->size);
    log.log("日志上报开始 day=" + day.value_or("latest") + " file=" + logName + " bytes=" + size);
    auto recordEvent = options.recordEvent;
    if (!recordEvent)
        recordEvent = [](const std::string& type, const nlohmann::json& values) { EventLog::shared().log(type, values); };
    session->start(request, [session, body = *body, completion, recordEvent, size, log](std::optional<Bytes> data,
                                                                                   std::optional<plat::HttpResponse> response,
                                                                                   std::optional<plat::HttpError> error) {
        // The body file is deleted before anything else, whatever the outcome.
        removeBody(body.file, body.directory);
        if (error) {
            // A transport error records no event. Status 0 goes to outcomeMessage, which checks
            // the error first.
            log.log("日志上报失败 domain=" + error->domain + " code=" + std::to_string(error->code) + " bytes=" + size);
            return completion(outcomeMessage(error, 0, std::nullopt, body.size));
        }
        // A missing response is logged and recorded as status -1, and a missing code as -1, but
        // outcomeMessage still gets the code as nullopt.
        int status = response ? response->status : -1;
        auto code = data ? businessCode(*data) : std::nullopt;
        log.log("日志上报响应 status=" + std::to_string(status) + " code=" + std::to_string(code.value_or(-1)) +
                " bytes=" + size);
        // Unless options supply a recorder, the event goes to EventLog::shared().
        recordEvent("backend_call",
                    {{"api", "log_report"}, {"http_status", status}, {"biz_code", code.value_or(-1)}, {"bytes", body.size}});
        completion(outcomeMessage(std::nullopt, status, code, body.size));
    });
}

}  // namespace tabloom
