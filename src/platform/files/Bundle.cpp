/*
 * Parses a property list into a flat key-to-value Bundle and serves the application's main bundle.
 * fromPlistData converts each top-level dictionary entry with convert, fromPlistFile reads the
 * file through readFile with the same size limit, and readInfoPlist falls back to an empty Bundle
 * after logging an error. main returns an override set by setMain when there is one, otherwise the
 * Info.plist from mainDirectory, parsed once.
 */
#include "platform/files/Bundle.h"

#include <plist/plist.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/files/Files.h"
#include "platform/files/InstallLayout.h"
#include "platform/log/SystemLog.h"

namespace tabloom::plat {
namespace {

// Data or files above 16 MiB are refused before parsing.
constexpr std::size_t maxPlistBytes = 16 * 1024 * 1024;

Bundle::Value convert(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            std::string value = text ? text : "";
            std::free(text);
            return value;
        }
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return flag != 0;
        }
        case PLIST_UINT: {
            std::uint64_t number = 0;
            plist_get_uint_val(node, &number);
            return static_cast<std::int64_t>(number);
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return number;
        }
        // Other node types, nested arrays and dictionaries among them, become monostate.
        default:
            return std::monostate{};
    }
}

std::mutex bundleMutex;
std::shared_ptr<const Bundle> overrideBundle;

std::shared_ptr<const Bundle> parsedMain() {
    // A function-local static: the file is parsed on the first call that finds no override and
    // kept for the rest of the process.
    static std::shared_ptr<const Bundle> parsed =
        std::make_shared<const Bundle>(Bundle::readInfoPlist(Bundle::mainDirectory()));
    return parsed;
}

}  // namespace

std::optional<Bundle> Bundle::fromPlistData(const std::string& data) {
    if (data.empty() || data.size() > maxPlistBytes) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &root);
    // A parse failure leaves root null; a root that is not a dictionary yields nullopt as well.
    if (!root) return std::nullopt;
    std::optional<Bundle> result;
    if (plist_get_node_type(root) == PLIST_DICT) {
        Dictionary values;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(root, &iter);
        while (true) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(root, iter, &key, &item);
            // A null key marks the end of the iteration.
            if (!key) break;
            values[key] = convert(item);
            std::free(key);
        }
        std::free(iter);
        result = Bundle(std::move(values));
    }
    plist_free(root);
    return result;
}

std::optional<Bundle> Bundle::fromPlistFile(const std::filesystem::path& path) {
    auto text = readFile(path, maxPlistBytes);
    if (!text) return std::nullopt;
    return fromPlistData(*text);
}

Bundle Bundle::readInfoPlist(const std::filesystem::path& directory) {
    const std::filesystem::path path = directory / "Info.plist";
    if (auto bundle = fromPlistFile(path)) return *bundle;
    platformLog(LogLevel::error, "bundle", "Info.plist 无法读取,所有构建配置按缺失处理: " + path.string());
    return Bundle{};
}

std::filesystem::path Bundle::mainDirectory() {
    // A non-empty TABLOOM_BUNDLE_DIR wins; otherwise the executable's installed bundle directory,
    // else its own directory, else the working directory when /proc/self/exe cannot be read.
    if (const char* dir = std::getenv("TABLOOM_BUNDLE_DIR"); dir && *dir) return dir;
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::filesystem::current_path();
    if (auto prefix = installedPrefix(exe)) return installedBundleDirectory(*prefix, exe.filename());
    return exe.parent_path();
}

std::shared_ptr<const Bundle> Bundle::main() {
    {
        std::lock_guard lock(bundleMutex);
        // The lock covers only the override; the parsed bundle needs none, since the language
        // initialises a local static once even across threads.
        if (overrideBundle) return overrideBundle;
    }
    return parsedMain();
}

void Bundle::setMain(std::shared_ptr<const Bundle> bundle) {
    std::lock_guard lock(bundleMutex);
    overrideBundle = std::move(bundle);
}

std::optional<std::string> Bundle::string(const std::string& key) const {
    const Value* found = value(key);
    if (!found) return std::nullopt;
    // A key holding a non-string value reads as absent.
    if (const auto* text = std::get_if<std::string>(found)) return *text;
    return std::nullopt;
}

const Bundle::Value* Bundle::value(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

}  // namespace tabloom::plat
