// Runs a program with arguments and optional standard input, and collects what it printed and
// its exit status; can interrupt it after a while, as Ctrl-C would (or kill it with another
// signal), counted from the moment a condition holds where a fixed time would race a slow machine
// (or a sanitizer build).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace CliTest {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
    std::chrono::milliseconds afterInterrupt{0};  // how long it took to end after SIGINT
};

inline std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where the program's standard output goes: a file the result collects, a full disk, or a pipe
// whose reader has already gone.
enum class Output { Collected, FullDisk, ClosedPipe };

inline ProcessResult RunProcess(const std::vector<std::string>& args, const std::string& input = {},
                                std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt,
                                Output output = Output::Collected, const std::function<bool()>& interruptWhen = {},
                                int interruptSignal = SIGINT) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string stem = "harvora-cli-test-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand());
    const std::filesystem::path in = dir / (stem + ".in"), out = dir / (stem + ".out"), err = dir / (stem + ".err");
    std::ofstream(in, std::ios::binary) << input;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    int pipeEnds[2] = {-1, -1};
    switch (output) {
        case Output::Collected:
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            break;
        case Output::FullDisk:
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
            break;
        case Output::ClosedPipe:
            if (::pipe2(pipeEnds, O_CLOEXEC) == 0) {
                ::close(pipeEnds[0]);  // no reader: every write fails with EPIPE (or SIGPIPE)
                posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
            }
            break;
    }
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    ProcessResult result;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        if (interruptWhen) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!interruptWhen() && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (interruptAfter) {
            std::this_thread::sleep_for(*interruptAfter);
            ::kill(pid, interruptSignal);
        }
        const auto interrupted = std::chrono::steady_clock::now();
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        result.afterInterrupt =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - interrupted);
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnds[1] != -1) {
        ::close(pipeEnds[1]);
    }
    result.out = Slurp(out);
    result.err = Slurp(err);
    for (const auto& file : {in, out, err}) {
        std::filesystem::remove(file);
    }
    return result;
}

}  // namespace CliTest
