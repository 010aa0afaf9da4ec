// The https side of the test web: a small server on a loopback address with a certificate of a
// TestAuthority, answering registered pages and files of the same directory tree as the plain
// test web. Reached directly or through the plain test web's CONNECT tunnels.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "testweb/server.h"
#include "testweb/test_authority.h"

namespace httplib {
class SSLServer;
}

namespace TestWeb {

class TlsServer {
public:
    // Listens on address (a loopback address) at an ephemeral port; Running() tells whether
    // that worked. root: the directory tree of pages (<root>/<host>/<path>); empty: only routes.
    TlsServer(const TestAuthority& authority, const std::string& address = "127.0.0.1",
              std::filesystem::path root = {});
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;
    ~TlsServer();

    [[nodiscard]] bool Running() const { return m_port != 0; }
    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    // "https://ADDRESS:PORT" + path.
    [[nodiscard]] std::string Url(const std::string& path) const;

    // An answer for a path (with query) on any host: status, body, content type, location and
    // filler bytes are honoured.
    void AddRoute(const std::string& target, Page page);

private:
    std::unique_ptr<httplib::SSLServer> m_server;
    std::string m_address;
    std::filesystem::path m_root;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_loopEnded{false};  // the serving loop returned (stopped, or failed to run)
    std::mutex m_lock;
    std::map<std::string, Page> m_routes;  // m_lock
};

}  // namespace TestWeb
