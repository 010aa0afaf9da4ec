// harvora-cli catalogue: the page queue the first harvest dispatches, in order.
#include <cstdio>

#include "cli/commands.h"
#include "cli/headless_window.h"
#include "cli/standard_output.h"
#include "engine/engine.h"

namespace Cli {

// A setup error returns before any engine is built. Otherwise the engine runs OnFind and its
// state's queued pages are printed one per line. The exit code then follows whether standard
// output was finished without error.
int RunCatalogue(const Setup::SetupRequest& request) {
    Setup::HarvestSetup setup;
    if (auto error = Setup::PrepareHarvest(request, setup)) {
        std::fprintf(stderr, "harvora-cli: %s\n", error->c_str());
        return ExitError;
    }
    PrintSetupWarnings(setup);
    HeadlessWindow window(nullptr);
    Engine::HarvestEngine engine(window, setup.options);
    engine.OnFind();
    for (const std::string& entry : engine.State().QueuedPages()) {
        std::printf("%s\n", entry.c_str());
    }
    return FinishStandardOutput() ? ExitOk : ExitError;
}

}  // namespace Cli
