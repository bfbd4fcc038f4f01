// The progress window under a long fetch: the communication pane taking
// thousands of coloured lines, and a task thread reporting the progress of
// every received block. The progress calls are posted to the window's thread
// at most one at a time; the "events" counter shows how many hand-overs a
// flood of calls cost.

#include "context/AppContext.h"
#include "base/Files.h"
#include "ui/TasksProgress.h"

#include <QApplication>
#include <QProgressBar>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

void EnsureHome()
{
    static bool done = false;
    if (done) return;
    char tmpl[] = "/tmp/qmuibench-XXXXXX";
    InitLocations(IncludeTrailingSlash(::mkdtemp(tmpl)));
    done = true;
}

// Lines of the size a POP3 conversation logs: commands, answers, LIST lines.
void BM_AppendLog(benchmark::State& state)
{
    EnsureHome();
    const int lines = (int)state.range(0);
    for (auto _ : state) {
        TfrmTasksProgress w;
        for (int i = 0; i < lines; ++i) {
            w.AppendLog("RETR " + std::to_string(i), eLogDirection::Written);
            w.AppendLog("+OK " + std::to_string(i * 37 % 100000) + " octets\r\n", eLogDirection::Read);
        }
        benchmark::DoNotOptimize(w.edtLog);
    }
    state.SetItemsProcessed(state.iterations() * lines * 2);
}
BENCHMARK(BM_AppendLog)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One call per 4 KB block of a 400 MB download, from another thread, until
// the bar shows the last value.
void BM_ProgressFlood(benchmark::State& state)
{
    EnsureHome();
    const int64_t calls = state.range(0);
    int64_t events = 0;
    for (auto _ : state) {
        TfrmTasksProgress w;
        int delivered = 0;
        QObject::connect(w.pb, &QProgressBar::valueChanged, [&] { ++delivered; });
        std::thread t([&] {
            w.SetProgressMax(calls * 4096);
            for (int64_t i = 1; i <= calls; ++i) w.SetProgressPos(i * 4096 % (int64_t(1) << 31));
        });
        t.join();
        while (w.pb->value() != (int)(calls * 4096 % (int64_t(1) << 31)))
            QCoreApplication::processEvents();
        events += delivered;
    }
    state.counters["events"] = benchmark::Counter((double)events / (double)state.iterations());
    state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(BM_ProgressFlood)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
