// The harvest worker: one thread per page. It takes its page, tells the dispatcher, downloads
// the page (a compressed list for sites 55 and 56), runs the pre-step a few sites need (a
// follow-up page, or the site-5 pager that queues more pages), identifies the page's site and
// runs its recipe. Every way out ends the page, so the harvest's counters always balance.
#include "engine/harvest_worker.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <string_view>
#include <thread>

#include "engine/catalogue.h"
#include "engine/limits.h"
#include "engine/source_pages.h"
#include "engine/timings.h"
#include "net/compressed_list.h"
#include "parse/page.h"
#include "parse/primitives.h"
#include "parse/recipes.h"
#include "store/leading_number.h"

namespace Engine {
namespace {

using std::chrono::milliseconds;

const std::string Site23Marker = "\"><b>\xCF\xEA\xCF\xB8\xC4\xDA\xC8\xDD";
const std::string Site5LinkMarker = "a href='/mfzy/daili/n/";
const std::string Site5PageCountMarker = "\xB7\xD6\xD2\xB3";

// Lowest scheduling class Linux offers; the lowest nice value where that is refused. There is
// no way back without privileges, and threads started afterwards inherit it.
void LowerThreadPriority() {
    sched_param param{};
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    }
}

// Names the calling thread as ps, top and the debugger show it (at most 15 characters).
void NameThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

// One download to text, and one more after pause when it failed.
bool DownloadWithRetry(Net::CRobotInternet& fetcher, const std::string& url, std::string& text, milliseconds pause,
                       int& status, std::string& statusText) {
    if (fetcher.httpGetString(url, text, status, statusText)) {
        return true;
    }
    text = std::string();  // what a failed try read is of no use, and may be large
    std::this_thread::sleep_for(pause);
    return fetcher.httpGetString(url, text, status, statusText);
}

bool DownloadWithRetry(Net::CRobotInternet& fetcher, const std::string& url, std::string& text, milliseconds pause) {
    int status = 0;
    std::string statusText;
    return DownloadWithRetry(fetcher, url, text, pause, status, statusText);
}

// The host of an address, in lower case and without a final dot.
std::string HostOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    const std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    std::string host(rest.substr(0, rest.find_first_of(":/?#")));
    for (char& c : host) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (host.ends_with('.')) {
        host.pop_back();
    }
    return host;
}

// The built-in hosts are placeholders under this domain, which never resolves (.test is
// reserved): a failed page there was never configured.
bool IsPlaceholderAddress(std::string_view url) {
    const std::string host = HostOf(url);
    return host == "harvora.test" || host.ends_with(".harvora.test");
}

// A host under the .test domain, which no resolver answers (RFC 6761): only a proxy of the
// user's (the demo web, a test web) can serve it.
bool IsReservedTestHost(std::string_view url) {
    const std::string host = HostOf(url);
    return host == "test" || host.ends_with(".test");
}

// What a catalogue page cut by the .test rule says in its record.
constexpr const char* NotRequestedReason = "not requested: a .test host never resolves, and no proxy is set";

// "http://host[:port]" of an address: everything before the first '/', '?' or '#' after the
// scheme, the characters that end an address's host part.
std::string_view Origin(std::string_view url) {
    const std::size_t scheme = url.find("://");
    return scheme == std::string_view::npos ? std::string_view() : url.substr(0, url.find_first_of("/?#", scheme + 3));
}

// The text after the last occurrence of mark, or nothing when mark is absent.
std::optional<std::string> AfterLast(const std::string& text, char mark) {
    const std::size_t at = text.rfind(mark);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return text.substr(at + 1);
}

enum class PageEnd { Parse, Done, Failed };

class PageWork {
public:
    // record: the page's record, filled as the work goes; a page with a follow-up adds the first
    // page's record to the harvest's log and goes on in record with the follow-up's.
    PageWork(EngineState& state, std::string entry, Parse::Page& page, Report::PageRecord& record)
        : m_state(state),
          m_sites(state.Options().sites),
          m_fetcher(state.FetchSettings()),
          m_url(EntryAddress(entry)),
          m_page(page),
          m_record(record) {
        m_fetcher.m_nConnectTimeout = WorkerConnectTimeoutSeconds;
    }

    void Run() {
        // The site-5 start page's worker starts the pager, which must run at normal priority;
        // it lowers itself once the pager runs (RunPager).
        if (!StartsPager()) {
            LowerPriority();
        }
        const PageEnd fetched = Fetch();
        Record(fetched != PageEnd::Failed);
        if (fetched != PageEnd::Parse || PreStep() != PageEnd::Parse) {
            return;
        }
        m_page.PageText = Parse::PageText(std::move(m_text));
        const int site = m_sites.SiteOf(m_url);
        if (Parse::Recipe recipe = Parse::FindRecipe(site)) {
            m_record.parsed = true;
            recipe(m_page);
        }
    }

private:
    const EngineOptions& Options() const { return m_state.Options(); }

    bool StartsPager() const { return m_url == m_sites.Site5StartUrl(); }

    void LowerPriority() const {
        if (Options().idlePriority) {
            LowerThreadPriority();
        }
    }

    // The record of the download that just ended.
    void Record(bool ok) {
        const Net::TransferInfo& info = m_fetcher.LastTransfer();
        m_record.site = m_sites.SiteOf(m_url);
        m_record.protocol = "http";
        m_record.url = m_url;
        m_record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        m_record.fetchStatus = ok ? Net::Successful : m_status;
        m_record.statusText = ok ? Net::CRobotInternet::GetErrorText(Net::Successful) : m_statusText;
        m_record.httpStatus = info.httpStatus;
        m_record.bytes = info.bodyBytes;
        m_record.reason = ok ? std::string() : info.detail;
        m_record.outcome = ok ? Report::Outcome::Ok : Report::Outcome::FetchFailed;
        // No answer at all from a placeholder host: nobody serves it (an answer, even an error,
        // means a proxy or server does).
        m_record.notConfigured = !ok && info.httpStatus == 0 && IsPlaceholderAddress(m_url);
        m_record.notRequested = m_notRequested;
        if (m_notRequested) {
            m_record.reason = NotRequestedReason;
        }
    }

    PageEnd Fetch() {
        m_start = std::chrono::steady_clock::now();
        const bool site55 = m_sites.Matches(55, m_url);
        const bool site56 = m_url.find(m_sites.Site56ListFragment()) != std::string::npos;
        if (site55 || site56) {
            m_record.kind = Report::PageKind::ListFile;
        }
        // Without a proxy a .test page could only fail, after a resolver's answer, a retry pause
        // and the same again: it fails at once instead.
        if (IsReservedTestHost(m_url) && !Net::MayUseProxy(m_state.FetchSettings())) {
            m_notRequested = true;
            m_status = Net::ConnectionFailed;
            m_statusText = Net::CRobotInternet::GetErrorText(m_status);
            return PageEnd::Failed;
        }
        if (site55) {
            return FetchList(m_sites.Site55FallbackUrl(), "tmp_");
        }
        if (site56) {
            return FetchList(std::string(), "tmpp_");
        }
        return DownloadWithRetry(m_fetcher, m_url, m_text, Options().retryPause, m_status, m_statusText)
                   ? PageEnd::Parse
                   : PageEnd::Failed;
    }

    PageEnd FetchList(const std::string& fallbackUrl, const std::string& prefix) {
        Net::CompressedListResult list =
            Net::FetchCompressedList(m_fetcher, {m_url, fallbackUrl, prefix, Options().maxListBytes});
        if (!list.downloaded) {
            m_status = Net::ConnectionFailed;
            m_statusText = Net::CRobotInternet::GetErrorText(m_status);
            return PageEnd::Failed;
        }
        m_url = std::move(list.pageUrl);
        m_text = std::move(list.pageText);
        return PageEnd::Parse;
    }

    PageEnd PreStep() {
        if (StartsPager()) {
            return RunPager();
        }
        if (m_sites.Matches(11, m_url)) {
            return FollowUp(Site11Link(), Options().longRetryPause, false);
        }
        if (m_url.find(m_sites.Site23ListUrl()) != std::string::npos) {
            return FollowUp(Site23Link(), Options().retryPause, false);
        }
        if (m_url.find(m_sites.Site34ForumUrl()) != std::string::npos) {
            return FollowUp(Site34Link(), Options().retryPause, false);
        }
        if (m_url.find(m_sites.Site41StartUrl()) != std::string::npos) {
            return FollowUp(Site41Link(), Options().retryPause, true);
        }
        if (m_sites.Matches(44, m_url)) {
            return FollowUp(Site44Link(), Options().retryPause, true);
        }
        return PageEnd::Parse;
    }

    // Downloads the follow-up page in place of the first one; without a link the first page is
    // parsed as it is.
    PageEnd FollowUp(std::optional<std::string> url, milliseconds pause, bool percentDecode) {
        if (!url) {
            return PageEnd::Parse;
        }
        m_state.Pages().Add(m_record);
        m_record = Report::PageRecord();
        m_record.kind = Report::PageKind::FollowUp;
        m_start = std::chrono::steady_clock::now();
        m_url = std::move(*url);
        const bool ok = DownloadWithRetry(m_fetcher, m_url, m_text, pause, m_status, m_statusText);
        Record(ok);
        if (!ok) {
            return PageEnd::Failed;
        }
        if (percentDecode) {
            m_text = Parse::PercentDecode(m_text);
        }
        return PageEnd::Parse;
    }

    std::optional<std::string> Site11Link() const {
        std::string copy = m_text;
        Parse::SkipPast(copy, "IP:PORT");
        const long p = Parse::Find(copy, "<a href=\"");
        const long q = Parse::FindFrom(copy, "\">", p);
        if (p == -1 || q == -1 || p >= q) {
            return std::nullopt;
        }
        return m_sites.BaseUrl(11) + Parse::Substring(copy, p + 9, q - p - 9);
    }

    std::optional<std::string> Site23Link() const {
        std::string copy = m_text;
        Parse::CutBefore(copy, Site23Marker);
        std::optional<std::string> link = AfterLast(copy, '"');
        if (!link) {
            return std::nullopt;
        }
        Parse::ReplaceAll(*link, "&amp;", "&");
        Parse::ReplaceAll(*link, "&amp", "&");
        return m_sites.BaseUrl(23) + *link;
    }

    std::optional<std::string> Site34Link() const {
        std::string copy = m_text;
        Parse::SkipTo(copy, "viewtopic.php?");
        const std::size_t quote = copy.find('"');
        if (quote == std::string::npos) {
            return std::nullopt;
        }
        return m_sites.BaseUrl(34) + copy.substr(0, quote);
    }

    std::optional<std::string> Site41Link() const {
        std::string copy = Parse::PercentDecode(m_text);
        Parse::CutBefore(copy, "'>full proxy list</a>");
        std::optional<std::string> link = AfterLast(copy, '\'');
        if (!link) {
            return std::nullopt;
        }
        return m_sites.BaseUrl(41) + *link;
    }

    // The link as written in the page, if it points at the site's own proxy pages. A link must
    // keep the pages' host: an address configured without a path would otherwise let the page
    // go on with "@other.host" or ".other.host". (Without its closing quote the link is empty,
    // and its download fails as before.)
    std::optional<std::string> Site44Link() const {
        const std::string pages = m_sites.Site44PagesAddress();
        const long p = Parse::Find(m_text, "href=\"" + pages);
        if (p == -1) {
            return std::nullopt;
        }
        const long q = Parse::FindFrom(m_text, "\"", p + 11);
        std::string link = Parse::Substring(m_text, p + 6, q - p - 6);
        if (!link.empty() && Origin(link) != Origin(pages)) {
            return std::nullopt;
        }
        return link;
    }

    PageEnd RunPager();

    EngineState& m_state;
    const SiteConfig& m_sites;
    Net::CRobotInternet m_fetcher;
    std::string m_url;   // PageUrl
    std::string m_text;  // the page as downloaded, before the recipe takes it
    Parse::Page& m_page;
    Report::PageRecord& m_record;
    std::chrono::steady_clock::time_point m_start;
    int m_status = Net::Successful;  // of the last failed download
    std::string m_statusText;
    bool m_notRequested = false;  // the page failed without a request (IsReservedTestHost)
};

// The first list page's entry, from the link near the top of the site-5 start page.
std::optional<std::string> Site5FirstEntry(std::string start, const SiteConfig& sites) {
    Parse::SkipTo(start, Site5LinkMarker);
    const long p = Parse::Find(start, Site5LinkMarker);
    const long q = Parse::FindFrom(start, "'>", 10);
    if (q == -1 || q >= PagerLinkLimit || p == -1) {
        return std::nullopt;
    }
    std::string entry = "2##http://" + sites.hosts[5] + Parse::Substring(start, 8, q - p - 8);
    Parse::Trim(entry);
    return entry;
}

// The number of list pages the first list page announces, at most MaxSite5Pages.
int Site5PageCount(std::string page) {
    Parse::SkipTo(page, Site5PageCountMarker);
    if (const long r = Parse::Find(page, "</TD>"); r != -1) {
        page = Parse::Left(page, r - 2);
    }
    if (const std::size_t lt = page.rfind('<'); lt != std::string::npos) {
        page.resize(lt);
    }
    if (const std::size_t gt = page.rfind('>'); gt != std::string::npos) {
        page.erase(0, gt + 1);
    }
    return static_cast<int>(Store::LeadingNumber(page, MaxSite5Pages));
}

// The site-5 pager: reads how many list pages the site has and queues them.
void PagerThread(std::shared_ptr<EngineState> state, std::shared_ptr<Event> pagerDone) {
    struct SignalOnExit {
        Event& event;
        ~SignalOnExit() { event.Signal(); }
    } signal{*pagerDone};
    NameThread("harvora-pager");
    try {
        const EngineOptions& options = state->Options();
        Net::CRobotInternet fetcher(state->FetchSettings());
        fetcher.m_nConnectTimeout = PagerConnectTimeoutSeconds;

        std::string start;
        if (!DownloadWithRetry(fetcher, options.sites.Site5StartUrl(), start, options.longRetryPause)) {
            return;
        }
        const std::optional<std::string> entry = Site5FirstEntry(std::move(start), options.sites);
        std::string firstPage;
        if (!entry || !DownloadWithRetry(fetcher, EntryAddress(*entry), firstPage, options.longRetryPause)) {
            return;
        }
        const int progressMax = state->QueueSite5Pages(*entry, Site5PageCount(std::move(firstPage)));
        state->PostToWindow([progressMax](HarvestWindow& window) {
            window.SetProgressRange(0, progressMax);
            window.ArmTimer(DispatchTimer, FirstDispatchMs);
            window.ArmTimer(RefreshTimer, FirstRefreshMs);
        });
    } catch (...) {
        // The worker waiting for us only needs the signal.
    }
}

PageEnd PageWork::RunPager() {
    auto pagerDone = std::make_shared<Event>();
    try {
        std::thread(PagerThread, m_state.shared_from_this(), pagerDone).detach();
        LowerPriority();
        pagerDone->WaitFor(Options().pagerWait);
    } catch (const std::system_error&) {
        // No pager thread: the start page simply yields nothing.
    }
    return PageEnd::Done;
}

}  // namespace

void HarvestWorker(std::shared_ptr<EngineState> state, std::shared_ptr<Event> startEvent) {
    NameThread("harvora-worker");
    std::optional<std::string> entry = state->TakePage();
    startEvent->Signal();
    if (!entry) {
        return;
    }
    Report::PageRecord record;
    Report::VerdictCounter counter(record);
    const std::optional<std::size_t> source = SourceIndexOf(*entry);
    SourceSink sourceSink(*state, SourceTag(source.value_or(0)));
    Parse::Page page(Parse::PageText(" "), source ? static_cast<Parse::ItemSink&>(sourceSink) : *state,
                     state->Exclusions());
    page.observer = &counter;
    try {
        if (source) {
            if (state->Options().idlePriority) {
                LowerThreadPriority();
            }
            RunSourcePage(*state, *source, page, record);
        } else {
            PageWork(*state, std::move(*entry), page, record).Run();
        }
    } catch (...) {
        // The page ends with what it counted so far.
    }
    record.capped = record.capped || page.PageCount >= page.itemCap;
    state->Pages().Add(std::move(record));
    state->EndPage(page.ValidCount);
}

}  // namespace Engine
