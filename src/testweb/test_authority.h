// A certificate authority made at run time for the https side of the test web and the demo: a
// fresh key pair and self-signed authority certificate, and a server certificate it signs for
// the given names. Nothing is ever committed or reused, so no user can come to trust a key from
// this tree. The files live in a private temporary folder removed with the object.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace TestWeb {

class TestAuthority {
public:
    // names: the server certificate's DNS names and IP addresses ("127.0.0.1" is taken as an
    // address). Ok() tells whether everything was written, Error() why not.
    explicit TestAuthority(const std::vector<std::string>& names);
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;
    ~TestAuthority();

    [[nodiscard]] bool Ok() const { return m_error.empty(); }
    [[nodiscard]] const std::string& Error() const { return m_error; }
    // The authority's certificate (what --cacert takes), the server's certificate and key.
    [[nodiscard]] std::filesystem::path CaFile() const { return m_dir / "ca.pem"; }
    [[nodiscard]] std::filesystem::path CertFile() const { return m_dir / "server.pem"; }
    [[nodiscard]] std::filesystem::path KeyFile() const { return m_dir / "server-key.pem"; }

private:
    std::filesystem::path m_dir;
    std::string m_error;
};

}  // namespace TestWeb
