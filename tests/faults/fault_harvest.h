// Whole harvests against a misbehaving loopback web: a private temporary folder, the peak memory
// of the process, the demo pages that stay healthy with the items their recipes yield, a window
// that remembers the progress bar and the "Finished" box, and one harvest run to its end with
// every worker thread waited for.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cli/headless_window.h"
#include "engine/engine.h"
#include "testweb/server.h"

namespace FaultTest {

// TMPDIR points at a fresh folder of its own while this lives.
class PrivateTemp {
public:
    PrivateTemp();
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;
    ~PrivateTemp();

    const std::filesystem::path& Path() const { return m_path; }
    // The names of the files in the folder.
    std::vector<std::string> Leftovers() const;

private:
    std::filesystem::path m_path;
};

// Peak resident memory of the process in KiB since the last reset (VmHWM).
long PeakRssKb();
void ResetPeakRss();

struct Address {
    std::string host;
    std::string target;  // path and query
};
// "http://host/target" split; the whole text as host when there is no scheme.
Address SplitUrl(const std::string& url);

std::filesystem::path DemoRoot();
std::filesystem::path ExclusionFile();

// Engine options that send every request through proxyUrl and retry at once instead of after the
// harvest's pauses, so that a fixture's faults cost milliseconds, not seconds.
Engine::EngineOptions FastRetryOptions(const std::string& proxyUrl);

// A catalogue page of the demo web that needs no pre-step: its file and what its recipe accepts
// from it over a fresh address tree with the shipped exclusions (ports in the list's window).
struct DemoPage {
    std::string url;
    Address address;
    std::string body;
    std::set<std::string> items;
};
// Such pages in catalogue order, each yielding at least one item; at most count of them after
// skipping the first skip.
std::vector<DemoPage> PlainDemoPages(const Engine::SiteConfig& sites, std::size_t skip, std::size_t count);

// The compressed lists' addresses: the site-55 and site-56 catalogue entries and the site-55
// fallback.
std::vector<std::string> ListUrls(const Engine::SiteConfig& sites);

// gzip of text; and count copies of one gzip member of memberBytes zero bytes, which gzip
// readers take as one stream (count * memberBytes bytes from about a thousandth of that).
std::string Gzip(const std::string& text);
std::string GzipBomb(std::size_t memberBytes, int count);

// The command line's window, remembering the progress bar and how often "Finished" was shown.
class WatchedWindow final : public Engine::HarvestWindow {
public:
    WatchedWindow() : m_inner(nullptr) {}

    Cli::HeadlessWindow& Inner() { return m_inner; }
    int finishedBoxes = 0;
    int barUpper = 0;
    int barPos = 0;

    void RemoveAllRows() override { m_inner.RemoveAllRows(); }
    void AppendRow(const std::string& address, const std::string& port, const std::string& number) override {
        m_inner.AppendRow(address, port, number);
    }
    void SetProgressRange(int lower, int upper) override {
        barUpper = upper;
        m_inner.SetProgressRange(lower, upper);
    }
    void SetProgressPos(int pos) override {
        barPos = pos;
        m_inner.SetProgressPos(pos);
    }
    void SetProgressStep(int step) override { m_inner.SetProgressStep(step); }
    void SetBarColour(Engine::Rgb colour) override { m_inner.SetBarColour(colour); }
    void ShowCounters(int proxyNumber, int allProxyNumber) override {
        m_inner.ShowCounters(proxyNumber, allProxyNumber);
    }
    void EnableFind(bool enable) override { m_inner.EnableFind(enable); }
    void ArmTimer(int id, int periodMs) override { m_inner.ArmTimer(id, periodMs); }
    void KillTimer(int id) override { m_inner.KillTimer(id); }
    void ShowFinished() override {
        ++finishedBoxes;
        m_inner.ShowFinished();
    }
    void PostToUi(std::function<void()> task) override { m_inner.PostToUi(std::move(task)); }

private:
    Cli::HeadlessWindow m_inner;
};

struct HarvestOutcome {
    bool finished = false;  // "Finished" shown before the hang limit
    int finishedBoxes = 0;
    int barPos = 0, barUpper = 0;
    Engine::HarvestCounters atFinish;
    std::vector<std::string> rows;  // ip:port in list order
    // After the web stopped and every thread of the harvest let go of its state.
    bool threadsEnded = false;
    Engine::HarvestCounters afterThreads;
    std::vector<std::string> unshownItems;  // NewItemList then
    long peakRssKb = 0;
};

// Runs one harvest with options through the web (which must already be its proxy) until
// "Finished" or hangLimit; then calls afterFinish, stops the web and waits for the harvest's
// threads to end.
HarvestOutcome RunHarvest(const Engine::EngineOptions& options, TestWeb::Server& web,
                          std::chrono::seconds hangLimit = std::chrono::seconds(120),
                          const std::function<void(Engine::EngineState&)>& afterFinish = {});

// Waits until no more than owners (the caller's own, such as an engine) hold the state; false
// after limit.
bool WaitForThreadsToLetGo(const std::weak_ptr<Engine::EngineState>& state, long owners, std::chrono::seconds limit);

}  // namespace FaultTest
