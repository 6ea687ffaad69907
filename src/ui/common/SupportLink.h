#pragma once

#include <string>

namespace tabloom {

// The support sentence cut around its one Markdown link. `address` is set
// only for an http or https address; otherwise, or when the sentence holds
// no well-formed link, the whole sentence is `before`, shown as written.
struct SupportLink {
    std::string before;
    std::string linkText;
    std::string address;
    std::string after;

    static SupportLink parse(const std::string& markdown);
    bool operator==(const SupportLink&) const = default;
};

// Whether the system may be asked to open `address`: http or https only.
bool isWebAddress(const std::string& address);

}  // namespace tabloom
