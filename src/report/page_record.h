// What became of every page of a harvest: one record per download (catalogue page, follow-up,
// compressed list, source), kept by the engine and read by the summary, the report files, the
// window's Sources dialog and whoever needs to know where an item came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "parse/page.h"

namespace Report {

enum class PageKind { Catalogue, FollowUp, ListFile, Source };

enum class Outcome {
    Ok,
    FetchFailed,  // the fetcher's status and text say why
    TlsFailed,    // the https certificate could not be verified; reason says why
    ParseFailed,  // the page came but is not in its format (a json source's page that is not JSON)
    NotFinished,  // the harvest ended (stall timer) while the page was still queued or downloading
};

[[nodiscard]] const char* PageKindName(PageKind kind);
[[nodiscard]] const char* OutcomeName(Outcome outcome);

struct PageRecord {
    PageKind kind = PageKind::Catalogue;
    int site = 0;          // the catalogue's site, 1 to 56; 0 for a source
    std::string source;    // a source's name; empty for the catalogue
    std::string protocol;  // what the page's proxies speak: "http" for the catalogue
    std::string url;
    Outcome outcome = Outcome::Ok;
    int fetchStatus = 0;     // the fetcher's status (0 successful)
    std::string statusText;  // the fetcher's text for it
    std::string reason;      // the detail of a failure: curl's error or the JSON parser's
    long httpStatus = 0;     // 0 when no answer came
    std::uint64_t bytes = 0;
    double seconds = 0;
    // The acceptance's verdicts over the page's candidates.
    int accepted = 0;
    int duplicates = 0;
    int excluded = 0;
    int rejected = 0;
    // Flags.
    bool notConfigured = false;  // the site's host is a placeholder nobody serves
    bool notRequested = false;   // failed without a request: its host can never resolve (a .test host, no proxy)
    bool capped = false;         // the item cap ended the page
    bool parsed = false;         // a recipe ran over the page (a page with a follow-up is not parsed)

    [[nodiscard]] int Candidates() const { return accepted + duplicates + excluded + rejected; }
    // The page came but the recipe found no candidate: its markup changed, or it is not a list.
    [[nodiscard]] bool NothingFound() const { return outcome == Outcome::Ok && parsed && Candidates() == 0; }
    // "site 12" or the source's name.
    [[nodiscard]] std::string Owner() const;
};

// Counts a page's verdicts into its record (the engine sets it as the page's observer).
class VerdictCounter final : public Parse::CandidateObserver {
public:
    explicit VerdictCounter(PageRecord& record) : m_record(record) {}
    void OnCandidate(std::string_view item, Parse::Verdict verdict) override;

private:
    PageRecord& m_record;
};

// The records of one harvest, shared by its worker threads and read by the window while the
// harvest runs.
class PageLog {
public:
    // A record of a page that was marked NotFinished replaces that mark (its worker ended after
    // the harvest did).
    void Add(PageRecord record);
    // Adds each record whose page (kind and url) has no record yet, marked NotFinished.
    void AddNotFinished(std::vector<PageRecord> pages);
    void Clear();
    [[nodiscard]] std::vector<PageRecord> Snapshot() const;
    // Grows with every page added, so a reader can tell whether anything changed.
    [[nodiscard]] std::uint64_t Version() const;

private:
    mutable std::mutex m_lock;
    std::vector<PageRecord> m_records;  // m_lock
    std::uint64_t m_version = 0;        // m_lock
    std::size_t m_notFinished = 0;      // m_lock: records marked NotFinished
};

}  // namespace Report
