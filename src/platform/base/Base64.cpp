/*
 * Wraps OpenSSL's block Base64 routines and adds the size bookkeeping and the strict input checks
 * that they lack.
 */
#include "platform/base/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace tabloom::plat {
namespace {

bool isAlphabet(unsigned char c) { return std::isalnum(c) || c == '+' || c == '/'; }

}  // namespace

std::string base64Encode(const Bytes& bytes) {
    // Four characters per started group of three bytes: 5 bytes give 4 × ((5 + 2) / 3) = 8
    // characters.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<Bytes> base64Decode(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Counts the trailing '=' characters. For a 12-character text ending in "==", the last other
    // character is at index 9, so padding is 12 − 9 − 1 = 2.
    std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
    // A text made only of '=' counts all of it as padding, which the next check rejects.
    if (text.find_last_not_of('=') == std::string::npos) padding = text.size();
    if (padding > 2) return std::nullopt;
    // EVP_DecodeBlock would skip white space and misread stray padding.
    if (!std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding),
                     [](char c) { return isAlphabet(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    // Three bytes per group. The 12-character example gets 9 bytes here and is cut to 7 below.
    Bytes out(text.size() / 4 * 3);
    int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (written < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

}  // namespace tabloom::plat
