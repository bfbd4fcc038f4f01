/*
 * Tests the outgoing-message builder and its helpers: header lines, the full wire text with MIME
 * parts, identifiers, address and subject helpers, and the guards on header values and attachment
 * entries. Many tests render with BuildOutgoingText, join the lines and feed them to
 * ParseMessageText to check that what goes out reads back the same. The fixture pins the time zone
 * to one hour ahead, which is why dates render as +0100, and provides a temporary home whose
 * folders both builder and parser use.
 */
#include "context/AppContext.h"
#include "context/Options.h"
#include "base/TextUtils.h"
#include "message/Codecs.h"
#include "message/MailUtils.h"
#include "store/MessageSettings.h"
#include "store/OutgoingSettings.h"
#include "message/ParseMessage.h"
#include "base/DateTime.h"
#include "base/Files.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <set>

using namespace std::string_literals;

namespace {

class MailUtils : public ::testing::Test {
protected:
    // The 60-minute override makes the Date header deterministic; TearDown clears it so later
    // tests see the real zone.
    void SetUp() override { SetZoneOverrideForTests(60); }
    void TearDown() override { ClearZoneOverrideForTests(); }

    cMessage Composed()
    {
        cMessage m(true);
        m.SetFrom("Al <al@example.com>");
        m.SetSubject("Hi");
        m.SetTo("bo@example.com");
        m.SetMessageId("<QMMail.abcdefgh@quillmoor.invalid>");
        // 09:07:03 local on 5 March 2024 with the override renders as "Tue, 5 Mar 2024 09:07:03
        // +0100".
        m.Date = EncodeDateTime(2024, 3, 5, 9, 7, 3);
        m.BodyLines() = {"one", "two", "three"};
        return m;
    }
    cTestHome home_;
};

}  // namespace

TEST_F(MailUtils, PlainMessageWithoutAttachments)
{
    cMessage m = Composed();
    m.SetBcc("hidden@example.com");
    m.SetSubject("");
    m.Priority = prLow;
    cLineList h;
    BuildHeaderLines(m, OutgoingSettingsFor(m), h);
    // Header order is fixed; an empty subject still yields "Subject: ", three body lines give
    // "Lines: 3", and low priority maps to X-Priority 5.
    EXPECT_EQ(h, (cLineList{"From: Al <al@example.com>", "Subject: ", "To: bo@example.com", "BCC: hidden@example.com",
                            "Date: Tue, 5 Mar 2024 09:07:03 +0100", "Lines: 3",
                            "Message-ID: <QMMail.abcdefgh@quillmoor.invalid>", "X-Priority: 5", "Mime-Version: 1.0",
                            "Content-Transfer-Encoding: 7bit", "X-Mailer: Sorvane Quillmoor 3.70 beta 1"}));
    cLineList out = BuildOutgoingText(m, OutgoingSettingsFor(m));
    cLineList expected = h;
    // Index 3 is the BCC line: the header list has it but the wire text drops it, and the body
    // follows one blank line.
    expected.erase(expected.begin() + 3);  // never the blind copies
    expected.insert(expected.end(), {"", "one", "two", "three"});
    EXPECT_EQ(out, expected);

    m.Priority = prHigh;
    Set(*App().Options, opt::AddAppID, false);
    BuildHeaderLines(m, OutgoingSettingsFor(m), h);
    EXPECT_NE(std::find(h.begin(), h.end(), "X-Priority: 1"), h.end());
    // With AddAppID off the mailer line is gone and the encoding line ends the headers.
    EXPECT_EQ(h.back(), "Content-Transfer-Encoding: 7bit");
}

TEST_F(MailUtils, ExtraHeadersFollowTheMailerLine)
{
    cMessage m = Composed();
    m.SetAccount("Work");
    // Trailing blank lines in the account file are dropped and the rest become one list entry
    // joined by CR LF.
    WriteTestFile(App().Loc.MailFolder + "Work/ExtraHeaders.txt", "X-One: 1\r\nX-Two: 2\r\n\r\n\r\n\r\n");
    // A missing file is skipped without error, yet HasAttachments still makes the message
    // multipart, so the text ends on a delimiter and no base64 part appears.
    m.AttachmentList().push_back(home_ / "missing.pdf");  // gone: left out, still multipart
    m.HasAttachments = 1;
    cLineList out = BuildOutgoingText(m, OutgoingSettingsFor(m));
    auto mailer = std::find(out.begin(), out.end(), "X-Mailer: Sorvane Quillmoor 3.70 beta 1");
    ASSERT_NE(mailer, out.end());
    EXPECT_EQ(*(mailer + 1), "X-One: 1\r\nX-Two: 2");
    EXPECT_EQ(*(mailer + 2), "Content-type: multipart/mixed;");
    EXPECT_EQ(out.back().substr(0, 4), "\r\n--");
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const std::string& s) { return s.find("base64") != std::string::npos; }), 0);
}

TEST_F(MailUtils, AttachmentsOnTheWireAndBackThroughTheParser)
{
    cMessage m = Composed();
    // 57 bytes encode to exactly 76 base64 characters, one full line; the empty file checks that a
    // zero-byte part survives.
    std::string data57(57, 'x'), empty;
    WriteTestFile(home_ / "photo.jpg", data57);
    WriteTestFile(home_ / "data.qqq", empty);
    m.AttachmentList() = {home_ / "photo.jpg", home_ / "data.qqq"};
    m.HasAttachments = 1;
    cLineList out = BuildOutgoingText(m, OutgoingSettingsFor(m));
    std::string text = JoinLines(out);
    std::vector<std::string> lines = SplitLines(text);
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    size_t ct = at("Content-type: multipart/mixed;");
    ASSERT_LT(ct, lines.size());
    // The line is 14 spaces, boundary=" (10 characters), then a 29-character value: the
    // 11-character prefix plus 18 letters.
    std::string b = lines[ct + 1].substr(14 + 10, 29);
    EXPECT_EQ(lines[ct + 1], "              boundary=\"" + b + "\"");
    EXPECT_EQ(b.substr(0, 11), "--QM_Bound_");
    EXPECT_EQ(lines[ct + 2], "");
    EXPECT_EQ(lines[ct + 3], "This is a multi-part message in MIME format.");
    EXPECT_EQ(lines[ct + 4], "");
    EXPECT_EQ(lines[ct + 5], "--" + b);
    EXPECT_EQ(lines[ct + 6], "Content-Type: text/plain;");
    EXPECT_EQ(lines[ct + 7], "");
    EXPECT_EQ(lines[ct + 8], "one");
    size_t jpg = at("Content-Type: image/jpeg;");
    EXPECT_EQ(lines[jpg - 1], "--" + b);
    EXPECT_EQ(lines[jpg + 1], "              name=\"photo.jpg\"");
    EXPECT_EQ(lines[jpg + 2], "Content-Transfer-Encoding: base64");
    EXPECT_EQ(lines[jpg + 3], "Content-Disposition: attachment;");
    EXPECT_EQ(lines[jpg + 4], "");
    EXPECT_EQ(lines[jpg + 5].size(), 76u);
    // The single base64 line is followed by two empty lines before the next delimiter; an unknown
    // extension gets application/octet-stream.
    EXPECT_EQ(lines[jpg + 6], "");
    EXPECT_EQ(lines[jpg + 7], "");
    EXPECT_EQ(lines[jpg + 8], "--" + b);
    EXPECT_EQ(lines[jpg + 9], "Content-Type: application/octet-stream;");
    EXPECT_EQ(lines.back(), "--" + b + "--");

    cMessage back(true);
    // Parsing saves the attachments under the attachments folder with their plain names; the 57
    // bytes and the zero-size file must come back.
    ParseMessageText(text, back, ParseSettingsFromOptions());
    EXPECT_EQ(back.BodyLines(), m.BodyLines());
    ASSERT_EQ(back.AttachmentList().size(), 2u);
    EXPECT_EQ(back.AttachmentList()[0], "photo.jpg");
    EXPECT_EQ(ReadTestFile(App().Loc.AttachmentsFolder + "photo.jpg"), data57);
    EXPECT_EQ(FileSizeOf(App().Loc.AttachmentsFolder + "data.qqq"), 0);
}

TEST_F(MailUtils, EightBitTextDeclaresUtf8AndEncodesHeaders)
{
    cMessage m = Composed();
    m.SetSubject("Caf\xC3\xA9 ce soir");
    m.SetFrom("\xC3\x89lo\xC3\xAFse Dupont <e@example.fr>");
    m.SetTo("\"M\xC3\xBCller, Anna\" <a@example.de>, bo@example.com");
    m.BodyLines() = {"\xC3\x80 bient\xC3\xB4t"};
    cLineList out = BuildOutgoingText(m, OutgoingSettingsFor(m));
    std::string text = JoinLines(out);
    // Without attachments the charset and 8bit declaration sit in the message headers.
    EXPECT_NE(text.find("Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n"), std::string::npos);
    // Every header line before the first blank line must be pure ASCII, so the UTF-8 subject,
    // sender and recipients go out encoded and decode back exactly.
    for (const std::string& l : SplitLines(text.substr(0, text.find("\r\n\r\n")))) EXPECT_FALSE(HasEightBit(l)) << l;

    cMessage back(true);
    ParseMessageText(text, back, ParseSettingsFromOptions());
    EXPECT_EQ(back.Subject(), m.Subject());
    EXPECT_EQ(back.FromName(), "\xC3\x89lo\xC3\xAFse Dupont");
    EXPECT_EQ(back.To(), m.To());
    EXPECT_EQ(back.BodyLines(), m.BodyLines());

    // With an attachment the charset goes on the text part.
    WriteTestFile(home_ / "f.txt", "x");
    m.AttachmentList() = {home_ / "f.txt"};
    m.HasAttachments = 1;
    text = JoinLines(BuildOutgoingText(m, OutgoingSettingsFor(m)));
    // With an attachment the declaration leaves the top-level block (it no longer precedes
    // X-Mailer) and moves to the text part.
    EXPECT_EQ(text.find("Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\nX-Mailer"),
              std::string::npos);
    EXPECT_NE(text.find("Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"),
              std::string::npos);
    ParseMessageText(text, back, ParseSettingsFromOptions());
    EXPECT_EQ(back.BodyLines(), m.BodyLines());
}

TEST_F(MailUtils, IdentifiersAreFreshAndWellFormed)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string b = NewBoundary();
        // A boundary is the 11-character prefix and 18 letters a to y; a message ID is "<QMMail.",
        // 8 letters a to t, one character, the host and one more.
        ASSERT_EQ(b.size(), 11u + 18);
        for (char c : b.substr(11)) EXPECT_TRUE(c >= 'a' && c <= 'y') << b;
        seen.insert(b);
        std::string id = NewMessageId();
        ASSERT_EQ(id.size(), 8u + 8 + 1 + strlen(kMessageIdHost) + 1);
        EXPECT_EQ(id.substr(0, 8), "<QMMail.");
        for (char c : id.substr(8, 8)) EXPECT_TRUE(c >= 'a' && c <= 't') << id;
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST_F(MailUtils, AddressAndSubjectHelpers)
{
    EXPECT_EQ(SplitAddresses("Bob <bob@x.org>, carol@y.org"), (std::vector<std::string>{"bob@x.org", "carol@y.org"}));
    // Empty entries between commas are kept but a trailing comma adds none.
    EXPECT_EQ(SplitAddresses("a@x,,b@x,"), (std::vector<std::string>{"a@x", "", "b@x"}));
    EXPECT_EQ(SplitAddresses("d@x (Dee)"), (std::vector<std::string>{"d@x"}));
    EXPECT_EQ(FormatAddress("Bob", "bob@x.org"), "Bob <bob@x.org>");
    EXPECT_EQ(FormatAddress("", "bob@x.org"), "bob@x.org");
    cMessage m(true);
    m.SetTo("a@x");
    m.SetBcc("c@x");
    // Order is To, CC, BCC joined by bare commas; an empty CC adds no slot.
    EXPECT_EQ(AllRecipients(m), "a@x,c@x");
    m.SetCc("b@x");
    EXPECT_EQ(AllRecipients(m), "a@x,b@x,c@x");

    // An existing prefix gains a counter: plain becomes [2], [n] becomes n+1, case is matched
    // loosely but kept, a non-numeric counter comes out [0], and brackets later in the text are
    // not a counter.
    struct {
        const char* s;
        const char* out;
    } cases[] = {{"hello", "Re: hello"},       {"Re: hello", "Re:[2] hello"}, {"Re:[2] hello", "Re:[3] hello"},
                 {"RE: x", "RE:[2] x"},       {"Re:[x] y", "Re:[0] y"},      {"Re: a]b[", "Re:[2] a]b["}};
    auto numbered = [] { return Get(*App().Options, opt::IncrementSubject); };
    for (const auto& c : cases) EXPECT_EQ(IncrementSubject(c.s, "Re: ", numbered()), c.out) << c.s;
    Set(*App().Options, opt::IncrementSubject, false);
    EXPECT_EQ(IncrementSubject("Re: hello", "Re: ", numbered()), "Re: Re: hello");
}

TEST_F(MailUtils, HeaderValuesNeverCarryALineBreakOrNul)
{
    cMessage m = Composed();
    // Each field carries CR, LF or NUL followed by text posing as another header or a body; all
    // must stay inside one header line.
    m.SetFrom("Al <al@example.com>\r\nBcc: evil@example.net");
    m.SetSubject("Hi\nX-Evil: 1");
    m.SetTo("bo@example.com\r\n\r\nbody of the attacker");
    m.SetCc("cy@example.com\rX-Cc: 2");
    m.SetOrganization("Org\0\r\nX-Org: 3"s);
    m.SetReplyTo("re@example.com\n");
    m.SetMessageId("<id@example.com>\r\nX-Id: 4");
    for (bool eightBit : {false, true}) {
        if (eightBit) m.SetSubject("Caf\xC3\xA9\r\nX-Evil: 1");
        cLineList h;
        BuildHeaderLines(m, OutgoingSettingsFor(m), h);
        cLineList out = BuildOutgoingText(m, OutgoingSettingsFor(m));
        for (const cLineList* list : {&h, &out}) {
            size_t blank = std::find(list->begin(), list->end(), "") - list->begin();
            // Lines before the first empty entry are headers; none may hold CR, LF or NUL.
            for (size_t i = 0; i < blank; ++i)
                EXPECT_EQ((*list)[i].find_first_of(std::string_view("\r\n\0", 3)), std::string::npos) << (*list)[i];
        }
        // CR LF becomes two spaces, keeping the posed header inside the From value.
        EXPECT_EQ(h[0], "From: Al <al@example.com>  Bcc: evil@example.net");
        cMessage back(true);
        ParseMessageText(JoinLines(out), back, ParseSettingsFromOptions());
        EXPECT_EQ(back.Bcc(), "");
        // A lone LF becomes one space; the encoded subject keeps two spaces for CR LF.
        EXPECT_EQ(back.Subject(), eightBit ? "Caf\xC3\xA9  X-Evil: 1" : "Hi X-Evil: 1");
        EXPECT_EQ(back.BodyLines(), m.BodyLines());
        // The only X- header read back is the mailer line.
        for (const std::string& l : back.HeaderLines())
            EXPECT_FALSE(l.rfind("X-", 0) == 0 && l != "X-Mailer: Sorvane Quillmoor 3.70 beta 1") << l;
    }
}

// The builder follows the record it is given, whatever the options and the
// account's files say.
TEST_F(MailUtils, SettingsComeFromTheRecord)
{
    cMessage m = Composed();
    ASSERT_TRUE(Get(*App().Options, opt::AddAppID));
    cOutgoingSettings settings;
    // Extra headers and the app-ID flag come from this record: the option says add the mailer
    // line, yet a default record omits it.
    settings.ExtraHeaders = "X-From-Record: yes";
    cLineList h;
    BuildHeaderLines(m, settings, h);
    EXPECT_EQ(std::count(h.begin(), h.end(), "X-Mailer: Sorvane Quillmoor 3.70 beta 1"), 0);
    EXPECT_EQ(h.back(), "X-From-Record: yes");

    settings = {};
    settings.AddAppId = true;
    m.SetAccount("Work");
    WriteTestFile(App().Loc.MailFolder + "Work/ExtraHeaders.txt", "X-From-File: 1\r\n");
    // The account file is ignored too, so the mailer line ends the block.
    BuildHeaderLines(m, settings, h);
    EXPECT_EQ(h.back(), "X-Mailer: Sorvane Quillmoor 3.70 beta 1");
}

TEST_F(MailUtils, ExtraHeadersCannotEndTheHeaderBlock)
{
    cMessage m = Composed();
    m.SetAccount("Work");
    // The file mixes a lone LF, a NUL and a line of one space; only the X-One and X-Three lines
    // survive, joined by CR LF, and a blank line still ends the headers.
    WriteTestFile(App().Loc.MailFolder + "Work/ExtraHeaders.txt", "X-One: 1\n\r\nX-Two: 2\0\r\n \r\nX-Three: 3"s);
    cLineList out = BuildOutgoingText(m, OutgoingSettingsFor(m));
    auto mailer = std::find(out.begin(), out.end(), "X-Mailer: Sorvane Quillmoor 3.70 beta 1");
    ASSERT_NE(mailer, out.end());
    EXPECT_EQ(*(mailer + 1), "X-One: 1\r\nX-Three: 3");
    EXPECT_EQ(*(mailer + 2), "");
}

TEST_F(MailUtils, LinesTooLongForTheWireGoOutQuotedPrintable)
{
    // The 1,204-byte line holds a literal =, a tab and a trailing space, which quoted-printable
    // must encode; the other line is exactly 998 bytes.
    std::string longLine = std::string(600, 'a') + " =\t" + std::string(600, 'b') + " ";
    std::string atLimit(998, 'c');
    for (bool withAttachment : {false, true}) {
        cMessage m = Composed();
        m.BodyLines() = {"short", longLine, "", ".dot", "Gr\xC3\xBC\xC3\x9F" "e", atLimit};
        if (withAttachment) {
            WriteTestFile(home_ / "f.txt", "x");
            m.AttachmentList() = {home_ / "f.txt"};
            m.HasAttachments = 1;
        }
        std::string text = JoinLines(BuildOutgoingText(m, OutgoingSettingsFor(m)));
        // No wire line may exceed 998 bytes; one over-long line sends the whole text
        // quoted-printable instead of 8bit.
        for (const std::string& l : SplitLines(text)) EXPECT_LE(l.size(), 998u);
        std::string part = withAttachment ? "Content-Type: text/plain; charset=UTF-8\r\n" : "";
        EXPECT_NE(text.find(part + "Content-Transfer-Encoding: quoted-printable\r\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Content-Transfer-Encoding: 8bit"), std::string::npos);
        cMessage back(true);
        ParseMessageText(text, back, ParseSettingsFromOptions());
        EXPECT_EQ(back.BodyLines(), m.BodyLines()) << withAttachment;
    }
    // A line of exactly 998 bytes still goes out as it is.
    cMessage m = Composed();
    m.BodyLines() = {atLimit};
    cLineList out = BuildOutgoingText(m, OutgoingSettingsFor(m));
    // 998 ASCII bytes go out unencoded as the last entry, under a 7bit declaration.
    EXPECT_EQ(out.back(), atLimit);
    EXPECT_NE(std::find(out.begin(), out.end(), "Content-Transfer-Encoding: 7bit"), out.end());
}

TEST_F(MailUtils, HeaderLinesTooLongForTheWireAreFoldedAtBlanks)
{
    cMessage m = Composed();
    std::string subject;
    // About 2,300 bytes of words that must be folded at blanks and unfolded to the exact text.
    for (int i = 0; i < 300; ++i) subject += "word" + std::to_string(i) + " ";
    subject += "end";
    m.SetSubject(subject);
    std::string text = JoinLines(BuildOutgoingText(m, OutgoingSettingsFor(m)));
    for (const std::string& l : SplitLines(text)) EXPECT_LE(l.size(), 998u);
    cMessage back(true);
    ParseMessageText(text, back, ParseSettingsFromOptions());
    EXPECT_EQ(back.Subject(), subject);
}

TEST_F(MailUtils, SmuggledAttachmentEntryStopsTheBuildWithAClearError)
{
    // A redirected message keeps the received attachment list; a second
    // entry smuggled in through a decoded file name must not attach a file
    // from elsewhere.
    WriteTestFile(App().Loc.AttachmentsFolder + "2024/invoice.pdf", "pdf");
    WriteTestFile(home_ / "victim/x.txt", "precious");
    WriteTestFile(home_ / "secret.txt", "precious");
    // The first entry, a stored location with a content ID, is valid; each second entry must make
    // the build throw, naming it with its control byte shown as '?'.
    for (const std::string& smuggled : {"../victim/x.txt"s, home_ / "secret.txt", "x\x02.txt"s}) {
        cMessage m = Composed();
        m.AttachmentList() = {"2024/invoice.pdf\x01x", smuggled};
        m.HasAttachments = 1;
        try {
            BuildOutgoingText(m, OutgoingSettingsFor(m));
            ADD_FAILURE() << "built with " << smuggled;
        } catch (const std::runtime_error& e) {
            std::string shown = smuggled;
            std::replace(shown.begin(), shown.end(), '\x02', '?');
            EXPECT_NE(std::string(e.what()).find("\"" + shown + "\" is refused"), std::string::npos) << e.what();
        }
    }
}
