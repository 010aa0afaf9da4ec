// Running real proxy servers for the tests.
#include "proxy_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// environ is passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace CheckTest {
namespace {

// host:port as a socket address of its family (IPv4 or IPv6 text).
socklen_t SocketAddress(const std::string& host, std::uint16_t port, sockaddr_storage& storage) {
    // Zeroing the storage first leaves the fields this function never sets, such as the IPv6 flow
    // info and scope id, at zero.
    storage = {};
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        // The returned length is that of the family's own struct, which bind and connect both
        // take.
        return sizeof v6;
    }
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &v4.sin_addr);
    return sizeof v4;
}

// A single blocking connect, closed at once; the result is true only when something already
// listens on host:port.
bool Accepts(const std::string& host, std::uint16_t port) {
    sockaddr_storage address{};
    const socklen_t length = SocketAddress(host, port, address);
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

// Waits for the child to end, at most `bound`, without reaping it: while it is not reaped its
// process group id cannot be taken by another process, so the group can still be signalled.
bool Ended(pid_t pid, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped. With WNOHANG, waitid can return 0 while si_pid stays
        // 0 when nothing has changed, so the pid is compared too.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// Binding port 0 on ::1 succeeds only when that address is configured; the socket is closed at
// once either way.
bool HasIpv6Loopback() {
    sockaddr_storage address{};
    const socklen_t length = SocketAddress("::1", 0, address);
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

std::optional<std::string> FindProgram(const std::string& name) {
    // PATH is searched first, then three fixed folders appended after it, and the first executable
    // hit wins. For example, with PATH="/bin" and the program only in /usr/sbin, the result is
    // /usr/sbin/<name>.
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin";
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        // Empty segments, as in "a::b", are skipped instead of being read as the current folder.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

// Binding port 0 lets the kernel pick an unused port, which getsockname reads back before the
// socket closes. The port is only known free at that moment.
std::uint16_t FreePort(const std::string& host) {
    sockaddr_storage address{};
    socklen_t length = SocketAddress(host, 0, address);
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                               : reinterpret_cast<sockaddr_in&>(address).sin_port);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "harvora-check-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place; on failure m_path stays empty.
    if (::mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
        // perms::all is 0777, so a program that switches user can still write into the folder.
        std::filesystem::permissions(m_path, std::filesystem::perms::all);
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing, even when removal fails or
    // m_path is empty.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempDir::Write(const std::string& name, const std::string& text) const {
    const auto file = m_path / name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when its path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

ProxyProcess::ProxyProcess(std::vector<std::string> argv, std::string host, std::uint16_t port,
                           std::filesystem::path log)
    : m_argv(std::move(argv)), m_host(std::move(host)), m_port(port), m_log(std::move(log)) {
    // In the child, stdin reads /dev/null and stdout appends to the log, created 0644 if needed.
    // Fd 1 is then duplicated onto fd 2, so stderr lands in the same log.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group: helpers it forks end with it
    // Group 0 makes the group id equal to the child's pid, which is why -m_pid reaches the whole
    // group later.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The pointers refer to m_argv's own strings, which live as long as this object; posix_spawn
    // needs the trailing nullptr.
    std::vector<char*> args;
    for (auto& arg : m_argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    // posix_spawn does not search PATH, so args[0] must already be a full path, as FindProgram
    // returns. If spawning fails, m_pid becomes -1, and both WaitReady and the destructor then do
    // nothing.
    const int spawned = ::posix_spawn(&m_pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        m_pid = -1;
    }
}

// The loop polls every 20 ms. A successful connect marks the process ready, so later calls return
// true at once. If the child has exited, waitpid reaps it and m_pid becomes -1, so the destructor
// never signals a pid that may have been reused.
bool ProxyProcess::WaitReady(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (m_pid > 0 && !m_ready && std::chrono::steady_clock::now() < until) {
        if (Accepts(m_host, m_port)) {
            m_ready = true;
            break;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;  // it gave up; the log says why
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_ready;
}

// The group first gets TERM with up to 3 s to end, then KILL with another 3 s if needed. A final
// KILL to the group catches members still left, and the last step reaps the leader. Ended never
// reaps, so -m_pid keeps naming this group through every signal.
ProxyProcess::~ProxyProcess() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(-m_pid, SIGTERM);
    if (!Ended(m_pid, std::chrono::seconds(3))) {
        ::kill(-m_pid, SIGKILL);
        Ended(m_pid, std::chrono::seconds(3));
    }
    ::kill(-m_pid, SIGKILL);  // helpers left in its group
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

std::string ProxyProcess::Describe() const {
    std::ifstream in(m_log);
    std::ostringstream text;
    text << in.rdbuf();
    std::string log = text.str();
    // Only the last 2000 characters are kept, so a long log does not swamp a failure message.
    if (log.size() > 2000) {
        log = log.substr(log.size() - 2000);
    }
    return m_argv[0] + " on " + m_host + ":" + std::to_string(m_port) + (m_ready ? "" : " (not ready)") + "\n" + log;
}

}  // namespace CheckTest
