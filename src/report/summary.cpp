// Gathering the records per owner and the closing line.
#include "report/summary.h"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>

#include "store/count_text.h"

namespace Report {
namespace {

// Failed owners first, then empty ones, then the rest.
int Rank(const OwnerSummary& summary) {
    // Rank 0 is any owner with a failed page, even one that accepted items; 1 is an owner that
    // accepted nothing; 2 is the rest.
    if (summary.Failed()) {
        return 0;
    }
    return summary.Empty() ? 1 : 2;
}

// The site whose items go to the reserve list instead of the result (its recipe accepts them with
// AcceptReserve).
constexpr int ReserveSite = 55;

}  // namespace

// Every record counts once, as a follow-up or as a queued page, so Downloads() equals the number
// of records. List files are counted among the queued pages as well.
HarvestTotals Totals(const std::vector<PageRecord>& records) {
    HarvestTotals totals;
    for (const PageRecord& record : records) {
        (record.kind == PageKind::FollowUp ? totals.followUps : totals.pagesQueued) += 1;
        totals.listFiles += record.kind == PageKind::ListFile ? 1 : 0;
        totals.candidates += record.Candidates();
        totals.accepted += record.accepted;
        // Only non-source records of site 55 add to reserve, and their items are also counted in
        // accepted.
        totals.reserve += record.kind != PageKind::Source && record.site == ReserveSite ? record.accepted : 0;
    }
    return totals;
}

// CountOf picks the singular or plural word for the candidates; the reserve clause appears only
// when it is nonzero.
std::string ItemsLine(const HarvestTotals& totals) {
    std::string line = Store::CountOf(totals.candidates, "candidate", "candidates") + ", " +
                       std::to_string(totals.accepted) + " accepted";
    if (totals.reserve > 0) {
        line += " (" + std::to_string(totals.reserve) + " of them into the reserve)";
    }
    return line;
}

std::vector<OwnerSummary> Summarise(const std::vector<PageRecord>& records) {
    std::vector<OwnerSummary> summaries;
    std::map<std::pair<int, std::string>, std::size_t> index;  // (site, source) -> position
    std::vector<int> siteOrder;                                // the site's number; sources after every site
    for (const PageRecord& record : records) {
        // A catalogue record's key has an empty name, so a site's catalogue, follow-up and
        // list-file pages merge into one owner. A source's key is its site and its name.
        const std::pair<int, std::string> key{record.site, record.kind == PageKind::Source ? record.source : ""};
        // try_emplace stores the next position only for a new key; for a key already seen, at
        // points to its existing position.
        auto [at, added] = index.try_emplace(key, summaries.size());
        if (added) {
            OwnerSummary& summary = summaries.emplace_back();
            // The owner's name and protocol come from its first record; later records do not
            // change them.
            summary.owner = record.Owner();
            summary.isSource = record.kind == PageKind::Source;
            summary.protocol = record.protocol;
            // Sources get INT_MAX, so they sort after every site and tie with one another. The
            // stable sort then keeps them in the order they first appeared.
            siteOrder.push_back(summary.isSource ? std::numeric_limits<int>::max() : record.site);
        }
        OwnerSummary& summary = summaries[at->second];
        ++summary.pages;
        if (record.outcome != Outcome::Ok) {
            ++summary.failed;
            // Only the first failed page in record order is kept: the fetcher's text for a fetch
            // failure, otherwise the outcome's name, with ": reason" appended when a reason
            // exists.
            if (summary.firstFailure.empty()) {
                summary.firstFailure =
                    record.outcome == Outcome::FetchFailed ? record.statusText : OutcomeName(record.outcome);
                if (!record.reason.empty()) {
                    summary.firstFailure += ": " + record.reason;
                }
            }
        }
        summary.notConfigured += record.notConfigured ? 1 : 0;
        summary.notRequested += record.notRequested ? 1 : 0;
        summary.nothingFound += record.NothingFound() ? 1 : 0;
        summary.capped += record.capped ? 1 : 0;
        summary.accepted += record.accepted;
        summary.duplicates += record.duplicates;
        summary.excluded += record.excluded;
        summary.rejected += record.rejected;
        summary.bytes += record.bytes;
        summary.seconds += record.seconds;
    }
    // Sites by number before sources in the order they came, each group ranked.
    std::vector<std::size_t> positions(summaries.size());
    // Sorts indices rather than the summaries, because siteOrder runs parallel to summaries and
    // must stay aligned with it. The summaries are moved into their final order afterwards.
    std::iota(positions.begin(), positions.end(), 0);
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        const int rankA = Rank(summaries[a]);
        const int rankB = Rank(summaries[b]);
        // Compares rank first, then site order. Example: a failed site 12, a source that accepted
        // nothing and an ok site 3 come out as site 12, the source, site 3.
        return rankA != rankB ? rankA < rankB : siteOrder[a] < siteOrder[b];
    });
    std::vector<OwnerSummary> sorted;
    sorted.reserve(summaries.size());
    for (const std::size_t position : positions) {
        sorted.push_back(std::move(summaries[position]));
    }
    return sorted;
}

std::string SummaryLine(const OwnerSummary& summary) {
    // Each status word is padded to eight columns so the owner names line up.
    std::string line = summary.Failed() ? "failed  " : summary.Empty() ? "empty   " : "ok      ";
    line += summary.owner + ": " + Store::CountOf(summary.pages, "page", "pages") + ", " +
            std::to_string(summary.accepted) + " accepted";
    if (summary.duplicates > 0) {
        line += ", " + std::to_string(summary.duplicates) + " duplicate";
    }
    if (summary.excluded > 0) {
        line += ", " + std::to_string(summary.excluded) + " excluded";
    }
    if (summary.rejected > 0) {
        line += ", " + std::to_string(summary.rejected) + " rejected";
    }
    // When any page is not configured, that takes the place of the failure count. All pages not
    // configured prints no number.
    if (summary.notConfigured > 0) {
        line += summary.notConfigured == summary.pages
                    ? ", not configured"
                    : ", " + std::to_string(summary.notConfigured) + " not configured";
    } else if (summary.failed > 0) {
        line += ", " + std::to_string(summary.failed) + " failed (" + summary.firstFailure + ")";
    }
    if (summary.nothingFound > 0) {
        line += ", downloaded but nothing found";
    }
    if (summary.capped > 0) {
        line += ", capped";
    }
    return line;
}

// Counts sources apart from every other kind, so list files and follow-ups fall into the catalogue
// half of the line.
std::string ClosingLine(const std::vector<PageRecord>& records) {
    int catalogueQueued = 0;
    int listFiles = 0;
    int followUps = 0;
    int catalogueOk = 0;
    int notConfigured = 0;
    int notRequested = 0;
    int sources = 0;
    int sourcesOk = 0;
    int sourcesEmpty = 0;
    int sourcesNotFinished = 0;
    for (const PageRecord& record : records) {
        const bool ok = record.outcome == Outcome::Ok;
        if (record.kind == PageKind::Source) {
            ++sources;
            sourcesOk += ok ? 1 : 0;
            sourcesEmpty += record.NothingFound() ? 1 : 0;
            sourcesNotFinished += record.outcome == Outcome::NotFinished ? 1 : 0;
        } else {
            (record.kind == PageKind::FollowUp ? followUps : catalogueQueued) += 1;
            listFiles += record.kind == PageKind::ListFile ? 1 : 0;
            catalogueOk += ok ? 1 : 0;
            notConfigured += record.notConfigured ? 1 : 0;
            notRequested += record.notRequested ? 1 : 0;
        }
    }
    const int downloads = catalogueQueued + followUps;
    std::string line;
    if (downloads == 0) {
        line = "no catalogue pages";
    } else {
        line = "catalogue: " + Store::CountOf(catalogueQueued, "page", "pages") + " queued";
        if (listFiles > 0) {
            line += " (" + Store::CountOf(listFiles, "list file", "list files") + ")";
        }
        if (followUps > 0) {
            line += " + " + Store::CountOf(followUps, "follow-up", "follow-ups");
        }
        // When every catalogue download is not configured, the half collapses to one phrase.
        // Otherwise any non-Ok page, NotFinished included, counts as failed.
        if (notConfigured == downloads) {
            line += ", not configured";
        } else {
            line += ": " + std::to_string(catalogueOk) + " ok, " + std::to_string(downloads - catalogueOk) + " failed";
            if (notConfigured > 0) {
                line += " (" + std::to_string(notConfigured) + " not configured)";
            }
        }
        if (notRequested > 0) {
            line +=
                notRequested == downloads ? ", none requested" : ", " + std::to_string(notRequested) + " not requested";
            line += ": .test hosts never resolve without a proxy";
        }
    }
    line += "; ";
    if (sources == 0) {
        line += "no sources";
    } else {
        line += Store::CountOf(sources, "source", "sources") + ": " + std::to_string(sourcesOk) + " ok, " +
                std::to_string(sources - sourcesOk - sourcesNotFinished) + " failed";
        if (sourcesNotFinished > 0) {
            line += ", " + std::to_string(sourcesNotFinished) + " not finished when the harvest ended";
        }
        if (sourcesEmpty > 0) {
            // These sources are among the ok ones: the page came, the recipe ran and it offered no
            // candidate.
            line += ", " + std::to_string(sourcesEmpty) + " downloaded but nothing found";
        }
    }
    return line;
}

}  // namespace Report
