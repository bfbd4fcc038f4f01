/*
 * Checks how a message body and its headers become lines of HTML, and how text is reflowed to a
 * fixed width. Each test opens with a cTestHome. Body cases go through Render, which pins the
 * quote and signature colours to known strings and cuts off the fixed frame, so expectations list
 * only the body lines. Pictures, headers, WrapText and QuotePrefix are called directly.
 */
#include "context/AppContext.h"
#include "context/Options.h"
#include "message/TextToHtml.h"
#include "store/MessageSettings.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

// Every expectation below is built from these same strings, so only the two direct string checks
// in SignatureQuotesAndFrame would notice a change in ColorToHtml's output.
const std::string C1 = ColorToHtml(3827653), C2 = ColorToHtml(10485760), CS = ColorToHtml(4227200);

// Today's settings with the colours the expectations name.
cRenderSettings Settings()
{
    // Built afresh on each call, so every field other than the three colours follows the options
    // as they stand at that moment.
    cRenderSettings s = RenderSettingsFromOptions();
    s.QuoteColour = C1;
    s.DoubleQuoteColour = C2;
    s.SignatureColour = CS;
    return s;
}

// Assumes BodyToHtml returns two opening and three closing frame lines. With no attachments the
// picture line is the empty string seen in the first test's full expectation, and any change to
// the frame shifts every Render result.
cLineList Render(const cLineList& body)
{
    cMessage m(true);
    m.BodyLines() = body;
    cLineList h = BodyToHtml(m, Settings());
    // Without the frame: "<html>", "<body>", ..., pictures, "</body>", "</html>".
    return cLineList(h.begin() + 2, h.end() - 3);
}

}  // namespace

TEST(BodyToHtml, SignatureQuotesAndFrame)
{
    cTestHome home;
    cMessage m(true);
    // "-- " opens the signature. It is shown as "--" in the signature colour, and the font stays
    // open until a "</font>" line after the last body line.
    m.BodyLines() = {"Hi", "-- ", "Bob"};
    EXPECT_EQ(BodyToHtml(m, Settings()), (cLineList{"<html>", "<body>", "Hi<br>", "<font color=" + CS + ">--<br>",
                                                 "Bob<br>", "</font>", "", "</body>", "</html>"}));
    EXPECT_EQ(C1, "\"#C5673A\"");
    EXPECT_EQ(C2, "\"#0000A0\"");
    EXPECT_EQ(Render({"> a"}), (cLineList{"<font color=" + C1 + "> &gt;&nbsp;a<br> </font>"}));
    // The prefix is "<font color=" (12 characters), the colour, and "> " (2). With C2 nine
    // characters long that is the first 23 characters, enough to show that both ">>" and "> >"
    // take the second-level colour.
    EXPECT_EQ(Render({">> a", "> > a"})[0].substr(0, 14 + C2.size()), "<font color=" + C2 + "> ");
    EXPECT_EQ(Render({">> a", "> > a"})[1].substr(0, 14 + C2.size()), "<font color=" + C2 + "> ");
    // A quoted line after the separator closes the signature colour.
    EXPECT_EQ(Render({"--", "> q", "x"}),
              (cLineList{"<font color=" + CS + ">--<br>", "</font> <font color=" + C1 + "> &gt;&nbsp;q<br> </font>",
                         "x<br>"}));
    EXPECT_EQ(Render({"--", "x"}).back(), "</font>");
}

TEST(BodyToHtml, EscapesTextBeforeAddingMarkup)
{
    cTestHome home;
    // Markup characters are escaped and blanks become &nbsp; before any tags are added, so nothing
    // in the body turns into live HTML.
    EXPECT_EQ(Render({"a<b> & <script>x</script>"}),
              (cLineList{"a&lt;b&gt;&nbsp;&amp;&nbsp;&lt;script&gt;x&lt;/script&gt;<br>"}));
    // The angle brackets round the link are escaped and kept outside it, and the & inside is
    // written as &amp; in both the href and the link text.
    EXPECT_EQ(Render({"<http://x.org/a?b=1&c=2>"}),
              (cLineList{"&lt;<a\r\nhref=http://x.org/a?b=1&amp;c=2>http://x.org/a?b=1&amp;c=2</a>&gt;<br>"}));
}

TEST(BodyToHtml, Links)
{
    cTestHome home;
    // The link runs up to the next blank, so the trailing comma is part of it.
    EXPECT_EQ(Render({"see http://x.org/p, then"}),
              (cLineList{"see&nbsp;<a\r\nhref=http://x.org/p,>http://x.org/p,</a>&nbsp;then<br>"}));
    EXPECT_EQ(Render({"HTTP://X.ORG"}), (cLineList{"HTTP://X.ORG<br>"}));
    EXPECT_EQ(Render({"at https://x.org/a?b=\"1\"&c and http://y.org"}),
              (cLineList{"at&nbsp;<a\r\nhref=https://x.org/a?b=>https://x.org/a?b=</a>\"1\"&amp;c&nbsp;and&nbsp;"
                         "<a\r\nhref=http://y.org>http://y.org</a><br>"}));
    EXPECT_EQ(Render({"ftp://f.org x mailto:a@b.c"}),
              (cLineList{"<a\r\nhref=ftp://f.org>ftp://f.org</a>&nbsp;x&nbsp;<a\r\nhref=mailto:a@b.c>mailto:a@b.c</a><br>"}));
    EXPECT_EQ(Render({"write bob@example.com now"}),
              (cLineList{"write&nbsp;<a\r\nhref=mailto:bob@example.com>bob@example.com</a>&nbsp;now<br>"}));
    EXPECT_EQ(Render({"user@localhost"}), (cLineList{"user@localhost<br>"}));
    // An "@" inside a web link is left to that link.
    EXPECT_EQ(Render({"http://u@h.org"}), (cLineList{"<a\r\nhref=http://u@h.org>http://u@h.org</a><br>"}));
}

TEST(BodyToHtml, BlocksAndMutedQuotes)
{
    cTestHome home;
    cLineList r = Render({"<<quoted", "x", "end>>", "after"});
    EXPECT_EQ(r, (cLineList{"<font color=" + C1 + ">&lt;&lt; quoted<br>", "x<br>", "end&gt;&gt;<br>", "</font>",
                            "after<br>"}));

    Set(*App().Options, opt::LimitQuotedLines, true);
    Set(*App().Options, opt::QuotedLinesLimit, 2);
    // With a limit of 2, the five-line run shows its first two lines, then one muted line stands
    // for the other three. The plain line ends the run, so the later quote is shown in full: seven
    // lines in, five out.
    r = Render({"> x", "> x", "> x", "> x", "> x", "plain", "> y"});
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[2], "<font color=" + C1 + "> &gt; ... (muted) <br> </font>");
    EXPECT_EQ(r[3], "plain<br>");
    EXPECT_EQ(r[4], "<font color=" + C1 + "> &gt;&nbsp;y<br> </font>");
}

TEST(BodyToHtml, PicturesAndHeaders)
{
    cTestHome home;
    cMessage m(true);
    // Only a.JPG appears. b.txt is no picture and gone.png has no file. The upper-case extension
    // is accepted, and the size shown is the 10 bytes written.
    WriteTestFile(App().Loc.AttachmentsFolder + "a.JPG", std::string(10, 'j'));
    WriteTestFile(App().Loc.AttachmentsFolder + "b.txt", "t");
    AddAttachmentLine(m, "a.JPG");
    AddAttachmentLine(m, "b.txt");
    AddAttachmentLine(m, "gone.png");
    std::string p = App().Loc.AttachmentsFolder + "a.JPG";
    EXPECT_EQ(ImageAttachmentsHtml(m, App().Loc.AttachmentsFolder),
              "<html><P Align=center><b>a.JPG</b>&nbsp;(10 bytes)<br><img src=\"" + p + "\"><P align=center>");
    m.HeaderLines() = {"From: Bob <bob@x.org>", "X-Folded"};
    EXPECT_EQ(HeadersToHtml(m), (cLineList{"<b>From: </b>Bob &lt;bob@x.org&gt;<br>", "X-Folded<br>", "<br>"}));
    // Folded lines and text that merely holds ": " are not field names.
    m.HeaderLines() = {"Subject: Re: plans", "\tnote: continued", " by mx: id 4", "two words: x"};
    EXPECT_EQ(HeadersToHtml(m), (cLineList{"<b>Subject: </b>Re: plans<br>", "\tnote: continued<br>",
                                           " by mx: id 4<br>", "two words: x<br>", "<br>"}));
}

TEST(WrapText, ReflowsLikeTheComposer)
{
    cTestHome home;
    EXPECT_EQ(WrapText("hello world foo", 10), "hello \r\nworld foo \r\n");
    EXPECT_EQ(WrapText("abcdefghijklmno", 10), "abcdefghi-\r\njklmno \r\n");
    EXPECT_EQ(WrapText("> aaaa bbbb cc\r\n> dd", 10), "> aaaa \r\n> bbbb cc \r\n> dd \r\n");
    EXPECT_EQ(WrapText("short\r\nlines", 10), "short\r\nlines\r\n");
    EXPECT_EQ(QuotePrefix("> > text", 72), "> > ");
    EXPECT_EQ(QuotePrefix(std::string(80, '>'), 72), "");
    // A prefix one short of the width still moves on.
    std::string w = WrapText(">>>>>>>>>xxxxxxxxxxxx", 10);
    EXPECT_FALSE(w.empty());
    // Never a cut inside a UTF-8 character.
    std::string u = WrapText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 8);
    EXPECT_EQ(u.substr(0, 7), "\xC3\xA9\xC3\xA9\xC3\xA9-");
    cRenderSettings s = RenderSettingsFromOptions();
    EXPECT_EQ(WrapText(std::string(100, 'a'), s.WrapColumn).find("\r\n"), 72u);  // 71 characters and "-"
    EXPECT_TRUE(s.AutoWrap);
}
