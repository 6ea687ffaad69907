/*
 * Stores one resume point per server string in the application's defaults, as a small JSON object
 * holding the session id and generation. The key is the server string prefixed by a fixed
 * namespace. load parses and checks what is stored. save first rejects invalid points, then
 * compares against what load returns, so a stored point can only advance within the same session.
 */
#include "link/DdzResumeStore.h"

#include <nlohmann/json.hpp>

#include "core/TextUnits.h"
#include "platform/base/ShallowJson.h"

namespace tabloom {

// The length is counted in characters by TextUnits, not in bytes, so a multi-byte id may use more
// than 128 bytes.
bool DdzResumePoint::isValid() const {
    return !sessionID.empty() && TextUnits::characterCount(sessionID) <= kMaxSessionIDCharacters && generation > 0;
}

DdzResumeStore::DdzResumeStore(std::shared_ptr<plat::Defaults> defaults) : defaults_(std::move(defaults)) {}

std::string DdzResumeStore::key(const std::string& server) { return "tabloom.ddz.resume." + server; }

std::optional<DdzResumePoint> DdzResumeStore::load(const std::string& server) const {
    auto data = defaults_->data(key(server));
    if (!data) return std::nullopt;
    auto object = plat::ShallowJson::parse(*data);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    auto session = object.find("sessionID");
    auto generation = object.find("generation");
    if (session == object.end() || !session->is_string()) return std::nullopt;
    if (generation == object.end() || !generation->is_number_integer()) return std::nullopt;
    // An unsigned value above INT64_MAX would wrap when read as int64, so it is rejected instead.
    if (generation->is_number_unsigned() && generation->get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    DdzResumePoint point{session->get<std::string>(), generation->get<std::int64_t>()};
    if (!point.isValid()) return std::nullopt;
    return point;
}

bool DdzResumeStore::save(const DdzResumePoint& point, const std::string& server) {
    if (!point.isValid()) return false;
    std::string encoded;
    try {
        encoded = nlohmann::json{{"sessionID", point.sessionID}, {"generation", point.generation}}.dump();
    } catch (const nlohmann::json::exception&) {
        return false;  // an id that is not UTF-8
    }
    // Within one session only a higher generation replaces the stored one: with 5 stored, saving 5
    // returns false and saving 6 writes. A different session id, or nothing loadable, is simply
    // overwritten.
    if (auto current = load(server); current && current->sessionID == point.sessionID &&
                                     current->generation >= point.generation) {
        return false;
    }
    return defaults_->set(key(server), plat::Defaults::Value(Bytes(encoded.begin(), encoded.end())));
}

void DdzResumeStore::clear(const std::string& server) { defaults_->remove(key(server)); }

}  // namespace tabloom
