// The demo's own sources: lists on the demo web over plain http and over https (a test authority
// made at start, whose certificate only this run trusts), one of each format and each outcome,
// a failed certificate and a page where nothing is found among them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sources/source_list.h"

namespace TestWeb {
class Server;
class TestAuthority;
class TlsServer;
}  // namespace TestWeb

namespace Setup {

// The https side of the demo web; lives as long as the harvest's setup.
struct DemoHttps {
    DemoHttps();
    DemoHttps(DemoHttps&&) noexcept;
    DemoHttps& operator=(DemoHttps&&) noexcept;
    ~DemoHttps();

    std::unique_ptr<TestWeb::TestAuthority> authority;
    std::unique_ptr<TestWeb::TlsServer> server;
};

// Starts the https side over root and opens its tunnels on web; a message when it cannot.
[[nodiscard]] std::optional<std::string> StartDemoHttps(const std::filesystem::path& root, TestWeb::Server& web,
                                                        DemoHttps& https);

// The demo's sources, in the order they are queued.
[[nodiscard]] std::vector<Sources::Source> DemoSources(const std::filesystem::path& root);

}  // namespace Setup
