#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Bytes.h"
#include "platform/net/Http.h"

namespace tabloom {

class DiagFile;

// Sends a problem report: the report text and the chosen day's log files as
// a multipart POST to the compute-platform service. Keeps no state.
class LogReport {
public:
    // Completion: nullopt on success, else one message for the user.
    using Completion = std::function<void(std::optional<std::string>)>;

    // What the log part holds: files sent one after the other, or bytes.
    struct Source {
        std::variant<std::vector<std::filesystem::path>, Bytes> content;
    };

    // Things the caller need not set; tests shorten the time-outs.
    struct Options {
        double requestTimeout = 60;
        double resourceTimeout = 600;
        // Where the day logs are; nullopt: logFile's folder, else the Documents folder.
        std::optional<std::filesystem::path> logDirectory;
        // The log whose pending counts are written before its files are read; nullptr: DiagFile::shared().
        DiagFile* logFile = nullptr;
        // Receives the "backend_call" events; empty: EventLog::shared().
        std::function<void(const std::string& type, const nlohmann::json& fields)> recordEvent;
        // Where the private body directory is made; empty: the system's
        // temporary directory.
        std::filesystem::path temporaryDirectory;
    };

    // Returns at once. The early refusals complete on the caller's thread, a
    // body that cannot be made on the report queue, the upload's outcome on
    // the HTTP delegate queue.
    static void submit(const std::string& base, const std::string& token, const std::string& platformName,
                       const std::string& gameType, const std::string& description, const std::optional<std::string>& day,
                       const std::string& sessionID, Completion completion);
    static void submit(const std::string& base, const std::string& token, const std::string& platformName,
                       const std::string& gameType, const std::string& description, const std::optional<std::string>& day,
                       const std::string& sessionID, Completion completion, Options options);

    // "[version]description", then " · 会话 " and the session's first 8 characters.
    static std::string reportText(const std::string& trimmedDescription, const std::string& sessionID);
    // The base without one trailing "/", then "/api/v1/user/feedback".
    static std::string feedbackAddress(const std::string& base);
    // The member "code" of a JSON object body when it is a number.
    static std::optional<std::int64_t> businessCode(const Bytes& body);
    // What the user is told for an answer (status, business code) or a
    // transport error; nullopt means the report was taken.
    static std::optional<std::string> outcomeMessage(const std::optional<plat::HttpError>& error, int status,
                                                     std::optional<std::int64_t> code, std::int64_t bodyBytes);

private:
    struct Body {
        std::filesystem::path file;
        std::filesystem::path directory;
        std::int64_t size = 0;
    };

    static std::pair<std::string, Source> collectLog(const std::optional<std::string>& day,
                                                     const std::string& description,
                                                     const std::optional<std::filesystem::path>& logDirectory);
    static std::optional<Body> writeBody(const std::filesystem::path& temporaryDirectory, const std::string& boundary,
                                         const std::string& logName, const Source& source,
                                         const std::vector<std::pair<std::string, std::string>>& fields);
    static void upload(const std::string& address, const std::string& token, const std::string& platformName,
                       const std::string& gameType, const std::string& reportText, const std::string& description,
                       const std::optional<std::string>& day, const Completion& completion, const Options& options);
};

}  // namespace tabloom
