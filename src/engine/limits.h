// The engine's limits: how many threads run, how far outside input may grow what the harvest
// holds, and the thresholds of the stall and finish steps. Every one is named here once.
#pragma once

#include <cstddef>

namespace Engine {

// Most workers that run at once.
inline constexpr int MaxWorkers = 10;

// Most list pages the site-5 pager queues, whatever count its page announces. The site lists a
// few dozen pages; a thousand is far beyond that while the queue stays small (some 60 bytes an
// entry) and the progress range far inside the bar's 16 bits.
inline constexpr int MaxSite5Pages = 1000;

// The site-5 list link must start this close to its marker on the start page.
inline constexpr long PagerLinkLimit = 200;

// Decompressed size of a compressed list (default of EngineOptions): far above a real list
// (100000 addresses are about 2 MiB), and all that a hostile archive may unpack into.
inline constexpr std::size_t MaxListBytes = std::size_t{64} << 20;

// A shown item's port must lie strictly between these; larger numbers read as the end.
inline constexpr int PortWindowStart = 10;
inline constexpr int PortWindowEnd = 70000;

// AllFoundCount above which a last page may be given up (the stall timer).
inline constexpr int StallThreshold = 2000;

// Items shown before the reserve list adds nothing at the finish.
inline constexpr int ReserveBudget = 15000;

}  // namespace Engine
