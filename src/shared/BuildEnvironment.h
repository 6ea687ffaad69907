#pragma once

#include <string>

namespace tabloom {

// The build's configuration, read from the main bundle's Info.plist on every
// access; nothing is cached.
namespace BuildEnvironment {

// The string value for the key, exactly as stored; "" when absent or not a string.
std::string string(const std::string& key);
bool isReady();
std::string environment();
// "mx" when the stored brand is empty.
std::string brand();
std::string settingsScope();
std::string keychainService(const std::string& word);
std::string supportMarkdown();

}  // namespace BuildEnvironment
}  // namespace tabloom
