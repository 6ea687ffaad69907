#pragma once

#include <filesystem>
#include <string>

namespace tabloom::test {

// A throwaway certificate authority and a server certificate it signed,
// made at test time (nothing is committed). The server's certificate and
// key are written as PEM files into `directory`.
struct TestCertificates {
    std::string authorityPEM;
    std::filesystem::path serverCertificateFile;
    std::filesystem::path serverKeyFile;

    // `subjectAltNames` in OpenSSL's syntax, e.g. "IP:127.0.0.1,DNS:localhost".
    static TestCertificates make(const std::filesystem::path& directory,
                                 const std::string& subjectAltNames = "IP:127.0.0.1,DNS:localhost");
};

}  // namespace tabloom::test
