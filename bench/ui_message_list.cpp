// The message list of the main window over a mailbox of 100,000 messages:
// opening it in the list (registry, rows, sort by date, first selection)
// against loading the same mailbox's index alone, which is the floor; then
// sorting by date and by subject, and moving the selection.
//
//   build/bench/ui_message_list [--benchmark_filter=...]
// QM_BENCH_MESSAGES overrides the number of messages. Runs offscreen.

#include "context/AppContext.h"
#include "message/Message.h"
#include "base/Files.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "ui/FolderTreeView.h"
#include "ui/MessageListView.h"
#include "ui/MainWindow.h"
#include "ui/MessageListModel.h"

#include <QApplication>
#include <QTreeView>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>

namespace {

int MessageCount()
{
    const char* n = std::getenv("QM_BENCH_MESSAGES");
    return n ? std::atoi(n) : 100000;
}

struct cBenchHome {
    std::string dir;
    std::string box;
    cBenchHome()
    {
        char tmpl[] = "/tmp/qmuibench-XXXXXX";
        dir = IncludeTrailingSlash(::mkdtemp(tmpl));
        InitLocations(dir);
        App().Options->WriteBool("Options", "VerifyDefClient", false);
        App().Options->WriteBool("Options", "ShowTrayIcon", false);
        App().Options->WriteBool("Options", "MarkMsgRead", false);
        std::string error;
        if (!OpenSharedFiles(error)) std::abort();
        // One account, so that the first show does not offer to add one.
        CreateDir(App().Loc.MailFolder + "Bench/");
        box = App().Loc.MailFolder + "Big.idx";
        cMailbox mb;
        if (!mb.LoadFile(box)) std::abort();
        std::mt19937 rng(7);
        const char* names[] = {"Margaret Oyelaran", "Tomasz Wierzbicki", "Priya Raghunathan", "Jonas Lindqvist",
                               "Helen Achterberg", "Daniel Okafor"};
        for (int i = 0; i < MessageCount(); ++i) {
            cMessage m(true);
            std::string from = names[rng() % 6];
            m.SetSubject("Re: item " + std::to_string(rng() % 50000) + " of the weekly planning list");
            m.SetFrom(from + " <someone@example.org>");
            m.SetFromName(from);
            m.SetFromAddress("someone@example.org");
            m.SetTo("me@example.org");
            m.Date = 44000 + (rng() % 2000000) / 1000.0;
            m.Size = 2000 + rng() % 50000;
            m.Read = rng() % 3 != 0;
            m.HeaderLines() = {"From: " + from, "Subject: test"};
            m.BodyLines() = {"Hello,", "a line of text", "-- ", from};
            if (!mb.AddMessage(m, false)) std::abort();
        }
        mb.Close();
    }
    ~cBenchHome()
    {
        ReleaseShared();
        RemoveTree(dir);
    }
};

cBenchHome& Home()
{
    static cBenchHome h;
    return h;
}

// The floor: reading the index with every header record.
void BM_StoreLoadIndex(benchmark::State& state)
{
    Home();
    for (auto _ : state) {
        cMailbox mb;
        benchmark::DoNotOptimize(mb.LoadFile(Home().box));
        benchmark::DoNotOptimize(mb.Count());
        mb.Close();
    }
}
BENCHMARK(BM_StoreLoadIndex)->Unit(benchmark::kMillisecond);

// Selecting the mailbox in the real window: the registry opens it, the rows
// are set and sorted by date, the first row is selected and shown; then the
// selection goes back to the root, which gives the mailbox back.
void BM_WindowOpenMailbox(benchmark::State& state)
{
    Home();
    TfrmMain w;
    w.resize(1100, 720);
    w.show();
    QApplication::processEvents();
    cFolderNode* node = ResolveNodePath(w.Tree(), "Big");
    double open = 0, floor = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        w.SelectNode(node);
        QApplication::processEvents();  // the view lays out and paints the first page
        auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        if (w.MessageModel()->rowCount() != MessageCount()) std::abort();
        w.SelectNode(w.Tree().Root());
        QApplication::processEvents();
        auto f0 = std::chrono::steady_clock::now();
        {
            cMailbox mb;
            mb.LoadFile(Home().box);
            mb.Close();
        }
        auto f1 = std::chrono::steady_clock::now();
        open += std::chrono::duration<double>(t1 - t0).count();
        floor += std::chrono::duration<double>(f1 - f0).count();
        state.ResumeTiming();
    }
    state.counters["ratio_to_index_load"] = open / floor;
}
BENCHMARK(BM_WindowOpenMailbox)->Unit(benchmark::kMillisecond)->Iterations(5);

void SortBench(benchmark::State& state, int column)
{
    Home();
    TfrmMain w;
    w.resize(1100, 720);
    w.show();
    w.SelectNode(ResolveNodePath(w.Tree(), "Big"));
    QApplication::processEvents();
    bool desc = false;
    for (auto _ : state) {
        w.MessageView()->sortByColumn(column, desc ? Qt::DescendingOrder : Qt::AscendingOrder);
        QApplication::processEvents();
        desc = !desc;
    }
}
void BM_SortByDate(benchmark::State& state) { SortBench(state, cMessageListModel::clnDateTime); }
void BM_SortBySubject(benchmark::State& state) { SortBench(state, cMessageListModel::clnSubject); }
BENCHMARK(BM_SortByDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortBySubject)->Unit(benchmark::kMillisecond);

// Moving the selection one row down (the next-message key): shows the
// message and repaints; must not depend on the mailbox's size.
void BM_SelectNextRow(benchmark::State& state)
{
    Home();
    TfrmMain w;
    w.resize(1100, 720);
    w.show();
    w.SelectNode(ResolveNodePath(w.Tree(), "Big"));
    QApplication::processEvents();
    int row = 0;
    for (auto _ : state) {
        w.SelectRow(row = (row + 1) % 1000);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_SelectNextRow)->Unit(benchmark::kMicrosecond);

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
