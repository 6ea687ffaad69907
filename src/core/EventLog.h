#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/DiagLog.h"

namespace tabloom {

// Structured events, one compact JSON line each with sorted keys, written
// through the "event" handle after secret-looking values are replaced.
class EventLog {
public:
    static EventLog& shared();

    explicit EventLog(DiagLog log = DiagLog("com.ferrowick.ios", "event"));

    // Writes the fields (an object; null means none) with "type" set to
    // `type`. Fields that are not valid JSON leave only the type in the log.
    void log(const std::string& type, const nlohmann::json& fields) const;

    // A copy in which the value of every key that looks like it holds a secret
    // becomes "<redacted:N>" (N: characters of a text, else 0), at any depth.
    static nlohmann::json redact(const nlohmann::json& fields);

private:
    DiagLog log_;
};

}  // namespace tabloom
