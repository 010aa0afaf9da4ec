// Real proxy servers from Debian's packages, run by a test: a program started in the foreground
// with a generated configuration in a temporary folder of its own, ready once its loopback port
// accepts, stopped (TERM, then KILL) and its folder removed when the fixture ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace CheckTest {

// Whether the machine has the IPv6 loopback address ::1 to listen on.
bool HasIpv6Loopback();

// The program's full path when it is installed (in PATH or an sbin folder), else nothing.
std::optional<std::string> FindProgram(const std::string& name);

// A port on `host` (IPv4 or IPv6) that nothing listens on right now.
std::uint16_t FreePort(const std::string& host);

// A folder under the temporary directory, removed with everything in it at the end. Open to
// every user: squid drops to its own user and writes its log there.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    [[nodiscard]] const std::filesystem::path& Path() const { return m_path; }
    // Writes `text` to a file in the folder and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path m_path;
};

class ProxyProcess {
public:
    // Starts argv (argv[0] a full path), output to log.
    ProxyProcess(std::vector<std::string> argv, std::string host, std::uint16_t port, std::filesystem::path log);
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;
    ~ProxyProcess();

    // Waits at most `bound` until host:port accepts; false when it did not or the program ended.
    [[nodiscard]] bool WaitReady(std::chrono::milliseconds bound = std::chrono::seconds(10));
    [[nodiscard]] std::string Describe() const;  // program, address and the log's tail, for failures
    [[nodiscard]] const std::string& Host() const { return m_host; }
    [[nodiscard]] std::uint16_t Port() const { return m_port; }

private:
    std::vector<std::string> m_argv;
    std::string m_host;
    std::uint16_t m_port;
    std::filesystem::path m_log;
    pid_t m_pid = -1;
    bool m_ready = false;
};

}  // namespace CheckTest
