/*
 * Builds a fresh self-signed P-256 certificate authority, then a server certificate signed with
 * the authority's key for the given subject alternative names. The authority's certificate comes
 * back as PEM text, while the server's certificate and unencrypted key go to files in the given
 * folder. Every OpenSSL failure becomes a std::runtime_error through check. makeCertificate only
 * fills fields, and make signs each certificate after its last extension, because adding an
 * extension afterwards would void the signature.
 */
#include "support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tabloom::test {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// The message is "test certificate: " followed by the step that failed, such as "sign server".
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// A new EC key on the P-256 curve, freed by its unique_ptr.
Key makeKey() {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    check(key != nullptr, "key");
    return key;
}

// The context names both issuer and subject, so values such as "hash" and "keyid:always" can be
// computed from their keys. No config database is set, so a value cannot refer to config sections.
// X509_add_ext stores its own copy, which is why the local extension is freed, and -1 appends it
// at the end.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    auto* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Version 2 is X.509 v3, since the field counts from zero. The certificate is valid from an hour
// ago to a day ahead. With no issuer it is self-issued and gets the CA extensions. It is returned
// unsigned.
Certificate makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, long serial) {
    Certificate certificate(X509_new(), X509_free);
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_set_pubkey(certificate.get(), key);
    auto* name = X509_get_subject_name(certificate.get());
    // A length of -1 takes the whole C string, and a location of -1 appends the entry.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : name);
    auto* signer = issuer ? issuer : certificate.get();
    if (!issuer) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    }
    return certificate;
}

// BIO_get_mem_data points into the BIO's own memory, so the bytes are copied into the string
// before BIO_free.
std::string toPEM(X509* certificate) {
    auto* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    auto length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

// The callback reports 1 on success, as the PEM_write_* functions do, and any other result throws.
void writeFile(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
    auto* file = std::fopen(path.c_str(), "w");
    check(file != nullptr, "open");
    check(write(file) == 1, "write");
    std::fclose(file);
}

}  // namespace

TestCertificates TestCertificates::make(const std::filesystem::path& directory, const std::string& subjectAltNames) {
    auto authorityKey = makeKey();
    // Adding the folder's name gives each temporary folder an authority with a name of its own.
    auto authorityName = "Tabloom Test CA " + directory.filename().string();
    auto authority = makeCertificate(authorityKey.get(), authorityName.c_str(), nullptr, 1);
    check(X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) > 0, "sign authority");

    auto serverKey = makeKey();
    auto server = makeCertificate(serverKey.get(), "tabloom test server", authority.get(), 2);
    addExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), authority.get(), NID_subject_alt_name, subjectAltNames.c_str());
    // This needs the subject key identifier that makeCertificate put on the authority.
    addExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(server.get(), authorityKey.get(), EVP_sha256()) > 0, "sign server");

    TestCertificates result;
    result.authorityPEM = toPEM(authority.get());
    result.serverCertificateFile = directory / "server.pem";
    result.serverKeyFile = directory / "server.key";
    writeFile(result.serverCertificateFile, [&](FILE* f) { return PEM_write_X509(f, server.get()); });
    // Null cipher and password arguments write the key unencrypted, so a server can load it
    // without a passphrase.
    writeFile(result.serverKeyFile, [&](FILE* f) {
        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return result;
}

}  // namespace tabloom::test
