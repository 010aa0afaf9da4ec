// Fuzz target: the sources file reader. Whatever the text, it ends with a list and messages,
// every message names the file, and every source it keeps is complete and within its limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "sources/source_list.h"

using Fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Sources::SourceList list = Sources::ParseSourceList(text, "fuzz.toml");
    for (const std::string& error : list.errors) {
        Require(error.starts_with("fuzz.toml:"), "a message does not name the file");
    }
    for (const Sources::Source& source : list.sources) {
        Require(!source.url.empty() && !source.name.empty(), "a kept source has no url or name");
        Require(source.maxItems >= 1 && source.maxItems <= 1000000, "max_items outside its limits");
        Require(source.line >= 1, "a kept source has no line");
    }
    return 0;
}
