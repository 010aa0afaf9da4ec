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
    // Without these, the first sites.toml, exclude.txt and sources.toml that FindDataFile finds
    // (data_files.h).
    std::optional<std::filesystem::path> sitesFile;
    std::optional<std::filesystem::path> exclusionFile;
    std::string proxy;                                 // empty: the http_proxy environment
    bool demo = false;                                 // serve the demo pages ("demo", found like the files)
    std::optional<std::filesystem::path> poolFile;     // default: Pool::DefaultPoolPath()
    bool noPool = false;                               // record nothing in the proxy pool
    std::optional<std::filesystem::path> sourcesFile;  // none found: no sources
    bool noSources = false;                            // the catalogue only
    std::optional<std::filesystem::path> caFile;       // authorities for https sources; default: the system's
};

// The proxy pool a request means: --db, else the XDG data folder's.
[[nodiscard]] std::filesystem::path PoolPath(const SetupRequest& request);

struct HarvestSetup {
    HarvestSetup();
    HarvestSetup(HarvestSetup&&) noexcept;
    HarvestSetup& operator=(HarvestSetup&&) noexcept;
    ~HarvestSetup();

    Engine::EngineOptions options;
    std::filesystem::path exclusionFile;       // empty when none was named or found
    std::unique_ptr<TestWeb::Server> demoWeb;  // runs as long as the setup lives
    DemoHttps demoHttps;                       // the demo web's https side, the same
    std::vector<std::string> warnings;         // things the user should know, nothing fatal
};

// The setup, or a message saying what is wrong (an unreadable or malformed file the user named,
// a demo web that could not start). A sources file's bad entries are warnings: the good ones and
// the catalogue still run. The demo reads no sources file but the demo's own sources, unless
// --sources names one.
[[nodiscard]] std::optional<std::string> PrepareHarvest(const SetupRequest& request, HarvestSetup& setup);

}  // namespace Setup
