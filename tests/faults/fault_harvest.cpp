// Helpers of the fault harvests: see fault_harvest.h.
#include "fault_harvest.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/catalogue.h"
#include "parse/page.h"
#include "parse/recipes.h"
#include "store/exclusion_table.h"
#include "support/fake_sink.h"

namespace FaultTest {

using namespace std::chrono_literals;

// mkdtemp fills in the XXXXXX of the pattern in place and returns null on failure, in which case
// m_path stays empty. TMPDIR is overwritten so that code taking its temporary folder from TMPDIR
// creates files here, where Leftovers can see them.
PrivateTemp::PrivateTemp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "harvora-faults-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
    }
    ::setenv("TMPDIR", m_path.c_str(), 1);
}

PrivateTemp::~PrivateTemp() {
    ::unsetenv("TMPDIR");
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// Only the folder's top level is listed, in directory_iterator order. If the folder cannot be
// opened, the error_code form yields no entries, so the result is empty.
std::vector<std::string> PrivateTemp::Leftovers() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_path, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// VmHWM is the process's high-water resident size. atol skips the spaces after the colon and stops
// at " kB", so "VmHWM:   123456 kB" gives 123456. Returns -1 when the line is never found.
long PeakRssKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

void ResetPeakRss() {
    // On Linux, writing 5 to clear_refs resets the high-water mark, so the next PeakRssKb measures
    // from here.
    std::ofstream("/proc/self/clear_refs") << "5";
}

Address SplitUrl(const std::string& url) {
    const std::string scheme = "http://";
    const std::size_t start = url.rfind(scheme, 0) == 0 ? scheme.size() : 0;
    const std::size_t slash = url.find('/', start);
    if (slash == std::string::npos) {
        return {url.substr(start), "/"};
    }
    return {url.substr(start, slash - start), url.substr(slash)};
}

std::filesystem::path DemoRoot() {
    return std::filesystem::path(HARVORA_DATA_DIR) / "demo";
}
std::filesystem::path ExclusionFile() {
    return std::filesystem::path(HARVORA_DATA_DIR) / "exclude.txt";
}

Engine::EngineOptions FastRetryOptions(const std::string& proxyUrl) {
    using namespace std::chrono_literals;
    Engine::EngineOptions options;
    options.fetch.proxy = proxyUrl;
    options.retryPause = 1ms;
    options.longRetryPause = 1ms;
    options.fetch.connectRetryPauseMs = 10;
    return options;
}

namespace {

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool NeedsPreStep(int site, const std::string& url, const Engine::SiteConfig& sites) {
    // The listed site numbers, and the site-5 start page, are kept out of the plain pages.
    for (int special : {11, 23, 34, 41, 44, 55, 56}) {
        if (site == special) {
            return true;
        }
    }
    return url == sites.Site5StartUrl();
}

bool PortShown(const std::string& item) {
    const long port = std::atol(item.c_str() + item.find(':') + 1);
    return port > 10 && port < 70000;
}

// What the site's recipe accepts from text over a fresh tree holding the seeds.
std::set<std::string> RecipeItems(int site, const std::string& text, const Store::ExclusionTable& exclusions) {
    // Seeding marks these items as already known, so NewItems reports only what the recipe adds
    // beyond them.
    TestSupport::FakeSink sink;
    for (const char* seed : Engine::SeedItems) {
        sink.Seed(seed);
    }
    Parse::Page page(Parse::PageText(text), sink, exclusions);
    Parse::FindRecipe(site)(page);
    std::set<std::string> items;
    for (const std::string& item : sink.NewItems()) {
        if (PortShown(item)) {
            items.insert(item);
        }
    }
    return items;
}

}  // namespace

// Pages are filtered in this order: not http, no site, no recipe, needing a pre-step, no regular
// demo file, and yielding no items. skip counts only pages that passed every filter, so skip 8
// with count 1 gives the ninth qualifying page. Once count is reached, the remaining entries are
// passed over rather than the loop being left.
std::vector<DemoPage> PlainDemoPages(const Engine::SiteConfig& sites, std::size_t skip, std::size_t count) {
    Store::ExclusionTable exclusions;
    EXPECT_EQ(Store::ExclusionLoader(exclusions, ExclusionFile()), 1);
    std::vector<DemoPage> pages;
    for (const std::string& entry : Engine::ExpandCatalogue(sites)) {
        const std::string url = Engine::EntryAddress(entry);
        const int site = sites.SiteOf(url);
        if (pages.size() == count || url.rfind("http://", 0) != 0 || site == 0 || !Parse::FindRecipe(site) ||
            NeedsPreStep(site, url, sites)) {
            continue;
        }
        const Address address = SplitUrl(url);
        const auto file = TestWeb::MapToFile(DemoRoot(), address.host, address.target);
        if (!file || !std::filesystem::is_regular_file(*file)) {
            continue;
        }
        DemoPage page{url, address, ReadFile(*file), {}};
        page.items = RecipeItems(site, page.body, exclusions);
        if (page.items.empty()) {
            continue;
        }
        if (skip > 0) {
            --skip;
        } else {
            pages.push_back(std::move(page));
        }
    }
    return pages;
}

std::vector<std::string> ListUrls(const Engine::SiteConfig& sites) {
    std::vector<std::string> urls;
    for (const std::string& entry : Engine::ExpandCatalogue(sites)) {
        const std::string url = Engine::EntryAddress(entry);
        const int site = sites.SiteOf(url);
        if (site == 55 || (site == 56 && url.find(sites.Site56ListFragment()) != std::string::npos)) {
            urls.push_back(url);
        }
    }
    // The fallback is appended last in every case, so the result is never empty. Its front is the
    // first site-55 or site-56 list entry, or the fallback when the catalogue has none.
    urls.push_back(sites.Site55FallbackUrl());
    return urls;
}

namespace {

// Deflates input pieces into one gzip member.
class GzipWriter {
public:
    // windowBits 15 + 16 asks zlib for a gzip header and trailer instead of a zlib one. If
    // initialisation fails, m_ready is false and Add runs deflate only once per call.
    GzipWriter() { m_ready = deflateInit2(&m_stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) == Z_OK; }
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;
    ~GzipWriter() { deflateEnd(&m_stream); }

    // With Z_NO_FLUSH, the loop stops once deflate leaves room in the buffer, meaning all input
    // was taken in. With last, it goes on until Z_STREAM_END has written the trailer. The input
    // pointer is used only during this call.
    void Add(const std::string& piece, bool last) {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        m_stream.avail_in = static_cast<uInt>(piece.size());
        char buffer[64 * 1024];
        int result = Z_OK;
        do {
            m_stream.next_out = reinterpret_cast<Bytef*>(buffer);
            m_stream.avail_out = sizeof buffer;
            result = deflate(&m_stream, last ? Z_FINISH : Z_NO_FLUSH);
            m_out.append(buffer, sizeof buffer - m_stream.avail_out);
        } while (m_ready && (m_stream.avail_out == 0 || (last && result != Z_STREAM_END)));
    }
    // Moves the output out, so a second Take is not meant to return it again.
    std::string Take() { return std::move(m_out); }

private:
    z_stream m_stream{};
    bool m_ready = false;
    std::string m_out;
};

}  // namespace

std::string Gzip(const std::string& text) {
    GzipWriter writer;
    writer.Add(text, true);
    return writer.Take();
}

std::string GzipBomb(std::size_t memberBytes, int count) {
    const std::string zeros(1 << 20, '\0');
    GzipWriter writer;
    // Zeros go in 1 MiB chunks, and the chunk that reaches memberBytes finishes the member.
    // memberBytes is therefore rounded up to whole MiB: 64 << 20 takes 64 chunks, with last set at
    // done = 63 MiB.
    for (std::size_t done = 0; done < memberBytes; done += zeros.size()) {
        writer.Add(zeros, done + zeros.size() >= memberBytes);
    }
    const std::string member = writer.Take();
    std::string bomb;
    for (int i = 0; i < count; ++i) {
        bomb += member;
    }
    return bomb;
}

bool WaitForThreadsToLetGo(const std::weak_ptr<Engine::EngineState>& state, long owners, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A weak_ptr's use_count drops to 0 once every owner is gone. Polling every 10 ms ends true as
    // soon as the count reaches owners.
    while (state.use_count() > owners) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

namespace {

// Sets its flag when the time runs out before Done().
class HangCatcher {
public:
    // The predicate form both ignores spurious wakeups and returns at once if Done came first. A
    // timeout sets flag, which RunHarvest passes to Run as its stop request.
    HangCatcher(std::atomic<bool>& flag, std::chrono::seconds limit)
        : m_thread([this, &flag, limit] {
              std::unique_lock lock(m_lock);
              if (!m_changed.wait_for(lock, limit, [this] { return m_done; })) {
                  flag.store(true);
              }
          }) {}
    HangCatcher(const HangCatcher&) = delete;
    HangCatcher& operator=(const HangCatcher&) = delete;
    // m_done is set under the lock and then notified, so the waiting thread wakes at once and join
    // does not wait out the limit.
    ~HangCatcher() {
        {
            std::lock_guard lock(m_lock);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
    // Declared last, so the mutex, condition and m_done exist before the thread's lambda can touch
    // them.
    std::thread m_thread;
};

}  // namespace

HarvestOutcome RunHarvest(const Engine::EngineOptions& options, TestWeb::Server& web, std::chrono::seconds hangLimit,
                          const std::function<void(Engine::EngineState&)>& afterFinish) {
    HarvestOutcome outcome;
    // Reset before the engine is built, so the peak reflects this harvest.
    ResetPeakRss();
    WatchedWindow window;
    auto engine = std::make_unique<Engine::HarvestEngine>(window, options);
    // get() blocks until the exclusions are loaded, so OnFind never starts without them.
    EXPECT_EQ(engine->StartExclusionLoader(ExclusionFile()).get(), 1);
    // Held weakly so the wait below does not itself count as an owner.
    const std::weak_ptr<Engine::EngineState> state = engine->State().shared_from_this();
    engine->OnFind();
    {
        std::atomic<bool> hung{false};
        HangCatcher catcher(hung, hangLimit);
        outcome.finished = window.Inner().Run(*engine, hung) == Cli::HeadlessWindow::RunEnd::Finished;
    }
    outcome.finishedBoxes = window.finishedBoxes;
    outcome.barPos = window.barPos;
    outcome.barUpper = window.barUpper;
    outcome.atFinish = engine->State().Counters();
    for (const Store::RowView row : window.Inner().Rows()) {
        outcome.rows.push_back(std::string(row.address) + ":" + std::string(row.port));
    }

    // Runs while the web still serves, so afterFinish can wait for workers that need answers.
    if (afterFinish) {
        afterFinish(engine->State());
    }
    // Stopping the web makes stuck requests fail, letting their threads end.
    web.Stop();
    // The owner count is 1 because the engine, still alive, holds one reference.
    outcome.threadsEnded = WaitForThreadsToLetGo(state, 1, std::chrono::seconds(60));
    outcome.afterThreads = engine->State().Counters();
    const std::vector<std::string_view> unshown = engine->State().TakeNewItems();
    // The views are copied into strings before the engine is destroyed.
    outcome.unshownItems.assign(unshown.begin(), unshown.end());
    engine.reset();
    // Read after the engine is freed; a high-water mark does not go down when memory is released.
    outcome.peakRssKb = PeakRssKb();
    return outcome;
}

}  // namespace FaultTest
