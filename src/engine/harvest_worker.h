// The harvest worker: the thread procedure that turns one queued page into items.
#pragma once

#include <memory>

#include "engine/engine_state.h"
#include "engine/event.h"

namespace Engine {

// One page: takes the head of PageQueue, signals startEvent, downloads, runs the site's pre-step
// and recipe, and ends the page with balanced counters on every path. Lowers its own priority
// (EngineOptions::idlePriority); the site-5 pager it may start runs at normal priority.
void HarvestWorker(std::shared_ptr<EngineState> state, std::shared_ptr<Event> startEvent);

}  // namespace Engine
