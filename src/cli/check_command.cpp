// harvora-cli check and judge.
#include "cli/check_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "check/checker.h"
#include "check/judge_server.h"
#include "check/result_writer.h"
#include "cli/commands.h"
#include "cli/pool_command.h"
#include "setup/check_setup.h"
#include "store/count_text.h"
#include "testweb/check_demo.h"

namespace Cli {
namespace {

// How often the progress line is redrawn.
constexpr auto ProgressPeriod = std::chrono::milliseconds(250);
// Time-outs a user can give, in seconds: above an hour a check is not a check.
constexpr double MaxTimeoutSeconds = 3600;

void Say(const std::string& text) {
    std::fprintf(stderr, "harvora-cli: %s\n", text.c_str());
}

// Writes through a temporary file beside the target, renamed over it when complete, so that a
// failed or interrupted write leaves neither a half file nor the temporary one. The text is
// streamed to the file as `write` makes it, never held whole.
bool SaveAtomically(const std::filesystem::path& file, const std::function<bool(std::ostream&)>& write) {
    std::string temp = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    // mkstemp makes the file private; the output gets the mode any new file of the user gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    bool ok = out && write(out);
    out.close();
    ok = !out.fail() && ok;
    ok = ::fsync(fd) == 0 && ok;  // the same file: its written data reaches the disk before the rename
    ok = ::close(fd) == 0 && ok;
    std::error_code error;
    if (ok) {
        std::filesystem::rename(temp, file, error);
    }
    if (!ok || error) {
        std::filesystem::remove(temp, error);
        return false;
    }
    return true;
}

// Counts of a run's results by outcome and anonymity, kept as results pass so that the summary
// needs none of them held.
struct Tally {
    std::size_t total = 0;
    std::map<Check::Outcome, std::size_t> outcomes;
    std::map<Check::Anonymity, std::size_t> classes;
    std::size_t workingTampered = 0;  // working over one protocol, tampering with another
    Check::ProtocolSet tamperedWith = 0;

    void Add(const Check::CheckResult& result) {
        ++total;
        ++outcomes[result.outcome];
        if (result.outcome == Check::Outcome::Working) {
            ++classes[result.anonymity];
            workingTampered += result.tampered != 0 ? 1 : 0;
            tamperedWith |= result.tampered;
        }
    }
};

std::string Summary(Tally tally) {
    auto& outcomes = tally.outcomes;
    auto& classes = tally.classes;
    std::string text =
        std::to_string(tally.total) + " checked: " + std::to_string(outcomes[Check::Outcome::Working]) + " working";
    if (outcomes[Check::Outcome::Working] > 0) {
        text += " (" + std::to_string(classes[Check::Anonymity::Elite]) + " elite, " +
                std::to_string(classes[Check::Anonymity::Anonymous]) + " anonymous, " +
                std::to_string(classes[Check::Anonymity::Transparent]) + " transparent)";
    }
    if (tally.workingTampered > 0) {
        text += ", " + std::to_string(tally.workingTampered) + " working but tampering with " +
                Check::ProtocolNames(tally.tamperedWith);
    }
    for (const auto& [outcome, count] : outcomes) {
        if (outcome != Check::Outcome::Working) {
            text += ", " + std::to_string(count) + " " + std::string(Check::OutcomeName(outcome));
        }
    }
    return text;
}

// Results waiting for the thread that writes and records them. The checker's thread is held back
// when this many wait, rather than the queue grown: a list of a million private addresses is
// "checked" (skipped) faster than any file or pool takes it.
constexpr std::size_t MaxWaitingResults = 4096;

// Results handed over by the checker's thread, taken in batches by another.
class ResultQueue {
public:
    void Push(Check::CheckResult result) {
        std::unique_lock lock(m_lock);
        m_room.wait(lock, [this] { return m_waiting.size() < MaxWaitingResults; });
        m_waiting.push_back(std::move(result));
        if (m_waiting.size() == MaxWaitingResults) {
            m_ready.notify_one();
        }
    }
    void End() {
        const std::lock_guard lock(m_lock);
        m_ended = true;
        m_ready.notify_one();
    }
    // Waits up to `period` for a full batch or the end, then takes what waits. True while results
    // may still come.
    bool Take(std::chrono::milliseconds period, std::vector<Check::CheckResult>& batch) {
        std::unique_lock lock(m_lock);
        m_ready.wait_for(lock, period, [this] { return m_ended || m_waiting.size() >= MaxWaitingResults; });
        batch.clear();
        batch.swap(m_waiting);
        m_room.notify_one();
        return !m_ended;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;  // a full batch, or the end
    std::condition_variable m_room;
    std::vector<Check::CheckResult> m_waiting;  // m_lock
    bool m_ended = false;                       // m_lock
};

// Where a check's results go: standard output, or -o FILE. The output is sorted (working first,
// fastest first), so it is written whole at the end; for -o FILE the kept rows also go to
// FILE.partial as they arrive, in arrival order, so that a run that never reaches its end (a
// crash, kill -9, a lost machine) leaves what it had checked. The end writes FILE through a
// temporary file renamed into place and removes FILE.partial. Only the results the filters keep
// are held until the end.
class CheckOutput {
public:
    CheckOutput(const CheckSettings& settings, Check::OutputFormat format) : m_settings(settings), m_format(format) {
        m_filter.aliveOnly = settings.alive;
        m_filter.country = settings.country;
        m_filter.maxMs = settings.maxMs;
        if (!settings.anonymity.empty()) {
            m_filter.atLeast = Check::ParseAnonymity(settings.anonymity);
        }
    }
    CheckOutput(const CheckOutput&) = delete;
    CheckOutput& operator=(const CheckOutput&) = delete;
    ~CheckOutput() {
        if (m_partial != nullptr) {
            std::fclose(m_partial);
        }
    }

    // Opens FILE.partial beside the output (the output's own folder must take it, and the rename
    // at the end); the path and the reason when it cannot be.
    [[nodiscard]] std::optional<std::string> Open() {
        if (!m_settings.output) {
            return std::nullopt;
        }
        const std::filesystem::path& file = *m_settings.output;
        std::error_code error;
        if (std::filesystem::is_directory(file, error)) {
            return file.string() + ": cannot be written: " + std::strerror(EISDIR);
        }
        m_partialFile = file.string() + ".partial";
        m_partial = std::fopen(m_partialFile.c_str(), "wb");
        if (m_partial == nullptr) {
            return file.string() + ": cannot be written: " + std::strerror(errno);
        }
        if (m_format == Check::OutputFormat::Csv) {
            Append(Check::CsvHeader());
        }
        return std::nullopt;
    }
    [[nodiscard]] const std::string& PartialFile() const { return m_partialFile; }

    void Add(const std::vector<Check::CheckResult>& batch) {
        for (const Check::CheckResult& result : batch) {
            m_tally.Add(result);
            // txt lists working proxies only: the others need not wait for the end.
            const bool listed = m_format != Check::OutputFormat::Text || result.outcome == Check::Outcome::Working;
            if (!listed || !Check::Keep(m_filter, result)) {
                continue;
            }
            if (m_partial != nullptr) {
                Append(Check::StreamedRow(m_format, result));
            }
            m_kept.push_back(result);
        }
        if (m_partial != nullptr && std::fflush(m_partial) != 0 && !m_partialFailed) {
            m_partialFailed = true;
            Say(m_partialFile + ": " + std::strerror(errno) + "; results so far are only in the pool");
        }
    }
    [[nodiscard]] const Tally& Counts() const { return m_tally; }

    // The kept results, fastest first, to -o (replaced whole) or standard output. The number
    // written, nothing when the write failed (FILE.partial is then kept, and said to be).
    [[nodiscard]] std::optional<std::size_t> Finish() {
        Check::SortFastestFirst(m_kept);
        const auto write = [&](std::ostream& out) { return Check::WriteResults(out, m_format, m_kept); };
        if (m_settings.output) {
            std::fclose(m_partial);
            m_partial = nullptr;
            if (!SaveAtomically(*m_settings.output, write)) {
                std::fprintf(stderr, "Save File Failed\n");
                Say(m_settings.output->string() + " was not written; the results are in " + m_partialFile);
                return std::nullopt;
            }
            std::filesystem::remove(m_partialFile);
            return m_kept.size();
        }
        const bool written = write(std::cout);  // std::cout writes through to stdout's own buffer
        if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
            Say("writing the results failed");
            return std::nullopt;
        }
        return m_kept.size();
    }
    // Ends without an output: FILE.partial goes too.
    void Abandon() {
        if (m_partial != nullptr) {
            std::fclose(m_partial);
            m_partial = nullptr;
            std::filesystem::remove(m_partialFile);
        }
    }

private:
    void Append(const std::string& text) {
        if (!text.empty()) {
            std::fwrite(text.data(), 1, text.size(), m_partial);
        }
    }

    const CheckSettings& m_settings;
    Check::OutputFormat m_format;
    Check::ResultFilter m_filter;
    std::string m_partialFile;
    std::FILE* m_partial = nullptr;
    bool m_partialFailed = false;
    std::vector<Check::CheckResult> m_kept;
    Tally m_tally;
};

}  // namespace

std::vector<CLI::Option*> AddCheckOptions(CLI::App& command, CheckSettings& settings, bool withOutput) {
    const std::size_t before = command.get_options().size();
    CLI::Option* output = nullptr;
    CLI::Option* quiet = nullptr;
    command.add_option("--format", settings.format, "Output format: txt (working, fastest first), csv or json")
        ->check(CLI::IsMember({"txt", "csv", "json"}));
    if (withOutput) {
        output =
            command.add_option("-o,--output", settings.output, "Write the results to FILE instead of standard output")
                ->type_name("FILE");
        quiet = command.add_flag("-q,--quiet", settings.quiet, "Print nothing but errors");
    }
    command.add_flag("--alive", settings.alive, "Keep only working proxies");
    command.add_option("--anonymity", settings.anonymity, "Keep only elite, or anonymous and elite, proxies")
        ->check(CLI::IsMember({"elite", "anonymous"}));
    command.add_option("--country", settings.country, "Keep only proxies in this country (two letters)")
        ->check([](const std::string& code) { return code.size() == 2 ? "" : "a country is two letters"; });
    command.add_option("--max-ms", settings.maxMs, "Keep only working proxies answering within N milliseconds")
        ->check(CLI::PositiveNumber);
    CLI::Option* judge =
        command.add_option("--judge", settings.request.judge, "Use this judge only (http:// or https:// URL)")
            ->check([](const std::string& url) { return Check::ValidJudgeUrl(url) ? "" : "not an http(s) URL"; });
    command
        .add_option("--judge-ca", settings.request.judgeCa,
                    "Trust the https judge of --judge by this certificate authority (PEM file)")
        ->check(CLI::ExistingFile)
        ->needs(judge);
    command
        .add_option("--judges", settings.request.judgesFile,
                    "Judge list (TOML); default: the first judges.toml found (see Files in the program's --help)")
        ->check(CLI::ExistingFile);
    command
        .add_option("--protocols", settings.request.protocols,
                    "Protocols to try: http,https,socks4,socks5 (default: each line's own, else http,https)")
        ->check([](const std::string& list) { return Check::ParseProtocols(list) ? "" : "unknown protocol"; });
    command
        .add_option("--concurrency", settings.request.concurrency,
                    "Checks at once (default " + std::to_string(Check::DefaultConcurrency) + ")")
        ->check(CLI::Range(std::size_t{1}, Check::MaxConcurrency));
    command.add_option("--connect-timeout", settings.request.connectTimeout, "Seconds to connect (default 5)")
        ->check(CLI::Range(0.001, MaxTimeoutSeconds));
    command.add_option("--timeout", settings.request.timeout, "Seconds for a whole check (default 10)")
        ->check(CLI::Range(0.001, MaxTimeoutSeconds));
    command.add_option("--bind", settings.request.bind, "Local address the checks leave from");
    command.add_flag("--allow-private", settings.request.allowPrivate,
                     "Also check private, loopback, link-local, multicast and reserved addresses");
    command.add_option("--geoip", settings.request.geoip,
                       std::string("IPv4 country ranges (default ") + Check::DefaultGeoIpV4 + ")");
    command.add_option("--geoip6", settings.request.geoip6,
                       std::string("IPv6 country ranges (default ") + Check::DefaultGeoIpV6 + ")");
    std::vector<CLI::Option*> added = command.get_options();
    added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(before));
    std::erase_if(added, [&](CLI::Option* option) { return option == output || option == quiet; });
    return added;
}

Check::RunSummary RunInBatches(const Check::CheckOptions& options, const std::vector<Check::ProxyTarget>& targets,
                               bool showProgress,
                               const std::function<void(const std::vector<Check::CheckResult>&)>& onBatch,
                               const std::atomic<bool>& interrupted) {
    Check::CheckProgress progress;
    Check::RunSummary summary;
    ResultQueue queue;
    std::thread checker([&] {
        summary = Check::RunChecks(
            options, targets, [&](Check::CheckResult result) { queue.Push(std::move(result)); }, interrupted,
            &progress);
        queue.End();
    });
    const auto started = std::chrono::steady_clock::now();
    std::vector<Check::CheckResult> batch;
    for (bool more = true; more;) {
        more = queue.Take(ProgressPeriod, batch);
        if (!batch.empty()) {
            onBatch(batch);
        }
        if (showProgress && more) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const std::size_t done = progress.done.load();
            std::fprintf(stderr, "\r\033[Kchecked %zu/%zu, working %zu, %.0f/s", done, targets.size(),
                         progress.working.load(), seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
        }
    }
    checker.join();
    if (showProgress) {
        std::fprintf(stderr, "\r\033[K");
    }
    return summary;
}

// What the user should know before the run: the set-up's warnings, skipped lines, a lowered
// concurrency.
void SayBeforeTheRun(const CheckSettings& settings, const Setup::CheckSetup& setup, const Check::ProxyList& list) {
    for (const auto& warning : setup.warnings) {
        Say(warning);
    }
    if (settings.quiet) {
        return;
    }
    if (list.notAddresses + list.badPorts > 0) {
        Say("skipped " + Store::CountOf(list.notAddresses, "line", "lines") + " without an address and " +
            std::to_string(list.badPorts) + " with a port outside 1..65535");
    }
    if (const auto limit = Check::LimitConcurrency(setup.options.concurrency); !limit.note.empty()) {
        Say(limit.note);
    }
}

void SayAfterTheRun(const CheckSettings& settings, const Check::RunSummary& summary, const Tally& tally) {
    if (settings.quiet) {
        return;
    }
    for (const auto& note : summary.notes) {
        if (note.find("open-file limit") == std::string::npos) {  // said before the run
            Say(note);
        }
    }
    if (summary.skippedPrivate > 0) {
        Say("skipped " + std::to_string(summary.skippedPrivate) +
            " private, loopback or reserved addresses (--allow-private checks them)");
    }
    Say(Summary(tally));
}

int CheckList(const CheckSettings& settings, Check::ProxyList list, const std::atomic<bool>& interrupted) {
    const auto format = Check::ParseOutputFormat(settings.format);
    if (!format) {
        Say("unknown format " + settings.format);
        return ExitUsage;
    }
    Setup::CheckSetup setup;
    if (const auto error = Setup::PrepareCheck(settings.request, setup)) {
        Say(*error);
        return ExitError;
    }
    SayBeforeTheRun(settings, setup, list);
    CheckOutput output(settings, *format);
    if (const auto error = output.Open()) {
        Say(*error);
        return ExitError;
    }
    if (!settings.quiet && !output.PartialFile().empty()) {
        Say("results so far go to " + output.PartialFile() + " until the run ends");
    }
    // Every result, before the output's filters: the pool keeps failures as well.
    std::optional<CheckRecording> recording;
    if (!settings.pool.noPool) {
        recording.emplace(ChosenPool(settings.pool.poolFile, settings.request.demo, settings.quiet), settings.quiet);
    }
    const bool showProgress = !settings.quiet && ::isatty(STDERR_FILENO);
    const Check::RunSummary summary = RunInBatches(
        setup.options, list.targets, showProgress,
        [&](const std::vector<Check::CheckResult>& batch) {
            if (recording) {
                recording->Record(batch);
            }
            output.Add(batch);
        },
        interrupted);
    if (!summary.error.empty()) {
        output.Abandon();
        Say(summary.error);
        return ExitError;
    }
    const bool recorded = !recording || recording->Finish();
    SayAfterTheRun(settings, summary, output.Counts());
    const auto written = output.Finish();
    if (!written) {
        return ExitError;
    }
    if (summary.notChecked > 0) {
        Say(std::to_string(summary.notChecked) + " proxies were not checked: no judge was left to ask");
        return ExitError;
    }
    if (interrupted.load() || summary.interrupted) {
        Say("interrupted: " + std::to_string(*written) + " results written");
        return interrupted.load() ? ExitInterrupted : ExitError;
    }
    return recorded ? ExitOk : ExitError;
}

int RunCheck(const CheckArgs& args, const std::atomic<bool>& interrupted) {
    Check::ProxyListReader reader;
    std::vector<std::string> files = args.files;
    if (files.empty() && args.settings.request.demo) {
        reader.Add(TestWeb::CheckDemo::SampleList());
    } else if (files.empty()) {
        if (::isatty(STDIN_FILENO)) {
            Say("give a file of proxies, or - for standard input");
            return ExitUsage;
        }
        files = {"-"};
    }
    char buffer[64 * 1024];
    for (const auto& file : files) {
        std::FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
        if (in == nullptr) {
            Say(file + ": cannot be read");
            return ExitError;
        }
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
            reader.Add(std::string_view(buffer, got));
        }
        const bool failed = std::ferror(in) != 0;
        if (in != stdin) {
            std::fclose(in);
        }
        if (failed) {
            Say(file + ": read failed");
            return ExitError;
        }
    }
    CheckSettings settings = args.settings;
    if (!settings.pool.noPool) {
        settings.pool.poolFile = ChosenPool(settings.pool.poolFile, settings.request.demo, settings.quiet);
    }
    return CheckList(settings, reader.Finish(), interrupted);
}

int RunJudge(const JudgeArgs& args, const std::atomic<bool>& interrupted) {
    const auto colon = args.listen.rfind(':');
    std::string host = colon == std::string::npos ? "" : args.listen.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const int port = colon == std::string::npos ? 0 : std::atoi(args.listen.c_str() + colon + 1);
    if (host.empty() || port < 1 || port > 65535) {
        Say("--listen wants ADDR:PORT, for example 0.0.0.0:8080");
        return ExitUsage;
    }
    if (args.tlsCert.empty() != args.tlsKey.empty()) {
        Say("--tls-cert and --tls-key go together");
        return ExitUsage;
    }
    Check::JudgeServer judge(Check::JudgeServerOptions{host, static_cast<std::uint16_t>(port), args.tlsCert,
                                                       args.tlsKey, std::chrono::milliseconds(args.delayMs)});
    if (!judge.Running()) {
        Say(judge.Error());
        return ExitError;
    }
    Say("judge listening on " + judge.Url() + " (Ctrl-C ends it)");
    while (!interrupted.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    judge.Stop();
    return ExitOk;
}

}  // namespace Cli
