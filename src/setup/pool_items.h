// What a finished harvest hands to the proxy pool, the same for the window and the command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pool/pool_store.h"

namespace Engine {
class EngineState;
}

namespace Setup {

// The source recorded for the catalogue's sites, which the engine does not tell apart per item.
inline constexpr std::string_view CatalogueSource = "catalogue";

// Every item of the finished harvest accepted or held in reserve, shown or not, once, with its
// protocol and the source that listed it, ordered by address.
[[nodiscard]] std::vector<Pool::HarvestItem> HarvestItems(Engine::EngineState& state);

// The pool's key of a harvested "address:port" ("1.2.3.4 : 80" as a page may space it gives
// "1.2.3.4:80"); nothing for a text that is not an address and port.
[[nodiscard]] std::optional<std::string> PoolAddress(std::string_view item);

}  // namespace Setup
