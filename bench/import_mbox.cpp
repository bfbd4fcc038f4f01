// mbox import figures: messages per second of a plain sequential read of
// the file, of splitting it into messages, and of the whole import (split,
// parse, file into a mailbox, sync), on a generated mbox of realistic
// messages: about a third with an HTML alternative, one in ten with a small
// attachment, the rest plain text, 3 to 20 KB each.
//
//   build/bench/import_mbox [--benchmark_filter=...]
// QM_BENCH_MESSAGES overrides the number of messages (default 5,000).

#include "BenchMailbox.h"

#include "base/Files.h"
#include "context/AppContext.h"
#include "import/MailImport.h"
#include "import/MboxReader.h"
#include "message/Base64.h"
#include "store/Mailbox.h"
#include "store/MessageSettings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <unistd.h>

namespace {

// Read again on each call; atoi turns text that is not a number into 0, which gives an mbox with
// no messages.
int MessageCount()
{
    const char* n = std::getenv("QM_BENCH_MESSAGES");
    return n ? std::atoi(n) : 5000;
}

// Returns 40 to 119 words from the 16 below, with a line break after every twelfth word and a
// blank line at the end; 50 words give four full lines and a last line of two words.
std::string Paragraph(std::mt19937& rng)
{
    static const char* const kWords[] = {"mail", "the", "report", "from", "quarter", "server", "meeting", "and",
                                         "numbers", "on", "Friday", "please", "see", "attached", "thanks", "with"};
    std::string p;
    int words = 40 + (int)(rng() % 80);
    for (int i = 0; i < words; ++i) {
        p += kWords[rng() % 16];
        p += (i % 12 == 11) ? "\n" : " ";
    }
    return p + "\n\n";
}

std::string MakeMbox(int n)
{
    std::mt19937 rng(17);
    std::string out;
    for (int i = 0; i < n; ++i) {
        std::string text;
        int paragraphs = 2 + (int)(rng() % 12);
        for (int k = 0; k < paragraphs; ++k) text += Paragraph(rng);
        // Every seventh body gets a line starting with the separator word; the quoting below must
        // turn it into ">From", or the reader would split the message there.
        if (i % 7 == 0) text += "From the archive, as promised.\n";
        out += "From sender" + std::to_string(i) + "@example.org Thu Jan  4 10:00:00 2024\n";
        out += "Received: from mx.example.org by mail.example.net; Thu, 4 Jan 2024 10:00:01 +0100\n"
               "From: Sender " + std::to_string(i) + " <sender" + std::to_string(i) + "@example.org>\n"
               "To: me@example.net\nSubject: Message number " + std::to_string(i) + "\n"
               "Date: Thu, 4 Jan 2024 10:00:00 +0100\nMessage-ID: <" + std::to_string(i) + "@bench>\n"
               "MIME-Version: 1.0\n";
        std::string quoted = text;
        // After '>' is inserted at p + 1, p + 2 points at the 'F' of the quoted line, so the next
        // search starts past this match.
        for (size_t p = 0; (p = quoted.find("\nFrom ", p)) != std::string::npos; p += 2) quoted.insert(p + 1, ">");
        // The attachment test comes first, so multiples of 30 get an attachment and not HTML: one
        // message in ten has an attachment, and 9 in 30 have an HTML part.
        if (i % 10 == 0) {
            // 2,000 to 7,999 copies of one letter; message 20 uses 'u'.
            std::string att = Base64Encode(std::string(2000 + rng() % 6000, (char)('a' + i % 26)));
            std::string wrapped;
            for (size_t p = 0; p < att.size(); p += 76) wrapped += att.substr(p, 76) + "\n";
            out += "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n" + quoted +
                   "--b\nContent-Type: application/octet-stream; name=\"data.bin\"\n"
                   "Content-Disposition: attachment; filename=\"data.bin\"\nContent-Transfer-Encoding: base64\n\n" +
                   wrapped + "--b--\n";
        } else if (i % 3 == 0) {
            out += "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\nContent-Type: text/plain\n\n" +
                   quoted + "--a\nContent-Type: text/html\n\n<html><body><p>" + quoted + "</p></body></html>\n--a--\n";
        } else {
            out += "Content-Type: text/plain; charset=us-ascii\n\n" + quoted;
        }
        // The blank line that ends each message before the next separator line.
        out += "\n";
    }
    return out;
}

// Members are built in declaration order, so folder exists before mbox reads folder.dir; the mbox
// is written once, on the first call to Home.
struct cBenchHome {
    cBenchFolder folder;  // a scratch home folder of its own
    std::string mbox;
    int messages = MessageCount();
    cBenchHome() : mbox(folder.dir + "bench.mbox")
    {
        if (!WriteFileAtomically(mbox, MakeMbox(messages), false)) std::abort();
    }
};

cBenchHome& Home()
{
    static cBenchHome home;
    return home;
}

// kIsRate divides by the run's time: 5,000 messages over 3 iterations count 15,000.
void Report(benchmark::State& state)
{
    state.counters["messages/s"] =
        benchmark::Counter((double)Home().messages * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed((int64_t)state.iterations() * FileSizeOf(Home().mbox));
}

// The floor: reading the file in the reader's own slice size, nothing else.
void BM_PlainRead(benchmark::State& state)
{
    std::string buf(1 << 16, '\0');
    for (auto _ : state) {
        FILE* f = std::fopen(Home().mbox.c_str(), "rb");
        size_t total = 0, n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) total += n;
        std::fclose(f);
        // Without this the reads could be dropped as having no effect.
        benchmark::DoNotOptimize(total);
    }
    Report(state);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_Split(benchmark::State& state)
{
    for (auto _ : state) {
        FILE* f = std::fopen(Home().mbox.c_str(), "rb");
        cMboxReader reader(f, FileSizeOf(Home().mbox));
        std::string m;
        int count = 0;
        while (reader.Next(m)) ++count;
        std::fclose(f);
        // A wrong count shows that a quoted body line was taken as a separator, or that a message
        // was lost.
        if (count != Home().messages) state.SkipWithError("wrong message count");
    }
    Report(state);
}
BENCHMARK(BM_Split)->Unit(benchmark::kMillisecond);

// Split, parse (attachments saved), filed into a fresh mailbox and synced.
void BM_Import(benchmark::State& state)
{
    // Each iteration files into a mailbox with a new name, so none starts with another run's
    // messages.
    int run = 0;
    for (auto _ : state) {
        // Opening the mailbox is not part of the import time.
        state.PauseTiming();
        const std::string box = App().Loc.MailFolder + "Bench" + std::to_string(run++) + ".idx";
        cMailbox mailbox;
        if (!mailbox.LoadFile(box)) std::abort();
        state.ResumeTiming();
        cImportOptions options;
        options.Parse = ParseSettingsFromOptions();
        cImportResult r = ImportMbox(Home().mbox, mailbox, options);
        // Every message of the mbox must have been filed.
        if (!r.Ok() || (int)r.Filed != Home().messages) state.SkipWithError("import failed");
        // Clean-up is not timed: the index, the data file and the attachments folder are removed,
        // and the folder is made again, so every iteration starts from the same empty state.
        state.PauseTiming();
        mailbox.Close();
        RemoveFile(box);
        RemoveFile(ChangeFileExt(box, ".qmx"));
        RemoveTree(ExcludeTrailingSlash(App().Loc.AttachmentsFolder));
        CreateDirs(App().Loc.AttachmentsFolder);
        state.ResumeTiming();
    }
    Report(state);
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
