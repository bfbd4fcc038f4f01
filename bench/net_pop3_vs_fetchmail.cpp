// Retrieval speed of TLitePOP3 against fetchmail, from the same private
// Dovecot holding the same generated messages (a realistic mix of sizes,
// some of several megabytes, lines that start with dots).
//
//   net_pop3_vs_fetchmail [--messages=N] [--big=N] [benchmark flags]
//
// Needs Dovecot (as the tests do) and fetchmail; bench/net_pop3_vs_fetchmail.sh
// installs fetchmail when it is missing, builds and runs this.
//
// Our client writes one file per message, as the fetch task does; fetchmail
// writes everything into one BSMTP file (its only delivery that needs no
// helper process per message). Each run happens in a child process, so that
// its peak resident memory can be read from wait4. The figures: messages/s,
// MB/s (of message text), peak RSS, and the ratio of the two rates.

#include "net/LitePOP3.h"

// The Dovecot fixture of the integration tests, compiled in here.
#include "../tests/integration/ChildProcess.cpp"
#include "../tests/integration/DovecotServer.cpp"

#include "ChildRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

int gMessages = 5000;
int gBig = 25;  // messages of 2 to 6 MB among them
cDovecotServer* gServer = nullptr;
int64_t gTextBytes = 0;  // sum of the message texts as POP3 hands them out
std::string gWork;

std::string RandomLine(std::mt19937& rng, size_t len)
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

// One message with LF line ends, about size bytes.
std::string MakeMessage(std::mt19937& rng, int n, size_t size)
{
    std::string m = "Return-Path: <sender" + std::to_string(n % 97) + "@example.com>\n" +
                    "From: Sender " + std::to_string(n % 97) + " <sender" + std::to_string(n % 97) + "@example.com>\n" +
                    "To: tester@example.com\nSubject: Message " + std::to_string(n) +
                    "\nDate: Mon, 2 Jan 2023 10:00:00 +0000\nMessage-ID: <" + std::to_string(n) +
                    "@bench.example.com>\nMIME-Version: 1.0\nContent-Type: text/plain\n\n";
    while (m.size() < size) {
        unsigned r = rng() % 100;
        if (r < 3) m += ".";  // a line that starts with a dot
        if (r == 50) m += ".\n";
        m += RandomLine(rng, 20 + rng() % 55) + "\n";
    }
    return m;
}

void Generate()
{
    std::mt19937 rng(20240601);
    std::vector<int> bigAt;
    for (int i = 0; i < gBig; ++i) bigAt.push_back((int)(rng() % gMessages));
    for (int n = 0; n < gMessages; ++n) {
        size_t size;
        unsigned r = rng() % 100;
        if (std::find(bigAt.begin(), bigAt.end(), n) != bigAt.end()) size = 2'000'000 + rng() % 4'000'000;
        else if (r < 60) size = 1'500 + rng() % 6'000;
        else if (r < 92) size = 8'000 + rng() % 40'000;
        else size = 50'000 + rng() % 150'000;
        std::string m = MakeMessage(rng, n, size);
        gTextBytes += (int64_t)(m.size() + std::count(m.begin(), m.end(), '\n'));
        gServer->AddMessage(m);
    }
}

// Our client: every message (or the first `limit`) into its own file.
int OurClient(size_t chunk, int limit, const std::string& outDir)
{
    RemoveTree(outDir);
    CreateDirs(outDir);
    TLitePOP3 pop;
    pop.Server = "127.0.0.1";
    pop.Port = gServer->Port();
    pop.TimeOut = 60;
    pop.ReadChunkSize = chunk;
    if (!pop.Connect() || !pop.Login(cDovecotServer::kUser, cDovecotServer::kPassword, true) || !pop.GetStat())
        return 2;
    std::vector<std::string> ids;
    if (!pop.GetUIDLs(ids)) return 3;
    int count = limit > 0 ? std::min(limit, pop.MessageCount) : pop.MessageCount;
    for (int i = 1; i <= count; ++i) {
        std::ofstream out(outDir + std::to_string(i) + ".eml", std::ios::binary);
        if (!pop.RetrieveMessage(i, false, out)) return 4;
    }
    pop.Quit();
    return 0;
}

void Report(benchmark::State& state, const cRun& run, int64_t bytes, int messages)
{
    state.SetIterationTime(run.Seconds);
    state.counters["msgs_per_s"] = messages / run.Seconds;
    state.counters["MB_per_s"] = bytes / 1e6 / run.Seconds;
    state.counters["peak_rss_MB"] = run.PeakRssKb / 1024.0;
    if (run.ExitCode != 0) state.SkipWithError(("the run failed with code " + std::to_string(run.ExitCode)).c_str());
}

double gOurRate = 0, gFetchmailRate = 0;

void BM_TLitePOP3(benchmark::State& state)
{
    for (auto _ : state) {
        size_t chunk = (size_t)state.range(0);
        cRun run = RunChild([&] { return OurClient(chunk, 0, gWork + "ours/"); });
        // Every message arrived, without its last line end.
        int64_t got = 0;
        for (int i = 1; i <= gMessages; ++i) got += FileSizeOf(gWork + "ours/" + std::to_string(i) + ".eml");
        if (run.ExitCode == 0 && got != gTextBytes - 2LL * gMessages) run.ExitCode = 5;
        Report(state, run, gTextBytes, gMessages);
        if (chunk == 1024) gOurRate = gTextBytes / run.Seconds;
    }
}

void BM_TLitePOP3_SmallOnly(benchmark::State& state)
{
    // The same client on the first 200 messages only: its peak memory must
    // match the full run, which holds messages of several megabytes.
    for (auto _ : state) {
        cRun run = RunChild([&] { return OurClient(1024, 200, gWork + "small/"); });
        Report(state, run, 0, 200);
    }
}

void BM_Fetchmail(benchmark::State& state)
{
    for (auto _ : state) {
        std::string home = gWork + "fetchmail/";
        RemoveTree(home);
        CreateDirs(home);
        std::string rc = home + "fetchmailrc";
        {
            std::ofstream f(rc);
            f << "set no syslog\n"
              << "poll 127.0.0.1 service " << gServer->Port() << " protocol pop3 auth password\n"
              << "  user \"" << cDovecotServer::kUser << "\" password \"" << cDovecotServer::kPassword
              << "\" keep fetchall no rewrite sslproto ''\n";
        }
        ::chmod(rc.c_str(), 0600);
        std::string out = home + "mail.bsmtp";
        cRun run = RunChild([&] {
            ::setenv("FETCHMAILHOME", home.c_str(), 1);
            int log = ::open((home + "fetchmail.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, 1);
            ::dup2(log, 2);
            ::execlp("fetchmail", "fetchmail", "-f", rc.c_str(), "--nodetach", "--bsmtp", out.c_str(), (char*)nullptr);
            return 127;
        });
        if (run.ExitCode == 0 && FileSizeOf(out) < gTextBytes) run.ExitCode = 6;
        if (run.ExitCode != 0) {
            std::string log;
            ReadWholeFile(home + "fetchmail.log", log);
            std::fprintf(stderr, "fetchmail:\n%s\n", log.c_str());
        }
        Report(state, run, gTextBytes, gMessages);
        gFetchmailRate = gTextBytes / run.Seconds;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--messages=", 11) == 0) gMessages = std::atoi(argv[i] + 11);
        else if (std::strncmp(argv[i], "--big=", 6) == 0) gBig = std::atoi(argv[i] + 6);
        else rest.push_back(argv[i]);
    }
    int rc = (int)rest.size();
    benchmark::Initialize(&rc, rest.data());

    cDovecotServer server;
    gServer = &server;
    char tmpl[] = "/tmp/qm-bench-pop3-XXXXXX";
    gWork = std::string(::mkdtemp(tmpl)) + "/";
    std::fprintf(stderr, "Generating %d messages (%d of several MB)...\n", gMessages, gBig);
    Generate();
    std::fprintf(stderr, "%.1f MB of message text\n", gTextBytes / 1e6);
    if (!server.Start()) {
        std::fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }
    // Dovecot indexes new mail in its first session; neither contender
    // should pay for that.
    {
        TLitePOP3 warm;
        warm.Server = "127.0.0.1";
        warm.Port = server.Port();
        warm.TimeOut = 300;
        if (!warm.Connect() || !warm.Login(cDovecotServer::kUser, cDovecotServer::kPassword, true) ||
            !warm.GetStat() || warm.MessageCount != gMessages) {
            std::fprintf(stderr, "Dovecot does not hold the messages\n");
            return 1;
        }
        warm.Quit();
    }

    benchmark::RegisterBenchmark("TLitePOP3/read_chunk", BM_TLitePOP3)
        ->Arg(1024)->Arg(16384)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TLitePOP3/first_200_only", BM_TLitePOP3_SmallOnly)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fetchmail", BM_Fetchmail)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (gOurRate > 0 && gFetchmailRate > 0)
        std::printf("TLitePOP3 / fetchmail rate ratio: %.2f\n", gOurRate / gFetchmailRate);
    server.Stop();
    if (!std::getenv("QM_BENCH_KEEP")) RemoveTree(gWork);
    return 0;
}
