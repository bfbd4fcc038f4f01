// End-to-end fetch speed: `quillmoor-cli fetch` (download, parse, rules,
// filing, durable mailboxes) against fetchmail delivering the same messages
// from the same private Dovecot to one file, and against raw_pop3_fetch, a
// bare client that pipelines every RETR and throws the bytes away: the most
// the server can deliver. All three run on the same drop in the same run.
//
//   tasks_fetch_vs_fetchmail [--set=mix|small] [--messages=N] [--server-core] [benchmark flags]
//
// "mix" is a realistic spread of sizes (mostly a few kB, some tens of kB,
// a few with attachments of hundreds of kB); "small" is short plain-text
// messages only, where the cost per message dominates.
//
// bench/tasks_fetch_vs_fetchmail.sh installs fetchmail when missing, builds
// and runs this for both sets. All keep the mail on the server, so each run
// sees the same drop. Prints the rates, the ratios and our peak memory. On a shared
// machine single runs scatter widely: --benchmark_repetitions=N with
// --benchmark_enable_random_interleaving=true alternates the contenders, and
// the last lines then give the medians, and the median of the ratios of
// each run of ours to the raw run beside it, which cancels the drifts of a
// busy machine best. QM_CLI names another quillmoor-cli (an older build, to
// compare against).

#include "context/Scramble.h"
#include "base/Files.h"
#include "store/Mailbox.h"

#include "../tests/integration/ChildProcess.cpp"
#include "../tests/integration/DovecotServer.cpp"

#include "ChildRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

int gMessages = 10000;
bool gSmall = false;
bool gServerCore = false;
cDovecotServer* gServer = nullptr;
std::string gWork, gCli, gRaw;
std::vector<double> gOurRates, gFetchmailRates, gRawRates;
// Every successful run of ours and of the raw client, in the order run
// ('q' ours, 'r' raw), with its seconds.
std::vector<std::pair<char, double>> gSequence;

// The speed of this machine drifts by half over seconds, which the medians
// of interleaved runs only partly cancel: each run of ours is also compared
// with the raw run nearest to it in time (the mean of both when two are as
// near). Returns those ratios in the order our runs ran.
std::vector<double> NeighbourRatios()
{
    std::vector<double> ratios;
    for (size_t i = 0; i < gSequence.size(); ++i) {
        if (gSequence[i].first != 'q') continue;
        for (size_t d = 1; d < gSequence.size(); ++d) {
            double sum = 0;
            int n = 0;
            if (i >= d && gSequence[i - d].first == 'r') sum += gSequence[i - d].second, ++n;
            if (i + d < gSequence.size() && gSequence[i + d].first == 'r') sum += gSequence[i + d].second, ++n;
            if (n == 0) continue;
            ratios.push_back(sum / n / gSequence[i].second);
            break;
        }
    }
    return ratios;
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// This process, and what it starts from now on, runs on cores [from, to).
void PinTo(int from, int to)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = from; c < to; ++c) CPU_SET(c, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

std::string Words(std::mt19937& rng, size_t len)
{
    static const char kWords[][10] = {"mail", "the", "of", "server", "quill", "moor", "and", "message",
                                      "to", "a", "client", "fetch", "line", "text", "dots", "in"};
    std::string line;
    while (line.size() < len) {
        if (!line.empty()) line += ' ';
        line += kWords[rng() % 16];
    }
    return line;
}

// Plain text mostly; one in ten multipart with an HTML part, one in twenty
// with a base64 attachment; a few quoted-printable.
std::string MakeMessage(std::mt19937& rng, int n)
{
    std::string from = "Sender " + std::to_string(n % 97) + " <sender" + std::to_string(n % 97) + "@example.com>";
    std::string head = "Return-Path: <sender@example.com>\nReceived: from mx.example.com by pop.example.com; Mon, 2 Jan 2023 10:00:00 +0000\n"
                       "From: " + from + "\nTo: Tester <tester@example.com>\nSubject: Message " + std::to_string(n) +
                       " about " + Words(rng, 20) + "\nDate: Mon, 2 Jan 2023 10:00:00 +0000\nMessage-ID: <" +
                       std::to_string(n) + "@bench.example.com>\nMIME-Version: 1.0\n";
    if (gSmall) {
        std::string body;
        for (size_t size = 300 + rng() % 900; body.size() < size;) body += Words(rng, 20 + rng() % 55) + "\n";
        return head + "Content-Type: text/plain\n\n" + body;
    }
    size_t size = rng() % 100 < 70 ? 1500 + rng() % 6000 : 8000 + rng() % 40000;
    std::string body;
    while (body.size() < size) body += Words(rng, 20 + rng() % 55) + "\n";
    unsigned kind = rng() % 20;
    if (kind == 0) {
        // One attachment in a hundred messages is a large one.
        size_t attachment = rng() % 5 == 0 ? 150000 + rng() % 850000 : size / 2;
        std::string b64;
        for (size_t i = 0; i < attachment; i += 76) b64 += std::string(76, "QUJD"[rng() % 4]) + "\n";
        return head + "Content-Type: multipart/mixed; boundary=\"XYZ\"\n\n--XYZ\nContent-Type: text/plain\n\n" + body +
               "--XYZ\nContent-Type: application/octet-stream; name=\"data.bin\"\nContent-Transfer-Encoding: base64\n"
               "Content-Disposition: attachment; filename=\"data.bin\"\n\n" + b64 + "--XYZ--\n";
    }
    if (kind <= 2)
        return head + "Content-Type: multipart/alternative; boundary=\"ALT\"\n\n--ALT\nContent-Type: text/plain\n\n" +
               body + "--ALT\nContent-Type: text/html\n\n<html><body><p>" + body + "</p></body></html>\n--ALT--\n";
    if (kind == 3) return head + "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n" + body + "caf=E9\n";
    return head + "Content-Type: text/plain\n\n" + body;
}

void Report(benchmark::State& state, const cRun& run)
{
    state.SetIterationTime(run.Seconds);
    state.counters["msgs_per_s"] = gMessages / run.Seconds;
    state.counters["peak_rss_MB"] = run.PeakRssKb / 1024.0;
    if (run.ExitCode != 0) state.SkipWithError(("exit code " + std::to_string(run.ExitCode)).c_str());
}

void BM_QuillmoorCliFetch(benchmark::State& state)
{
    for (auto _ : state) {
        std::string home = gWork + "home/";
        RemoveTree(home);
        CreateDirs(home + "Mail/acct/");
        std::ofstream(home + "Options.ini") << "[Options]\r\nVerifyDefClient=0\r\n";
        std::ofstream(home + "Mail/acct/Settings.ini")
            << "[POP3]\r\nAddr=127.0.0.1\r\nPort=" << gServer->Port() << "\r\nUserName=" << cDovecotServer::kUser
            << "\r\nPassword=" << ScrambleText(cDovecotServer::kPassword, "qmrx")
            << "\r\nTimeOut=300\r\n[Server]\r\nLeaveMailOnServer=1\r\n";
        cRun run = RunChild([&] {
            int log = ::open((gWork + "cli.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, 1);
            ::dup2(log, 2);
            ::execl(gCli.c_str(), gCli.c_str(), "--home", home.c_str(), "fetch", "acct", (char*)nullptr);
            return 127;
        });
        if (run.ExitCode != 0) {
            std::string log;
            ReadWholeFile(gWork + "cli.log", log);
            std::fprintf(stderr, "quillmoor-cli:\n%s\n", log.substr(0, 4000).c_str());
        }
        Report(state, run);
        // A fetch that files less than it should is no result at all.
        cMailbox inbox;
        const int filed = inbox.OpenForReading(home + "Mail/acct/Inbox.qmx") ? inbox.Count() : -1;
        if (run.ExitCode == 0 && filed != gMessages)
            state.SkipWithError(("filed " + std::to_string(filed) + " of " + std::to_string(gMessages)).c_str());
        else if (run.ExitCode == 0) {
            gOurRates.push_back(gMessages / run.Seconds);
            gSequence.push_back({'q', run.Seconds});
        }
        std::fprintf(stderr, "quillmoor-cli peak memory: %.1f MB\n", run.PeakRssKb / 1024.0);
    }
}

void BM_RawClient(benchmark::State& state)
{
    for (auto _ : state) {
        const std::string out = gWork + "raw.out";
        const std::string port = std::to_string(gServer->Port());
        cRun run = RunChild([&] {
            int log = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, 1);
            ::dup2(log, 2);
            ::execl(gRaw.c_str(), gRaw.c_str(), "127.0.0.1", port.c_str(), cDovecotServer::kUser,
                    cDovecotServer::kPassword, (char*)nullptr);
            return 127;
        });
        Report(state, run);
        std::string text;
        ReadWholeFile(out, text);
        if (run.ExitCode != 0) std::fprintf(stderr, "raw_pop3_fetch: %s\n", text.c_str());
        else if (std::atoi(text.c_str()) != gMessages)
            state.SkipWithError(("raw client read " + text).c_str());
        else {
            gRawRates.push_back(gMessages / run.Seconds);
            gSequence.push_back({'r', run.Seconds});
        }
    }
}

void BM_Fetchmail(benchmark::State& state)
{
    for (auto _ : state) {
        std::string home = gWork + "fetchmail/";
        RemoveTree(home);
        CreateDirs(home);
        std::string rc = home + "fetchmailrc";
        std::ofstream(rc) << "set no syslog\npoll 127.0.0.1 service " << gServer->Port()
                          << " protocol pop3 auth password\n  user \"" << cDovecotServer::kUser << "\" password \""
                          << cDovecotServer::kPassword << "\" keep fetchall no rewrite sslproto ''\n";
        ::chmod(rc.c_str(), 0600);
        std::string out = home + "mail.mbox";
        cRun run = RunChild([&] {
            ::setenv("FETCHMAILHOME", home.c_str(), 1);
            int log = ::open((home + "fetchmail.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, 1);
            ::dup2(log, 2);
            ::execlp("fetchmail", "fetchmail", "-f", rc.c_str(), "--nodetach", "--bsmtp", out.c_str(), (char*)nullptr);
            return 127;
        });
        Report(state, run);
        if (run.ExitCode == 0) gFetchmailRates.push_back(gMessages / run.Seconds);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--messages=", 11) == 0) gMessages = std::atoi(argv[i] + 11);
        else if (std::strcmp(argv[i], "--set=small") == 0) gSmall = true;
        else if (std::strcmp(argv[i], "--set=mix") == 0) gSmall = false;
        else if (std::strcmp(argv[i], "--server-core") == 0) gServerCore = true;
        else rest.push_back(argv[i]);
    }
    int rc = (int)rest.size();
    benchmark::Initialize(&rc, rest.data());
    gCli = std::getenv("QM_CLI") ? std::getenv("QM_CLI") : ExecutableFolder() + "../src/cli/quillmoor-cli";
    gRaw = ExecutableFolder() + "raw_pop3_fetch";

    // A real server runs on a machine of its own. With --server-core,
    // Dovecot (started from here, so inheriting this mask) keeps the first
    // core and the clients share the others, instead of all of them
    // competing for every core.
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (gServerCore && cores < 2) {
        std::fprintf(stderr, "--server-core needs two cores\n");
        return 1;
    }
    if (gServerCore) PinTo(0, 1);
    cDovecotServer server;
    gServer = &server;
    char tmpl[] = "/tmp/qm-bench-tasks-XXXXXX";
    gWork = std::string(::mkdtemp(tmpl)) + "/";
    std::mt19937 rng(20240602);
    for (int n = 0; n < gMessages; ++n) server.AddMessage(MakeMessage(rng, n));
    if (!server.Start()) {
        std::fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }
    {
        // Dovecot indexes new mail in its first session and reads every
        // message file from disk in its first retrieval; no contender pays
        // for that, so one untimed raw run goes first.
        const std::string port = std::to_string(server.Port());
        cRun warm = RunChild([&] {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl(gRaw.c_str(), gRaw.c_str(), "127.0.0.1", port.c_str(), cDovecotServer::kUser,
                    cDovecotServer::kPassword, (char*)nullptr);
            return 127;
        });
        if (warm.ExitCode != 0) {
            std::fprintf(stderr, "the warm-up run of %s failed\n", gRaw.c_str());
            return 1;
        }
    }
    if (gServerCore) PinTo(1, (int)cores);
    benchmark::RegisterBenchmark("raw_pop3_fetch", BM_RawClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("quillmoor-cli_fetch", BM_QuillmoorCliFetch)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fetchmail", BM_Fetchmail)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ours = Median(gOurRates), theirs = Median(gFetchmailRates), raw = Median(gRawRates);
    std::printf("%s, %d messages: raw client %.0f msgs/s, quillmoor-cli fetch %.0f msgs/s (%.2f of raw), "
                "fetchmail %.0f msgs/s (%.2f of raw); quillmoor/fetchmail %.2f%s\n",
                gSmall ? "small" : "mix", gMessages, raw, ours, raw > 0 ? ours / raw : 0.0, theirs,
                raw > 0 ? theirs / raw : 0.0, theirs > 0 ? ours / theirs : 0.0,
                gOurRates.size() > 1 ? (" (medians of " + std::to_string(gOurRates.size()) + " runs)").c_str() : "");
    if (std::getenv("QM_BENCH_SEQUENCE"))
        for (const auto& [kind, secs] : gSequence) std::fprintf(stderr, "run %c %.4f\n", kind, secs);
    const std::vector<double> ratios = NeighbourRatios();
    if (ratios.size() > 1) {
        std::printf("each run of quillmoor-cli against the raw run beside it:");
        for (double r : ratios) std::printf(" %.2f", r);
        std::printf("; median %.2f of raw\n", Median(ratios));
    }
    server.Stop();
    if (!std::getenv("QM_BENCH_KEEP")) RemoveTree(gWork);
    return 0;
}
