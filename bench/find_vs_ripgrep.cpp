// A body search over the store benchmark's mailbox (100,000 messages of
// realistic size, bench/BenchMailbox.h) by the find core, against ripgrep
// searching the same data file in the same run. Both ignore case; the word
// searched for is either in no message (every byte is looked at) or in every
// body. The figure that matters is the ratio printed at the end.
//
//   bench/find_vs_ripgrep.sh      (installs ripgrep, builds, runs)
// QM_BENCH_MESSAGES overrides the number of messages.

#include "BenchMailbox.h"

#include "base/Files.h"
#include "context/AppContext.h"
#include "rules/FindMessages.h"
#include "store/Mailbox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The mailbox, built once before anything is timed.
struct cBenchHome : cBenchFolder {
    cBenchHome()
    {
        const char* n = std::getenv("QM_BENCH_MESSAGES");
        int count = n ? std::atoi(n) : 100000;
        std::mt19937 rng(7);
        CreateEmptyMailbox(box);
        cMailbox mb;
        mb.LoadFile(box, true);
        for (int i = 0; i < count; ++i) {
            cMessage m = RealisticMessage(i, rng);
            mb.AddMessage(m, false);
        }
        mb.Sync();
    }
};

cBenchHome& Home()
{
    static cBenchHome home;
    return home;
}

// Best wall time and best processor time (user + system) of each
// benchmark, by name, for the ratios: on a busy machine the wall times wait
// for a processor as much as they work.
struct cBest {
    double Wall = 1e9, Cpu = 1e9;
};
std::map<std::string, cBest>& Best()
{
    static std::map<std::string, cBest> best;
    return best;
}

double Seconds(const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }
double CpuOf(const rusage& r) { return Seconds(r.ru_utime) + Seconds(r.ru_stime); }
double SelfCpu()
{
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return CpuOf(r);
}

void Record(benchmark::State& state, const std::string& key, double seconds, double cpu)
{
    state.SetIterationTime(seconds);
    cBest& b = Best()[key];
    b.Wall = std::min(b.Wall, seconds);
    b.Cpu = std::min(b.Cpu, cpu);
}

void Find(benchmark::State& state, const std::string& key, eFindField field, const char* word, size_t expected)
{
    auto& home = Home();
    std::vector<cFindTarget> targets{{home.box, "Bench"}};
    cMessageFinder finder({PrepareCriteria((int)field, (int)eFindMethod::Contains, word, 0, {})}, {});
    for (auto _ : state) {
        size_t found = 0;
        cFindCallbacks cb;
        cb.OnResult = [&](const cFindResult&) { ++found; };
        double c0 = SelfCpu();
        auto t0 = std::chrono::steady_clock::now();
        cFindSummary s = finder.Run(targets, cb);
        Record(state, key, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), SelfCpu() - c0);
        if (found != expected || s.Errors) state.SkipWithError("unexpected result count");
        state.counters["messages"] = (double)s.Messages;
    }
}

void Ripgrep(benchmark::State& state, const std::string& key, const char* word)
{
    std::string qmx = ChangeFileExt(Home().box, ".qmx");
    for (auto _ : state) {
        // -c: every line is searched, as the find core looks at every body.
        const char* argv[] = {"rg", "-i", "-F", "-c", "--no-config", word, qmx.c_str(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        auto t0 = std::chrono::steady_clock::now();
        if (posix_spawnp(&pid, "rg", &fa, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("ripgrep (rg) is not installed: run bench/find_vs_ripgrep.sh");
            posix_spawn_file_actions_destroy(&fa);
            break;
        }
        int status = 0;
        rusage ru{};
        ::wait4(pid, &status, 0, &ru);
        Record(state, key, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), CpuOf(ru));
        posix_spawn_file_actions_destroy(&fa);
    }
}

size_t Count()
{
    const char* n = std::getenv("QM_BENCH_MESSAGES");
    return n ? (size_t)std::atoi(n) : 100000;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Home();  // build the mailbox before any timing
    // Read once so that both sides search a file in the page cache.
    std::string warm;
    ReadWholeFile(ChangeFileExt(Home().box, ".qmx"), warm);
    warm.clear();
    warm.shrink_to_fit();
    for (auto [label, word, all] : {std::tuple{"absent", "zanzibar", false}, std::tuple{"everywhere", "ORDINARY", true}}) {
        std::string w = word;
        size_t expected = all ? Count() : 0;
        benchmark::RegisterBenchmark(("FindBody/" + std::string(label)).c_str(),
                                     [w, expected, label](benchmark::State& s) { Find(s, std::string("find/") + label, eFindField::Body, w.c_str(), expected); })
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark(("Ripgrep/" + std::string(label)).c_str(),
                                     [w, label](benchmark::State& s) { Ripgrep(s, std::string("rg/") + label, w.c_str()); })
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    }
    // For comparison: the same mailbox searched on a field the index holds,
    // which reads no data file at all.
    benchmark::RegisterBenchmark("FindSubject/absent",
                                 [](benchmark::State& s) { Find(s, "subject", eFindField::Subject, "zanzibar", 0); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* label : {"absent", "everywhere"}) {
        auto f = Best().find(std::string("find/") + label);
        auto r = Best().find(std::string("rg/") + label);
        if (f != Best().end() && r != Best().end() && r->second.Wall > 0 && r->second.Cpu > 0)
            std::printf("body search, word %s: wall find %.0f ms, ripgrep %.0f ms, ratio %.2f; processor time find %.0f ms, "
                        "ripgrep %.0f ms, ratio %.2f (goal: at most 2)\n",
                        label, f->second.Wall * 1000, r->second.Wall * 1000, f->second.Wall / r->second.Wall,
                        f->second.Cpu * 1000, r->second.Cpu * 1000, f->second.Cpu / r->second.Cpu);
    }
    return 0;
}
