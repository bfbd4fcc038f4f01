/*
 * Tests cMboxReader by feeding it text from memory and collecting each message Next yields, with
 * its offset and whether it was too large. Split is the shared driver: it checks that no read
 * error occurred and returns how many leading bytes were passed over. Separate tests cover
 * splitting rules against expected message texts, IsMboxSeparatorLine on single lines, offsets
 * after leading junk, and the size limit with lines longer than a read buffer.
 */
#include "import/MboxReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Parallel vectors: entry k of Messages, Offsets and TooLarge describes the same message.
struct cSplit {
    std::vector<std::string> Messages;
    std::vector<int64_t> Offsets;
    std::vector<bool> TooLarge;
    int64_t Skipped = 0;
};

cSplit Split(const std::string& text, int64_t maxMessage = cMboxReader::kDefaultMaxMessage)
{
    cSplit out;
    // fmemopen takes char*, hence the const_cast. The "rb" mode only reads, and the stream is
    // closed before text goes away.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    // fmemopen may refuse a size of zero, so an empty file is read from /dev/null instead.
    if (text.empty()) f = fopen("/dev/null", "rb");
    EXPECT_NE(f, nullptr);
    cMboxReader reader(f, (int64_t)text.size(), maxMessage);
    std::string m;
    while (reader.Next(m)) {
        out.Messages.push_back(m);
        out.Offsets.push_back(reader.MessageOffset());
        out.TooLarge.push_back(reader.LastWasTooLarge());
    }
    // Every case must end without a read error, including the oversized one.
    EXPECT_EQ(reader.ReadError(), "");
    out.Skipped = reader.SkippedLeadingBytes();
    fclose(f);
    return out;
}

const std::string kSep1 = "From ann@example.org Thu Jan  4 10:00:00 2024\n";
const std::string kSep2 = "From bob@example.org Fri Jan  5 11:30:00 2024\n";

struct cCase {
    const char* Name;
    std::string File;
    std::vector<std::string> Expected;
};

TEST(MboxReader, SplitsAsWritersWriteIt)
{
    const std::string a = "Subject: a\n\nbody a\n";
    const std::string b = "Subject: b\n\nbody b\n";
    // Each message loses the blank line before the next separator but keeps its own final newline.
    // "x\n\n\ny\n\n\n" before a separator becomes "x\n\n\ny\n\n".
    const std::vector<cCase> cases = {
        {"two messages, LF", kSep1 + a + "\n" + kSep2 + b + "\n", {a, b}},
        {"CR LF file", "From x Thu Jan  4 10:00:00 2024\r\nSubject: a\r\n\r\nbody\r\n\r\n"
                       "From y Thu Jan  4 10:00:00 2024\r\nSubject: b\r\n\r\nbody\r\n\r\n",
         {"Subject: a\r\n\r\nbody\r\n", "Subject: b\r\n\r\nbody\r\n"}},
        {"no empty line after the last message", kSep1 + a, {a}},
        {"message without a final newline", kSep1 + a + "\n" + kSep2 + "Subject: b\n\nlast line", {a, "Subject: b\n\nlast line"}},
        // A "From " line in a body that no writer quoted: no date, no split.
        {"unquoted From in a body", kSep1 + "Subject: a\n\nHi\n\nFrom here on we walk.\n", {"Subject: a\n\nHi\n\nFrom here on we walk.\n"}},
        // Only after an empty line does a dated "From " line start a message.
        {"dated From line without empty line before",
         kSep1 + "Subject: a\n\nquote:\nFrom bob Fri Jan  5 11:30:00 2024\n",
         {"Subject: a\n\nquote:\nFrom bob Fri Jan  5 11:30:00 2024\n"}},
        {"mboxrd and mboxo quoting undone", kSep1 + "Subject: a\n\n>From me\n>>From you\n> From not\nFrom: x\n",
         {"Subject: a\n\nFrom me\n>From you\n> From not\nFrom: x\n"}},
        // The length a header claims is wrong after any edit: never trusted.
        {"Content-Length ignored", kSep1 + "Content-Length: 2\n\nlonger than two\n\n" + kSep2 + b,
         {"Content-Length: 2\n\nlonger than two\n", b}},
        {"empty lines kept inside and at the end of a body", kSep1 + "S: a\n\nx\n\n\ny\n\n\n" + kSep2 + b,
         {"S: a\n\nx\n\n\ny\n\n", b}},
        {"empty file", "", {}},
        {"leading blank lines", "\n\n" + kSep1 + a, {a}},
    };
    for (const cCase& c : cases) {
        SCOPED_TRACE(c.Name);
        cSplit s = Split(c.File);
        EXPECT_EQ(s.Messages, c.Expected);
        // Zero even for leading blank lines: blank lines before the first separator are not
        // counted as skipped text.
        EXPECT_EQ(s.Skipped, 0);
    }
}

TEST(MboxReader, SeparatorLines)
{
    // Accepted: asctime dates, RFC 2822 dates, a "-" sender, and times without seconds. Refused:
    // "From:", lowercase "from", a quoted ">From", and a five-digit year.
    struct {
        const char* Line;
        bool Separator;
    } cases[] = {
        {"From ann@example.org Thu Jan  4 10:00:00 2024", true},
        {"From MAILER-DAEMON Mon Feb 29 23:59:59 2016", true},
        {"From ann@example.org Thu, 4 Jan 2024 10:00:00 +0100", true},
        {"From - Thu Jan 4 10:00 2024", true},
        {"From: ann@example.org", false},
        {"From here to 2024", false},
        {"From 10:00 till late", false},
        {">From ann Thu Jan  4 10:00:00 2024", false},
        {"from ann Thu Jan  4 10:00:00 2024", false},
        {"From ann Thu Jan  4 10:00:00 20245", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsMboxSeparatorLine(c.Line), c.Separator) << c.Line;
}

TEST(MboxReader, OffsetsAndLeadingText)
{
    const std::string junk = "not mail\n";
    const std::string file = junk + kSep1 + "S: a\n\nx\n\n" + kSep2 + "S: b\n\ny\n";
    cSplit s = Split(file);
    ASSERT_EQ(s.Messages.size(), 2u);
    // "not mail\n" is 9 bytes, all counted as skipped.
    EXPECT_EQ(s.Skipped, (int64_t)junk.size());
    // The offset points at the separator line, not at the first header after it.
    EXPECT_EQ(s.Offsets[0], (int64_t)junk.size());
    EXPECT_EQ(s.Offsets[1], (int64_t)file.find(kSep2));
}

// Memory follows the largest message: one above the limit is passed over
// (its offset known) and the next is read as usual. Lines longer than a
// read buffer are joined whole.
TEST(MboxReader, OversizedMessageIsSkippedAndLongLinesJoined)
{
    // The big message is 8 + 200000 + 1 = 200009 bytes, over the 100000 limit. The small one is 10
    // + 70000 + 1 = 70011 bytes, under it.
    const std::string longLine(200000, 'x');
    const std::string big = "S: big\n\n" + longLine + "\n";
    const std::string small = "S: small\n\n" + longLine.substr(0, 70000) + "\n";
    const std::string file = kSep1 + big + "\n" + kSep2 + small;
    cSplit s = Split(file, 100000);
    ASSERT_EQ(s.Messages.size(), 2u);
    EXPECT_TRUE(s.TooLarge[0]);
    // A message over the limit still yields an entry, but with empty text, and the next one is
    // read as usual.
    EXPECT_EQ(s.Messages[0], "");
    EXPECT_FALSE(s.TooLarge[1]);
    EXPECT_EQ(s.Messages[1], small);
}

}  // namespace
