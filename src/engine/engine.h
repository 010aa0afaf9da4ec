// The harvest engine as its users see it: the shared state, the engine object a window owns,
// its timers' ticks and the worker. Each has a header of its own; this one gathers them.
#pragma once

#include "engine/engine_state.h"
#include "engine/harvest_engine.h"
#include "engine/harvest_ticks.h"
#include "engine/harvest_worker.h"
