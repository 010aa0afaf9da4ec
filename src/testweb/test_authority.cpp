// The test authority over OpenSSL: P-256 keys, SHA-256 signatures, certificates valid from an
// hour ago for two days (enough for any run, useless afterwards).
#include "testweb/test_authority.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>

namespace TestWeb {
namespace {

// One deleter for every handle type in this file, chosen by overload on the pointer type, so each
// unique_ptr alias frees its OpenSSL object or closes its FILE when it leaves scope.
struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* cert) const { X509_free(cert); }
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

// notBefore is set this far in the past so that a verifier whose clock runs a little behind still
// accepts a freshly made certificate.
constexpr long ValidBeforeSeconds = 3600;        // tolerate a clock a little behind
constexpr long ValidForSeconds = 2 * 24 * 3600;  // longer than any test or demo session

// Builds an extension from an OpenSSL config string such as "critical,CA:TRUE" with issuer and
// subject in the context, which "hash" and "keyid" need to read key identifiers; with no config
// database, values that refer to config sections cannot be resolved, and a parse or add failure
// returns false.
bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

// Version value 2 is X.509 v3, which extensions require; the caller sets issuer, extensions and
// signature, and any failed setup step returns null.
Cert MakeCert(EVP_PKEY* key, const std::string& commonName, long serial) {
    Cert cert(X509_new());
    if (!cert || X509_set_version(cert.get(), 2) != 1 ||
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) != 1 ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -ValidBeforeSeconds) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), ValidForSeconds) || X509_set_pubkey(cert.get(), key) != 1) {
        return nullptr;
    }
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Harvora tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    return cert;
}

// Only the dotted IPv4 form counts as an address here.
bool IsAddress(const std::string& name) {
    in_addr address{};
    return inet_pton(AF_INET, name.c_str(), &address) == 1;
}

// Mode "wx" fails when the file already exists, so an existing file is never overwritten; the PEM
// writers return 1 on success.
template <typename Write>
bool WritePem(const std::filesystem::path& file, Write write) {
    std::unique_ptr<std::FILE, Free> out(std::fopen(file.c_str(), "wx"));
    return out && write(out.get()) == 1;
}

}  // namespace

// mkdtemp makes a fresh folder only the owner can enter; once m_dir is set, every later failure
// still leaves the folder to the destructor.
TestAuthority::TestAuthority(const std::vector<std::string>& names) {
    std::string pattern = (std::filesystem::temp_directory_path() / "harvora-ca-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        m_error = "cannot create a folder for the test certificates";
        return;
    }
    m_dir = pattern;

    Key caKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) {
        m_error = "cannot generate the test keys";
        return;
    }
    Cert ca = MakeCert(caKey.get(), "Harvora test authority", 1);
    // Serial 1 goes to the authority and 2 to the server; the common name is the first name, or
    // "localhost" when none are given.
    Cert server = MakeCert(serverKey.get(), names.empty() ? "localhost" : names.front(), 2);
    std::string alternatives;
    for (const std::string& name : names) {
        alternatives += (alternatives.empty() ? "" : ",") + std::string(IsAddress(name) ? "IP:" : "DNS:") + name;
    }
    // Order matters: the authority is made self-signed and gets its subject key identifier before
    // it signs, since the server's authority key identifier ("keyid") is read from it, and both
    // certificates are signed with the authority's key.
    const bool made =
        ca && server && X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1 &&
        AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") &&
        AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
        AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") &&
        X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0 &&
        X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) == 1 &&
        AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") &&
        AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") &&
        AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid") &&
        (alternatives.empty() || AddExtension(server.get(), ca.get(), NID_subject_alt_name, alternatives)) &&
        X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0;
    if (!made) {
        m_error = "cannot make the test certificates";
        return;
    }
    // Written in turn and stopped at the first failure; the private key is stored without a
    // passphrase.
    const bool written = WritePem(CaFile(), [&](std::FILE* out) { return PEM_write_X509(out, ca.get()); }) &&
                         WritePem(CertFile(), [&](std::FILE* out) { return PEM_write_X509(out, server.get()); }) &&
                         WritePem(KeyFile(), [&](std::FILE* out) {
                             return PEM_write_PrivateKey(out, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
                         });
    if (!written) {
        m_error = "cannot write the test certificates";
    }
}

// Removes the folder with every file in it; errors are swallowed so the destructor never throws.
TestAuthority::~TestAuthority() {
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

}  // namespace TestWeb
