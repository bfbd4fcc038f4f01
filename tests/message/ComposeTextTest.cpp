/*
 * Exercises the reply-composition helpers: expanding an intro line's placeholders, quoting an
 * original into a composer body with line tones and a caret, choosing reply recipients, and
 * cleaning header values or prefixing pasted lines. Each test compares exact outputs, so the
 * expected strings define the formats.
 */
#include "message/ComposeText.h"

#include <gtest/gtest.h>

TEST(ComposeText, IntroLineReplacesEachPlaceholderOnce)
{
    EXPECT_EQ(ExpandIntroLine(" $FROM wrote on $DATE:", "Bob", "Ann", "1/2/25 10:00"), " Bob wrote on 1/2/25 10:00:");
    // A sender text holding a placeholder is inserted as it is, never expanded.
    EXPECT_EQ(ExpandIntroLine("$FROM to $TO", "$FROM $TO $DATE", "Ann", "d"), "$FROM $TO $DATE to Ann");
    // $NL becomes CR LF, while an unknown placeholder such as $X is kept verbatim.
    EXPECT_EQ(ExpandIntroLine("$FROM$NL$DATE $X", "a", "b", "c"), "a\r\nc $X");
}

TEST(ComposeText, QuotingAddsIntroBlankLineColouredQuoteAndCaret)
{
    cComposeOptions o;
    cComposeBody b;
    // The empty last original line still gets the prefix, giving "> " in the first-level tone, and
    // one more blank line follows for the writer.
    QuoteOriginal(b, {"hello", "> earlier", ""}, " Bob wrote on D:", o);
    const std::vector<cComposeLine> want = {{" Bob wrote on D:", eTextTone::Normal},
                                            {"", eTextTone::Normal},
                                            {"> hello", eTextTone::Quote1},
                                            {"> > earlier", eTextTone::Quote2},
                                            {"> ", eTextTone::Quote1},
                                            {"", eTextTone::Normal}};
    EXPECT_EQ(b.Lines, want);
    EXPECT_EQ(b.Caret, b.End());  // the writer continues below the quote

    cComposeBody above;
    o.ReplyAboveQuote = true;
    o.ColorQuotedText = false;
    o.QuoteChar = "| ";
    QuoteOriginal(above, {"x"}, "I", o);
    EXPECT_EQ(above.Caret, 0u);
    ASSERT_EQ(above.Lines.size(), 3u);
    EXPECT_EQ(above.Lines[2], (cComposeLine{"| x", eTextTone::Normal}));
}

TEST(ComposeText, ReplyRecipients)
{
    struct cCase {
        const char *From, *ReplyTo, *To, *Cc;
        bool All;
        const char *WantTo, *WantCc;
    };
    const cCase cases[] = {
        {"Bob <bob@x.org>", "", "me@mine.org", "", false, "bob@x.org", ""},
        {"Bob <bob@x.org>", "List <list@x.org>", "me@mine.org", "", false, "List <list@x.org>", ""},
        // reply-all: the sender stays in To; own addresses and repeats leave CC
        {"Bob <bob@x.org>", "", "me@mine.org, Carl <carl@y.org>", "BOB@x.org, carl@y.org, \"Doe, Dan\" <dan@z.org>",
         true, "bob@x.org", "Carl <carl@y.org>, \"Doe, Dan\" <dan@z.org>"},
        {"Bob <bob@x.org>", "list@x.org", "Other@Mine.org, bob@x.org", "list@x.org", true, "list@x.org",
         "bob@x.org"},
    };
    for (const auto& c : cases) {
        cMessage m;
        m.SetFrom(c.From);
        m.SetFromAddress(FromAddressOf(c.From));
        m.SetReplyTo(c.ReplyTo);
        m.SetTo(c.To);
        m.SetCc(c.Cc);
        std::string to, cc;
        ReplyRecipients(m, c.All, {"me@mine.org", "other@mine.org"}, to, cc);
        EXPECT_EQ(to, c.WantTo) << c.To;
        EXPECT_EQ(cc, c.WantCc) << c.To;
    }
}

TEST(ComposeText, HeaderValuesLoseLineBreaksAndPasteQuotedPrefixesLines)
{
    // Length 14 keeps the embedded NUL; CR, LF and NUL each become one space, so CR LF yields two.
    EXPECT_EQ(CleanHeaderValue(std::string("Hi\r\nBcc: x@y\0z", 14)), "Hi  Bcc: x@y z");
    EXPECT_EQ(QuoteLines("line1\r\nline2\n", "> "), (cLineList{"> line1", "> line2"}));
}
