// Mailbox figures for 100,000 messages of realistic size: append rate,
// loading the whole index (compared with a plain sequential read of the same
// file, and, for the first load of a process, with a read into new memory),
// look-up by number, reading full messages, compaction, and the
// resident memory of one header record.
//
//   build/bench/store_mailbox [--benchmark_filter=...]
// QM_BENCH_MESSAGES overrides the number of messages. QM_BENCH_SMALL=1 keeps
// the index records as they are but stores short texts (two header lines, one
// body line), so that a million messages fit in one mailbox's data file.

#include "context/AppContext.h"
#include "message/Message.h"
#include "base/Files.h"
#include "store/BulkMemory.h"
#include "store/Mailbox.h"

#include "BenchMailbox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int MessageCount()
{
    const char* n = std::getenv("QM_BENCH_MESSAGES");
    return n ? std::atoi(n) : 100000;
}

bool SmallMessages()
{
    const char* v = std::getenv("QM_BENCH_SMALL");
    return v && *v == '1';
}

struct cBenchHome : cBenchFolder {
    std::vector<int32_t> pks;
};

cBenchHome& Home()
{
    static cBenchHome home;
    return home;
}

// Bytes the heap has handed out and not taken back (resident once touched),
// large blocks the allocator maps on their own included.
long HeapInUse()
{
    struct mallinfo2 mi = ::mallinfo2();
    return (long)(mi.uordblks + mi.hblkhd);
}

// Resident bytes of the whole process: the large arrays of a load are not in
// the heap but in pages of their own, which only this sees.
long ResidentNow()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The same after the allocator handed back the free memory it holds, so that
// what a load takes shows as growth even where it reuses what an earlier
// load freed.
long ResidentAfterTrim()
{
    ::malloc_trim(0);
    return ResidentNow();
}

void BuildMailbox(benchmark::State& state)
{
    auto& home = Home();
    int n = MessageCount();
    std::mt19937 rng(7);
    for (auto _ : state) {
        state.PauseTiming();
        CreateEmptyMailbox(home.box);
        cMailbox box;
        box.LoadFile(home.box, true);
        home.pks.clear();
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) {
            cMessage m = RealisticMessage(i, rng);
            if (SmallMessages()) {
                m.HeaderLines().resize(2);
                m.BodyLines().resize(1);
                m.HtmlLines().clear();
                m.HasHtml = 0;
            }
            box.AddMessage(m, true);
            home.pks.push_back(m.PK);
        }
        box.Sync();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["data_MB"] = (double)FileSizeOf(ChangeFileExt(home.box, ".qmx")) / 1e6;
    state.counters["index_MB"] = (double)FileSizeOf(home.box) / 1e6;
}
BENCHMARK(BuildMailbox)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only the index of every message's text fields: what the message list shows.
void SequentialReadOfIndex(benchmark::State& state)
{
    auto& home = Home();
    std::vector<char> buf(1 << 20);
    int64_t bytes = 0;
    for (auto _ : state) {
        int fd = ::open(home.box.c_str(), O_RDONLY);
        ssize_t r;
        while ((r = ::read(fd, buf.data(), buf.size())) > 0) bytes += r;
        ::close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(SequentialReadOfIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void LoadFile(benchmark::State& state)
{
    auto& home = Home();
    long perHeader = 0;
    for (auto _ : state) {
        cMailbox box;
        long before = HeapInUse();
        box.LoadFile(home.box, true);
        long after = HeapInUse();
        if (box.Count() > 0) perHeader = (after - before) / box.Count();
        benchmark::DoNotOptimize(box.Count());
    }
    state.SetBytesProcessed(state.iterations() * FileSizeOf(home.box));
    state.counters["heap_bytes_per_header"] = (double)perHeader;
    state.counters["disk_bytes_per_record"] = (double)FileSizeOf(home.box) / MessageCount();
    state.counters["sizeof_cMessage"] = (double)sizeof(cMessage);
}
BENCHMARK(LoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Threads of this process now (from /proc/self/status).
int ThreadCount()
{
    int threads = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
        std::fclose(f);
    }
    return threads;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// LoadFile, and a reload of an open mailbox, each timed in the same iteration
// as a plain sequential read of the same index, so all three see the same
// page cache; the ratios are the figures that matter. The heap (the
// allocator's count) and the resident memory of the process are measured
// around the first load of each iteration.
void LoadFileVsRead(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    auto& home = Home();
    std::vector<char> buf(1 << 20);
    double readSec = 0, loadSec = 0, reloadSec = 0;
    long perHeader = 0, residentPerHeader = 0;
    for (auto _ : state) {
        state.PauseTiming();
        long residentBefore = ResidentAfterTrim();
        state.ResumeTiming();
        auto t0 = clock::now();
        int fd = ::open(home.box.c_str(), O_RDONLY);
        while (::read(fd, buf.data(), buf.size()) > 0) benchmark::DoNotOptimize(buf.data());
        ::close(fd);
        auto t1 = clock::now();
        cMailbox box;
        long before = HeapInUse();
        box.LoadFile(home.box, true);
        auto t2 = clock::now();
        long after = HeapInUse();
        long residentAfter = ResidentNow();
        if (box.Count() > 0) {
            perHeader = (after - before) / box.Count();
            residentPerHeader = (residentAfter - residentBefore) / box.Count();
        }
        auto t3 = clock::now();
        box.GetArticlesList();
        auto t4 = clock::now();
        benchmark::DoNotOptimize(box.Count());
        readSec += Seconds(t1 - t0);
        loadSec += Seconds(t2 - t1);
        reloadSec += Seconds(t4 - t3);
    }
    double n = (double)state.iterations();
    state.counters["read_ms"] = readSec / n * 1e3;
    state.counters["load_ms"] = loadSec / n * 1e3;
    state.counters["reload_ms"] = reloadSec / n * 1e3;
    state.counters["load_over_read"] = loadSec / readSec;
    state.counters["reload_over_read"] = reloadSec / readSec;
    state.counters["heap_bytes_per_header"] = (double)perHeader;
    state.counters["resident_bytes_per_header"] = (double)residentPerHeader;
    state.counters["disk_bytes_per_record"] = (double)FileSizeOf(home.box) / MessageCount();
}
BENCHMARK(LoadFileVsRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first load of a process, and a read of the whole index into memory the
// process has not used before, each in a process of its own and in turns.
// On a virtual machine, memory the system has not handed out for a while
// can cost far more to touch the first time than the read itself (the host
// provides it then), and memory just given back by another process is
// cheap: whichever of the two goes first in a turn tends to pay, which is
// why they take turns. The read goes into memory from the store's own
// allocator, as a load's arrays do.
double TimeInChild(const std::function<void()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        auto t0 = std::chrono::steady_clock::now();
        work();
        double ms = Seconds(std::chrono::steady_clock::now() - t0) * 1e3;
        ssize_t w = ::write(fds[1], &ms, sizeof ms);
        ::_exit(w == (ssize_t)sizeof ms ? 0 : 1);
    }
    ::close(fds[1]);
    double ms = -1;
    if (pid < 0 || ::read(fds[0], &ms, sizeof ms) != (ssize_t)sizeof ms) ms = -1;
    ::close(fds[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return ms;
}

void FirstLoadInNewProcess(benchmark::State& state)
{
    auto& home = Home();
    auto readFresh = [&] {
        int fd = ::open(home.box.c_str(), O_RDONLY);
        size_t len = (size_t)FileSizeOf(home.box), got = 0;
        char* buf = (char*)AllocateBulk(len == 0 ? 1 : len);
        ssize_t r;
        while (buf && got < len && (r = ::read(fd, buf + got, len - got)) > 0) got += (size_t)r;
        ::close(fd);
        benchmark::DoNotOptimize(buf);
    };
    auto loadFirst = [&] {
        cMailbox box;
        box.LoadFile(home.box, true);
        benchmark::DoNotOptimize(box.Count());
    };
    // Turn k: the read goes first in even turns, the load in odd ones.
    std::vector<double> reads, loads;
    for (auto _ : state) {
        for (int turn = 0; turn < 6; ++turn) {
            bool readFirst = turn % 2 == 0;
            double a = TimeInChild(readFirst ? std::function<void()>(readFresh) : loadFirst);
            double b = TimeInChild(readFirst ? std::function<void()>(loadFirst) : readFresh);
            reads.push_back(readFirst ? a : b);
            loads.push_back(readFirst ? b : a);
        }
    }
    if (std::find(reads.begin(), reads.end(), -1.0) != reads.end() ||
        std::find(loads.begin(), loads.end(), -1.0) != loads.end()) {
        state.SkipWithError("a child process failed");
        return;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
    };
    auto medianOf = [&](const std::vector<double>& v, bool first, bool readIsFirst) {
        std::vector<double> picked;
        for (size_t i = 0; i < v.size(); ++i)
            if (((i % 6) % 2 == 0) == (first == readIsFirst)) picked.push_back(v[i]);
        return median(picked);
    };
    state.counters["fresh_read_ms"] = median(reads);
    state.counters["first_load_ms"] = median(loads);
    state.counters["first_load_over_fresh_read"] = median(loads) / median(reads);
    // The same for each going first, and second.
    state.counters["read_going_first_ms"] = medianOf(reads, true, true);
    state.counters["load_going_first_ms"] = medianOf(loads, true, false);
    state.counters["read_going_second_ms"] = medianOf(reads, false, true);
    state.counters["load_going_second_ms"] = medianOf(loads, false, false);
    // The very first read, right after the mailbox was built: the memory
    // most likely to be new to the machine, as the first load of the
    // process in LoadFileVsRead finds it.
    state.counters["first_read_of_run_ms"] = reads.front();
}
BENCHMARK(FirstLoadInNewProcess)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void GetMessageByPK(benchmark::State& state)
{
    auto& home = Home();
    cMailbox box;
    box.LoadFile(home.box, true);
    std::mt19937 rng(1);
    for (auto _ : state) benchmark::DoNotOptimize(box.GetMessageByPK(home.pks[rng() % home.pks.size()]));
}
BENCHMARK(GetMessageByPK);

void GetFullMessage(benchmark::State& state)
{
    auto& home = Home();
    cMailbox box;
    box.LoadFile(home.box, true);
    std::mt19937 rng(2);
    for (auto _ : state) {
        cMessage m;
        box.GetFullMessage(home.pks[rng() % home.pks.size()], m);
        benchmark::DoNotOptimize(m.BodyLines().size());
    }
}
BENCHMARK(GetFullMessage)->Unit(benchmark::kMicrosecond);

// Compaction of the whole mailbox after every tenth message was erased.
void Compact(benchmark::State& state)
{
    auto& home = Home();
    for (auto _ : state) {
        state.PauseTiming();
        {
            cMailbox box;
            box.LoadFile(home.box, true);
            for (size_t i = 0; i < home.pks.size(); i += 10) box.EraseMessage(home.pks[i]);
        }
        state.ResumeTiming();
        int threads = ThreadCount();
        auto t0 = std::chrono::steady_clock::now();
        CompactMailbox(home.box);
        auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        // The old pair is released on a thread of its own after the call
        // returned; the copy below is timed only after that, so that neither
        // side pays for it, and what it took is shown on its own.
        while (ThreadCount() > threads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto released = std::chrono::steady_clock::now();
        // What copying the live data costs: both compacted files with cp,
        // then synced.
        std::string qmx = ChangeFileExt(home.box, ".qmx");
        std::string copyIdx = home.dir + "copy.idx", copyQmx = home.dir + "copy.qmx";
        std::string cmd = "cp '" + home.box + "' '" + copyIdx + "' && cp '" + qmx + "' '" + copyQmx + "' && sync '" +
                          copyIdx + "' '" + copyQmx + "'";
        auto t2 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
        auto t3 = std::chrono::steady_clock::now();
        RemoveFile(copyIdx);
        RemoveFile(copyQmx);
        state.ResumeTiming();
        state.counters["compact_ms"] = Seconds(t1 - t0) * 1e3;
        state.counters["cp_sync_ms"] = Seconds(t3 - t2) * 1e3;
        state.counters["compact_over_cp_sync"] = Seconds(t1 - t0) / Seconds(t3 - t2);
        state.counters["release_after_ms"] = Seconds(released - t1) * 1e3;
        state.counters["with_release_over_cp_sync"] = Seconds(released - t0) / Seconds(t3 - t2);
    }
    state.SetItemsProcessed(state.iterations() * MessageCount() * 9 / 10);
}
BENCHMARK(Compact)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
