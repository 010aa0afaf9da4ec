// harvora-cli check and judge.
#include "cli/check_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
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

std::string Summary(const std::vector<Check::CheckResult>& results) {
    std::map<Check::Outcome, std::size_t> outcomes;
    std::map<Check::Anonymity, std::size_t> classes;
    std::size_t workingTampered = 0;  // working over one protocol, tampering with another
    Check::ProtocolSet tamperedWith = 0;
    for (const auto& result : results) {
        ++outcomes[result.outcome];
        if (result.outcome == Check::Outcome::Working) {
            ++classes[result.anonymity];
            workingTampered += result.tampered != 0 ? 1 : 0;
            tamperedWith |= result.tampered;
        }
    }
    std::string text =
        std::to_string(results.size()) + " checked: " + std::to_string(outcomes[Check::Outcome::Working]) + " working";
    if (outcomes[Check::Outcome::Working] > 0) {
        text += " (" + std::to_string(classes[Check::Anonymity::Elite]) + " elite, " +
                std::to_string(classes[Check::Anonymity::Anonymous]) + " anonymous, " +
                std::to_string(classes[Check::Anonymity::Transparent]) + " transparent)";
    }
    if (workingTampered > 0) {
        text += ", " + std::to_string(workingTampered) + " working but tampering with " +
                Check::ProtocolNames(tamperedWith);
    }
    for (const auto& [outcome, count] : outcomes) {
        if (outcome != Check::Outcome::Working) {
            text += ", " + std::to_string(count) + " " + std::string(Check::OutcomeName(outcome));
        }
    }
    return text;
}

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
    command.add_option("--judge", settings.request.judge, "Use this judge only (http:// or https:// URL)")
        ->check([](const std::string& url) { return Check::ValidJudgeUrl(url) ? "" : "not an http(s) URL"; });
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

// Runs the checks on a thread of their own while this one shows the progress line on a terminal.
Check::RunSummary RunWithProgress(const CheckSettings& settings, const Check::CheckOptions& options,
                                  const std::vector<Check::ProxyTarget>& targets,
                                  std::vector<Check::CheckResult>& results, const std::atomic<bool>& interrupted) {
    Check::CheckProgress progress;
    Check::RunSummary summary;
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    std::thread checker([&] {
        summary = Check::RunChecks(
            options, targets, [&](Check::CheckResult result) { results.push_back(std::move(result)); }, interrupted,
            &progress);
        const std::lock_guard lock(mutex);
        finished = true;
        ended.notify_one();
    });
    const bool showProgress = !settings.quiet && ::isatty(STDERR_FILENO);
    const auto started = std::chrono::steady_clock::now();
    // The line is redrawn every period; the end of the run wakes this thread at once.
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, ProgressPeriod, [&] { return finished; })) {
        if (showProgress) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const std::size_t done = progress.done.load();
            std::fprintf(stderr, "\r\033[Kchecked %zu/%zu, working %zu, %.0f/s", done, targets.size(),
                         progress.working.load(), seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
        }
    }
    lock.unlock();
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

void SayAfterTheRun(const CheckSettings& settings, const Check::RunSummary& summary,
                    const std::vector<Check::CheckResult>& results) {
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
    Say(Summary(results));
}

// The results the filters keep, fastest first, to -o (replaced whole) or standard output. The
// number written, nothing when the write failed.
std::optional<std::size_t> WriteCheckOutput(const CheckSettings& settings, Check::OutputFormat format,
                                            std::vector<Check::CheckResult> results) {
    Check::ResultFilter filter;
    filter.aliveOnly = settings.alive;
    filter.country = settings.country;
    filter.maxMs = settings.maxMs;
    if (!settings.anonymity.empty()) {
        filter.atLeast = Check::ParseAnonymity(settings.anonymity);
    }
    std::erase_if(results, [&](const auto& result) { return !Check::Keep(filter, result); });
    Check::SortFastestFirst(results);
    const auto write = [&](std::ostream& out) { return Check::WriteResults(out, format, results); };
    if (settings.output) {
        if (!SaveAtomically(*settings.output, write)) {
            std::fprintf(stderr, "Save File Failed\n");
            return std::nullopt;
        }
        return results.size();
    }
    const bool written = write(std::cout);  // std::cout writes through to stdout's own buffer
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Say("writing the results failed");
        return std::nullopt;
    }
    return results.size();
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
    std::vector<Check::CheckResult> results;
    results.reserve(list.targets.size());  // one result per proxy: no regrowth while the run fills it
    const Check::RunSummary summary = RunWithProgress(settings, setup.options, list.targets, results, interrupted);
    if (!summary.error.empty()) {
        Say(summary.error);
        return ExitError;
    }
    // Every result, before the output's filters: the pool keeps failures as well.
    const bool recorded = settings.pool.noPool || RecordChecks(Setup::PoolPath(settings.pool), results, settings.quiet);
    SayAfterTheRun(settings, summary, results);
    const auto written = WriteCheckOutput(settings, *format, std::move(results));
    if (!written) {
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
    return CheckList(args.settings, reader.Finish(), interrupted);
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
