// One source page: the download with one retry (none after a certificate failure or a refused
// address, which a retry cannot mend), the recipe of the source's format over an item sink that
// tags the items with their source, and the page's record.
#include "engine/source_pages.h"

#include <chrono>
#include <thread>

#include "engine/engine_state.h"
#include "net/robot_internet.h"
#include "parse/generic_recipes.h"
#include "parse/page.h"

namespace Engine {
namespace {

constexpr std::string_view EntryHead = "source:";

bool WorthRetrying(int status, const Net::TransferInfo& info) {
    return status != Net::InvalidUrl && !info.certificateFailed && !info.overLimit;
}

// A body cut at the limit ends in the middle of a line: that line is not an address.
void DropPartialLine(std::string& text) {
    const std::size_t end = text.find_last_of("\r\n");
    text.resize(end == std::string::npos ? 0 : end + 1);
}

void NameSourceRecord(const Sources::Source& source, Report::PageRecord& record) {
    record.kind = Report::PageKind::Source;
    record.source = source.name;
    record.protocol = Sources::ProtocolName(source.protocol);
    record.url = source.url;
}

}  // namespace

bool SourceSink::AcceptNew(const std::string& item) {
    return m_state.AcceptNewFrom(item, m_tag);
}

std::size_t SourceSink::AcceptNewBatch(std::span<const std::string* const> items, std::span<std::uint8_t> taken,
                                       std::size_t maxTaken) {
    return m_state.AcceptNewBatchFrom(items, taken, maxTaken, m_tag);
}

bool SourceSink::ReserveNew(const std::string& item) {
    return m_state.ReserveNew(item);
}

std::string SourceEntry(std::size_t index, const std::string& url) {
    return std::string(EntryHead) + std::to_string(index) + "##" + url;
}

std::optional<std::size_t> SourceIndexOf(const std::string& entry) {
    if (!entry.starts_with(EntryHead)) {
        return std::nullopt;
    }
    std::size_t index = 0;
    std::size_t at = EntryHead.size();
    for (; at < entry.size() && entry[at] >= '0' && entry[at] <= '9' && at < EntryHead.size() + 6; ++at) {
        index = index * 10 + static_cast<std::size_t>(entry[at] - '0');
    }
    if (at == EntryHead.size() || entry.compare(at, 2, "##") != 0) {
        return std::nullopt;
    }
    return index;
}

void RecordNotFinishedSources(EngineState& state) {
    std::vector<Report::PageRecord> pages(state.Options().sources.size());
    for (std::size_t index = 0; index < pages.size(); ++index) {
        NameSourceRecord(state.Options().sources[index], pages[index]);
        pages[index].reason = "the harvest ended before this page was done";
    }
    state.Pages().AddNotFinished(std::move(pages));
}

void RunSourcePage(EngineState& state, std::size_t index, Parse::Page& page, Report::PageRecord& record) {
    const std::vector<Sources::Source>& sources = state.Options().sources;
    if (index >= sources.size()) {
        return;
    }
    const Sources::Source& source = sources[index];
    NameSourceRecord(source, record);

    const auto start = std::chrono::steady_clock::now();
    Net::CRobotInternet fetcher(state.FetchSettings());
    std::string text;
    int status = 0;
    std::string statusText;
    bool ok = fetcher.GetSourceString(source.url, text, status, statusText);
    if (!ok && WorthRetrying(status, fetcher.LastTransfer())) {
        text = std::string();
        std::this_thread::sleep_for(state.Options().retryPause);
        ok = fetcher.GetSourceString(source.url, text, status, statusText);
    }
    const Net::TransferInfo& info = fetcher.LastTransfer();
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record.fetchStatus = status;
    record.statusText = statusText;
    record.httpStatus = info.httpStatus;
    record.bytes = info.bodyBytes;
    record.reason = info.detail;
    if (!ok && info.overLimit) {
        // A list larger than the body limit still gives its first part; the record says so.
        DropPartialLine(text);
        record.capped = true;
    } else if (!ok) {
        record.outcome = info.certificateFailed ? Report::Outcome::TlsFailed : Report::Outcome::FetchFailed;
        return;
    }

    page.PageText = Parse::PageText(std::move(text));
    record.parsed = true;
    page.itemCap = source.maxItems;
    const Parse::GenericOutcome outcome = Parse::RunGenericRecipe(source.format, page);
    if (!outcome.parsed) {
        record.outcome = Report::Outcome::ParseFailed;
        record.reason = outcome.error;
    }
}

}  // namespace Engine
