// Fifty plain lists of 2,000 new addresses each (100,000 items) served by the loopback test web
// as site 56's list files and queued as extra catalogue pages: a harvest that accepts them all.
#pragma once

#include <string>

#include "engine/engine_state.h"
#include "testweb/server.h"

namespace Bench {

// firstOctet keeps one benchmark's addresses apart from another's; port is every item's port.
inline void ServeHundredThousandItems(TestWeb::Server& web, Engine::EngineOptions& options, int firstOctet, int port) {
    for (int page = 0; page < 50; ++page) {
        std::string list;
        for (int i = 0; i < 2000; ++i) {
            list += std::to_string(firstOctet) + "." + std::to_string(page) + "." + std::to_string(i / 250) + "." +
                    std::to_string(i % 250 + 1) + ":" + std::to_string(port) + "\n";
        }
        const std::string path = "/proxylists/all.gz?part=" + std::to_string(page);
        web.AddRoute("site56.harvora.test", path, {.contentType = "text/plain", .body = list});
        options.sites.extraPages.push_back("1##http://site56.harvora.test" + path);
    }
}

}  // namespace Bench
