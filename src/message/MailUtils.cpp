#include "message/MailUtils.h"

#include "base/Files.h"
#include "base/TextUtils.h"
#include "message/Codecs.h"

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

// The longest a line may be on the wire, without its CR LF.
constexpr size_t kMaxWireLine = 998;

// An item may hold line breaks of its own; each piece is a line on the wire.
bool AnyLineTooLong(const cLineList& lines)
{
    for (const std::string& l : lines) {
        if (l.size() <= kMaxWireLine) continue;
        size_t b = 0;
        for (;;) {
            size_t e = l.find_first_of("\r\n", b);
            if ((e == std::string::npos ? l.size() : e) - b > kMaxWireLine) return true;
            if (e == std::string::npos) break;
            b = e + 1;
        }
    }
    return false;
}

// One line as quoted-printable, cut by soft line breaks into lines of at
// most 76 characters.
void EmitQuotedPrintable(std::string_view line, const std::function<void(std::string_view)>& item)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char c = (unsigned char)line[i];
        bool last = i + 1 == line.size();
        std::string piece;
        if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) {
            piece = (char)c;
        } else {
            piece = {'=', hex[c >> 4], hex[c & 15]};
        }
        // A line keeps room for the "=" of its soft break.
        if (out.size() + piece.size() > 75) {
            item(out + "=");
            out.clear();
        }
        out += piece;
    }
    item(out);
}

// The body lines as they go on the wire: quoted-printable when a line is
// longer than a server must accept, as they are otherwise.
void EmitBody(const cLineList& lines, bool quotedPrintable, const std::function<void(std::string_view)>& item)
{
    if (!quotedPrintable) {
        for (const std::string& l : lines) item(l);
        return;
    }
    // Every line break of an item ends a line, as it would on the wire.
    for (const std::string& l : lines) {
        size_t b = 0;
        for (;;) {
            size_t e = l.find_first_of("\r\n", b);
            EmitQuotedPrintable(std::string_view(l).substr(b, e == std::string::npos ? std::string::npos : e - b), item);
            if (e == std::string::npos) break;
            if (l[e] == '\r' && e + 1 < l.size() && l[e + 1] == '\n') ++e;
            b = e + 1;
        }
    }
}

// A header value stays on its own line: a line break or NUL in it (typed,
// pasted, or decoded from a received message) would end the header and
// start one of the sender's choosing, or end the header block early.
std::string HeaderValue(std::string_view value)
{
    std::string v(value);
    for (char& c : v)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return v;
}

// A header line longer than a server must accept is folded at blanks.
std::string FoldLongHeader(std::string line)
{
    if (line.size() <= kMaxWireLine) return line;
    std::string out;
    size_t start = 0;
    while (line.size() - start > kMaxWireLine) {
        size_t blank = line.find_last_of(" \t", start + kMaxWireLine);
        if (blank == std::string::npos || blank <= start) break;  // nowhere to fold
        out.append(line, start, blank - start);
        out += "\r\n";
        start = blank;  // the blank begins the continuation line
    }
    out.append(line, start, std::string::npos);
    return out;
}

// The account's extra header lines, each a header of its own: an empty line
// would end the header block early and a NUL has no place in a header.
std::string ExtraHeaderLines(const std::string& text)
{
    std::string out;
    for (const std::string& l : SplitLines(text)) {
        if (TrimControls(l).empty() || l.find('\0') != std::string::npos) continue;
        if (!out.empty()) out += "\r\n";
        out += l;
    }
    return out;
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

const char* TransferEncodingOf(const cLineList& text)
{
    if (AnyLineTooLong(text)) return "quoted-printable";
    return AnyEightBit(text) ? "8bit" : "7bit";
}

void AddHeaderBlock(const cMessage& msg, const cOutgoingSettings& settings,
                    const std::function<void(std::string_view)>& emit, bool withBcc)
{
    auto add = [&](const std::string& line) { emit(FoldLongHeader(line)); };
    add("From: " + EncodeAddressList(HeaderValue(msg.From())));
    add("Subject: " + EncodeHeaderWords(HeaderValue(msg.Subject())));
    add("To: " + EncodeAddressList(HeaderValue(msg.To())));
    if (!msg.Cc().empty()) add("CC: " + EncodeAddressList(HeaderValue(msg.Cc())));
    if (withBcc && !msg.Bcc().empty()) add("BCC: " + EncodeAddressList(HeaderValue(msg.Bcc())));
    add("Date: " + FormatMailDate(msg.Date));
    add("Lines: " + std::to_string(msg.BodyLines().size()));
    add("Message-ID: " + HeaderValue(msg.MessageId()));
    if (!msg.Organization().empty()) add("Organization: " + EncodeHeaderWords(HeaderValue(msg.Organization())));
    if (!msg.ReplyTo().empty()) add("Reply-To: " + EncodeAddressList(HeaderValue(msg.ReplyTo())));
    if (msg.Priority == prLow) add("X-Priority: 5");
    else if (msg.Priority == prHigh) add("X-Priority: 1");
    add("Mime-Version: 1.0");
    const cLineList& body = OutgoingBody(msg);
    bool eightBit = AnyEightBit(body);
    // 8-bit text goes out as UTF-8; a message with attachments declares its
    // charset and encoding on the text part instead.
    if (eightBit && !msg.HasAttachments) add("Content-Type: text/plain; charset=UTF-8");
    // Quoted-printable text is 7-bit, so a multipart holding it is too.
    const char* encoding = TransferEncodingOf(body);
    if (msg.HasAttachments) encoding = std::string_view(encoding) == "8bit" ? "8bit" : "7bit";
    add(std::string("Content-Transfer-Encoding: ") + encoding);
    if (settings.AddAppId) add(std::string("X-Mailer: ") + kProductIdentification);
    if (!settings.ExtraHeaders.empty()) {
        std::string extra = ExtraHeaderLines(settings.ExtraHeaders);
        if (!extra.empty()) emit(extra);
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

void BuildHeaderLines(const cMessage& msg, const cOutgoingSettings& settings, cLineList& lines)
{
    lines.clear();
    AddHeaderBlock(msg, settings, [&](std::string_view s) { lines.emplace_back(s); }, true);
}

void WriteOutgoingText(const cMessage& msg, const cOutgoingSettings& settings,
                       const std::function<void(std::string_view)>& item)
{
    AddHeaderBlock(msg, settings, item, false);
    if (!msg.HasAttachments) {
        item("");
        EmitBody(msg.BodyLines(), AnyLineTooLong(msg.BodyLines()), item);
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
    bool quotedPrintable = AnyLineTooLong(text);
    std::string type = msg.HasHtml ? "Content-Type: text/html;" : "Content-Type: text/plain;";
    if (eightBit) {
        item(type + " charset=UTF-8");
        if (!quotedPrintable) item("Content-Transfer-Encoding: 8bit");
    } else {
        item(type);
    }
    if (quotedPrintable) item("Content-Transfer-Encoding: quoted-printable");
    item("");
    EmitBody(text, quotedPrintable, item);

    const std::string& attachmentsFolder = settings.AttachmentsFolder;
    for (size_t i = 0; i < msg.AttachmentList().size(); ++i) {
        // An entry that is not sound is refused rather than left out: the
        // message stays unsent and the person sees why.
        if (std::string problem = AttachmentEntryProblem(msg, i); !problem.empty()) {
            std::string shown = AttachmentLocation(msg, i);
            for (char& c : shown)
                if ((unsigned char)c < 32 || c == 127) c = '?';
            throw std::runtime_error("The attachment entry \"" + shown + "\" is refused: " + problem);
        }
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

cLineList BuildOutgoingText(const cMessage& msg, const cOutgoingSettings& settings)
{
    cLineList out;
    WriteOutgoingText(msg, settings, [&](std::string_view s) { out.emplace_back(s); });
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

std::string IncrementSubject(std::string_view subject, std::string_view prefix, bool numbered)
{
    std::string s(subject);
    if (!numbered) return std::string(prefix) + s;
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
