// A blocking loopback client for server tests that need to misbehave: it connects from a chosen
// loopback address, sends bytes as it likes and reads what comes back, every wait bounded by a
// receive and send time-out so that no test can hang on it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TestSupport {

class RawClient {
public:
    // Connects to host:port (IPv4 or IPv6 literal) from `from` (empty: any); Connected() says
    // whether that worked. Every later read or write gives up after `wait`.
    RawClient(const std::string& host, std::uint16_t port, const std::string& from = "",
              std::chrono::milliseconds wait = std::chrono::milliseconds(5000));
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    RawClient(RawClient&& other) noexcept;
    ~RawClient();

    [[nodiscard]] bool Connected() const { return m_fd >= 0; }
    // False once the server has closed or reset the connection (or the send timed out).
    bool Send(std::string_view bytes);
    // Whatever arrives until the server closes, `limit` bytes have come or the wait runs out.
    std::string ReadAll(std::size_t limit = 1 << 20);
    // Up to `limit` bytes of what is there (waiting for the first); empty at the end.
    std::string ReadSome(std::size_t limit);
    // The status of the first status line in `answer`, or 0.
    static int Status(const std::string& answer);
    void Close();

private:
    int m_fd = -1;
};

// A GET of `target` on a new connection, closed after the answer; the whole answer, or empty.
std::string Fetch(const std::string& host, std::uint16_t port, const std::string& target, const std::string& from = "");

// The resident memory of this process, in bytes (from /proc/self/statm).
std::size_t ResidentBytes();

}  // namespace TestSupport
