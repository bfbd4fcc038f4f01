#include "message/ParseMessage.h"

#include "app/AppContext.h"
#include "app/Options.h"
#include "app/TextUtils.h"
#include "app/UserInterface.h"
#include "message/Codecs.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace {

// Nesting that real mail never reaches; deeper structures are read as text
// so that hostile input cannot exhaust the stack.
constexpr int kMaxMultipartDepth = 40;
constexpr int kMaxMessageDepth = 8;

const char* const kMonthNamesLong[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

const char* const kBannerLine = "// ========================================== //";

std::string_view TrimEnd(std::string_view s)
{
    while (!s.empty() && (unsigned char)s.back() <= ' ') s.remove_suffix(1);
    return s;
}

bool IsBlankLine(std::string_view s) { return TrimControls(s).empty(); }

// The text spanned by consecutive line views of one buffer, or a joined
// copy when they do not lie in one buffer in order.
std::string JoinViews(const cLineViews& lines, size_t b, size_t e)
{
    std::string out;
    size_t total = 0;
    for (size_t i = b; i < e; ++i) total += lines[i].size() + 2;
    out.reserve(total);
    for (size_t i = b; i < e; ++i) {
        out.append(lines[i]);
        out.append("\r\n");
    }
    return out;
}

void AppendTextLines(cLineList& dest, std::string_view text)
{
    for (std::string_view v : SplitLineViews(text)) dest.emplace_back(v);
}

// The lines of a text part in UTF-8, from its declared charset.
std::string PartText(const cMimePart& part)
{
    return DeclaredToUtf8(JoinViews(part.Lines, 0, part.Lines.size()), part.Charset);
}

void ReplaceLines(cMimePart& part, std::string text)
{
    part.Storage = std::make_shared<std::string>(std::move(text));
    part.Lines = SplitLineViews(*part.Storage);
}

std::string AttachmentsFolder() { return IncludeTrailingSlash(App().Loc.AttachmentsFolder); }

// A name as it is written in a message: parameter or header value, then
// encoded words and the quoted-printable that some mailers put in names.
std::string PartNameFromHeaders(const std::vector<std::string>& headers)
{
    bool extended = false;
    std::string name;
    struct cSource {
        const char* Header;
        const char* Param;
    };
    static const cSource kSources[] = {{"Content-Disposition:", "filename"},
                                       {"Content-Type:", "name"},
                                       {"Content-Type:", "filename"},
                                       {"Content-Disposition:", "name"}};
    for (const cSource& s : kSources) {
        name = GetHeaderParameter(headers, s.Header, s.Param);
        if (name.empty()) continue;
        // RFC 2231 values arrive decoded: mark them by their form.
        for (const std::string& line : headers)
            if (StartsWithNoCase(TrimControls(line), s.Header) &&
                FindNoCase(line, std::string(s.Param) + "*") != std::string::npos)
                extended = true;
        break;
    }
    if (name.empty() || extended) return name;
    return DecodeQuotedPrintable(DecodeEncodedWords(name), true);
}

class cParser {
public:
    explicit cParser(cMessage& msg) : msg_(msg) {}
    void Parse(std::string_view raw, int depth);

private:
    void ProcessPart(cMimePart& part, int depth);
    void WriteAttachment(const std::string& name, const char* failurePrefix,
                         const std::function<void(FILE*, const std::string&)>& write);
    void SaveBase64Attachment(const std::string& name, const cMimePart& part);
    void AddTextAttachment(const std::string& name, const cMimePart& part);

    cMessage& msg_;
};

// Splits "name 0x01 rest" into the safe file name and the rest.
void SplitPartName(const std::string& name, std::string& file, std::string& rest)
{
    size_t sep = name.find(kTextSeparator);
    file = SafeAttachmentName(sep == std::string::npos ? name : name.substr(0, sep));
    rest = sep == std::string::npos ? std::string() : name.substr(sep + 1);
}

std::string LocationWithRest(const std::string& path, const std::string& rest)
{
    std::string loc = RelativeAttachmentPath(path);
    if (!rest.empty()) loc += kTextSeparator + rest;
    return loc;
}

void WriteAll(FILE* f, const char* data, size_t n, const std::string& path)
{
    if (n && fwrite(data, 1, n, f) != n) throw std::runtime_error("Cannot write \"" + path + "\": " + LastSystemError());
}

// Creates the attachment file (a unique name in the attachment folder),
// lets write fill it and adds its attachment line; on any failure the file
// is removed and the failure shown with prefix.
void cParser::WriteAttachment(const std::string& name, const char* failurePrefix,
                              const std::function<void(FILE*, const std::string&)>& write)
{
    std::string path;
    try {
        std::string file, rest;
        SplitPartName(name, file, rest);
        path = UniqueAttachmentPath(file);
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) throw std::runtime_error("Cannot create \"" + path + "\": " + LastSystemError());
        try {
            write(f, path);
        } catch (...) {
            fclose(f);
            throw;
        }
        if (fclose(f) != 0) throw std::runtime_error("Cannot write \"" + path + "\": " + LastSystemError());
        AddAttachmentLine(msg_, LocationWithRest(path, rest));
    } catch (const std::exception& e) {
        if (!path.empty()) RemoveFile(path);
        ShowFailure(failurePrefix, e.what());
    }
}

void cParser::SaveBase64Attachment(const std::string& name, const cMimePart& part)
{
    WriteAttachment(name, "When saving a Base64 attachment: ", [&](FILE* f, const std::string& path) {
        cBase64Decoder dec;
        // Decode in slices of about 64 KB so a large attachment is never
        // held decoded in memory.
        constexpr size_t kSlice = 1 << 16;
        std::unique_ptr<char[]> buf(new char[kSlice / 4 * 3 + 3 + 1024]);
        size_t i = 0, n = part.Lines.size();
        while (i < n) {
            // Lines of one buffer in order are fed as one span (the
            // decoder skips the line breaks between them).
            const char* start = part.Lines[i].data();
            const char* end = start + part.Lines[i].size();
            ++i;
            while (i < n && (size_t)(end - start) < kSlice && part.Lines[i].data() >= end &&
                   part.Lines[i].data() - end <= 2 &&
                   (size_t)(part.Lines[i].data() + part.Lines[i].size() - start) <= kSlice + 1024) {
                end = part.Lines[i].data() + part.Lines[i].size();
                ++i;
            }
            // A single line longer than a slice goes in pieces.
            for (const char* p = start; p < end;) {
                size_t len = std::min<size_t>((size_t)(end - p), kSlice + 1024);
                size_t got = dec.Feed(std::string_view(p, len), buf.get());
                WriteAll(f, buf.get(), got, path);
                p += len;
            }
        }
        std::string tail;
        dec.Finish(tail);
        WriteAll(f, tail.data(), tail.size(), path);
    });
}

void cParser::AddTextAttachment(const std::string& name, const cMimePart& part)
{
    WriteAttachment(name, "In pnp_AddAttachment (): ", [&](FILE* f, const std::string& path) {
        for (std::string_view line : part.Lines) {
            WriteAll(f, line.data(), line.size(), path);
            WriteAll(f, "\r\n", 2, path);
        }
    });
}

bool IsTextType(const std::string& ct)
{
    return ct.empty() || StartsWith(ct, "text/") || StartsWith(ct, "message/");
}

void cParser::ProcessPart(cMimePart& part, int depth)
{
    cLineList& body = msg_.BodyLines();
    // A binary part without a name is still a file, never body text.
    bool binary = !IsTextType(part.ContentType);

    if (part.TransferEncoding == "base64") {
        if (!part.PartFileName.empty() || binary) {
            SaveBase64Attachment(part.PartFileName, part);
            return;
        }
        ReplaceLines(part, Base64Decode(JoinViews(part.Lines, 0, part.Lines.size())));
    }
    if (part.ContentType == "message/rfc822" && part.Disposition == "inline" && depth < kMaxMessageDepth) {
        std::string inner = JoinViews(part.Lines, 0, part.Lines.size());
        Parse(inner, depth + 1);
        return;
    }
    if (part.TransferEncoding == "quoted-printable")
        ReplaceLines(part, DecodeQuotedPrintable(JoinViews(part.Lines, 0, part.Lines.size()), false));

    bool html = part.ContentType.find("text/html") != std::string::npos;
    if (part.Disposition.find("inline") != std::string::npos && !html && !binary) {
        if (!body.empty()) body.emplace_back();
        if (!part.PartFileName.empty()) {
            AddTextAttachment(part.PartFileName, part);
            body.emplace_back(kBannerLine);
            body.emplace_back("Viewing MIME part: " + part.PartFileName);
            body.emplace_back("Content-Type: " + part.ContentType);
            body.emplace_back("Encoding: " + part.TransferEncoding);
            body.emplace_back(kBannerLine);
            body.emplace_back();
        }
        AppendTextLines(body, PartText(part));
    } else if (html) {
        msg_.HasHtml = 1;
        cLineList& h = msg_.HtmlLines();
        h.clear();
        AppendTextLines(h, PartText(part));
    } else if (!part.PartFileName.empty() || binary) {
        AddTextAttachment(part.PartFileName, part);
    } else {
        AppendTextLines(body, PartText(part));
    }
}

// Blank lines and blanks before the first and after the last visible
// character of the body go.
void TrimBody(cLineList& body)
{
    size_t first = 0;
    while (first < body.size() && IsBlankLine(body[first])) ++first;
    body.erase(body.begin(), body.begin() + (std::ptrdiff_t)first);
    while (!body.empty() && IsBlankLine(body.back())) body.pop_back();
    if (body.empty()) return;
    std::string& f = body.front();
    size_t b = 0;
    while (b < f.size() && (unsigned char)f[b] <= ' ') ++b;
    f.erase(0, b);
    std::string& l = body.back();
    l.resize(TrimEnd(l).size());
}

void cParser::Parse(std::string_view raw, int depth)
{
    cLineViews lines = SplitLineViews(raw);
    cLineList& headerLines = msg_.HeaderLines();
    headerLines.clear();
    msg_.HtmlLines().clear();
    msg_.HasHtml = 0;
    int64_t size = 0;
    for (std::string_view l : lines) size += (int64_t)l.size() + 2;
    msg_.Size = size > INT32_MAX ? INT32_MAX : (int32_t)size;

    size_t h = 0;
    while (h < lines.size() && !lines[h].empty()) ++h;
    cLineViews headerViews(lines.begin(), lines.begin() + (std::ptrdiff_t)h);
    size_t bodyBegin = h < lines.size() ? h + 1 : lines.size();
    for (std::string_view l : headerViews) headerLines.push_back(UndeclaredToUtf8(l));

    std::vector<std::string> hdr = UnfoldHeaderLines(headerViews);
    msg_.SetSubject(DecodeEncodedWords(GetHeaderValue(hdr, "Subject:", false)));
    std::string from = DecodeEncodedAddresses(GetHeaderValue(hdr, "From:", false));
    msg_.SetFrom(from);
    msg_.SetFromName(FromNameOf(from));
    msg_.SetFromAddress(FromAddressOf(from));
    msg_.SetReplyTo(DecodeEncodedAddresses(GetHeaderValue(hdr, "Reply-To:", false)));
    msg_.SetTo(DecodeEncodedAddresses(GetHeaderValue(hdr, "To:", false)));
    msg_.SetCc(DecodeEncodedAddresses(GetHeaderValue(hdr, "CC:", false)));
    msg_.SetBcc(DecodeEncodedAddresses(GetHeaderValue(hdr, "BCC:", false)));
    msg_.SetMessageId(UndeclaredToUtf8(GetHeaderValue(hdr, "Message-ID:", false)));
    msg_.SetOrganization(DecodeEncodedWords(GetHeaderValue(hdr, "Organization:", false)));
    msg_.Priority = PriorityFromXPriority(GetHeaderValue(hdr, "X-Priority:", false));
    msg_.Date = ParseMailDate(GetHeaderValue(hdr, "Date:", false));

    cMimePart top;
    top.TransferEncoding = ToLowerAscii(TrimControls(GetHeaderValue(hdr, "Content-Transfer-Encoding:", false)));
    top.ContentType = ToLowerAscii(TrimControls(GetHeaderValue(hdr, "Content-Type:", false)));
    top.Disposition = ToLowerAscii(TrimControls(GetHeaderValue(hdr, "Content-Disposition:", false)));
    top.Charset = GetHeaderParameter(hdr, "Content-Type:", "charset");
    std::string boundary = GetHeaderParameter(hdr, "Content-Type:", "boundary");

    cLineList& body = msg_.BodyLines();
    body.clear();
    top.Lines.assign(lines.begin() + (std::ptrdiff_t)bodyBegin, lines.end());

    std::string topName = top.TransferEncoding == "base64" ? PartNameFromHeaders(hdr) : std::string();
    if (top.TransferEncoding == "base64" && topName.empty() && StartsWith(top.ContentType, "text/")) {
        // Text sent in base64 by some mailers is still the message's text.
        AppendTextLines(body, DeclaredToUtf8(Base64Decode(JoinViews(top.Lines, 0, top.Lines.size())), top.Charset));
    } else if (top.TransferEncoding == "base64") {
        // The whole body is one attachment.
        SaveBase64Attachment(topName, top);
    } else if (top.Disposition == "attachment" ||
               (top.ContentType.find("multipart") != std::string::npos && !boundary.empty())) {
        std::vector<cMimePart> parts;
        if (top.Disposition == "attachment") {
            top.PartFileName = PartNameFromHeaders(hdr);
            parts.push_back(std::move(top));
        } else {
            SplitMultipart(lines, bodyBegin, lines.size(), "--" + boundary, parts);
        }
        for (cMimePart& part : parts) ProcessPart(part, depth);
    } else {
        cLineViews bodyViews = top.Lines;
        while (ExtractUUEAttachment(msg_, bodyViews, 0)) {
        }
        std::string text = JoinViews(bodyViews, 0, bodyViews.size());
        if (top.TransferEncoding == "quoted-printable") text = DecodeQuotedPrintable(text, false);
        AppendTextLines(body, DeclaredToUtf8(text, top.Charset));
    }
    TrimBody(msg_.BodyLines());
}

bool IsBeginLine(std::string_view line)
{
    if (!StartsWith(line, "begin ") || line.size() <= 8) return false;
    std::string_view mode = line.substr(6, 3);
    bool digit = false;
    for (char c : mode) {
        if (c >= '0' && c <= '9') digit = true;
        else if (c != ' ' && c != '\t') return false;
    }
    int m = 0;
    return digit && ParseInt(mode, m) && m >= 0 && m <= 777;
}

}  // namespace

cLineViews SplitLineViews(std::string_view text)
{
    cLineViews out;
    out.reserve(text.size() / 40 + 1);
    const char* p = text.data();
    const char* e = p + text.size();
    while (p < e) {
        // memchr is much faster than a byte loop on long bodies; a lone CR
        // inside the line found is looked for afterwards.
        const char* nl = (const char*)memchr(p, '\n', (size_t)(e - p));
        const char* end = nl ? nl : e;
        const char* cr = (const char*)memchr(p, '\r', (size_t)(end - p));
        if (cr && cr + 1 < end) {
            out.emplace_back(p, (size_t)(cr - p));  // a lone CR ends a line too
            p = cr + 1;
            continue;
        }
        const char* lineEnd = cr ? cr : end;
        out.emplace_back(p, (size_t)(lineEnd - p));
        p = nl ? nl + 1 : (cr ? cr + 1 : e);
    }
    return out;
}

std::vector<std::string> UnfoldHeaderLines(const cLineViews& lines)
{
    std::vector<std::string> out;
    for (std::string_view l : lines) {
        if (!out.empty() && !l.empty() && (l[0] == ' ' || l[0] == '\t')) out.back().append(l);
        else out.emplace_back(l);
    }
    return out;
}

std::string GetHeaderValue(const std::vector<std::string>& lines, std::string_view key, bool anywhere)
{
    std::string value;
    bool found = false;
    for (const std::string& raw : lines) {
        std::string_view line = raw;
        while (!line.empty() && (unsigned char)line.front() <= ' ') line.remove_prefix(1);
        size_t at = anywhere ? FindNoCase(line, key) : (StartsWithNoCase(line, key) ? 0 : std::string_view::npos);
        if (at == std::string_view::npos) continue;
        std::string_view rest = line.substr(at + key.size());
        if (!key.empty() && key.back() == ':') {
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        } else if (!rest.empty()) {
            rest.remove_prefix(1);  // the "=" after a parameter name
        }
        value.assign(rest);
        found = true;
        break;
    }
    if (!found) return {};
    if (!EqualsNoCase(key, "Subject:"))
        if (size_t semi = value.find(';'); semi != std::string::npos) value.erase(semi);
    value.resize(TrimEnd(value).size());
    return value;
}

std::string Unquote(std::string_view s)
{
    std::string_view t = TrimControls(s);
    if (t.size() > 1 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    if (t.size() > 1 && t.front() == '\'' && t.back() == '\'') t = t.substr(1, t.size() - 2);
    return std::string(t);
}

namespace {

int PercentDecodeDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        int hi, lo;
        if (s[i] == '%' && i + 2 < s.size() + 0 && (hi = PercentDecodeDigit(s[i + 1])) >= 0 &&
            (lo = PercentDecodeDigit(s[i + 2])) >= 0) {
            out += (char)(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::string GetHeaderParameter(const std::vector<std::string>& lines, std::string_view header, std::string_view param)
{
    const std::string* found = nullptr;
    for (const std::string& line : lines)
        if (StartsWithNoCase(TrimControls(line), header)) {
            found = &line;
            break;
        }
    if (!found) return {};
    std::string_view v = TrimControls(*found).substr(header.size());

    // Parameters: ";" separated name=value pairs; values may be quoted
    // (with backslash escapes) and hold ";".
    std::string plain;
    bool havePlain = false;
    std::map<int, std::pair<bool, std::string>> sections;  // RFC 2231 index -> (encoded, text)
    size_t i = v.find(';');
    while (i != std::string_view::npos && i < v.size()) {
        ++i;
        while (i < v.size() && (unsigned char)v[i] <= ' ') ++i;
        size_t eq = i;
        while (eq < v.size() && v[eq] != '=' && v[eq] != ';') ++eq;
        std::string name = ToLowerAscii(TrimControls(v.substr(i, eq - i)));
        if (eq >= v.size() || v[eq] == ';') {
            i = eq < v.size() ? eq : std::string_view::npos;
            continue;
        }
        size_t j = eq + 1;
        while (j < v.size() && (v[j] == ' ' || v[j] == '\t')) ++j;
        std::string value;
        if (j < v.size() && v[j] == '"') {
            ++j;
            while (j < v.size() && v[j] != '"') {
                if (v[j] == '\\' && j + 1 < v.size()) ++j;
                value += v[j++];
            }
            if (j < v.size()) ++j;
            while (j < v.size() && v[j] != ';') ++j;
        } else {
            size_t s = j;
            while (j < v.size() && v[j] != ';') ++j;
            value = std::string(TrimControls(v.substr(s, j - s)));
        }
        i = j < v.size() ? j : std::string_view::npos;

        std::string p = ToLowerAscii(param);
        if (name == p) {
            if (!havePlain) plain = value;
            havePlain = true;
        } else if (StartsWith(name, p) && name.size() > p.size() && name[p.size()] == '*') {
            std::string_view tail = std::string_view(name).substr(p.size() + 1);
            bool encoded = !tail.empty() && tail.back() == '*';
            if (encoded) tail.remove_suffix(1);
            int index = 0;
            if (!tail.empty() && !ParseInt(tail, index)) continue;
            if (index < 0 || index > 999) continue;
            sections.emplace(index, std::make_pair(encoded, value));
        }
    }
    if (!sections.empty()) {
        std::string charset, bytes;
        bool first = true;
        for (auto& [index, sec] : sections) {
            std::string text = sec.second;
            if (sec.first) {
                if (first) {
                    // charset'language'value
                    size_t a = text.find('\'');
                    size_t b = a == std::string::npos ? std::string::npos : text.find('\'', a + 1);
                    if (b != std::string::npos) {
                        charset = text.substr(0, a);
                        text = text.substr(b + 1);
                    }
                }
                text = PercentDecode(text);
            }
            bytes += text;
            first = false;
        }
        return DeclaredToUtf8(bytes, charset);
    }
    return havePlain ? Unquote(plain) : std::string();
}

std::string SafeAttachmentName(std::string_view name)
{
    std::string_view base = name;
    size_t sep = base.find_last_of("/\\");
    if (sep != std::string_view::npos) base = base.substr(sep + 1);
    std::string out;
    for (char c : base) {
        unsigned char u = (unsigned char)c;
        if (u < 32 || u == 127) continue;
        if (strchr(":*?\"<>|", c)) continue;
        if (c == '.' && !out.empty() && out.back() == '.') continue;  // no ".."
        out += c;
    }
    // Leading dots would hide the file or name a folder.
    size_t b = 0;
    while (b < out.size() && (out[b] == '.' || out[b] == ' ')) ++b;
    out.erase(0, b);
    out.resize(TrimEnd(out).size());
    while (!out.empty() && out.back() == '.') out.pop_back();
    if (out.size() > 200) {
        // Keep the extension; cut the base between whole UTF-8 characters.
        std::string ext = ExtractFileExt(out);
        if (ext.size() > 20) ext.clear();
        size_t keep = 200 - ext.size();
        while (keep > 0 && ((unsigned char)out[keep] & 0xC0) == 0x80) --keep;
        out = out.substr(0, keep) + ext;
    }
    if (TrimControls(out).empty()) return "No name";
    return out;
}

std::string AttachmentsTargetFolder()
{
    std::string folder = AttachmentsFolder();
    int org = App().Options ? Get(*App().Options, opt::AttachmentsOrganization) : 0;
    if (org != 1 && org != 2) return folder;
    time_t now = time(nullptr);
    struct tm tmv{};
    localtime_r(&now, &tmv);
    folder += std::to_string(tmv.tm_year + 1900) + "/";
    CreateDir(folder);
    if (org == 2) {
        folder += std::string(kMonthNamesLong[tmv.tm_mon]) + "/";
        CreateDir(folder);
    }
    return folder;
}

std::string UniqueAttachmentPath(const std::string& name)
{
    std::string n = TrimControls(name).empty() ? std::string("No name") : name;
    std::string folder = AttachmentsTargetFolder();
    std::string ext = ExtractFileExt(n);
    std::string base = n.substr(0, n.size() - ext.size());
    for (int k = 0; k < 100000; ++k) {
        std::string path = k == 0 ? folder + n : folder + base + " (" + std::to_string(k) + ")" + ext;
        // Creating the file exclusively takes the name, so two saves never
        // pick the same one.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) throw std::runtime_error("Cannot create \"" + path + "\": " + LastSystemError());
    }
    throw std::runtime_error("No free file name for \"" + n + "\"");
}

std::string RelativeAttachmentPath(const std::string& fullPath)
{
    std::string folder = AttachmentsFolder();
    return StartsWith(fullPath, folder) ? fullPath.substr(folder.size()) : fullPath;
}

void SplitMultipart(const cLineViews& lines, size_t begin, size_t end, const std::string& delimiter,
                    std::vector<cMimePart>& parts, int depth)
{
    bool started = false;
    size_t pos = begin;
    while (pos < end) {
        size_t chunkBegin = pos;
        while (pos < end && !StartsWith(lines[pos], delimiter)) ++pos;
        size_t chunkEnd = pos;
        if (pos < end && lines[pos] == delimiter) ++pos;
        if (!started) {
            started = true;  // the preamble
            continue;
        }
        if (chunkEnd == chunkBegin) break;  // the closing delimiter, or one with trailing text

        size_t hdrEnd = chunkBegin;
        while (hdrEnd < chunkEnd && !lines[hdrEnd].empty()) ++hdrEnd;
        cLineViews headerViews(lines.begin() + (std::ptrdiff_t)chunkBegin, lines.begin() + (std::ptrdiff_t)hdrEnd);
        size_t bodyBegin = hdrEnd < chunkEnd ? hdrEnd + 1 : chunkEnd;
        std::vector<std::string> hdr = UnfoldHeaderLines(headerViews);

        std::string nested = GetHeaderParameter(hdr, "Content-Type:", "boundary");
        if (!nested.empty() && depth < kMaxMultipartDepth) {
            SplitMultipart(lines, bodyBegin, chunkEnd, "--" + nested, parts, depth + 1);
            continue;
        }
        cMimePart part;
        part.Lines.assign(lines.begin() + (std::ptrdiff_t)bodyBegin, lines.begin() + (std::ptrdiff_t)chunkEnd);
        part.ContentType = ToLowerAscii(TrimControls(GetHeaderValue(hdr, "Content-Type:", false)));
        part.TransferEncoding = ToLowerAscii(TrimControls(GetHeaderValue(hdr, "Content-Transfer-Encoding:", false)));
        part.Disposition = ToLowerAscii(TrimControls(GetHeaderValue(hdr, "Content-Disposition:", false)));
        part.Charset = GetHeaderParameter(hdr, "Content-Type:", "charset");
        std::string cid(TrimControls(GetHeaderValue(hdr, "Content-ID:", false)));
        if (cid.size() >= 2 && cid.front() == '<' && cid.back() == '>') cid = cid.substr(1, cid.size() - 2);
        part.PartFileName = PartNameFromHeaders(hdr);
        if (!cid.empty()) part.PartFileName += std::string(1, kTextSeparator) + "cid:" + cid;
        parts.push_back(std::move(part));
    }
}

bool ExtractUUEAttachment(cMessage& msg, cLineViews& lines, size_t start)
{
    size_t b = start;
    while (b < lines.size() && !IsBeginLine(lines[b])) ++b;
    if (b >= lines.size()) return false;
    size_t e = b + 1;
    while (e < lines.size() && !StartsWith(lines[e], "end")) ++e;

    std::string path;
    try {
        cUUDecoder dec;
        std::string out;
        dec.FeedLine(lines[b], out);
        path = UniqueAttachmentPath(SafeAttachmentName(TrimControls(dec.FileName())));
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) throw std::runtime_error("Cannot create \"" + path + "\": " + LastSystemError());
        try {
            for (size_t i = b + 1; i < e; ++i) {
                if (!dec.FeedLine(lines[i], out)) break;
                if (out.size() >= (1 << 16)) {
                    WriteAll(f, out.data(), out.size(), path);
                    out.clear();
                }
            }
            WriteAll(f, out.data(), out.size(), path);
        } catch (...) {
            fclose(f);
            throw;
        }
        if (fclose(f) != 0) throw std::runtime_error("Cannot write \"" + path + "\": " + LastSystemError());
    } catch (const std::exception& ex) {
        // The block stays in the body as text and the scan ends.
        if (!path.empty()) RemoveFile(path);
        ShowFailure("In UUEDecodeFile (): ", ex.what());
        return false;
    }
    lines.erase(lines.begin() + (std::ptrdiff_t)b, lines.begin() + (std::ptrdiff_t)e);
    if (b < lines.size() && lines[b] == "end") lines.erase(lines.begin() + (std::ptrdiff_t)b);
    AddAttachmentLine(msg, RelativeAttachmentPath(path));
    return true;
}

bool UUDecodeFileToAttachment(const std::string& sourcePath, std::string& location)
{
    std::string path;
    try {
        std::ifstream in(sourcePath, std::ios::binary);
        if (!in) throw std::runtime_error("Cannot open \"" + sourcePath + "\": " + LastSystemError());
        std::string temp = NewTempFileName(IncludeTrailingSlash(App().Loc.TempFolder));
        std::string name;
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            TUUCode uu;
            try {
                uu.DecodeStream(in, out, name);
            } catch (...) {
                out.close();
                RemoveFile(temp);
                throw;
            }
            if (!out.flush()) {
                RemoveFile(temp);
                throw std::runtime_error("Cannot write \"" + temp + "\"");
            }
        }
        path = UniqueAttachmentPath(SafeAttachmentName(TrimControls(name)));
        if (!RenamePath(temp, path)) {
            std::ifstream src(temp, std::ios::binary);
            std::ofstream dst(path, std::ios::binary | std::ios::trunc);
            dst << src.rdbuf();
            if (!dst.flush()) throw std::runtime_error("Cannot write \"" + path + "\"");
            RemoveFile(temp);
        }
        location = RelativeAttachmentPath(path);
        return true;
    } catch (const std::exception& e) {
        if (!path.empty()) RemoveFile(path);
        ShowFailure("In UUEEncodeFile (): ", e.what());
        return false;
    }
}

void ParseMessageText(std::string_view raw, cMessage& msg)
{
    if (!msg.ContentLoaded()) msg.CreateContent();
    cParser(msg).Parse(raw, 0);
}

void ParseMessageFile(const std::string& path, cMessage& msg)
{
    std::string raw;
    if (!ReadWholeFile(path, raw)) throw std::runtime_error("Cannot read \"" + path + "\": " + LastSystemError());
    ParseMessageText(raw, msg);
}
