// Everything a harvest needs before Find, shared by the command line and the window: the site
// configuration, the exclusion file, the proxy, and the offline demo web when asked for.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "setup/demo_sources.h"

namespace TestWeb {
class Server;
}

namespace Setup {

struct SetupRequest {
    std::optional<std::filesystem::path> sitesFile;      // default: sites.toml beside the program, if any
    std::optional<std::filesystem::path> exclusionFile;  // default: exclude.txt beside the program
    std::string proxy;                                   // empty: the http_proxy environment
    bool demo = false;                                   // serve the bundled demo pages on loopback
    std::optional<std::filesystem::path> poolFile;       // default: Pool::DefaultPoolPath()
    bool noPool = false;                                 // record nothing in the proxy pool
    std::optional<std::filesystem::path> sourcesFile;    // default: sources.toml beside the program, if any
    bool noSources = false;                              // the catalogue only
    std::optional<std::filesystem::path> caFile;         // authorities for https sources; default: the system's
};

// The proxy pool a request means: --db, else the XDG data folder's.
[[nodiscard]] std::filesystem::path PoolPath(const SetupRequest& request);

struct HarvestSetup {
    HarvestSetup();
    HarvestSetup(HarvestSetup&&) noexcept;
    HarvestSetup& operator=(HarvestSetup&&) noexcept;
    ~HarvestSetup();

    Engine::EngineOptions options;
    std::filesystem::path exclusionFile;
    std::unique_ptr<TestWeb::Server> demoWeb;  // runs as long as the setup lives
    DemoHttps demoHttps;                       // the demo web's https side, the same
    std::vector<std::string> warnings;         // things the user should know, nothing fatal
};

// The setup, or a message saying what is wrong (an unreadable or malformed file the user named,
// a demo web that could not start). A sources file's bad entries are warnings: the good ones and
// the catalogue still run. The demo reads no sources file but the demo's own sources, unless
// --sources names one.
[[nodiscard]] std::optional<std::string> PrepareHarvest(const SetupRequest& request, HarvestSetup& setup);

// The bundled demo pages: "demo" beside the program.
std::filesystem::path DemoRoot();

}  // namespace Setup
