// The user's sources as pages of the harvest: their entries in the page queue (after the
// catalogue's) and a worker's path for one of them: download (http, https or file) with one
// retry, the source's format recipe with its own item cap, and the page's record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "parse/item_sink.h"
#include "parse/page.h"
#include "report/page_record.h"

namespace Engine {

class EngineState;

// "source:<index>##<url>": the index into the harvest's sources.
[[nodiscard]] std::string SourceEntry(std::size_t index, const std::string& url);
// The index of a source entry; nothing for a catalogue entry.
[[nodiscard]] std::optional<std::size_t> SourceIndexOf(const std::string& entry);

// The address tree's tag of a source's items (the catalogue's are 0).
[[nodiscard]] inline std::uint16_t SourceTag(std::size_t index) {
    return static_cast<std::uint16_t>(index + 1);
}

// The harvest's lists, with every new item tagged with its source.
class SourceSink final : public Parse::ItemSink {
public:
    SourceSink(EngineState& state, std::uint16_t tag) : m_state(state), m_tag(tag) {}
    bool AcceptNew(const std::string& item) override;
    bool ReserveNew(const std::string& item) override;
    std::size_t AcceptNewBatch(std::span<const std::string* const> items, std::span<std::uint8_t> taken,
                               std::size_t maxTaken) override;

private:
    EngineState& m_state;
    std::uint16_t m_tag;
};

// Marks every source of the harvest that has no record yet as not finished: the harvest ended
// (the stall timer) before its page was done, which the summary must say rather than leave out.
void RecordNotFinishedSources(EngineState& state);

// Downloads source index and runs its format's recipe over page (whose sink is a SourceSink
// and whose observer counts into record), filling record.
void RunSourcePage(EngineState& state, std::size_t index, Parse::Page& page, Report::PageRecord& record);

}  // namespace Engine
