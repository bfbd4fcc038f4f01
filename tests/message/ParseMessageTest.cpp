/*
 * Tests message parsing from fixture files and inline texts: header decoding, MIME structure,
 * choice of body and HTML, attachments saved through a sink, uuencoded blocks, and the size and
 * stored form of the parsed record. Most tests use the ParseTest fixture and its helpers
 * ParseFixture, ParseText, Saved, Body and Crlf. Attachments land in the home's attachments folder
 * unless a test installs its own sink or failure callback through cParseSettings. The sweeps over
 * every fixture check that parsing never throws, that each listed attachment exists, and that the
 * stored form is the same whether the body is kept whole or split into lines.
 */
#include "context/AppContext.h"
#include "context/Options.h"
#include "base/TextUtils.h"
#include "message/Codecs.h"
#include "message/ParseMessage.h"
#include "base/DateTime.h"
#include "base/Files.h"
#include "store/IndexRecord.h"
#include "store/MessageSettings.h"
#include "support/TestHome.h"
#include "ParseTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Fixtures live under this directory, with more under its fuzz subfolder.
const std::string& kData = kMessageData;
using ParseMessage = ParseTest<60>;

}  // namespace

TEST_F(ParseMessage, DesktopHtmlMailWithInlinePicture)
{
    cMessage m = ParseFixture("desktop_related_inline_image.eml");
    EXPECT_EQ(m.Subject(), "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
    EXPECT_EQ(m.FromName(), "Anna M\xC3\xBCller");
    EXPECT_EQ(m.FromAddress(), "anna@example.org");
    EXPECT_EQ(m.To(), "Bob <bob@example.net>");
    EXPECT_EQ(m.Cc(), "J\xC3\xB6rg <joerg@example.net>");  // Cc decoded like To
    EXPECT_EQ(m.MessageId(), "<000a01da6ed2$1c2b3c40$54819cc0$@example.org>");
    EXPECT_EQ(m.Organization(), "Example GmbH");
    EXPECT_EQ(m.Priority, prHigh);
    EXPECT_EQ(FormatIsoDateTime(m.Date), "2024-03-05T09:07:03");
    // Size counts every line with a CR LF end, so it matches the file's length here.
    EXPECT_EQ(m.Size, (int32_t)ReadTestFile(kData + "desktop_related_inline_image.eml").size());
    EXPECT_EQ(m.HeaderLines().front(), "Return-Path: <anna@example.org>");
    EXPECT_EQ(m.HeaderLines().back(), "Organization: Example GmbH");

    // The boundary sits on a folded line; the QP text part is the body in UTF-8.
    ASSERT_FALSE(m.BodyLines().empty());
    EXPECT_EQ(m.BodyLines().front(), "Hallo Bob,");
    EXPECT_NE(Body(m).find("sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln!"), std::string::npos);
    EXPECT_NE(Body(m).find("diese Zeile ist weich umbrochen."), std::string::npos);
    EXPECT_EQ(m.BodyLines().back(), "Anna");

    EXPECT_EQ(m.HasHtml, 1);
    // The HTML keeps its cid: reference, which FindAttachmentByContentId resolves below.
    EXPECT_NE(JoinLines(m.HtmlLines()).find("src=\"cid:image001.gif@01DA6EDA.7DB3A7B0\""), std::string::npos);
    EXPECT_NE(JoinLines(m.HtmlLines()).find("sch\xC3\xB6ne"), std::string::npos);

    ASSERT_EQ(m.AttachmentList().size(), 1u);
    // An entry is the saved location, the separator byte, then the content ID when the part has
    // one.
    EXPECT_EQ(m.AttachmentList()[0], "image001.gif\x01" "cid:image001.gif@01DA6EDA.7DB3A7B0");
    EXPECT_EQ(Saved(m, 0).substr(0, 6), "GIF89a");
    EXPECT_EQ(m.HasAttachments, 1);
    std::string loc;
    EXPECT_TRUE(FindAttachmentByContentId(m, "cid:image001.gif@01DA6EDA.7DB3A7B0", loc));
}

TEST_F(ParseMessage, DesktopMixedMailWithFoldedSubjectAndRfc2231Name)
{
    cMessage m = ParseFixture("desktop_mixed_attachments.eml");
    EXPECT_EQ(m.Subject(), "R\xC3\xA9union du comit\xC3\xA9 \xE2\x80\x93 ordre du jour");
    EXPECT_EQ(m.FromName(), "\xC3\x89lo\xC3\xAFse Dupont");
    EXPECT_EQ(m.To(), "bob@example.net, \"Carol, Dr.\" <carol@example.net>");
    EXPECT_EQ(FormatIsoDateTime(m.Date), "2024-03-04T23:45:00");
    EXPECT_EQ(m.BodyLines().front(), "Bonjour \xC3\xA0 tous,");
    EXPECT_EQ(m.BodyLines().back(), "\xC3\x89lo\xC3\xAFse");
    ASSERT_EQ(m.AttachmentList().size(), 2u);
    EXPECT_EQ(m.AttachmentList()[0], "ordre du jour.pdf");
    std::string pdf = Saved(m, 0);
    EXPECT_EQ(pdf.substr(0, 8), "%PDF-1.4");
    // 9 + 5,120 + 7 = 5,136 bytes of decoded PDF.
    EXPECT_EQ(pdf.size(), 9u + 256 * 20 + 7);
    // The RFC 2231 name is stored decoded to UTF-8.
    EXPECT_EQ(m.AttachmentList()[1], "\xC3\xA9t\xC3\xA9.txt");
    EXPECT_EQ(Saved(m, 1), "R\xC3\xA9sum\xC3\xA9 de l'\xC3\xA9t\xC3\xA9\n");
}

TEST_F(ParseMessage, ForwardedMessageInlineKeepsTheOuterFields)
{
    cMessage m = ParseFixture("web_forward_rfc822.eml");
    // The reply goes to the forwarder; the forwarded message is read as text.
    EXPECT_EQ(m.Subject(), "Fwd: Lunch");
    EXPECT_EQ(m.FromAddress(), "dave@example.com");
    EXPECT_EQ(m.MessageId(), "<CAFwd123@mail.example.com>");
    EXPECT_EQ(m.HeaderLines().front(), "MIME-Version: 1.0");
    // The message/rfc822 part is inlined after a separator line with its own headers, while
    // Subject, From and Message-ID stay those of the outer message.
    EXPECT_EQ(m.BodyLines(), (cLineList{"See below.", "", "---------- Forwarded message ----------",
                                        "From: Frank <frank@example.org>", "To: dave@example.com", "Subject: Lunch",
                                        "Date: Tue, 5 Mar 2024 12:00:00 +0000", "", "Lunch at noon?", "Frank",
                                        "Forwarded by Dave."}));
    EXPECT_EQ(m.AttachmentList().size(), 0u);
}

TEST_F(ParseMessage, NestedBase64PartsInSeveralCharsets)
{
    cMessage m = ParseFixture("web_nested_base64.eml");
    // Encoded words from two charsets join into one UTF-8 subject.
    EXPECT_EQ(m.Subject(), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB"
                           "\xE3\x81\xA1\xE3\x81\xAF");
    EXPECT_EQ(m.FromName(), "\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2");
    EXPECT_EQ(m.To(), "\xE5\xB1\xB1\xE7\x94\xB0 <yamada@example.jp>");
    // The base64 text part without a name is the body, read from KOI8-R.
    EXPECT_EQ(m.BodyLines(), (cLineList{"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD1\x8D\xD1\x82\xD0\xBE "
                                        "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82."}));
    EXPECT_EQ(m.HasHtml, 1);
    EXPECT_NE(JoinLines(m.HtmlLines()).find("<b>\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82</b>"), std::string::npos);
    ASSERT_EQ(m.AttachmentList().size(), 1u);
    EXPECT_EQ(m.AttachmentList()[0], "pixel.gif\x01" "cid:f_lt1abc0");
}

TEST_F(ParseMessage, UuencodedBlocksBecomeAttachments)
{
    cMessage m = ParseFixture("plain_uuencoded.eml");
    ASSERT_EQ(m.AttachmentList().size(), 2u);
    EXPECT_EQ(m.AttachmentList()[0], "a.txt");
    EXPECT_EQ(Saved(m, 0), "hello from a\n");
    EXPECT_EQ(m.AttachmentList()[1], "b.bin");
    std::string b;
    for (int i = 0; i < 100; ++i) b += (char)i;
    EXPECT_EQ(Saved(m, 1), b);
    // Text around the blocks stays in the body, including a begin line that produced no
    // attachment.
    EXPECT_EQ(m.BodyLines(), (cLineList{"Here are two files.", "", "between", "begin 999 x", "the end"}));
    EXPECT_EQ(FormatIsoDateTime(m.Date), "1994-11-15T17:12:31");
}

TEST_F(ParseMessage, BrokenMessagesStillParse)
{
    cMessage cut = ParseFixture("missing_closing_boundary.eml");
    // The last part runs to the end; an inline named text part is saved and shown.
    ASSERT_EQ(cut.AttachmentList().size(), 1u);
    EXPECT_EQ(cut.AttachmentList()[0], "notes.txt");
    // With no closing delimiter the last part runs to the end of the text, CR LF ends included.
    EXPECT_EQ(Saved(cut, 0), "the notes\r\nrun to the end\r\n");
    // A named inline text part is both saved and shown in the body between banner lines giving its
    // name, type and an empty encoding.
    EXPECT_EQ(cut.BodyLines(),
              (cLineList{"first part", "", "// ========================================== //",
                         "Viewing MIME part: notes.txt", "Content-Type: text/plain", "Encoding: ",
                         "// ========================================== //", "", "the notes", "run to the end"}));

    cMessage trunc = ParseFixture("truncated_base64.eml");
    ASSERT_EQ(trunc.AttachmentList().size(), 1u);
    std::string data = Saved(trunc, 0);
    // A base64 part cut short keeps the 51 bytes decoded before the cut, and the body keeps its
    // text.
    ASSERT_EQ(data.size(), 48u + 3);
    EXPECT_EQ(data[50], '\x32');
    EXPECT_EQ(trunc.BodyLines(), (cLineList{"see attachment"}));

    cMessage hdr = ParseFixture("header_only.eml");
    // With no blank line every line is a header line and the body is empty.
    EXPECT_EQ(hdr.HeaderLines().size(), 3u);
    EXPECT_TRUE(hdr.BodyLines().empty());
    EXPECT_EQ(hdr.Subject(), "no body");
    EXPECT_EQ(FormatIsoDateTime(hdr.Date), "1994-11-15T09:12:31");

    cMessage empty = ParseFixture("empty.eml");
    // An empty file gives size 0 and no lines.
    EXPECT_EQ(empty.Size, 0);
    EXPECT_TRUE(empty.HeaderLines().empty());
    EXPECT_TRUE(empty.BodyLines().empty());

    cMessage blob = ParseFixture("single_base64_noname.eml");
    ASSERT_EQ(blob.AttachmentList().size(), 1u);
    // A lone base64 part without a name is saved as "No name", binary bytes intact, and leaves the
    // body empty.
    EXPECT_EQ(blob.AttachmentList()[0], "No name");
    EXPECT_EQ(Saved(blob, 0), std::string("\x00\x01" "binary\xff", 9));
    EXPECT_TRUE(blob.BodyLines().empty());
}

TEST_F(ParseMessage, UndeclaredEightBitTextIsReadAsWindows1252)
{
    cMessage m = ParseFixture("undeclared_8bit.eml");
    // Undeclared 8-bit bytes are read as Windows-1252 and stored as UTF-8, even in the kept header
    // line.
    EXPECT_EQ(m.Subject(), "caf\xC3\xA9 cr\xC3\xA8me");
    EXPECT_EQ(m.FromName(), "Ren\xC3\xA9");
    EXPECT_EQ(m.BodyLines()[0], "Un caf\xC3\xA9 \xE2\x80\x93 cr\xC3\xA8me.");
    EXPECT_EQ(m.HeaderLines()[1], "Subject: caf\xC3\xA9 cr\xC3\xA8me");
    EXPECT_EQ(FormatIsoDateTime(m.Date), "2024-03-08T21:05:00");
    // Text already in UTF-8 is not converted again.
    cMessage utf = ParseText("Subject: x\r\n\r\nalready UTF-8: \xC3\xA9\r\n");
    EXPECT_EQ(utf.BodyLines()[0], "already UTF-8: \xC3\xA9");
}

TEST_F(ParseMessage, HostileFileNamesStayInsideTheAttachmentsFolder)
{
    cMessage m = ParseFixture("hostile_names.eml");
    ASSERT_EQ(m.AttachmentList().size(), 4u);
    // Each saved name holds no slash, no "..", no control byte, and names an existing file in the
    // attachments folder.
    for (size_t i = 0; i < 4; ++i) {
        std::string loc = AttachmentLocation(m, i);
        EXPECT_EQ(loc.find('/'), std::string::npos) << loc;
        EXPECT_EQ(loc.find(".."), std::string::npos) << loc;
        for (char c : loc) EXPECT_GE((unsigned char)c, 32) << loc;
        EXPECT_TRUE(FileExists(App().Loc.AttachmentsFolder + loc)) << loc;
    }
    EXPECT_EQ(AttachmentLocation(m, 0), "passwd");
    EXPECT_EQ(AttachmentLocation(m, 1), "evil.exe");
    EXPECT_EQ(AttachmentLocation(m, 2), "No name");  // "a", LF, "b/../.." leaves ".."
    // A second name cleaned down to nothing gets " (1)" after "No name".
    EXPECT_EQ(AttachmentLocation(m, 3), "No name (1)");
    EXPECT_EQ(Saved(m, 0), "one");
}

TEST_F(ParseMessage, HeaderLookupAndParameters)
{
    cLineViews raw = {"Subject: a; b", "content-type: multipart/mixed;", "\tboundary=\"b1\"; x=1",
                      "Content-Disposition: attachment; filename=\"a;b.txt\"", "X-Name: name=\"q\""};
    // The third line starts with a tab, so it folds into the content-type line and four header
    // lines remain.
    auto hdr = UnfoldHeaderLines(raw);
    ASSERT_EQ(hdr.size(), 4u);
    EXPECT_EQ(GetHeaderValue(hdr, "Subject:", false), "a; b");
    // Names match regardless of case; Subject keeps its semicolon while Content-Type's value stops
    // before its parameters.
    EXPECT_EQ(GetHeaderValue(hdr, "Content-Type:", false), "multipart/mixed");
    // With true the name is looked up as a parameter and the value comes back still quoted.
    EXPECT_EQ(GetHeaderValue(hdr, "boundary", true), "\"b1\"");
    EXPECT_EQ(GetHeaderParameter(hdr, "Content-Type:", "boundary"), "b1");
    EXPECT_EQ(GetHeaderParameter(hdr, "Content-Disposition:", "filename"), "a;b.txt");
    // A quoted semicolon belongs to the value, and "name" does not match the filename parameter.
    EXPECT_EQ(GetHeaderParameter(hdr, "Content-Disposition:", "name"), "");
    EXPECT_EQ(GetHeaderValue(hdr, "To:", false), "");
    // Blanks and one layer each of double and single quotes go; a lone quote is returned
    // unchanged.
    EXPECT_EQ(Unquote(" \"'x'\" "), "x");
    EXPECT_EQ(Unquote("\""), "\"");
}

TEST_F(ParseMessage, MimeStructureRules)
{
    // A delimiter line followed by blanks separates parts.
    cMessage m = ParseText(Crlf("Content-Type: multipart/mixed; boundary=b1\n\npre\n--b1\n\none\n--b1  \n\ntwo\n--b1--\n"));
    // Text before the first delimiter is dropped, and a delimiter with trailing blanks still
    // counts.
    EXPECT_EQ(m.BodyLines(), (cLineList{"one", "two"}));

    // Same name twice: the second gets " (1)"; a Q word is decoded, the
    // underscore outside it is a plain character of the name.
    m = ParseText(Crlf("Content-Type: multipart/mixed; boundary=b1\n\n--b1\n"
                       "Content-Disposition: attachment; filename=\"=?iso-8859-1?Q?r=E9sum=E9?=_final.txt\"\n\nA\n"
                       "--b1\nContent-Disposition: attachment; filename=\"=?iso-8859-1?Q?r=E9sum=E9?=_final.txt\"\n\nB\n"
                       "--b1--\n"));
    ASSERT_EQ(m.AttachmentList().size(), 2u);
    EXPECT_EQ(m.AttachmentList()[0], "r\xC3\xA9sum\xC3\xA9_final.txt");
    // The duplicate gets " (1)" before its extension.
    EXPECT_EQ(m.AttachmentList()[1], "r\xC3\xA9sum\xC3\xA9_final (1).txt");

    // Single part: attachment disposition in quoted-printable with a name.
    m = ParseText(Crlf("Content-Disposition: attachment; filename=q.txt\nContent-Transfer-Encoding: quoted-printable\n\n"
                       "a=3Db=\nc\n"));
    ASSERT_EQ(m.AttachmentList().size(), 1u);
    // =3D decodes to =, the soft break joins a=b and c, and the saved file ends in CR LF.
    EXPECT_EQ(Saved(m, 0), "a=bc\r\n");
    EXPECT_TRUE(m.BodyLines().empty());

    // A single-part text in base64 without a name is the body, in UTF-8.
    m = ParseText(Crlf("Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: base64\n\n"
                       "Y2Fm6Q==\n"));
    EXPECT_TRUE(m.AttachmentList().empty());
    EXPECT_EQ(m.BodyLines(), (cLineList{"caf\xC3\xA9"}));

    // A single-part HTML message is shown as HTML; its plain body is the text.
    m = ParseText(Crlf("Content-Type: text/html\n\n<p>hi</p>\n"));
    EXPECT_EQ(m.HasHtml, 1);
    EXPECT_EQ(m.HtmlLines(), (cLineList{"<p>hi</p>"}));
    // The plain body is the HTML text without its tags.
    EXPECT_EQ(m.BodyLines(), (cLineList{"hi"}));

    // No empty line: all header lines. X-Priority with comments.
    m = ParseText("Subject: s\r\nX-Priority: 5 (Lowest)\r\n");
    EXPECT_EQ(m.HeaderLines().size(), 2u);
    EXPECT_EQ(m.Priority, prLow);

    // A long subject folded over three lines reads whole.
    m = ParseText(Crlf("Subject: one\n two\n\tthree\n\nx\n"));
    // Continuation lines join with their leading blank or tab kept and the line break removed.
    EXPECT_EQ(m.Subject(), "one two\tthree");

    // Depth beyond reason is read without exhausting the stack.
    std::string deep;
    // 2,000 nested multipart levels, each part opening the next boundary.
    for (int i = 0; i < 2000; ++i) deep += "--b" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=b" +
                                           std::to_string(i + 1) + "\r\n\r\n";
    m = ParseText("Content-Type: multipart/mixed; boundary=b0\r\n\r\n" + deep);
    // Only the absence of a crash is checked.
    SUCCEED();
}

TEST_F(ParseMessage, AttachmentsOrganisedByYearAndMonth)
{
    // Mode 2 files attachments under the year and English month name of the current local time.
    Set(*App().Options, opt::AttachmentsOrganization, 2);
    cMessage m = ParseText(Crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Disposition: attachment; "
                                "filename=r.pdf\n\nx\n--b--\n"));
    time_t now = time(nullptr);
    struct tm t{};
    localtime_r(&now, &t);
    static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
    ASSERT_EQ(m.AttachmentList().size(), 1u);
    EXPECT_EQ(m.AttachmentList()[0], std::to_string(t.tm_year + 1900) + "/" + months[t.tm_mon] + "/r.pdf");
    EXPECT_EQ(Saved(m, 0), "x");
}

TEST_F(ParseMessage, UnwritableAttachmentIsReportedAndParsingGoesOn)
{
    RemoveTree(ExcludeTrailingSlash(App().Loc.AttachmentsFolder));
    // A plain file occupies the attachments folder's path, so saving fails.
    WriteTestFile(ExcludeTrailingSlash(App().Loc.AttachmentsFolder), "a file where the folder should be");
    cMessage m = ParseText(Crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Transfer-Encoding: base64\n"
                                "Content-Disposition: attachment; filename=a.bin\n\nQUJD\n--b\n\nbody text\n--b--\n"));
    // The failed attachment is left out, the body is still read, and one Error box reports the
    // base64 save.
    EXPECT_TRUE(m.AttachmentList().empty());
    EXPECT_EQ(m.BodyLines(), (cLineList{"body text"}));
    ASSERT_EQ(home_.Ui().Count("message"), 1u);
    EXPECT_EQ(home_.Ui().Shown()[0].Title, "Error");
    EXPECT_EQ(home_.Ui().Shown()[0].Text.rfind("When saving a Base64 attachment: '", 0), 0u);
}

namespace {

// Places files in a folder of the test's choosing and records the names it
// was asked for; with absoluteEntries it hands back entries no message may
// keep.
class cRecordingSink : public cAttachmentSink {
public:
    // Creates empty numbered files in its folder and records each requested name; EntryFor returns
    // the folder-relative entry, or the full path when absoluteEntries is set.
    cRecordingSink(std::string folder, bool absoluteEntries) : folder_(std::move(folder)), absolute_(absoluteEntries)
    {
    }
    std::string NewFile(const std::string& safeName) override
    {
        Names.push_back(safeName);
        // Files are named by call count, ignoring the requested name.
        std::string path = folder_ + "file" + std::to_string(Names.size());
        WriteTestFile(path, "");
        return path;
    }
    std::string EntryFor(const std::string& fullPath) const override
    {
        // Relative entries assume every path begins with folder_.
        return absolute_ ? fullPath : fullPath.substr(folder_.size());
    }
    std::string Folder() const override { return folder_; }

    std::vector<std::string> Names;

private:
    std::string folder_;
    bool absolute_;
};

// A named MIME part and a uuencoded block in a plain text: the parser's
// two ways of making a file.
const std::string kMimeAttachment =
    "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nthe text\n"
    "--b\nContent-Disposition: attachment; filename=\"../../.profile\"\nContent-ID: <c1>\n\nfirst\n--b--\n";
const std::string kUuencoded = "Subject: u\n\nthe text\nbegin 644 u.txt\n#86)C\n`\nend\n";

}  // namespace

TEST_F(ParseMessage, AttachmentsGoWhereTheSinkPlacesThemAndNowhereElse)
{
    const std::string elsewhere = home_ / "elsewhere/";
    ASSERT_TRUE(CreateDir(elsewhere));
    std::vector<std::string> failures;
    cParseSettings settings;
    // Failures go to this callback instead of the UI, so the test can count them.
    settings.ReportFailure = [&](const std::string& prefix, const std::string& error) {
        failures.push_back(prefix + error);
    };
    auto parse = [&](const std::string& raw) {
        cMessage m(true);
        ParseMessageText(Crlf(raw), m, settings);
        EXPECT_EQ(m.BodyLines().front(), "the text");
        return m.AttachmentList();
    };

    auto sink = std::make_shared<cRecordingSink>(elsewhere, false);
    settings.Attachments = sink;
    // The entry is the sink's relative name, the separator and the content ID.
    EXPECT_EQ(parse(kMimeAttachment), (cLineList{"file1" + std::string(1, kTextSeparator) + "cid:c1"}));
    EXPECT_EQ(parse(kUuencoded), (cLineList{"file2"}));
    // The sink only ever sees names already made safe.
    EXPECT_EQ(sink->Names, (std::vector<std::string>{"profile", "u.txt"}));
    EXPECT_EQ(ReadTestFile(elsewhere + "file1"), "first");
    EXPECT_EQ(ReadTestFile(elsewhere + "file2"), "abc");
    // Nothing was written to the default attachments folder.
    EXPECT_TRUE(ListDirectory(App().Loc.AttachmentsFolder).empty());
    EXPECT_TRUE(failures.empty());

    // An entry that would name a file outside the folder is refused: the
    // file goes again and the text is still read.
    ASSERT_TRUE(CreateDir(elsewhere + "abs/"));
    // This sink returns full paths, which the parser refuses.
    settings.Attachments = std::make_shared<cRecordingSink>(elsewhere + "abs/", true);
    EXPECT_TRUE(parse(kMimeAttachment).empty());
    EXPECT_TRUE(parse(kUuencoded).empty());
    // Each refused file is removed again from the folder.
    EXPECT_TRUE(ListDirectory(elsewhere + "abs/").empty());
    ASSERT_EQ(failures.size(), 2u);
    // The MIME path reports from its add-attachment step, the uuencoded path as a save failure.
    EXPECT_EQ(failures[0].rfind("In pnp_AddAttachment (): Refused attachment name", 0), 0u) << failures[0];
    // Refused before the file was open: a failure to save it, not to decode.
    EXPECT_EQ(failures[1].rfind("When saving a UUE attachment: Refused attachment name", 0), 0u) << failures[1];

    // Without a sink each attachment is reported and left out.
    failures.clear();
    settings.Attachments = nullptr;
    EXPECT_TRUE(parse(kMimeAttachment).empty());
    EXPECT_TRUE(parse(kUuencoded).empty());
    // Without a sink each attachment produces one failure report.
    EXPECT_EQ(failures.size(), 2u);
}

TEST_F(ParseMessage, BodyKeptUnsplitReadsAndStoresAsItsLines)
{
    // The body of a plain part is kept as one text until its lines are
    // asked for: trimmed as the lines would be, and stored byte for byte
    // as they would be.
    struct {
        const char* name;
        std::string body;
        cLineList lines;
    } cases[] = {
        {"blank lines and blanks around", "\n \t\n  hello  \n world \n\n \n", {"hello  ", " world"}},
        {"nothing visible", " \t\n\x01\n\n", {}},
        {"every kind of line end", "a\rb\r\nc\n\nd", {"a", "b", "c", "", "d"}},
        {"one line without its end", "  only  ", {"only"}},
        {"control bytes lead the first line", "\x01 text\n", {"text"}},
        {"inner blank lines stay", "a\n\n \nb\n \n", {"a", "", " ", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A single text/plain part lets the parser keep the body whole.
        cMessage m = ParseText("Subject: s\r\nContent-Type: text/plain\r\n\r\n" + c.body);
        // Calling BodyLines on the copy forces the split form while m stays whole.
        cMessage split = m;
        EXPECT_EQ(split.BodyLines(), c.lines);
        m.ComputeLengths();
        split.ComputeLengths();
        EXPECT_EQ(m.BodyLength, split.BodyLength);
        // Lengths and encoded data blocks must match byte for byte.
        EXPECT_EQ(EncodeDataBlocks(m), EncodeDataBlocks(split));
    }
    // Every fixture: the unsplit form stores exactly what its lines store.
    for (const std::string& dir : {kData, kData + "fuzz/"}) {
        for (const cDirEntry& e : ListDirectory(dir)) {
            if (e.IsDir) continue;
            cMessage m(true);
            ParseMessageFile(dir + e.Name, m, ParseSettingsFromOptions());
            cMessage split = m;
            // Called only to force the split.
            split.BodyLines();
            m.ComputeLengths();
            split.ComputeLengths();
            EXPECT_EQ(EncodeDataBlocks(m), EncodeDataBlocks(split)) << e.Name;
        }
    }
}

TEST_F(ParseMessage, EveryFixtureAndFuzzFindingParses)
{
    int count = 0;
    for (const std::string& dir : {kData, kData + "fuzz/"}) {
        for (const cDirEntry& e : ListDirectory(dir)) {
            if (e.IsDir) continue;
            cMessage m(true);
            ASSERT_NO_THROW(ParseMessageFile(dir + e.Name, m, ParseSettingsFromOptions())) << e.Name;
            for (size_t i = 0; i < m.AttachmentList().size(); ++i)
                EXPECT_TRUE(FileExists(AttachmentPath(m, i, App().Loc.AttachmentsFolder))) << e.Name;
            ++count;
        }
    }
    // At least 13 files must be read, so an empty or missing fixture directory fails.
    EXPECT_GE(count, 13);
}

// A block whose file cannot even be created is a failure to save the
// attachment, not one of the decoder; either way the text stays in the body.
TEST(ExtractUUEAttachment, FileThatCannotBeCreatedIsASavingFailure)
{
    cTestHome home;
    const std::string saved = App().Loc.AttachmentsFolder;
    WriteTestFile(home / "not-a-folder", "");
    // The folder points at a plain file, so creating the output file fails.
    App().Loc.AttachmentsFolder = home / "not-a-folder";
    const std::string text = "Hi\r\nbegin 644 n.txt\r\n#86)C\r\n`\r\nend\r\n";
    cLineViews lines = SplitLineViews(text);
    cMessage m(true);
    // False means no attachment; the line views keep all five entries.
    EXPECT_FALSE(ExtractUUEAttachment(m, lines, 0, ParseSettingsFromOptions()));
    // Restored at once so later code uses the real folder.
    App().Loc.AttachmentsFolder = saved;
    EXPECT_EQ(home.Ui().LastText().rfind("When saving a UUE attachment: '", 0), 0u) << home.Ui().LastText();
    EXPECT_EQ(lines.size(), 5u);
    EXPECT_TRUE(m.AttachmentList().empty());
}

TEST(UUDecodeFile, DecodesIntoANewAttachment)
{
    cTestHome home;
    WriteTestFile(home / "block.uue", "begin 644 n.txt\r\n#86)C\r\n`\r\nend\r\n");
    std::string loc;
    ASSERT_TRUE(UUDecodeFileToAttachment(home / "block.uue", loc, ParseSettingsFromOptions()));
    // The block's own name becomes the location in the attachments folder.
    EXPECT_EQ(loc, "n.txt");
    EXPECT_EQ(ReadTestFile(App().Loc.AttachmentsFolder + "n.txt"), "abc");
    WriteTestFile(home / "bad.uue", " no\r\n");
    EXPECT_FALSE(UUDecodeFileToAttachment(home / "bad.uue", loc, ParseSettingsFromOptions()));
    // A file without a begin line fails with this exact text.
    EXPECT_EQ(home.Ui().LastText(), "In UUEEncodeFile (): 'No begin line'");
}

// The record's size counts every line with a CR LF end, whatever ended it
// in the text: checked against a line-by-line count, with line ends placed
// on and across every byte of an eight-byte word.
TEST_F(ParseMessage, SizeCountsEveryLineWithCrLf)
{
    // Each line adds its length plus 2; CR then LF ends one line, any other CR or LF ends one
    // alone, so "x\r\r\n" counts 3 + 2 = 5.
    auto lineByLine = [](const std::string& t) {
        int64_t size = 0;
        for (size_t i = 0; i < t.size();) {
            size_t e = i;
            while (e < t.size() && t[e] != '\r' && t[e] != '\n') ++e;
            size += (int64_t)(e - i) + 2;
            if (e < t.size() && t[e] == '\r' && e + 1 < t.size() && t[e + 1] == '\n') ++e;
            i = e + 1;
        }
        return size;
    };
    const std::string head = "Subject: s\r\n\r\n";
    for (const char* eol : {"\r\n", "\n", "\r", "\r\r\n", "\n\r"}) {
        // Pads 0 to 16 move the line ends across every byte of an eight-byte word; each line is
        // one byte longer than the last.
        for (size_t pad = 0; pad < 17; ++pad) {
            std::string text = head;
            for (int line = 0; line < 5; ++line) text += std::string(pad + (size_t)line, 'x') + eol;
            // Each text is also tried with an unended last line and with a lone trailing CR.
            for (const std::string& t : {text, text + "tail without an end", text + "\r"}) {
                SCOPED_TRACE(testing::PrintToString(t));
                EXPECT_EQ(ParseText(t).Size, lineByLine(t));
            }
        }
    }
}

// A fetch makes the attachment files of what it filed durable before it
// relies on them: the sink hands each file it made over once, and syncing
// them passes over one removed meanwhile but names one it cannot open.
TEST_F(ParseMessage, SinkHandsOverTheFilesItMadeOnceForSyncing)
{
    cParseSettings s = ParseSettingsFromOptions();
    cMessage m(true);
    ParseMessageText(Crlf("Content-Type: multipart/mixed; boundary=b\n\n"
                          "--b\nContent-Disposition: attachment; filename=a.bin\n\nA\n"
                          "--b\nContent-Disposition: attachment; filename=b.bin\n\nB\n--b--\n"),
                     m, s);
    // TakeFilesMade empties the sink's list, so a second call returns nothing.
    std::vector<std::string> made = s.Attachments->TakeFilesMade();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0], AttachmentPath(m, 0, App().Loc.AttachmentsFolder));
    EXPECT_EQ(made[1], AttachmentPath(m, 1, App().Loc.AttachmentsFolder));
    EXPECT_TRUE(s.Attachments->TakeFilesMade().empty());

    RemoveFile(made[1]);
    std::string failed;
    // A file removed meanwhile is passed over and the call still succeeds.
    EXPECT_TRUE(SyncFilesAndFolders(made, failed)) << failed;
    // A path below a regular file cannot be opened; the call fails and names it.
    EXPECT_FALSE(SyncFilesAndFolders({made[0] + "/inside a file"}, failed));
    EXPECT_EQ(failed, made[0] + "/inside a file");
}
