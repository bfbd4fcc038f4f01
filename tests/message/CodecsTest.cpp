/*
 * Checks the message codecs one area at a time, against fixed inputs and expected outputs. Mail
 * dates are read and written under a local zone that cZone pins for each test, and Fmt prints them
 * to the second. Other tests cover quoted-printable and encoded-word decoding into UTF-8, charset
 * conversion, and content types looked up from a temporary mime.types file. Base64 is tested
 * whole, fed in slices and wrapped into lines, and uudecoding is tested together with its errors.
 */
#include "message/Codecs.h"
#include "base/DateTime.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Pins the local zone for one test.
struct cZone {
    // The destructor clears the override even when an ASSERT leaves the test early, so the pinned
    // zone never carries over into other tests.
    explicit cZone(int minutesEast) { SetZoneOverrideForTests(minutesEast); }
    ~cZone() { ClearZoneOverrideForTests(); }
};

std::string Fmt(double dt)
{
    int y, mo, d, h, mi, s, ms;
    // Adds half a millisecond, expressed in days, so the value rounds to the nearest millisecond
    // before decoding. A time stored as 08:12:30.9999 therefore prints as 08:12:31, not 08:12:30.
    // The milliseconds are then dropped.
    DecodeDateTime(dt + 0.5 / 86400000.0, y, mo, d, h, mi, s, ms);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return buf;
}

}  // namespace

TEST(MailDate, ReadsTheFormsMailersWrite)
{
    // Results are printed in local time. A time given as GMT or +0000 therefore shows one hour
    // later, and a +0100 time shows unchanged, as in the midnight and noon rows.
    cZone zone(60);  // local text "+0100"
    struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Tue, 15 Nov 1994 08:12:31 GMT", "1994-11-15 09:12:31"},
        {"15 Nov 1994 08:12:31 -0800 (PST)", "1994-11-15 17:12:31"},  // 16:12:31 UTC + 1 h
        {"Tue, 15 Nov 1994 08:12 +0000", "1994-11-15 09:12:00"},
        {"Tue, 15 Nov 1994 8:12:31 PM +0000", "1994-11-15 21:12:31"},
        {"Tue, 15 Nov 1994 8:12:31 AM +0000", "1994-11-15 09:12:31"},     // one-digit hour
        {"Tue, 15 Nov 1994 12:30:00 AM +0100", "1994-11-15 00:30:00"},    // midnight
        {"Tue, 15 Nov 1994 12:30:00 PM +0100", "1994-11-15 12:30:00"},    // noon
        {"15 Nov 1994 08:12:31", "1994-11-15 08:12:31"},                  // no zone: local
        {"15 Nov 1994 08:12:31 EST", "1994-11-15 09:12:31"},              // named zone: UTC
        {"15 MARCH 1994 10:00:00 +0200", "1994-03-15 09:00:00"},
        {"Sat,\xC2\xA0" "2 Mar 2024\xA0" "10:00:00 +0100", "2024-03-02 10:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Fmt(ParseMailDate(c.text)), c.expected) << c.text;

    // Each of these returns 0 rather than a nearby date: unknown month, missing time, 31 February,
    // hour 25, a non-numeric day, dashes in the time, and 13 with PM.
    for (const char* bad : {"15 Foo 1994 08:12:31 +0000", "15 Nov 1994", "31 Feb 2024 10:00:00 +0000",
                            "15 Nov 1994 25:00:00 +0000", "x Nov 1994 10:00:00", "15 Nov 1994 10-00-00 +0000",
                            "15 Nov 1994 13:00:00 PM +0000"})
        EXPECT_EQ(ParseMailDate(bad), 0) << bad;

    // Two- and three-digit years, whatever the current century.
    for (auto [text, year] : {std::pair{"Sun, 7 May 95 10:00:00 +0000", 1995}, {"1 Jan 50 10:00:00 +0000", 1950},
                              {"31 Dec 49 10:00:00 +0000", 2049}, {"15 Nov 00 10:00:00 +0000", 2000},
                              {"15 Nov 099 10:00:00 +0000", 1999}, {"15 Nov 124 10:00:00 +0000", 2024}}) {
        // Two-digit years from 50 to 99 become 19xx, and 00 to 49 become 20xx. Three-digit years
        // are added to 1900, so 099 gives 1999 and 124 gives 2024.
        int y, mo, d, h, mi, s, ms;
        DecodeDateTime(ParseMailDate(text), y, mo, d, h, mi, s, ms);
        EXPECT_EQ(y, year) << text;
    }
    // An empty date reads as the current time. The tolerance 1/1440 of a day is one minute.
    EXPECT_NEAR(ParseMailDate(""), NowDateTime(), 1.0 / 1440);
}

TEST(MailDate, ZoneTextAndFormatting)
{
    {
        cZone zone(0);
        // A zero offset is written as "GMT". Other offsets are written as a sign, two hour digits
        // and two minute digits, for example 330 minutes gives "+0530".
        EXPECT_EQ(LocalZoneText(), "GMT");
        EXPECT_EQ(FormatMailDate(EncodeDateTime(2024, 1, 1, 0, 0, 0)), "Mon, 1 Jan 2024 00:00:00 GMT");
    }
    {
        cZone zone(330);
        EXPECT_EQ(LocalZoneText(), "+0530");
    }
    {
        cZone zone(-300);
        EXPECT_EQ(LocalZoneText(), "-0500");
        // With true, the offset is measured against the local zone: +0200 against a local -0500
        // gives 2 - (-5) = 7 hours. With false, the zone's own offset is returned, so "-0130"
        // gives -1.5 hours.
        EXPECT_NEAR(ZoneOffset("+0200", true), 7.0 / 24, 1e-9);
    }
    cZone zone(60);
    EXPECT_EQ(FormatMailDate(EncodeDateTime(2024, 3, 5, 9, 7, 3)), "Tue, 5 Mar 2024 09:07:03 +0100");
    EXPECT_NEAR(ZoneOffset("-0130", false), -1.5 / 24, 1e-9);
    // An hour past 23, or a zone without four digits, gives 0.
    EXPECT_EQ(ZoneOffset("+2500", false), 0);
    EXPECT_EQ(ZoneOffset("+01", false), 0);
    // A written date reads back as the same moment.
    double dt = EncodeDateTime(2023, 12, 31, 23, 59, 59);
    // Formatting and then parsing at +0100 returns the same second.
    EXPECT_EQ(Fmt(ParseMailDate(FormatMailDate(dt))), Fmt(dt));
}

TEST(QuotedPrintable, DecodesEscapesSoftBreaksAndUnderscores)
{
    // Hex escapes are read in either case, so =3D and =3d both give "=".
    EXPECT_EQ(DecodeQuotedPrintable("a=3Db=3db", false), "a=b=b");
    EXPECT_EQ(DecodeQuotedPrintable("x=ZZy", false), "x@y");
    // A soft break is removed with either CRLF or LF. An incomplete escape at the end of the text
    // is dropped.
    EXPECT_EQ(DecodeQuotedPrintable("soft=\r\nbreak", false), "softbreak");
    EXPECT_EQ(DecodeQuotedPrintable("soft=\nbreak", false), "softbreak");
    EXPECT_EQ(DecodeQuotedPrintable("end=4", false), "end");
    EXPECT_EQ(DecodeQuotedPrintable("end=", false), "end");
    // The second argument turns on the header rule that an underscore stands for a space. Without
    // it, the underscore is kept.
    EXPECT_EQ(DecodeQuotedPrintable("a_b", true), "a b");
    EXPECT_EQ(DecodeQuotedPrintable("a_b", false), "a_b");
}

TEST(EncodedWords, DecodeToUtf8InEveryCharset)
{
    // Each row pairs a header value with the UTF-8 text DecodeEncodedWords must return. The rows
    // cover adjacent words, malformed words, several charsets, 8-bit text without a declared
    // charset, and control characters inside words.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Re: =?iso-8859-1?Q?caf=E9_au_lait?=", "Re: caf\xC3\xA9 au lait"},
        {"=?utf-8?B?SGk=?= there", "Hi there"},  // B words are decoded too
        {"=?broken", "=?broken"},
        {"=?utf-8?Q?a?= =?utf-8?Q?b?=", "ab"},            // blank between words dropped
        {"=?utf-8?Q?a?=  x =?utf-8?Q?b?=", "a  x b"},     // but not around text
        {"=?UTF-8?B?w6k=?=", "\xC3\xA9"},
        {"=?utf-8?B?w6nDqA==?=", "\xC3\xA9\xC3\xA8"},
        // One character split across two B words joins again.
        {"=?UTF-8?B?ww==?= =?UTF-8?B?qQ==?=", "\xC3\xA9"},
        {"=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"=?shift_jis?B?grGC8YLJgr+CzQ==?=", "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF"},
        {"=?x-unknown-cs?Q?=E9?=", "\xE9"},      // unknown charset: bytes as they are
        {"=?utf-8?X?abc?= y", "=?utf-8?X?abc?= y"},  // unknown encoding stays as text
        {"raw caf\xE9", "raw caf\xC3\xA9"},      // undeclared 8-bit read as Windows-1252
        {"a =? b", "a =? b"},
        // Decoded line breaks and NUL never reach a field: they would end it
        // wherever it is written out again.
        {"=?us-ascii?Q?a=0D=0ARCPT_TO:<x@y>?=", "a  RCPT TO:<x@y>"},
        {"=?utf-8?B?YQpiAGM=?=", "a b c"},
        // Declared UTF-8 with one bad byte: that byte alone is replaced.
        {"=?utf-8?Q?caf=C3=A9_=FF_ok?=", "caf\xC3\xA9 \xEF\xBF\xBD ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeEncodedWords(c.in), c.out) << c.in;
}

TEST(EncodedWords, EncodingRoundTripsAndKeepsAscii)
{
    // Pure ASCII is returned as it is, without encoding.
    EXPECT_EQ(EncodeHeaderWords("plain"), "plain");
    // 200 ASCII bytes followed by multi-byte characters force the result to be split into several
    // encoded words.
    std::string long8(200, 'x');
    long8 += "\xC3\xA9\xE2\x82\xAC";
    std::string enc = EncodeHeaderWords(long8);
    // Measures each space-separated piece of the result, which must be at most 75 characters, the
    // length limit of one encoded word. Decoding all the pieces together must give back the exact
    // input, including the multi-byte characters.
    for (size_t b = 0, e; b < enc.size(); b = e + 1) {
        e = enc.find(' ', b);
        if (e == std::string::npos) e = enc.size();
        EXPECT_LE(e - b, 75u);
    }
    EXPECT_EQ(DecodeEncodedWords(enc), long8);
}

TEST(Charsets, UndeclaredAndDeclaredText)
{
    // Text that is already valid UTF-8 passes through unchanged. Anything else is converted byte
    // by byte.
    EXPECT_EQ(UndeclaredToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(UndeclaredToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(DeclaredToUtf8("\xE9", "ISO-8859-1"), "\xC3\xA9");
    // A charset name in quotes is accepted. An unknown name leaves the bytes as they are. An empty
    // name converts the same way as the ISO-8859-1 row above.
    EXPECT_EQ(DeclaredToUtf8("\xE9", "\"iso-8859-1\""), "\xC3\xA9");
    EXPECT_EQ(DeclaredToUtf8("\xE9", "no-such-charset"), "\xE9");
    EXPECT_EQ(DeclaredToUtf8("\xE9", ""), "\xC3\xA9");
    // The declared charset wins over a guess: each broken sequence becomes
    // U+FFFD (a cut three-byte one counts once) and the rest is kept.
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(DeclaredToUtf8("\xD0\x9F\xD1\x80\xE9\xD0\xBE", "utf-8"), "\xD0\x9F\xD1\x80" + fffd + "\xD0\xBE");
    EXPECT_EQ(DeclaredToUtf8("a\xE2\x82 b\xC0\xAF", "UTF-8"), "a" + fffd + " b" + fffd + fffd);
    EXPECT_EQ(DeclaredToUtf8("caf\xE9", "us-ascii"), "caf\xC3\xA9");  // mislabelled 8-bit text
    EXPECT_EQ(DeclaredToUtf8("\x1B$B$3$s\x1B(B", "iso-2022-jp"), "\xE3\x81\x93\xE3\x82\x93");
    // Overlong forms and surrogate code points are rejected even though their byte patterns look
    // like UTF-8.
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));  // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
}

TEST(ContentTypes, FromTheMimeTable)
{
    cTempDir dir;
    // The table has a comment line, tabs between fields, one type with three extensions and one
    // type with none.
    WriteTestFile(dir / "mime.types", "# comment\nimage/jpeg\t\tjpeg jpg jpe\napplication/pdf pdf\ntext/x-empty\n");
    SetMimeTypesFileForTests(dir / "mime.types");
    // The extension is matched without regard to case, and only in the last path component. That
    // is why "a.b/report.pdf" finds PDF while "dir.jpg/noext" falls back to
    // application/octet-stream.
    EXPECT_EQ(ContentTypeForFile("/x/photo.jpg"), "image/jpeg");
    EXPECT_EQ(ContentTypeForFile("PHOTO.JPG"), "image/jpeg");
    EXPECT_EQ(ContentTypeForFile("a.b/report.pdf"), "application/pdf");
    EXPECT_EQ(ContentTypeForFile("data.xyz"), "application/octet-stream");
    EXPECT_EQ(ContentTypeForFile("noext"), "application/octet-stream");
    EXPECT_EQ(ContentTypeForFile("dir.jpg/noext"), "application/octet-stream");
    // An empty path drops the test table. The PDF lookup then depends on the system's table
    // containing it.
    SetMimeTypesFileForTests("");
    EXPECT_EQ(ContentTypeForFile("x.pdf"), "application/pdf");  // the system's /etc/mime.types
}

TEST(Base64, DecodesLenientlyAndEncodesInLines)
{
    // Line breaks, spaces and an '=' in the middle are skipped. The lines after this show how many
    // bytes a short final group yields.
    EXPECT_EQ(Base64Decode("SGVs\r\nbG8g V29y=bGQ="), "Hello World");
    EXPECT_EQ(Base64Decode("QQ"), "A");     // 2 characters: 1 byte
    EXPECT_EQ(Base64Decode("QUI"), "AB");   // 3 characters: 2 bytes
    EXPECT_EQ(Base64Decode("QUJDR"), "ABC");  // a single last character gives nothing
    // Fed in slices that split groups, the result is the same.
    cBase64Decoder dec;
    std::string out;
    // The decoder is fed one character at a time, so every four-character group is split across
    // calls. Finish flushes what is left, and the output must equal decoding all at once.
    for (char c : std::string("SGVsbG8gV29ybGQ=")) dec.Feed(std::string_view(&c, 1), out);
    dec.Finish(out);
    EXPECT_EQ(out, "Hello World");

    auto lines = [](const std::string& data) {
        std::istringstream in(data);
        std::vector<std::string> v;
        EncodeBase64Lines(in, [&](std::string_view l) { v.emplace_back(l); });
        return v;
    };
    // 57 bytes encode to exactly 76 characters (57 / 3 × 4). The next call then yields an empty
    // line.
    auto l57 = lines(std::string(57, 'a'));
    ASSERT_EQ(l57.size(), 2u);
    EXPECT_EQ(l57[0].size(), 76u);
    EXPECT_EQ(l57[1], "");
    // The 58th byte alone becomes "YQ==", on a second line.
    auto l58 = lines(std::string(58, 'a'));
    ASSERT_EQ(l58.size(), 2u);
    EXPECT_EQ(l58[1], "YQ==");
    // Empty input still yields one line, and it is empty.
    EXPECT_EQ(lines("").size(), 1u);
    // Across the internal read slices a large source survives a round trip.
    std::string big;
    // 200000 bytes made by i*7 + i/13, wrapped into a char. This is large enough to span the
    // encoder's internal read slices. The lines are joined with CRLF and decoded as a stream,
    // which must give the input back byte for byte.
    for (int i = 0; i < 200000; ++i) big += (char)(i * 7 + i / 13);
    std::string text;
    for (auto& l : lines(big)) {
        EXPECT_LE(l.size(), 76u);
        text += l + "\r\n";
    }
    std::istringstream src(text);
    std::ostringstream dst;
    Base64DecodeStream(src, dst);
    EXPECT_EQ(dst.str(), big);
}

TEST(UUCode, DecodesBlocksAndReportsErrors)
{
    // "begin 644 a.txt", "#86)C" (= "abc"), "`", "end"
    std::istringstream src("begin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n");
    std::ostringstream dst;
    std::string name;
    TUUCode uu;
    int events = 0;
    // Progress reports must stay within 0 to 100. This short input produces exactly one.
    uu.OnDecode = [&](TUUCode*, int pct) {
        ++events;
        EXPECT_GE(pct, 0);
        EXPECT_LE(pct, 100);
    };
    uu.DecodeStream(src, dst, name);
    EXPECT_EQ(dst.str(), "abc");
    EXPECT_EQ(name, "a.txt");
    EXPECT_EQ(events, 1);

    // A data line before any begin line is decoded; no closing line ends at the end.
    std::istringstream early("#86)C\nbegin 600 b\n#86)C\n");
    std::ostringstream out2;
    // The same decoder is reused. The data line before the begin line and the one after it are
    // both decoded, the name comes from the begin line, and the missing end line is not an error.
    uu.DecodeStream(early, out2, name);
    EXPECT_EQ(out2.str(), "abcabc");
    EXPECT_EQ(name, "b");

    std::istringstream empty("");
    // The inner catch checks the message and then rethrows, so that EXPECT_THROW still sees an
    // EUUError.
    EXPECT_THROW(
        {
            try {
                uu.DecodeStream(empty, dst, name);
            } catch (const EUUError& e) {
                EXPECT_STREQ(e.what(), "Empty source stream");
                throw;
            }
        },
        EUUError);
    // Unlike the data line in the earlier input, these space-led lines produce the "No begin line"
    // error.
    std::istringstream spaces(" one\n two\n");
    try {
        uu.DecodeStream(spaces, dst, name);
        ADD_FAILURE() << "no error";
    } catch (const EUUError& e) {
        EXPECT_STREQ(e.what(), "No begin line");
    }
}

TEST(EncodedWords, AddressListsKeepTheirCommas)
{
    // A decoded display name that contains a comma is put in quotes, so the comma does not split
    // the address list. A name that was already in quotes is not quoted a second time, and a name
    // without a comma stays unquoted.
    EXPECT_EQ(DecodeEncodedAddresses("=?utf-8?Q?M=C3=BCller=2C_Anna?= <a@x.de>, b@x"),
              "\"M\xC3\xBCller, Anna\" <a@x.de>, b@x");
    EXPECT_EQ(DecodeEncodedAddresses("\"=?utf-8?Q?a=2Cb?=\" <a@x>"), "\"a,b\" <a@x>");
    EXPECT_EQ(DecodeEncodedAddresses("=?utf-8?Q?J=C3=B6rg?= <j@x>"), "J\xC3\xB6rg <j@x>");
}
