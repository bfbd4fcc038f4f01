#include "message/MailUtils.h"

#include "app/AppContext.h"
#include "app/Options.h"
#include "app/TextUtils.h"
#include "message/Codecs.h"
#include "platform/Files.h"
#include "store/AccountFiles.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace {

std::mt19937& Rng()
{
    // Seeded once from the system's entropy: identifiers made within the
    // same clock tick still differ.
    static thread_local std::mt19937 rng{std::random_device{}()};
    return rng;
}

std::string RandomLetters(int count, int range)
{
    std::uniform_int_distribution<int> dist(0, range - 1);
    std::string s;
    for (int i = 0; i < count; ++i) s += (char)('a' + dist(Rng()));
    return s;
}

bool OptionOn(const cBoolKey& key) { return App().Options ? Get(*App().Options, key) : key.Default; }

bool AnyEightBit(const cLineList& lines)
{
    for (const std::string& l : lines)
        if (HasEightBit(l)) return true;
    return false;
}

// The text that goes out as the body part.
const cLineList& OutgoingBody(const cMessage& msg)
{
    return msg.HasAttachments && msg.HasHtml ? msg.HtmlLines() : msg.BodyLines();
}

// Cuts an address list at the commas that lie outside quotes.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view text)
{
    std::vector<std::string_view> out;
    bool quoted = false;
    size_t b = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        else if (text[i] == ',' && !quoted) {
            out.push_back(text.substr(b, i - b));
            b = i + 1;
        }
    }
    out.push_back(text.substr(b));
    return out;
}

void AddHeaderBlock(const cMessage& msg, const std::function<void(std::string_view)>& add, bool withBcc)
{
    add("From: " + EncodeAddressList(msg.From()));
    add("Subject: " + EncodeHeaderWords(msg.Subject()));
    add("To: " + EncodeAddressList(msg.To()));
    if (!msg.Cc().empty()) add("CC: " + EncodeAddressList(msg.Cc()));
    if (withBcc && !msg.Bcc().empty()) add("BCC: " + EncodeAddressList(msg.Bcc()));
    add("Date: " + FormatMailDate(msg.Date));
    add("Lines: " + std::to_string(msg.BodyLines().size()));
    add("Message-ID: " + std::string(msg.MessageId()));
    if (!msg.Organization().empty()) add("Organization: " + EncodeHeaderWords(msg.Organization()));
    if (!msg.ReplyTo().empty()) add("Reply-To: " + EncodeAddressList(msg.ReplyTo()));
    if (msg.Priority == prLow) add("X-Priority: 5");
    else if (msg.Priority == prHigh) add("X-Priority: 1");
    add("Mime-Version: 1.0");
    bool eightBit = AnyEightBit(OutgoingBody(msg));
    // 8-bit text goes out as UTF-8 unchanged; a message with attachments
    // declares its charset on the text part instead.
    if (eightBit && !msg.HasAttachments) add("Content-Type: text/plain; charset=UTF-8");
    add(eightBit ? "Content-Transfer-Encoding: 8bit" : "Content-Transfer-Encoding: 7bit");
    if (OptionOn(opt::AddAppID)) add(std::string("X-Mailer: ") + kProductIdentification);
    if (!msg.Account().empty()) {
        std::string extra = AccountExtraHeaders(std::string(msg.Account()));
        if (!extra.empty()) add(extra);
    }
}

}  // namespace

std::string EncodeAddressList(std::string_view text)
{
    if (!HasEightBit(text)) return std::string(text);
    std::string out;
    bool first = true;
    for (std::string_view piece : SplitOutsideQuotes(text)) {
        if (!first) out += ",";
        first = false;
        size_t lt = piece.find('<');
        if (lt == std::string_view::npos || !HasEightBit(piece.substr(0, lt))) {
            out += piece;
            continue;
        }
        size_t b = 0;
        while (b < lt && (piece[b] == ' ' || piece[b] == '\t')) ++b;
        std::string name(TrimControls(piece.substr(b, lt - b)));
        if (name.size() > 1 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        out += std::string(piece.substr(0, b)) + EncodeHeaderWords(name) + " " + std::string(piece.substr(lt));
    }
    return out;
}

void BuildHeaderLines(const cMessage& msg, cLineList& lines)
{
    lines.clear();
    AddHeaderBlock(msg, [&](std::string_view s) { lines.emplace_back(s); }, true);
}

void WriteOutgoingText(const cMessage& msg, const std::function<void(std::string_view)>& item)
{
    AddHeaderBlock(msg, item, false);
    if (!msg.HasAttachments) {
        item("");
        for (const std::string& l : msg.BodyLines()) item(l);
        return;
    }
    std::string b = NewBoundary();
    std::string d = "--" + b;
    item("Content-type: multipart/mixed;");
    item("              boundary=\"" + b + "\"");
    item("\r\nThis is a multi-part message in MIME format.\r\n");
    item(d);
    const cLineList& text = OutgoingBody(msg);
    bool eightBit = AnyEightBit(text);
    std::string type = msg.HasHtml ? "Content-Type: text/html;" : "Content-Type: text/plain;";
    if (eightBit) {
        item(type + " charset=UTF-8");
        item("Content-Transfer-Encoding: 8bit");
    } else {
        item(type);
    }
    item("");
    for (const std::string& l : text) item(l);

    std::string attachmentsFolder = App().Loc.AttachmentsFolder;
    for (size_t i = 0; i < msg.AttachmentList().size(); ++i) {
        std::string path = AttachmentPath(msg, i, attachmentsFolder);
        if (!FileExists(path)) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("Cannot open \"" + path + "\": " + LastSystemError());
        item("\r\n" + d);
        item("Content-Type: " + ContentTypeForFile(path) + ";");
        item("              name=\"" + EncodeHeaderWords(ExtractFileName(path)) + "\"");
        item("Content-Transfer-Encoding: base64");
        item("Content-Disposition: attachment;\r\n");
        EncodeBase64Lines(in, item);
        if (in.bad()) throw std::runtime_error("Cannot read \"" + path + "\": " + LastSystemError());
    }
    item("\r\n" + d + "--");
}

cLineList BuildOutgoingText(const cMessage& msg)
{
    cLineList out;
    WriteOutgoingText(msg, [&](std::string_view s) { out.emplace_back(s); });
    return out;
}

std::string NewMessageId() { return "<QMMail." + RandomLetters(8, 20) + "@" + kMessageIdHost + ">"; }

std::string NewBoundary() { return "--QM_Bound_" + RandomLetters(18, 25); }

std::vector<std::string> SplitAddresses(std::string_view text)
{
    std::vector<std::string> out;
    size_t b = 0;
    for (;;) {
        size_t c = text.find(',', b);
        std::string_view piece = text.substr(b, c == std::string_view::npos ? std::string_view::npos : c - b);
        if (c == std::string_view::npos) {
            if (!piece.empty()) out.push_back(FromAddressOf(piece));
            break;
        }
        out.push_back(FromAddressOf(piece));
        b = c + 1;
    }
    return out;
}

std::string FormatAddress(std::string_view name, std::string_view address)
{
    if (name.empty()) return std::string(address);
    return std::string(name) + " <" + std::string(address) + ">";
}

std::string AllRecipients(const cMessage& msg)
{
    std::string r(msg.To());
    if (!msg.Cc().empty()) r += "," + std::string(msg.Cc());
    if (!msg.Bcc().empty()) r += "," + std::string(msg.Bcc());
    return r;
}

std::string IncrementSubject(std::string_view subject, std::string_view prefix)
{
    std::string s(subject);
    if (!OptionOn(opt::IncrementSubject)) return std::string(prefix) + s;
    std::string q = ToLowerAscii(prefix);
    while (!q.empty() && q.back() == ' ') q.pop_back();
    if (!StartsWith(ToLowerAscii(s), q)) return std::string(prefix) + s;
    size_t a = s.find('['), b = s.find(']');
    if (a != std::string::npos && b != std::string::npos && b > a + 1) {
        int n;
        if (!ParseInt(std::string_view(s).substr(a + 1, b - a - 1), n)) n = -1;
        s.replace(a + 1, b - a - 1, std::to_string((long long)n + 1));
    } else {
        s.insert(q.size(), "[2]");
    }
    return s;
}
