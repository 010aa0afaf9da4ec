// The engine's life and Find.
#include "engine/harvest_engine.h"

#include <thread>
#include <utility>

#include "engine/catalogue.h"
#include "engine/timings.h"

namespace Engine {

// m_ticks is built from *m_state, which works only because m_state is declared before m_ticks in
// the class; the window is attached to the shared state at once.
HarvestEngine::HarvestEngine(HarvestWindow& window, EngineOptions options, WorkerProcedure worker)
    : m_window(window),
      m_state(std::make_shared<EngineState>(std::move(options))),
      m_ticks(window, *m_state, std::move(worker), m_random) {
    m_state->AttachWindow(&m_window);
}

HarvestEngine::~HarvestEngine() {
    m_state->AttachWindow(nullptr);
}

// The lambda keeps its own copy of the state pointer, so the detached thread's exclusion list
// outlives the engine if it must; the future is taken before the task moves into the thread.
std::future<int> HarvestEngine::StartExclusionLoader(std::filesystem::path file) {
    std::packaged_task<int()> load(
        [state = m_state, file = std::move(file)] { return Store::ExclusionLoader(state->Exclusions(), file); });
    std::future<int> result = load.get_future();
    std::thread(std::move(load)).detach();
    return result;
}

void HarvestEngine::OnFind() {
    m_state->AttachWindow(&m_window);
    m_window.EnableFind(false);
    m_ticks.StartRun();
    m_window.RemoveAllRows();
    m_state->Pages().Clear();
    m_state->ResetItems();
    const EngineOptions& options = m_state->Options();
    // Without the catalogue option the queue starts empty. The returned count becomes the bar's
    // upper bound, which the site-5 pager may raise later.
    const int queued =
        m_state->StartQueue(options.catalogue ? ExpandCatalogue(options.sites) : std::vector<std::string>(), m_random);

    m_window.SetProgressRange(0, queued);
    m_window.SetProgressPos(0);
    m_window.SetProgressStep(1);
    m_window.SetBarColour({211, 1, 102});
    m_window.ArmTimer(DispatchTimer, FirstDispatchMs);
    m_window.ArmTimer(RefreshTimer, FirstRefreshMs);
    // The stall timer runs from Find on, so a harvest still going after StallMs is forced to end.
    m_window.ArmTimer(StallTimer, StallMs);
}

}  // namespace Engine
