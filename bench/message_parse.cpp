// Parsing throughput of received messages: ParseMessageFile against GMime 3
// on the same generated corpus, in one run. Both sides do the same work:
// parse, decode every part (text converted to UTF-8), write every attachment
// to a file, and delete the files again.
//
//   build-bench/bench/message_parse [--benchmark_min_time=2]
//
// The corpus is a realistic mix: mostly 2-20 KB text messages (plain,
// quoted-printable, multipart/alternative with HTML), one in ten with a
// 100 KB - 2 MB base64 attachment. It is written to a temporary folder.
//
// After the timed runs, two checks of scale, each in a child process: one
// message of 4,000 small parts that share one file name, and one large
// message (QM_BENCH_BIG_MB, default 300 MB, one base64 attachment) with the
// child's peak resident memory. `--benchmark_filter=none` runs only these.

#include "context/AppContext.h"
#include "message/Codecs.h"
#include "message/Message.h"
#include "message/ParseMessage.h"
#include "base/Files.h"
#include "store/MessageSettings.h"

#include "ChildRun.h"

#include <benchmark/benchmark.h>

#ifdef QM_HAVE_GMIME
#include <gmime/gmime.h>
#endif

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Dir ends with a slash; Bytes is the sum of all message sizes, the divisor of the MB/s figures.
struct cCorpus {
    std::string Dir;
    std::vector<std::string> Files;
    int64_t Bytes = 0;
};

// Adds words until the text holds at least bytes, so the result may overrun by one word and a line
// end; one word holds bytes above 0x7F, which the quoted-printable messages must escape.
std::string Words(std::mt19937& rng, size_t bytes)
{
    static const char* words[] = {"the", "meeting", "agenda", "report", "quarterly", "numbers", "please", "review",
                                  "attached", "tomorrow", "caf\xC3\xA9", "budget", "and", "with", "regards", "a"};
    std::string s;
    int col = 0;
    while (s.size() < bytes) {
        const char* w = words[rng() % 16];
        s += w;
        // The count includes the separator, and a line breaks once it passes 68, so lines stay
        // close to 70 characters.
        col += (int)strlen(w) + 1;
        if (col > 68) {
            s += "\r\n";
            col = 0;
        } else {
            s += ' ';
        }
    }
    return s + "\r\n";
}

// The contentType line gets its own CRLF; callers add one more CRLF, the blank line that ends the
// header. From and Subject are encoded words, so both parsers have to decode them.
std::string Headers(std::mt19937& rng, int i, const std::string& contentType)
{
    return "Return-Path: <sender" + std::to_string(i) + "@example.org>\r\n"
           "Received: from mx" + std::to_string(rng() % 9) + ".example.org by mail.example.net; Tue, 5 Mar 2024 09:07:05 +0100\r\n"
           "From: =?utf-8?Q?Ana_M=C3=BCller?= <ana" + std::to_string(i) + "@example.org>\r\n"
           "To: Bob <bob@example.net>, carol@example.net\r\n"
           "Subject: =?iso-8859-1?Q?R=E9union_num=E9ro?= " + std::to_string(i) + "\r\n"
           "Date: Tue, 5 Mar 2024 09:07:03 +0100\r\n"
           "Message-ID: <" + std::to_string(i) + ".bench@example.org>\r\n"
           "MIME-Version: 1.0\r\n" + contentType + "\r\n";
}

cCorpus& Corpus()
{
    // Built once, on the first call from main, with seed 42, so every run parses the same 400
    // messages.
    static cCorpus corpus = [] {
        cCorpus c;
        char tmpl[] = "/tmp/qm-bench-XXXXXX";
        c.Dir = std::string(mkdtemp(tmpl)) + "/";
        InitLocations(c.Dir + "home/");
        // Both sides really write their attachments.
        CreateDir(c.Dir + "home/");
        CreateDir(ExcludeTrailingSlash(App().Loc.AttachmentsFolder));
        std::mt19937 rng(42);
        for (int i = 0; i < 400; ++i) {
            std::string msg;
            size_t textSize = 2000 + rng() % 18000;
            // Kind 9 gives 40 messages with an attachment; kinds 0, 3 and 6 give 120 plain ones,
            // kinds 1, 4 and 7 give 120 quoted-printable ones, and kinds 2, 5 and 8 give 120
            // multipart/alternative ones.
            int kind = i % 10;
            if (kind == 9) {
                // 100,000 to 1,999,999 random bytes, so the decoder meets every byte value.
                size_t att = 100000 + rng() % 1900000;
                std::string data(att, '\0');
                for (auto& ch : data) ch = (char)rng();
                std::string b64;
                // 57 raw bytes encode to one 76-character base64 line.
                for (size_t o = 0; o < data.size(); o += 57) b64 += Base64Encode(std::string_view(data).substr(o, 57)) + "\r\n";
                msg = Headers(rng, i, "Content-Type: multipart/mixed; boundary=\"b1\"") + "\r\n--b1\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n\r\n" + Words(rng, 1500) +
                      "--b1\r\nContent-Type: application/octet-stream; name=\"data" + std::to_string(i) + ".bin\"\r\n"
                      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"data" +
                      std::to_string(i) + ".bin\"\r\n\r\n" + b64 + "--b1--\r\n";
            } else if (kind % 3 == 0) {
                msg = Headers(rng, i, "Content-Type: text/plain; charset=utf-8") + "\r\n" + Words(rng, textSize);
            } else if (kind % 3 == 1) {
                std::string t = Words(rng, textSize);
                std::string qp;
                for (unsigned char ch : t) {
                    // '=' must be escaped because it starts every escape; CR and LF pass through
                    // as the hard line breaks.
                    if (ch >= 0x80 || ch == '=') {
                        char buf[4];
                        snprintf(buf, sizeof buf, "=%02X", ch);
                        qp += buf;
                    } else {
                        qp += (char)ch;
                    }
                }
                msg = Headers(rng, i, "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable") +
                      "\r\n" + qp;
            } else {
                // Half the size, because the text appears twice, once plain and once inside the
                // HTML.
                std::string t = Words(rng, textSize / 2);
                msg = Headers(rng, i, "Content-Type: multipart/alternative; boundary=\"alt\"") +
                      "\r\n--alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + t +
                      "--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + t +
                      "</p></body></html>\r\n--alt--\r\n";
            }
            std::string path = c.Dir + "m" + std::to_string(i) + ".eml";
            WriteFileAtomically(path, msg, false);
            c.Files.push_back(path);
            c.Bytes += (int64_t)msg.size();
        }
        return c;
    }();
    return corpus;
}

// Summed over every iteration the library runs, so MBps is total bytes over total time; it is 0
// when the benchmark did not run, for example when it is filtered out.
struct cRate {
    double Seconds = 0;
    int64_t Bytes = 0;
    double MBps() const { return Seconds > 0 ? Bytes / Seconds / 1e6 : 0; }
};
cRate gOurs, gGMime;

void BM_ParseMessageFile(benchmark::State& state)
{
    cCorpus& c = Corpus();
    // Read once, outside the timed loop.
    const cParseSettings settings = ParseSettingsFromOptions();
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (const std::string& f : c.Files) {
            cMessage m(true);
            ParseMessageFile(f, m, settings);
            benchmark::DoNotOptimize(m.BodyLines().data());
            // Each saved attachment is removed inside the timed loop, as the GMime side also
            // removes its files, so the folder does not grow between iterations.
            for (size_t i = 0; i < m.AttachmentList().size(); ++i)
                RemoveFile(AttachmentPath(m, i, App().Loc.AttachmentsFolder));
        }
        // A clock of its own beside the library's, for the MB/s line printed after all benchmarks.
        gOurs.Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        gOurs.Bytes += c.Bytes;
    }
    state.SetBytesProcessed(state.iterations() * c.Bytes);
}
BENCHMARK(BM_ParseMessageFile)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QM_HAVE_GMIME
// Count numbers the written files, so parts with the same name never clash; Text sums the decoded
// text, so that work is not optimized away.
struct cGMimeWork {
    std::string Folder;
    int Count = 0;
    size_t Text = 0;
};

// Called for every part; multipart containers are skipped. A part with a file name, marked as an
// attachment, or not text is written to a file and deleted; text parts are only converted.
void VisitPart(GMimeObject*, GMimeObject* part, gpointer data)
{
    auto* w = (cGMimeWork*)data;
    if (!GMIME_IS_PART(part)) return;
    GMimePart* p = (GMimePart*)part;
    const char* name = g_mime_part_get_filename(p);
    if (name || g_mime_part_is_attachment(p) || !GMIME_IS_TEXT_PART(part)) {
        std::string path = w->Folder + "gm" + std::to_string(w->Count++) + "-" + (name ? name : "noname");
        GMimeStream* out = g_mime_stream_fs_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644, nullptr);
        if (out) {
            GMimeDataWrapper* content = g_mime_part_get_content(p);
            if (content) g_mime_data_wrapper_write_to_stream(content, out);
            g_mime_stream_flush(out);
            // Unreferencing the stream closes the file before it is removed.
            g_object_unref(out);
            RemoveFile(path);
        }
    } else {
        // The text comes back as a new string, which must be freed with g_free.
        char* text = g_mime_text_part_get_text((GMimeTextPart*)part);
        if (text) {
            w->Text += strlen(text);
            g_free(text);
        }
    }
}

void BM_GMime(benchmark::State& state)
{
    cCorpus& c = Corpus();
    cGMimeWork work;
    work.Folder = App().Loc.AttachmentsFolder;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (const std::string& f : c.Files) {
            GMimeStream* stream = g_mime_stream_fs_open(f.c_str(), O_RDONLY, 0, nullptr);
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            // On a parse failure msg is null and only the parser and the stream are released, but
            // the time still counts.
            GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
            if (msg) {
                // The header fields the record keeps, decoded.
                benchmark::DoNotOptimize(g_mime_message_get_subject(msg));
                // Both address lists are turned into strings, as the record keeps them, and freed
                // at once.
                char* from = internet_address_list_to_string(g_mime_message_get_from(msg), nullptr, FALSE);
                char* to = internet_address_list_to_string(g_mime_message_get_to(msg), nullptr, FALSE);
                g_free(from);
                g_free(to);
                benchmark::DoNotOptimize(g_mime_message_get_date(msg));
                g_mime_message_foreach(msg, VisitPart, &work);
                g_object_unref(msg);
            }
            g_object_unref(parser);
            g_object_unref(stream);
        }
        gGMime.Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        gGMime.Bytes += c.Bytes;
    }
    benchmark::DoNotOptimize(work.Text);
    state.SetBytesProcessed(state.iterations() * c.Bytes);
}
BENCHMARK(BM_GMime)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// A multipart message of about mb megabytes whose bulk is one base64
// attachment, written in slices so the writer stays small too.
std::string WriteBigMessage(const std::string& dir, size_t mb)
{
    std::string path = dir + "big.eml";
    FILE* f = fopen(path.c_str(), "wb");
    // An empty path tells ReportScale to skip the large-message check.
    if (!f) return {};
    std::string head = "From: Ann <ann@example.org>\r\nSubject: big\r\nDate: Tue, 5 Mar 2024 09:07:03 +0100\r\n"
                       "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                       "Content-Type: text/plain\r\n\r\nThe scans.\r\n--b1\r\n"
                       "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n";
    fwrite(head.data(), 1, head.size(), f);
    std::mt19937 rng(7);
    // One slice is 1,000 lines of 57 bytes, which become 78,000 bytes of base64 with CRLFs.
    std::string raw(57 * 1000, '\0'), lines;
    // 300 MB gives a target of 314,572,800 bytes. Only whole slices are written, so the file can
    // exceed the target by up to one slice, plus the tail. A QM_BENCH_BIG_MB value that is not a
    // number gives 0, and the file holds just the head and the tail.
    size_t target = mb << 20, written = head.size();
    while (written < target) {
        // New random bytes for each slice, so the attachment never repeats.
        for (auto& ch : raw) ch = (char)rng();
        lines.clear();
        for (size_t o = 0; o < raw.size(); o += 57) lines += Base64Encode(std::string_view(raw).substr(o, 57)) + "\r\n";
        fwrite(lines.data(), 1, lines.size(), f);
        written += lines.size();
    }
    const char* tail = "--b1--\r\n";
    fwrite(tail, 1, strlen(tail), f);
    fclose(f);
    return path;
}

void ReportScale(const std::string& dir)
{
    // Dirty pages of the corpus runs would otherwise be written back in the
    // middle of the measurements below.
    sync();
    // 4,000 attachments all named scan.pdf, each with its index as content, so the saving of
    // attachments must cope with 4,000 clashing names.
    std::string same = "From: a@example.org\r\nSubject: scans\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 0; i < 4000; ++i)
        same += "--b\r\nContent-Disposition: attachment; filename=scan.pdf\r\n\r\n" + std::to_string(i) + "\r\n";
    same += "--b--\r\n";
    // The lambda runs in the forked child, and its return value becomes the exit code: 0 only if
    // all 4,000 parts became attachments.
    cRun names = RunChild([&] {
        cMessage m(true);
        auto t0 = std::chrono::steady_clock::now();
        ParseMessageText(same, m, ParseSettingsFromOptions());
        // The parse alone: removing the files afterwards costs a discard
        // per file on some file systems, which is not the parser's time.
        printf("4,000 parts named scan.pdf: parsed in %.2f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        // The child ends with _exit, which does not flush stdio, so without this the line above
        // would be lost.
        fflush(stdout);
        for (size_t i = 0; i < m.AttachmentList().size(); ++i)
            RemoveFile(AttachmentPath(m, i, App().Loc.AttachmentsFolder));
        return m.AttachmentList().size() == 4000 ? 0 : 1;
    });
    // names.Seconds runs from the fork to the child's end, so it covers the parse and the removal
    // of the files.
    printf("  with the files removed again: %.2f s, exit %d\n", names.Seconds, names.ExitCode);

    const char* env = getenv("QM_BENCH_BIG_MB");
    size_t mb = env ? (size_t)atol(env) : 300;
    std::string big = WriteBigMessage(dir, mb);
    // Write-back of the large file would otherwise fall inside the child's timing.
    sync();
    if (!big.empty()) {
        cRun ours = RunChild([&] {
            cMessage m(true);
            ParseMessageFile(big, m, ParseSettingsFromOptions());
            // The one base64 attachment must come out as exactly one attachment.
            int ok = m.AttachmentList().size() == 1 ? 0 : 1;
            for (size_t i = 0; i < m.AttachmentList().size(); ++i)
                RemoveFile(AttachmentPath(m, i, App().Loc.AttachmentsFolder));
            return ok;
        });
        // PeakRssKb is in kilobytes; a 300 MB message with a 150 MB peak prints 0.50x.
        printf("Large message (%zu MB): %.1f s, peak RSS %.0f MB (%.2fx the message), exit %d\n", mb, ours.Seconds,
               ours.PeakRssKb / 1024.0, ours.PeakRssKb / 1024.0 / (double)mb, ours.ExitCode);
#ifdef QM_HAVE_GMIME
        cRun gm = RunChild([&] {
            GMimeStream* stream = g_mime_stream_fs_open(big.c_str(), O_RDONLY, 0, nullptr);
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
            cGMimeWork work;
            work.Folder = App().Loc.AttachmentsFolder;
            // Writes and then deletes the attachment through the same visitor as the timed
            // benchmark.
            if (msg) g_mime_message_foreach(msg, VisitPart, &work);
            return msg ? 0 : 1;
        });
        printf("  GMime 3 on the same: %.1f s, peak RSS %.0f MB\n", gm.Seconds, gm.PeakRssKb / 1024.0);
#endif
        RemoveFile(big);
    }
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef QM_HAVE_GMIME
    // Must come before any other GMime call, including those of the forked children.
    g_mime_init();
#endif
    benchmark::Initialize(&argc, argv);
    // Stops on unknown flags rather than running a set of benchmarks that was not asked for.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The corpus is built here, so its generation falls outside every timed benchmark.
    cCorpus& c = Corpus();
    printf("Corpus: %zu messages, %.1f MB\n", c.Files.size(), c.Bytes / 1e6);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("ParseMessageFile: %.1f MB/s\n", gOurs.MBps());
#ifdef QM_HAVE_GMIME
    printf("GMime 3:          %.1f MB/s\n", gGMime.MBps());
    // Skipped when GMime did not run, so there is no division by zero; a value above 1 means
    // ParseMessageFile was faster.
    if (gGMime.MBps() > 0) printf("Ratio (ParseMessageFile / GMime): %.2f\n", gOurs.MBps() / gGMime.MBps());
#else
    printf("GMime 3 was not found at build time: no comparison.\n");
#endif
    // Runs after the timed benchmarks, even with --benchmark_filter=none; the large file goes into
    // the corpus folder.
    ReportScale(c.Dir);
    // Removes the messages, the home and its attachments folder in one step.
    RemoveTree(ExcludeTrailingSlash(c.Dir));
    return 0;
}
