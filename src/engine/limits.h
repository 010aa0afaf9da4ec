// The engine's limits: how far outside input may grow what the harvest holds.
#pragma once

namespace Engine {

// Most list pages the site-5 pager queues, whatever count its page announces. The site lists a
// few dozen pages; a thousand is far beyond that while the queue stays small (some 60 bytes an
// entry) and the progress range far inside the bar's 16 bits.
inline constexpr int MaxSite5Pages = 1000;

// A shown item's port must lie strictly between these; larger numbers read as the end.
inline constexpr int PortWindowStart = 10;
inline constexpr int PortWindowEnd = 70000;

}  // namespace Engine
