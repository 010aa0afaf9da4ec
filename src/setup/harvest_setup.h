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
    std::optional<std::filesystem::path> poolFile;     // default: ChoosePool's
    bool noPool = false;                               // record nothing in the proxy pool
    std::optional<std::filesystem::path> sourcesFile;  // none found: no sources
    bool noSources = false;                            // the catalogue only
    bool noCatalogue = false;                          // the sources only
    std::optional<std::filesystem::path> caFile;       // authorities for https sources; default: the system's
};

// The proxy pool a run records into or reads, and what to tell the user about it.
struct PoolChoice {
    std::filesystem::path file;
    std::string notice;  // for the demo's own pool, one line for stderr saying where it is; else empty
};

// The pool a run means: --db FILE when given; else the user's pool (the XDG data folder's), or for
// a demo run the demo's own beside it (demo-pool.sqlite), so that the demo's addresses never reach
// the pool that real runs list and hand out, while one demo command after another still shares
// what the demo recorded.
[[nodiscard]] PoolChoice ChoosePool(const std::optional<std::filesystem::path>& poolFile, bool demo);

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

// A prepared harvest that has no page to fetch (--no-catalogue and no source): the usage error
// both programs report before starting it.
[[nodiscard]] std::optional<std::string> NothingToHarvest(const HarvestSetup& setup);

}  // namespace Setup
