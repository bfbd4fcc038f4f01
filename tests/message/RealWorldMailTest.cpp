// Messages written the way real mailers write them: MIME structure, names,
// charsets, forwarded and HTML-only mail, dates, hostile header texts, and
// a message the parser cannot take.

#include "context/AppContext.h"
#include "base/TextUtils.h"
#include "message/Codecs.h"
#include "message/ParseMessage.h"
#include "message/TextToHtml.h"
#include "base/DateTime.h"
#include "base/Files.h"
#include "store/AttachmentPlacement.h"
#include "store/MessageSettings.h"
#include "support/TestHome.h"
#include "ParseTestSupport.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// ParseTest<0> pins the local zone at offset 0, so the ISO times expected below are the same as
// the +0000 times written in the headers.
class RealWorldMail : public ParseTest<0> {
protected:
    cMessage File(const std::string& name) { return ParseFixture(name); }
    cMessage Text(const std::string& text) { return ParseText(text); }
    // "name=bytes" for every attachment, in order.
    std::vector<std::string> Attachments(const cMessage& m)
    {
        std::vector<std::string> out;
        // Each entry is the stored list entry as it stands, including any separator and cid part
        // as in the related-HTML case, then '=', then the saved file's bytes.
        for (size_t i = 0; i < m.AttachmentList().size(); ++i) out.push_back(m.AttachmentList()[i] + "=" + Saved(m, i));
        return out;
    }
};

// The boundary parameter is spliced in verbatim, so callers can pass one that is wrong, quoted or
// padded; body is the raw text after the header's empty line.
std::string Multipart(const std::string& boundaryParam, const std::string& body)
{
    return Crlf("From: a@example.org\nSubject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=" +
                boundaryParam + "\n\n" + body);
}

}  // namespace

TEST_F(RealWorldMail, MimeStructureOfRealMailers)
{
    // bin is built with an explicit length of 4 so that its leading NUL byte is kept; a plain
    // literal would end at it.
    const std::string pdf = "%PDF-1.4\n", bin("\x00\x01\x02\x03", 4);
    struct {
        const char* File;
        cLineList Body;
        const char* Html;
        std::vector<std::string> Attachments;
    } cases[] = {
        // A nested boundary that extends the outer one.
        {"nested_boundary_extends_outer.eml", {"Plain text body"}, "<p>HTML body</p>", {"r.pdf=" + pdf}},
        // A text line that begins with the delimiter is text.
        {"text_line_starts_with_delimiter.eml",
         {"first line", "--xyz-not-a-boundary, just text", "last line"}, "", {"a.bin=" + bin}},
        {"padded_delimiter.eml", {"Hello"}, "", {"a.bin=" + bin}},
        {"doubled_delimiter.eml", {"Hello"}, "", {"a.bin=" + bin}},
        // An attached HTML file is a file, not the HTML body.
        {"html_file_attached.eml", {"Plain body"}, "<p>Real HTML body</p>", {"page.html=<p>Attached page</p>"}},
        // Text attachments keep their bytes: no line break added, none lost.
        {"text_attachment_bytes.eml", {"Body"}, "", {"notes.txt=one\r\ntwo", "q.txt=caf\xE9"}},
        // The HTML body of a related part keeps being the body though it has an id.
        {"related_html_with_content_id.eml", {"Hello"}, "<p>Hi <img src=\"cid:logo@x\"></p>", {"logo.png\x01" "cid:logo@x=PNG"}},
        // A plain name is taken as written.
        {"plain_name_with_underscore.eml", {"Body"}, "", {"Q3_report=final.pdf=" + pdf}},
        {"x_uuencode_part.eml", {"Body"}, "", {"hi.bin=hi\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        cMessage m = File(c.File);
        EXPECT_EQ(m.BodyLines(), c.Body);
        // An expected HTML body is one line, so JoinLines gives it back with a trailing CR-LF; an
        // empty Html means no HTML lines at all and HasHtml of 0.
        EXPECT_EQ(JoinLines(m.HtmlLines()), c.Html[0] ? std::string(c.Html) + "\r\n" : "");
        EXPECT_EQ(m.HasHtml, c.Html[0] ? 1 : 0);
        EXPECT_EQ(Attachments(m), c.Attachments);
        // The saved files are removed after each case, so a later case with the same name (a.bin
        // appears three times) gets the plain name again and not a numbered one.
        for (size_t i = 0; i < m.AttachmentList().size(); ++i) RemoveFile(AttachmentPath(m, i, App().Loc.AttachmentsFolder));
    }
}

TEST_F(RealWorldMail, AttachedMessageIsAFileThatOpensInTheViewer)
{
    cMessage m = File("attached_message.eml");
    EXPECT_EQ(m.Subject(), "message attached");
    EXPECT_EQ(m.BodyLines(), (cLineList{"See attached."}));
    ASSERT_EQ(m.AttachmentList().size(), 1u);
    EXPECT_EQ(m.AttachmentList()[0], "inner.eml");
    cMessage viewed(true);
    // The saved inner.eml is parsed on its own, so the message inside it must come out whole, with
    // its own subject, text and one attachment.
    ParseMessageFile(AttachmentPath(m, 0, App().Loc.AttachmentsFolder), viewed, ParseSettingsFromOptions());
    EXPECT_EQ(viewed.Subject(), "inner");
    EXPECT_EQ(viewed.BodyLines(), (cLineList{"Inner text"}));
    EXPECT_EQ(viewed.AttachmentList().size(), 1u);
}

TEST_F(RealWorldMail, BodiesSurviveBrokenStructure)
{
    struct {
        const char* What;
        std::string Raw;
        cLineList Body;
        size_t Attachments;
    } cases[] = {
        {"boundary never appears", Multipart("nowhere", "Hello\nthere\n"), {"Hello", "there"}, 0},
        {"declared boundary is wrong", Multipart("wrong", "--right\nContent-Type: text/plain\n\nHi\n--right--\n"),
         {"--right", "Content-Type: text/plain", "", "Hi", "--right--"}, 0},
        {"closing delimiter missing",
         Multipart("b", "--b\nContent-Type: text/plain\n\nfirst\n--b\nContent-Type: text/plain\n\nlast words\n"),
         {"first", "last words"}, 0},
        {"nested multipart without its delimiter",
         Multipart("b", "--b\nContent-Type: multipart/alternative; boundary=gone\n\ninner text\n--b\n"
                        "Content-Type: application/octet-stream; name=x.bin\n\nX\n--b--\n"),
         {"inner text"}, 1},
        {"part without the empty line after its header",
         Multipart("b", "--b\nContent-Type: text/plain\nno empty line\n--b\nbare text\n--b--\n"),
         {"no empty line", "bare text"}, 0},
        {"quoted boundary with blanks kept exactly",
         Multipart("\" b \"", "-- b \nContent-Type: text/plain\n\nquoted\n-- b --\n"), {"quoted"}, 0},
    };
    // With no delimiter that matches, the whole body is kept as text, delimiter lines included;
    // with a missing closing delimiter or a missing empty line, the text is still split at the
    // delimiters that are present.
    for (const auto& c : cases) {
        cMessage m = Text(c.Raw);
        EXPECT_EQ(m.BodyLines(), c.Body) << c.What;
        EXPECT_EQ(m.AttachmentList().size(), c.Attachments) << c.What;
    }
}

TEST_F(RealWorldMail, FileNamesDecodeEncodedWordsAndEveryRfc2231Form)
{
    struct {
        const char* Header;
        const char* Saved;
    } cases[] = {
        {"Content-Disposition: attachment; filename*=UTF-8''na%C3%AFve.pdf", "na\xC3\xAFve.pdf"},
        {"Content-Disposition: attachment; filename*0*=UTF-8''na%C3%AF; filename*1=ve.pdf", "na\xC3\xAFve.pdf"},
        {"Content-Disposition: attachment; filename*0=\"long \"; filename*1=\"name.txt\"", "long name.txt"},
        {"Content-Disposition: attachment; filename*=iso-8859-1'fr'r%E9sum%E9.txt", "r\xC3\xA9sum\xC3\xA9.txt"},
        // The extended form wins over the plain fallback written beside it.
        {"Content-Disposition: attachment; filename=\"naive.pdf\"; filename*=UTF-8''na%C3%AFve.pdf",
         "na\xC3\xAFve.pdf"},
        {"Content-Type: application/pdf; name=\"=?UTF-8?B?w6l0w6kucGRm?=\"", "\xC3\xA9t\xC3\xA9.pdf"},
        {"Content-Disposition: attachment; filename=\"Q3_report=final 100%.pdf\"", "Q3_report=final 100%.pdf"},
    };
    // Each header names one part whose base64 body QUJD decodes to ABC, so the stored name must be
    // the decoded name and the file must hold exactly those three bytes.
    for (const auto& c : cases) {
        cMessage m = Text(Multipart("b", std::string("--b\n") + c.Header +
                                             "\nContent-Transfer-Encoding: base64\n\nQUJD\n--b--\n"));
        ASSERT_EQ(m.AttachmentList().size(), 1u) << c.Header;
        EXPECT_EQ(m.AttachmentList()[0], c.Saved) << c.Header;
        EXPECT_EQ(Saved(m, 0), "ABC") << c.Header;
        // Three of the cases decode to the same name, so the file is removed each time to keep
        // later cases from getting a numbered name.
        RemoveFile(AttachmentPath(m, 0, App().Loc.AttachmentsFolder));
    }
}

TEST_F(RealWorldMail, DeclaredCharsetWinsAndQuotedPrintableIsDecodedWhole)
{
    // A Russian newsletter declared UTF-8 with one stray Windows-1252 byte.
    const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    // The byte \x96 is not valid UTF-8, so the declared charset is kept and that single byte
    // becomes U+FFFD (EF BF BD), both in the HTML lines and in the text body derived from them.
    cMessage m = Text(Crlf("Subject: news\nContent-Type: text/html; charset=utf-8\n\n<p>" + privet + " \x96 " + privet +
                           "</p>\n"));
    EXPECT_EQ(m.HtmlLines(), (cLineList{"<p>" + privet + " \xEF\xBF\xBD " + privet + "</p>"}));
    EXPECT_EQ(m.BodyLines(), (cLineList{privet + " \xEF\xBF\xBD " + privet}));

    // One character split by a soft line break stays whole, in a part and
    // in a single-part message.
    const std::string split = "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
                              "=D0=9F=D1=80=D0=\n=B8=D0=B2=D0=B5=D1=82\n";
    // The soft break comes right after D0, the first byte of the third two-byte character, so the
    // lines have to be joined before the bytes are read as UTF-8 for the word to come out whole.
    EXPECT_EQ(Text(Crlf("Subject: qp\n" + split)).BodyLines(), (cLineList{privet}));
    EXPECT_EQ(Text(Multipart("b", "--b\n" + split + "--b--\n")).BodyLines(), (cLineList{privet}));
}

TEST_F(RealWorldMail, MissingOrUnreadableDateFallsBackToTheNewestReceivedLine)
{
    // The newest time, 5 Mar 09:30, sits on the second of the three Received lines and is folded
    // onto a continuation line, so the fold must be joined and the times compared, not just the
    // first or last line taken.
    const std::string received = "Received: from a by b; Mon, 4 Mar 2024 08:00:00 +0000\n"
                                 "Received: from c by a;\n\tTue, 5 Mar 2024 09:30:00 +0000\n"
                                 "Received: from d by c; Sun, 3 Mar 2024 07:00:00 +0000\n";
    for (const char* date : {"", "Date: sometime last week\n"}) {
        cMessage m = Text(Crlf(received + date + "Subject: s\n\nx\n"));
        EXPECT_EQ(FormatIsoDateTime(m.Date), "2024-03-05T09:30:00") << date;
    }
    // With no Received line and a date that cannot be read, the date must fall within the test's
    // own run; if Date counts days, the 1.0 / 86400 slack is one second on each side.
    double before = NowDateTime();
    cMessage none = Text(Crlf("Subject: s\nDate: 32 Foo 2024\n\nx\n"));
    EXPECT_GE(none.Date, before - 1.0 / 86400);
    EXPECT_LE(none.Date, NowDateTime() + 1.0 / 86400);
    // A two-digit year of 95 must be read as 1995.
    EXPECT_EQ(FormatIsoDateTime(Text(Crlf("Date: Sun, 7 May 95 10:00:00 +0000\n\nx\n")).Date), "1995-05-07T10:00:00");
}

TEST_F(RealWorldMail, DecodedHeaderTextsNeverHoldLineBreaksOrNul)
{
    // Each header hides CR, LF or NUL inside an encoded word: Q-encoded as =0D, =0A or =00, or
    // base64 in the To line.
    cMessage m = Text(Crlf("From: =?us-ascii?Q?Eve=0D=0ARCPT_TO:<victim@example.net>?= <eve@example.org>\n"
                           "To: =?utf-8?B?Qm9iDQpCY2M6IHg=?= <bob@example.net>\n"
                           "Cc: =?us-ascii?Q?c=00d?= <c@example.net>\n"
                           "Subject: =?us-ascii?Q?hi=0AX-Injected:_1?=\n"
                           "Organization: =?us-ascii?Q?Org=0D?=\n\nbody\n"));
    for (eMsgText t : {eMsgText::Subject, eMsgText::From, eMsgText::FromName, eMsgText::To, eMsgText::Cc,
                       eMsgText::Organization}) {
        std::string_view v = m.Text(t);
        // The search set is built with an explicit length of 3 so that it includes the NUL; a
        // plain literal would stop before it.
        EXPECT_EQ(v.find_first_of(std::string("\r\n\0", 3)), std::string_view::npos) << v;
    }
    // The Q word hi=0AX-Injected:_1 decodes with LF as a space and '_' as a space, so the header
    // text stays on one line.
    EXPECT_EQ(m.Subject(), "hi X-Injected: 1");
    // The address is taken from the angle brackets, not from the encoded display name that holds
    // the line breaks.
    EXPECT_EQ(m.FromAddress(), "eve@example.org");
}

TEST_F(RealWorldMail, HostileAttachmentNamesGiveOneSafeEntry)
{
    // The names carry control bytes, CR-LF, ../ runs or an absolute path, in the name parameter,
    // the RFC 2231 form, an encoded word and a plain filename; the fourth also has a Content-ID
    // with control bytes in it.
    const std::string headers[] = {
        "Content-Type: application/pdf; name=\"invoice.pdf=01x=0D=0A../../victim/x.txt\"",
        "Content-Disposition: attachment; filename*=UTF-8''invoice.pdf%01x%0D%0A..%2F..%2Fvictim%2Fx.txt",
        "Content-Disposition: attachment; filename=\"=?utf-8?Q?invoice.pdf=01x=0D=0A../../victim/x.txt?=\"",
        "Content-Disposition: attachment; filename=\"/etc/cron.d/x\"\nContent-ID: <a\x01" "b\x7f>",
        // Cut to length right after a dot: still no "..".
        "Content-Disposition: attachment; filename=\"" + std::string(195, 'n') + "." + std::string(20, 'm') + ".txt\"",
    };
    for (const std::string& h : headers) {
        cMessage m = Text(Multipart("b", "--b\n" + h + "\nContent-Transfer-Encoding: base64\n\nQUJD\n--b--\n"));
        ASSERT_EQ(m.AttachmentList().size(), 1u) << h;
        const std::string& entry = m.AttachmentList()[0];
        EXPECT_TRUE(IsSafeAttachmentEntry(entry)) << entry;
        // A stored entry may hold a kTextSeparator only when a cid: part has been added to it, as
        // with the fourth header; a name on its own must hold none.
        EXPECT_EQ(std::count(entry.begin(), entry.end(), kTextSeparator), entry.find("cid:") == std::string::npos ? 0 : 1)
            << entry;
        EXPECT_EQ(Saved(m, 0), "ABC") << h;
    }
    // These are rejected: ".." anywhere (even inside a name like a..b), a leading slash, CR-LF,
    // DEL, and a second separator; the next check shows that subfolders with '/' and one cid part
    // are accepted.
    for (const char* bad : {"../x", "a/../b", "a..b", "/etc/passwd", "a\r\nb", "a\x01" "cid:x\x01" "y", "a\x7f"})
        EXPECT_FALSE(IsSafeAttachmentEntry(bad)) << bad;
    EXPECT_TRUE(IsSafeAttachmentEntry("2024/March/a.b.txt\x01" "cid:x@y"));
}

TEST_F(RealWorldMail, ThousandsOfPartsOfOneNameCostOneProbeEach)
{
    const int n = 3000;
    std::string body;
    for (int i = 0; i < n; ++i) body += "--b\nContent-Disposition: attachment; filename=scan.pdf\n\n" + std::to_string(i) + "\n";
    std::string raw = Multipart("b", body + "--b--\n");
    // AttachmentNameProbes is a running counter, so the difference taken across one parse is the
    // cost of that parse alone.
    size_t before = AttachmentNameProbes();
    cMessage m = Text(raw);
    size_t probes = AttachmentNameProbes() - before;
    ASSERT_EQ(m.AttachmentList().size(), (size_t)n);
    EXPECT_EQ(m.AttachmentList()[0], "scan.pdf");
    // A clash gets " (k)" before the extension, with k counting up from 1, so part 2999 is stored
    // as scan (2999).pdf.
    EXPECT_EQ(m.AttachmentList()[1], "scan (1).pdf");
    EXPECT_EQ(m.AttachmentList()[n - 1], "scan (" + std::to_string(n - 1) + ").pdf");
    // Each part's body is its own index, so the last file holding "2999" shows that the names and
    // the contents stay paired.
    EXPECT_EQ(Saved(m, n - 1), std::to_string(n - 1));
    // Probing from the start each time would take about n * n / 2.
    EXPECT_LE(probes, (size_t)2 * n);

    // A second message with the name goes on from there, and still finds
    // the plain name once it is free again.
    cMessage again = Text(raw.substr(0, raw.find("--b\n", 10)) + "--b--\r\n");
    // The names up to scan (2999).pdf are still taken on disk, so the next parse goes on at 3000
    // and does not probe again from the plain name.
    EXPECT_EQ(again.AttachmentList()[0], "scan (" + std::to_string(n) + ").pdf");
    RemoveFile(App().Loc.AttachmentsFolder + "scan.pdf");
    // Once scan.pdf has been removed, the plain name is tried first again and used.
    EXPECT_EQ(Text(raw.substr(0, raw.find("--b\n", 10)) + "--b--\r\n").AttachmentList()[0], "scan.pdf");
}

TEST_F(RealWorldMail, MessageTheParserCannotTakeIsStillProduced)
{
    const std::string raw = Multipart("b", "--b\nContent-Disposition: attachment; filename=first.bin\n\n1\n"
                                           "--b\nContent-Type: application/x-poison\n\nboom\n--b--\n");
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        // The hook sees each part's content type; only the poison part throws, either bad_alloc or
        // a runtime_error, and it does so after first.bin has been written.
        SetParseFaultForTests([kind](const std::string& ct) {
            if (ct != "application/x-poison") return;
            if (kind == 0) throw std::bad_alloc();
            throw std::runtime_error("broken part");
        });
        cMessage m = Text(raw);
        EXPECT_EQ(m.Subject(), "s");
        EXPECT_EQ(m.FromAddress(), "a@example.org");
        ASSERT_EQ(m.AttachmentList().size(), 1u);
        // On failure the whole raw text is kept as a single message.eml attachment, and the body
        // opens with a line naming the cause: out of memory for bad_alloc, otherwise the
        // exception's own text.
        EXPECT_EQ(m.AttachmentList()[0], "message.eml");
        EXPECT_EQ(Saved(m, 0), raw);
        EXPECT_EQ(m.BodyLines().front(),
                  kind == 0 ? "This message could not be read (out of memory)."
                            : "This message could not be read (broken part).");
        // The attachment saved before the failure belongs to nothing: gone.
        EXPECT_FALSE(FileExists(App().Loc.AttachmentsFolder + "first.bin"));
        // Removing the fallback file lets the second round get message.eml again and not a
        // numbered name.
        RemoveFile(AttachmentPath(m, 0, App().Loc.AttachmentsFolder));
    }
    // A file the parser is given but cannot read is the caller's to report.
    cMessage m(true);
    // A file that cannot be read throws, and no fallback message is built for it.
    EXPECT_THROW(ParseMessageFile(home_ / "missing.eml", m, ParseSettingsFromOptions()), std::runtime_error);
}

TEST_F(RealWorldMail, HtmlOnlyMailRendersAndQuotesAsText)
{
    cMessage m = File("html_only.eml");
    EXPECT_EQ(m.HasHtml, 1);
    EXPECT_EQ(m.HtmlLines(), (cLineList{"<html><body><p>Hello <b>world</b></p></body></html>"}));
    EXPECT_EQ(m.BodyLines(), (cLineList{"Hello world"}));

    // A newsletter: head, style, entities, blocks and a link.
    cMessage n = Text(Crlf("Subject: news\nContent-Type: text/html; charset=utf-8\n\n"
                           "<html><head><title>T</title><style>p{color:red}</style></head><body>\n"
                           "<h1>Caf&eacute; &amp; more</h1><p>Line&nbsp;one<br>line two</p>\n"
                           "<div>See <a href=\"https://example.org/a?b=1&amp;c=2\">https://example.org/a?b=1&amp;c=2</a>"
                           "</div><script>alert(1)</script>&#8364;5 &lt;x&gt; if a < b</body></html>\n"));
    // The title, style and script contents are dropped; entities decode (&eacute; to é, &#8364; to
    // €, &nbsp; to a space); the h1 and p blocks each end with an empty line, br breaks the line,
    // the link keeps its text, and a bare '<' followed by a space stays as text.
    EXPECT_EQ(n.BodyLines(), (cLineList{"Caf\xC3\xA9 & more", "", "Line one", "line two", "",
                                        "See https://example.org/a?b=1&c=2", "\xE2\x82\xAC" "5 <x> if a < b"}));

    // Re-quoted for a reply, the text carries no tags; rendered as plain
    // text it links the https address.
    std::string quoted;
    for (const std::string& l : n.BodyLines()) quoted += "> " + l + "\r\n";
    std::string reply = WrapText(quoted, 72);
    // The only '<' left in the wrapped reply is the one in the decoded "<x>", so no tag comes
    // through into the quote.
    EXPECT_EQ(reply.find('<'), reply.find("<x>"));
    EXPECT_EQ(QuotePrefix(SplitLines(reply)[3], 72), "> ");
    cLineList html = BodyToHtml(n, RenderSettingsFromOptions());
    // The expected render escapes & as &amp; inside the unquoted href and puts a CR-LF between
    // "<a" and href.
    EXPECT_NE(JoinLines(html).find("<a\r\nhref=https://example.org/a?b=1&amp;c=2>"), std::string::npos);
}

TEST_F(RealWorldMail, InlineForwardKeepsTheSenderAndQuotesTheForwardedText)
{
    cMessage m = File("inline_forward.eml");
    EXPECT_EQ(m.Subject(), "Fwd: lunch");
    EXPECT_EQ(m.FromName(), "Fred");
    EXPECT_EQ(m.FromAddress(), "fred@example.org");
    EXPECT_EQ(FormatIsoDateTime(m.Date), "2024-01-02T10:00:00");
    EXPECT_EQ(m.BodyLines(), (cLineList{"See below.", "", "---------- Forwarded message ----------",
                                        "From: Ann <ann@example.com>", "To: fred@example.org", "Subject: lunch",
                                        "Date: Mon, 1 Jan 2024 09:00:00 +0000", "", "Lunch at noon?"}));
    cLineList html = BodyToHtml(m, RenderSettingsFromOptions());
    std::string h = JoinLines(html);
    // In the HTML render, spaces become &nbsp;, the angle brackets are escaped, and the mailto
    // address becomes a link.
    EXPECT_NE(h.find("From:&nbsp;Ann&nbsp;&lt;<a\r\nhref=mailto:ann@example.com>ann@example.com</a>&gt;<br>"),
              std::string::npos);
    EXPECT_NE(h.find("Lunch&nbsp;at&nbsp;noon?<br>"), std::string::npos);
    std::string quoted;
    for (const std::string& l : m.BodyLines()) quoted += "> " + l + "\r\n";
    std::vector<std::string> reply = SplitLines(WrapText(quoted, 72));
    EXPECT_EQ(reply.back(), "> Lunch at noon?");
    // Index 3 is the forwarded From line, after "See below.", the empty line and the separator, so
    // wrapping at 72 keeps the quoted header lines whole.
    EXPECT_EQ(reply[3], "> From: Ann <ann@example.com>");

    // Forwarded inside HTML mail, the HTML view shows it too.
    cMessage hm = Text(Multipart("b", "--b\nContent-Type: text/html\n\n<p>See below.</p>\n--b\n"
                                      "Content-Type: message/rfc822\nContent-Disposition: inline\n\n"
                                      "From: Ann <ann@example.com>\nSubject: <lunch>\n\nLunch at noon?\n--b--\n"));
    EXPECT_EQ(hm.BodyLines().front(), "See below.");
    std::string hh = JoinLines(hm.HtmlLines());
    // The headers and text of an inline message/rfc822 part in HTML mail are added to the HTML
    // lines with escaping, so <lunch> shows up as &lt;lunch&gt;.
    EXPECT_NE(hh.find("Subject: &lt;lunch&gt;<br>"), std::string::npos);
    EXPECT_NE(hh.find("Lunch at noon?<br>"), std::string::npos);
}

TEST_F(RealWorldMail, LargeMessageFileReadsRightWhileItsPagesAreGivenBack)
{
    // Big enough that the parser drops pages behind itself and searches
    // delimiters window by window: what comes after the long part must
    // still be found, and the long part's bytes must come out whole.
    std::string line = Base64Encode(std::string(57, '\xA5')) + "\r\n";  // 57 bytes a line
    // lines is 786432; each one is 78 bytes (76 base64 chars plus CR-LF) and decodes to 57 bytes,
    // so the saved file must be 786432 * 57 = 44826624 bytes.
    const size_t lines = 48u << 20 >> 6;                                // about 48 MB of text
    std::string raw = Crlf("From: a@example.org\nSubject: big\nContent-Type: multipart/mixed; boundary=\"cut\"\n\n"
                           "--cut\nContent-Type: text/plain\n\nbefore\n--cut\n"
                           "Content-Disposition: attachment; filename=big.bin\nContent-Transfer-Encoding: base64\n\n");
    // Reserving the full size up front keeps the 786432 appends from reallocating again and again.
    raw.reserve(raw.size() + lines * line.size() + 200);
    for (size_t i = 0; i < lines; ++i) raw += line;
    raw += Crlf("--cut\nContent-Type: text/plain\n\nafter\n--cut--\n");
    // The message goes through a file so that it is parsed by ParseMessageFile, which reads from
    // disk.
    WriteTestFile(home_ / "big.eml", raw);
    cMessage m(true);
    ParseMessageFile(home_ / "big.eml", m, ParseSettingsFromOptions());
    EXPECT_EQ(m.BodyLines(), (cLineList{"before", "after"}));
    ASSERT_EQ(m.AttachmentList().size(), 1u);
    std::string saved = Saved(m, 0);
    ASSERT_EQ(saved.size(), lines * 57);
    // Every byte must be 0xA5, so a decoded line that was lost, doubled or cut where two windows
    // meet would show up here.
    EXPECT_EQ(saved.find_first_not_of('\xA5'), std::string::npos);
}
