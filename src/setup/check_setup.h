// Everything a check needs before it starts, shared by the command line and the window: the
// judges (one given, a judges.toml, or the demo's), the country tables, the time-outs and, in
// demo mode, the loopback proxies and judge that every socket is sent to.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/checker.h"

namespace TestWeb {
class CheckDemo;
}

namespace Setup {

struct CheckRequest {
    std::string judge;                                // this judge only; empty: the judges file
    std::string judgeCa;                              // the authority --judge's certificate is checked with
    std::optional<std::filesystem::path> judgesFile;  // default: the first judges.toml FindDataFile finds
    std::string protocols;                            // empty: each item's own, else http,https
    std::size_t concurrency = 0;                      // 0: the checker's default
    std::optional<double> connectTimeout;             // seconds
    std::optional<double> timeout;                    // seconds
    std::string bind;
    bool allowPrivate = false;
    std::string geoip;  // empty: Debian's tor-geoipdb files
    std::string geoip6;
    bool demo = false;
};

struct CheckSetup {
    CheckSetup();
    CheckSetup(CheckSetup&&) noexcept;
    CheckSetup& operator=(CheckSetup&&) noexcept;
    ~CheckSetup();

    Check::CheckOptions options;
    std::unique_ptr<TestWeb::CheckDemo> demo;  // runs as long as the setup lives
    std::vector<std::string> warnings;         // things the user should know, nothing fatal
};

// The setup, or a message saying what is wrong (no judge to use, a demo that could not start).
[[nodiscard]] std::optional<std::string> PrepareCheck(const CheckRequest& request, CheckSetup& setup);

}  // namespace Setup
