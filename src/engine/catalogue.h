// The built-in catalogue of proxy-list pages and its expansion into the page queue's entries
// ("class##address"), in the order the passes produce them (before reordering).
#pragma once

#include <string>
#include <vector>

#include "engine/site_config.h"

namespace Engine {

// Number of head entries that keep their places when the queue is reordered.
constexpr std::size_t HeadEntryCount = 10;

// The 145 entries (plus the configuration's extra pages, last) in pass order.
[[nodiscard]] std::vector<std::string> ExpandCatalogue(const SiteConfig& sites);

// The address an entry stands for: the text after the first "##", or the whole entry.
[[nodiscard]] std::string EntryAddress(const std::string& entry);

}  // namespace Engine
