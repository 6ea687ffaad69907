#include "core/LogReport.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <fstream>
#include <future>
#include <regex>

#include "core/DiagFile.h"
#include "core/DiagLog.h"
#include "platform/base/Clock.h"
#include "standin/AccountService.h"
#include "support/ScopedBundle.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using standin::ScriptedReply;

class LogReportUploadTest : public ::testing::Test {
protected:
    // Both directories must exist before any test runs, because fs::is_empty in tempIsEmpty throws
    // on a missing path.
    void SetUp() override {
        fs::create_directories(logs());
        fs::create_directories(temp());
    }

    fs::path logs() const { return dir.path() / "Documents"; }
    fs::path temp() const { return dir.path() / "tmp"; }

    void writeLog(const std::string& name, const std::string& bytes) {
        std::ofstream(logs() / name, std::ios::binary) << bytes;
    }

    std::optional<std::string> submit(const std::string& description, const std::optional<std::string>& day,
                                      const std::string& sessionID = "", double requestTimeout = 60,
                                      std::string base = "") {
        LogReport::Options options;
        options.requestTimeout = requestTimeout;
        options.logDirectory = logs();
        options.logFile = logFile;
        options.temporaryDirectory = temp();
        // Guarded by the mutex because recordedEvents reads the same vector.
        options.recordEvent = [this](const std::string& type, const nlohmann::json& fields) {
            std::lock_guard lock(mutex);
            events.push_back({{"type", type}, {"fields", fields}});
        };
        // The promise is shared with the completion, so a completion that arrives after the 60 s
        // wait has given up still sets a live promise.
        auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
        auto future = promise->get_future();
        LogReport::submit(base.empty() ? service.baseUrl() + "/" : base, "tok-123", "wpk-x9", "holdem", description, day,
                          sessionID, [promise](std::optional<std::string> message) { promise->set_value(message); },
                          options);
        // Throws instead of waiting forever, which fails the test at this call.
        if (future.wait_for(60s) != std::future_status::ready) throw std::runtime_error("no completion");
        return future.get();
    }

    std::vector<nlohmann::json> recordedEvents() {
        std::lock_guard lock(mutex);
        return events;
    }
    bool tempIsEmpty() const { return fs::is_empty(temp()); }

    test::TempDir dir;
    // Stays null unless a test hands in a live DiagFile whose unwritten state the report should
    // pick up.
    DiagFile* logFile = nullptr;
    // Supplies version 2.3.1 (231) and the staging environment. These show up as the "[2.3.1]"
    // description prefix and in the no-log note.
    test::ScopedBundle bundle{{{"CFBundleShortVersionString", std::string("2.3.1")},
                               {"CFBundleVersion", std::string("231")},
                               {"TabloomEnvironment", std::string("staging")}}};
    standin::AccountService service;
    std::mutex mutex;
    std::vector<nlohmann::json> events;
};

// The content type must start with the multipart prefix (rfind at position 0), and the boundary is
// whatever follows it. On a mismatch the EXPECT fails and the returned text is meaningless.
std::string boundaryOf(const std::string& contentType) {
    const std::string prefix = "multipart/form-data; boundary=";
    EXPECT_EQ(contentType.rfind(prefix, 0), 0u) << contentType;
    return contentType.substr(prefix.size());
}

// Five identical lines: the first is written as is, and the other four fold into one repeat line
// that counts 4. That run is still open when submit runs, and the upload must include the count
// anyway.
TEST_F(LogReportUploadTest, ARunOfRepeatsStillOpenIsCountedInTheReport) {
    DiagFile file(logs());
    DiagLog uplink("uplink", file);
    uplink.log("会话开始");
    for (int i = 0; i < 5; ++i) uplink.log("忽略下行二进制帧 10 字节");
    // Set after logging, so submit sees the run of repeats still pending in this DiagFile.
    logFile = &file;

    EXPECT_EQ(submit("卡住了", std::nullopt), std::nullopt);
    ASSERT_EQ(service.uploads().size(), 1u);
    const std::string sent = service.uploads()[0].fileBytes;
    EXPECT_NE(sent.find(" [uplink] 忽略下行二进制帧 10 字节\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find(" ──── 上一行重复 4 次 ────\n"), std::string::npos) << sent;
}

TEST_F(LogReportUploadTest, SendsTheDaysFilesAndFieldsByteForByte) {
    // Today's day key from the system wall clock, the same key the archived file name uses.
    std::string today = DiagFile::dayKey(plat::Clock::system().wallMs());
    std::string archived = "archived line\n";
    std::string live;
    // 40,000 lines make well over 1 MiB, so the body cannot pass through any 1 MiB cut unnoticed.
    for (int i = 0; i < 40000; ++i) live += "line " + std::to_string(i) + " 识别\n";  // over 1 MiB
    writeLog("diag-" + today + ".log", archived);
    writeLog("diag.log", live);
    // A file from another day, which must not be sent when no day is chosen.
    writeLog("diag-2020-01-01.log", "old day\n");

    // The description's surrounding spaces and newline must be trimmed. The session ID is cut to
    // its first 8 characters and added after the version prefix.
    EXPECT_EQ(submit("  牌没认出来 \n", std::nullopt, "0123456789ABCDEF"), std::nullopt);

    ASSERT_EQ(service.uploads().size(), 1u);
    auto upload = service.uploads()[0];
    EXPECT_EQ(upload.authorization, "Bearer tok-123");
    EXPECT_EQ(upload.fileField, "log_file");
    // The file name is a timestamp plus the source file's name, e.g.
    // tabloom-20240101-120000-diag-<today>.log.
    EXPECT_TRUE(std::regex_match(upload.fileName, std::regex("tabloom-\\d{8}-\\d{6}-diag-" + today + "\\.log")))
        << upload.fileName;
    EXPECT_EQ(upload.fileContentType, "text/plain; charset=utf-8");
    // Today's archive comes first, then the live diag.log.
    EXPECT_EQ(upload.fileBytes, archived + live);
    EXPECT_EQ(upload.partOrder, (std::vector<std::string>{"log_file", "platform_name", "game_type", "description"}));
    EXPECT_EQ(upload.fields["platform_name"], "wpk-x9");
    EXPECT_EQ(upload.fields["game_type"], "holdem");
    EXPECT_EQ(upload.fields["description"], "[2.3.1]牌没认出来 · 会话 01234567");

    // The whole body, byte for byte.
    auto request = service.requests().back();
    EXPECT_EQ(request.target, "/api/v1/user/feedback");
    std::string boundary = boundaryOf(upload.contentType);
    // The boundary is "Boundary-" followed by an uppercase UUID in version-4 form.
    EXPECT_TRUE(std::regex_match(boundary, std::regex("Boundary-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << boundary;
    // Expected layout: the file part with its disposition and content type, then one part per
    // field in partOrder, then the closing delimiter. Every line ends with CRLF.
    std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"log_file\"; filename=\"" +
                           upload.fileName + "\"\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + archived + live +
                           "\r\n";
    for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"platform_name", "wpk-x9"}, {"game_type", "holdem"}, {"description", "[2.3.1]牌没认出来 · 会话 01234567"}})
        expected += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    expected += "--" + boundary + "--\r\n";
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print the whole body of more
    // than 1 MiB.
    EXPECT_TRUE(request.body == expected);

    auto recorded = recordedEvents();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0]["type"], "backend_call");
    // bytes is the size of the whole multipart body, not just the log.
    EXPECT_EQ(recorded[0]["fields"],
              (nlohmann::json{{"api", "log_report"}, {"http_status", 200}, {"biz_code", 0}, {"bytes", expected.size()}}));
    // Whatever the upload staged in tmp must be gone once it completes.
    EXPECT_TRUE(tempIsEmpty());
}

// Only the chosen day's file is sent, even though a newer day exists.
TEST_F(LogReportUploadTest, ChosenDaySendsOnlyThatDay) {
    writeLog("diag-2020-01-01.log", "old day\n");
    writeLog("diag-2020-01-02.log", "newer day\n");
    EXPECT_EQ(submit("x", std::string("2020-01-01")), std::nullopt);
    auto upload = service.uploads().at(0);
    EXPECT_EQ(upload.fileBytes, "old day\n");
    EXPECT_NE(upload.fileName.find("-diag-2020-01-01.log"), std::string::npos);
}

// An empty file counts as no log. Both an unchosen day and a chosen day without logs must send a
// generated note named "...-empty.log". The note holds a UTC time, the version with its build, the
// environment and the trimmed description.
TEST_F(LogReportUploadTest, NoLogSendsANote) {
    struct Case {
        std::optional<std::string> day;
        std::string firstLine;
    };
    writeLog("diag-2020-01-01.log", "");  // empty files do not count
    for (const auto& c : {Case{std::nullopt, "tabloom 日志上报 — 本机没有日志"},
                          Case{std::string("2020-01-05"), "tabloom 日志上报 — 本机没有 2020-01-05 的日志"}}) {
        EXPECT_EQ(submit(" 没有建议 ", c.day), std::nullopt);
        auto upload = service.uploads().back();
        EXPECT_TRUE(std::regex_match(upload.fileName, std::regex("tabloom-\\d{8}-\\d{6}-empty\\.log"))) << upload.fileName;
        std::regex note(c.firstLine +
                        "\ntime: \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\+0000\nversion: 2\\.3\\.1 \\(231\\)\n"
                        "environment: staging\ndescription:\n没有建议");
        EXPECT_TRUE(std::regex_match(upload.fileBytes, note)) << upload.fileBytes;
        EXPECT_EQ(upload.fields["description"], "[2.3.1]没有建议");
    }
}

TEST_F(LogReportUploadTest, StatusAndBusinessCodeDecideTheOutcome) {
    // 3 * 1048576 + 524288 = 3,670,016 bytes (3.5 MiB). The 413 message reports it as 3 MB, so the
    // size is cut down to whole MB.
    writeLog("diag-2020-01-01.log", std::string(3 * 1048576 + 524288, 'x'));  // 3.5 MiB
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> message;
    };
    // A 2xx with an empty body is a success. A 401 status and a body code of 401 both mean the
    // sign-in expired. Any other non-zero code is reported by that code. Any status outside 2xx,
    // including 302, is reported by its status even when the body's code is 0.
    const std::vector<Case> cases = {
        {200, R"({"code":0})", std::nullopt},
        {204, "", std::nullopt},
        {200, "", std::nullopt},
        {500, R"({"code":0})", "上报失败(HTTP 500)"},
        {401, R"({"code":0})", "登录已过期,请重新登录后再上报"},
        {200, R"({"code":401})", "登录已过期,请重新登录后再上报"},
        {200, R"({"code":1001,"msg":"busy"})", "上报失败(code=1001)"},
        {413, "", "日志过大(3 MB),服务器拒收(HTTP 413)"},
        {502, "<html>bad gateway</html>", "上报失败(HTTP 502)"},
        {302, "", "上报失败(HTTP 302)"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        service.scriptFeedback(ScriptedReply{c.status, c.body});
        EXPECT_EQ(submit("x", std::nullopt), c.message) << c.status << " " << c.body;
        auto recorded = recordedEvents();
        // Every answered request, failures included, adds exactly one event.
        ASSERT_EQ(recorded.size(), i + 1);  // one event per answer
        EXPECT_EQ(recorded.back()["fields"]["http_status"], c.status);
    }
    EXPECT_TRUE(tempIsEmpty());
}

// A timeout and a refused connection each produce their own message but no event, and they leave
// nothing in tmp.
TEST_F(LogReportUploadTest, TransportFailuresLeaveNoEvent) {
    writeLog("diag-2020-01-01.log", std::string(700 * 1024, 'x'));  // 0.7 MiB
    // The reply is held back for 2000 ms against a 0.2 s timeout. The 0.7 MiB log appears as 0 MB
    // in the timeout message.
    service.scriptFeedback(ScriptedReply{200, R"({"code":0})", "application/json", {}, 2000ms});
    EXPECT_EQ(submit("x", std::nullopt, "", 0.2), "上传超时(日志 0 MB),请换 Wi-Fi 后重试");

    // Binding to port 0 and then closing the acceptor yields a loopback port with nothing
    // listening on it, so the connection is refused.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto closedPort = acceptor.local_endpoint().port();
    acceptor.close();
    EXPECT_EQ(submit("x", std::nullopt, "", 60, "http://127.0.0.1:" + std::to_string(closedPort)),
              "网络不可达,请稍后重试");

    EXPECT_TRUE(recordedEvents().empty());
    EXPECT_TRUE(tempIsEmpty());
}

}  // namespace
}  // namespace tabloom
