#include "message/ParseMessage.h"

#include "base/DateTime.h"
#include "base/Files.h"
#include "base/ByteScan.h"
#include "base/TextUtils.h"
#include "message/Codecs.h"
#include "message/HtmlToText.h"
#include "message/TextToHtml.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Nesting that real mail never reaches; deeper structures are read as
// attachments so that hostile input cannot exhaust the stack.
constexpr int kMaxMultipartDepth = 40;
constexpr int kMaxMessageDepth = 8;

// Pages of a mapped message of kReleaseFrom bytes or more are given back
// after every kReleaseStep bytes read.
constexpr size_t kReleaseStep = size_t(8) << 20;
constexpr size_t kReleaseFrom = size_t(32) << 20;

bool IsBeginLine(std::string_view line);
bool LooksLikeField(std::string_view line);

const char* const kBannerLine = "// ========================================== //";
const char* const kForwardLine = "---------- Forwarded message ----------";

std::function<void(const std::string&)> gFault;

std::string_view TrimEnd(std::string_view s)
{
    while (!s.empty() && (unsigned char)s.back() <= ' ') s.remove_suffix(1);
    return s;
}

bool IsBlankLine(std::string_view s) { return TrimControls(s).empty(); }

// A header text for a field or a name: line breaks and NUL that encoded
// words or RFC 2231 escapes may carry become blanks.
std::string CleanFieldText(std::string s)
{
    for (char& c : s)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return s;
}

// The read-only mapping of a message file. Pages that the parse has moved
// past are dropped (they come back from the file if read again), so a huge
// message does not stay resident.
class cMappedFile {
public:
    explicit cMappedFile(const std::string& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("Cannot read \"" + path + "\": " + LastSystemError());
        struct stat st{};
        if (::fstat(fd, &st) != 0) {
            std::string err = LastSystemError();
            ::close(fd);
            throw std::runtime_error("Cannot read \"" + path + "\": " + err);
        }
        size_ = (size_t)st.st_size;
        if (size_ > 0) {
            void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                std::string err = LastSystemError();
                ::close(fd);
                throw std::runtime_error("Cannot read \"" + path + "\": " + err);
            }
            data_ = (const char*)p;
            ::madvise(p, size_, MADV_SEQUENTIAL);
        }
        ::close(fd);
    }
    ~cMappedFile()
    {
        if (data_) ::munmap((void*)data_, size_);
    }
    cMappedFile(const cMappedFile&) = delete;
    cMappedFile& operator=(const cMappedFile&) = delete;

    std::string_view View() const { return {data_ ? data_ : "", size_}; }

    // Drops the whole pages inside [b, e) when they lie in the mapping.
    void Release(const char* b, const char* e) const
    {
        if (!data_ || b < data_ || e > data_ + size_ || e <= b) return;
        const uintptr_t page = (uintptr_t)::sysconf(_SC_PAGESIZE);
        uintptr_t from = ((uintptr_t)b + page - 1) / page * page;
        uintptr_t to = (uintptr_t)e / page * page;
        if (to > from) ::madvise((void*)from, to - from, MADV_DONTNEED);
    }

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
};

// Gives back what a long scan has passed, in steps. Only a large message
// is worth it: dropping pages of a small one costs page faults on every
// later pass for nothing.
class cReleaser {
public:
    explicit cReleaser(const cMappedFile* file)
        : file_(file && file->View().size() >= kReleaseFrom ? file : nullptr)
    {
    }
    void Done(const char* b, const char* e) const
    {
        if (file_) file_->Release(b, e);
    }
    // For a scan through [from, ...): call with the current position.
    void Behind(const char*& from, const char* at) const
    {
        if (file_ && at > from && (size_t)(at - from) >= kReleaseStep) {
            file_->Release(from, at);
            from = at;
        }
    }

private:
    const cMappedFile* file_;
};

const cReleaser kNoRelease(nullptr);

// The end of the line that starts at pos and the start of the next one
// (CR LF, LF or a lone CR end a line).
void NextLine(std::string_view text, size_t pos, size_t& lineEnd, size_t& next)
{
    const char* p = text.data() + pos;
    const char* e = text.data() + text.size();
    const char* nl = (const char*)memchr(p, '\n', (size_t)(e - p));
    const char* end = nl ? nl : e;
    const char* cr = (const char*)memchr(p, '\r', (size_t)(end - p));
    if (cr && cr + 1 < end) {
        lineEnd = (size_t)(cr - text.data());
        next = lineEnd + 1;
        return;
    }
    const char* le = cr ? cr : end;
    lineEnd = (size_t)(le - text.data());
    next = nl ? (size_t)(nl - text.data()) + 1 : (cr ? lineEnd + 1 : text.size());
}

// The sum of the eight bytes of x.
inline int64_t SumOfBytes(uint64_t x)
{
    constexpr uint64_t kEven = 0x00FF00FF00FF00FFull;
    const uint64_t pairs = (x & kEven) + ((x >> 8) & kEven);
    return (int64_t)((pairs * 0x0001000100010001ull) >> 48);
}

// The length the record counts for the text: every line with CR LF. Each
// line end that is a lone LF or a lone CR counts one byte more, and a last
// line without an end two. Counted eight bytes at a time, in per-byte
// tallies, rather than line by line, as this runs over every message
// fetched.
int64_t StoredSize(std::string_view text, const cReleaser& rel)
{
    constexpr uint64_t kLF = RepeatedByte('\n'), kCR = RepeatedByte('\r');
    constexpr int kTallyWords = 255;  // a byte's tally holds this many words
    const char* p = text.data();
    const size_t n = text.size();
    int64_t lf = 0, cr = 0, crlf = 0;
    uint64_t crBefore = 0;  // 1 when the byte before the next one is a CR
    const char* from = p;
    for (size_t k = 0; k < n;) {
        const size_t end = std::min(n, k + kReleaseStep);
        while (k + 8 <= end) {
            uint64_t tallyL = 0, tallyC = 0, tallyP = 0;
            for (int words = 0; words < kTallyWords && k + 8 <= end; ++words, k += 8) {
                uint64_t w;
                std::memcpy(&w, p + k, sizeof w);
                const uint64_t l = BytesEqual(w, kLF), c = BytesEqual(w, kCR);
                tallyL += l;
                tallyC += c;
                tallyP += (c & (l >> 8)) | (crBefore & l);
                crBefore = c >> 56;
            }
            lf += SumOfBytes(tallyL);
            cr += SumOfBytes(tallyC);
            crlf += SumOfBytes(tallyP);
        }
        for (; k < end; ++k) {
            const bool isLf = p[k] == '\n', isCr = p[k] == '\r';
            lf += isLf;
            cr += isCr;
            crlf += crBefore && isLf;
            crBefore = isCr;
        }
        rel.Behind(from, p + k);
    }
    int64_t size = (int64_t)n + (lf - crlf) + (cr - crlf);
    if (n > 0 && text.back() != '\n' && text.back() != '\r') size += 2;
    rel.Done(from, p + n);
    return size;
}

void AppendTextLines(cLineList& dest, std::string_view text)
{
    for (std::string_view v : SplitLineViews(text)) dest.emplace_back(v);
}

// As AppendTextLines, but a line break at the very end starts one more
// (empty) line, as the text of a part between two delimiters reads.
void AppendPartLines(cLineList& dest, std::string_view text)
{
    AppendTextLines(dest, text);
    if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) dest.emplace_back();
}

// As AppendTextLines (AppendPartLines with partLines) to the body, onto its
// unsplit end: the lines of any line ends, each followed by CR LF.
void AppendBodyText(cMessage& msg, std::string_view text, bool partLines)
{
    std::string& out = msg.UnsplitBody();
    const cLineViews views = SplitLineViews(text);
    // A line grows by one byte at most (LF or CR alone becomes CR LF).
    const size_t need = out.size() + text.size() + views.size() + 4;
    if (need > out.capacity()) out.reserve(std::max(need, out.capacity() * 2));
    for (std::string_view v : views) {
        out += v;
        out += "\r\n";
    }
    if (partLines && !text.empty() && (text.back() == '\n' || text.back() == '\r')) out += "\r\n";
}

// Opens the empty file a sink made for writing. It is not truncated again:
// on ext4 a truncation to nothing makes the close start writing the file
// out at once, which costs the filing of every attachment a wait.
FILE* OpenNewAttachment(const std::string& path)
{
    return fopen(path.c_str(), "r+b");
}

cAttachmentSink& SinkOf(const cParseSettings& settings)
{
    if (!settings.Attachments) throw std::runtime_error("No place to save attachments");
    return *settings.Attachments;
}

// An attachment entry is stored as one line of a list that other parts of
// the program delete and attach by: it must name one file inside the folder,
// whatever the sink handed back.
void RefuseUnsafeEntry(const std::string& entry)
{
    if (!IsSafeAttachmentEntry(entry)) throw std::runtime_error("Refused attachment name \"" + entry + "\"");
}

std::string CheckedEntry(const cAttachmentSink& sink, const std::string& path)
{
    std::string entry = sink.EntryFor(path);
    RefuseUnsafeEntry(entry);
    return entry;
}

void Report(const cParseSettings& settings, const std::string& prefix, const std::string& error)
{
    if (settings.ReportFailure) settings.ReportFailure(prefix, error);
}

bool IsHeaderField(std::string_view line, std::string_view key)
{
    return StartsWithNoCase(TrimControls(line), key);
}

// The file name of a part as it is written: the Content-Disposition
// filename first, then the Content-Type name; RFC 2231 forms decoded by
// GetHeaderParameter, RFC 2047 words decoded here, nothing else.
std::string PartNameFromHeaders(const std::vector<std::string>& headers)
{
    struct cSource {
        const char* Header;
        const char* Param;
    };
    static const cSource kSources[] = {{"Content-Disposition:", "filename"},
                                       {"Content-Type:", "name"},
                                       {"Content-Type:", "filename"},
                                       {"Content-Disposition:", "name"}};
    for (const cSource& s : kSources) {
        std::string name = GetHeaderParameter(headers, s.Header, s.Param);
        if (!name.empty()) return CleanFieldText(DecodeEncodedWords(name));
    }
    return {};
}

void FillPartFields(cMimePart& part)
{
    const std::vector<std::string>& hdr = part.Headers;
    part.ContentType = ToLowerAscii(TrimControls(GetHeaderValue(hdr, "Content-Type:", false)));
    part.TransferEncoding = ToLowerAscii(TrimControls(GetHeaderValue(hdr, "Content-Transfer-Encoding:", false)));
    part.Disposition = ToLowerAscii(TrimControls(GetHeaderValue(hdr, "Content-Disposition:", false)));
    part.Charset = GetHeaderParameter(hdr, "Content-Type:", "charset");
    std::string cid(TrimControls(GetHeaderValue(hdr, "Content-ID:", false)));
    if (cid.size() >= 2 && cid.front() == '<' && cid.back() == '>') cid = cid.substr(1, cid.size() - 2);
    // The id goes into an attachment line after the separator byte: no
    // control character may come with it.
    cid.erase(std::remove_if(cid.begin(), cid.end(), [](char c) { return (unsigned char)c < 32 || c == 127; }),
              cid.end());
    part.ContentId = cid;
    part.FileName = PartNameFromHeaders(hdr);
}

// A header field line: a name of visible characters and a colon.
bool LooksLikeField(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && (unsigned char)line[i] > ' ' && line[i] != ':' && (unsigned char)line[i] < 127) ++i;
    return i > 0 && i < line.size() && line[i] == ':';
}

// Splits a header block and body: the header ends at its empty line, which
// belongs to neither; without one everything is header. In a part
// (partHeader), a mailer that left the empty line out ends the header at
// the first line that is no header field: that line and the rest are the
// body, not lost as header. A message's own header is not cut so, since
// a leading mbox "From " line must not end it.
void SplitHeaderAndBody(std::string_view text, std::string_view& header, std::string_view& body,
                        bool partHeader = false)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t le, next;
        NextLine(text, pos, le, next);
        std::string_view line = text.substr(pos, le - pos);
        if (line.empty()) {
            header = text.substr(0, pos);
            body = text.substr(next);
            return;
        }
        bool continuation = pos > 0 && (line[0] == ' ' || line[0] == '\t');
        if (partHeader && !continuation && !LooksLikeField(line)) {
            header = text.substr(0, pos);
            body = text.substr(pos);
            return;
        }
        pos = next;
    }
    header = text;
    body = {};
}

cMimePart MakePart(std::string_view text)
{
    cMimePart part;
    std::string_view header;
    SplitHeaderAndBody(text, header, part.Body, true);
    part.Headers = UnfoldHeaderLines(SplitLineViews(header));
    FillPartFields(part);
    return part;
}

bool IsMultipart(const std::string& ct) { return StartsWith(ct, "multipart/"); }

bool IsFileType(const std::string& ct)
{
    for (const char* family : {"application/", "image/", "audio/", "video/", "model/", "font/"})
        if (StartsWith(ct, family)) return true;
    return false;
}

bool IsUuencoding(const std::string& enc)
{
    return enc == "x-uuencode" || enc == "x-uue" || enc == "uuencode" || enc == "x-uuencoded";
}

// A delimiter line's text after "--" + boundary: blanks only (a
// separator), or "--" and blanks only (the close). Anything else is
// content.
enum class eDelimiter { None, Separator, Close };

eDelimiter ClassifyDelimiterTail(std::string_view tail)
{
    auto blanks = [](std::string_view s) {
        for (char c : s)
            if (c != ' ' && c != '\t') return false;
        return true;
    };
    if (blanks(tail)) return eDelimiter::Separator;
    if (tail.size() >= 2 && tail[0] == '-' && tail[1] == '-' && blanks(tail.substr(2))) return eDelimiter::Close;
    return eDelimiter::None;
}

bool SplitMultipartImpl(std::string_view body, const std::string& boundary, std::vector<cMimePart>& parts, int depth,
                        const cReleaser& rel);

void AddPart(std::string_view text, std::vector<cMimePart>& parts, int depth, const cReleaser& rel)
{
    if (text.empty()) return;  // two delimiters in a row
    cMimePart part = MakePart(text);
    if (IsMultipart(part.ContentType) && depth < kMaxMultipartDepth) {
        std::string nested = GetHeaderParameter(part.Headers, "Content-Type:", "boundary");
        if (!nested.empty() && SplitMultipartImpl(part.Body, nested, parts, depth + 1, rel)) return;
        // No delimiter of its own: what it holds is text.
        part.ContentType = "text/plain";
    }
    parts.push_back(std::move(part));
}

bool SplitMultipartImpl(std::string_view body, const std::string& boundary, std::vector<cMimePart>& parts, int depth,
                        const cReleaser& rel)
{
    const std::string delim = "--" + boundary;
    const char* b = body.data();
    const size_t n = body.size();
    const char* scanned = b;
    size_t pos = 0;
    size_t partStart = std::string_view::npos;
    bool found = false;
    while (pos < n) {
        // Searched in windows so that a long part's pages can be given back
        // while the scan is still inside it.
        size_t window = std::min(n - pos, kReleaseStep + delim.size());
        const void* hit = memmem(b + pos, window, delim.data(), delim.size());
        if (!hit) {
            if (pos + window >= n) break;
            pos += window - delim.size() + 1;
            rel.Behind(scanned, b + pos);
            continue;
        }
        size_t s = (size_t)((const char*)hit - b);
        rel.Behind(scanned, b + s);
        if (s > 0 && b[s - 1] != '\n' && b[s - 1] != '\r') {
            pos = s + 1;  // not at the start of a line
            continue;
        }
        size_t le, next;
        NextLine(body, s, le, next);
        eDelimiter kind = ClassifyDelimiterTail(body.substr(s + delim.size(), le - s - delim.size()));
        if (kind == eDelimiter::None) {
            pos = s + 1;
            continue;
        }
        found = true;
        if (partStart != std::string_view::npos) {
            // The line break before the delimiter is part of the delimiter.
            size_t end = s;
            if (end > 0 && b[end - 1] == '\n') --end;
            if (end > 0 && b[end - 1] == '\r') --end;
            if (end < partStart) end = partStart;
            AddPart(body.substr(partStart, end - partStart), parts, depth, rel);
        }
        if (kind == eDelimiter::Close) return true;  // the epilogue is not read
        partStart = next;
        pos = next;
    }
    // No closing delimiter: the last part runs to the end.
    if (found && partStart != std::string_view::npos && partStart < n)
        AddPart(body.substr(partStart), parts, depth, rel);
    return found;
}

std::string DecodeTransfer(const cMimePart& part)
{
    if (part.TransferEncoding == "base64") return Base64Decode(part.Body);
    if (part.TransferEncoding == "quoted-printable") return DecodeQuotedPrintable(part.Body, false);
    return std::string(part.Body);
}

// The newest date among the Received lines (after their last ";"), 0 when
// none can be read.
double NewestReceivedDate(const std::vector<std::string>& hdr)
{
    double newest = 0;
    for (const std::string& line : hdr) {
        if (!IsHeaderField(line, "Received:")) continue;
        size_t semi = line.rfind(';');
        if (semi == std::string::npos) continue;
        std::string_view when = TrimControls(std::string_view(line).substr(semi + 1));
        if (when.empty()) continue;
        double d = ParseMailDate(when);
        if (d > newest) newest = d;
    }
    return newest;
}

}  // namespace

void ReadHeaderFields(const std::vector<std::string>& hdr, cMessage& msg)
{
    const std::string subject = DecodeEncodedWords(GetHeaderValue(hdr, "Subject:", false));
    const std::string from = DecodeEncodedAddresses(GetHeaderValue(hdr, "From:", false));
    const std::string name = FromNameOf(from), address = FromAddressOf(from);
    const std::string replyTo = DecodeEncodedAddresses(GetHeaderValue(hdr, "Reply-To:", false));
    const std::string to = DecodeEncodedAddresses(GetHeaderValue(hdr, "To:", false));
    const std::string cc = DecodeEncodedAddresses(GetHeaderValue(hdr, "CC:", false));
    const std::string bcc = DecodeEncodedAddresses(GetHeaderValue(hdr, "BCC:", false));
    const std::string id = CleanFieldText(UndeclaredToUtf8(GetHeaderValue(hdr, "Message-ID:", false)));
    const std::string organization = DecodeEncodedWords(GetHeaderValue(hdr, "Organization:", false));
    msg.SetTexts({{eMsgText::Subject, subject},
                  {eMsgText::From, from},
                  {eMsgText::FromName, name},
                  {eMsgText::FromAddress, address},
                  {eMsgText::ReplyTo, replyTo},
                  {eMsgText::To, to},
                  {eMsgText::Cc, cc},
                  {eMsgText::Bcc, bcc},
                  {eMsgText::MessageId, id},
                  {eMsgText::Organization, organization}});
    msg.Priority = PriorityFromXPriority(GetHeaderValue(hdr, "X-Priority:", false));
    // An unreadable or missing date would sort the message to the dawn of
    // time: the newest relay's stamp is the next best, then now.
    std::string date = GetHeaderValue(hdr, "Date:", false);
    msg.Date = date.empty() ? 0 : ParseMailDate(date);
    if (msg.Date == 0) msg.Date = NewestReceivedDate(hdr);
    if (msg.Date == 0) msg.Date = NowDateTime();
}

namespace {

// The forwarded message's fields and text as appended to the outer body.
struct cForwarded {
    cLineList Block;  // header block lines
    cLineList Body;
    cLineList Html;   // its HTML, when it has one
};

void WriteAll(FILE* f, const char* data, size_t n, const std::string& path)
{
    if (n && fwrite(data, 1, n, f) != n) throw std::runtime_error("Cannot write \"" + path + "\": " + LastSystemError());
}

class cParser {
public:
    cParser(cMessage& msg, const cParseSettings& settings, const cReleaser& rel)
        : msg_(msg), settings_(settings), rel_(rel)
    {
    }
    void Parse(std::string_view raw, int depth);
    // What the message keeps when parsing failed: see ParseMessageFile.
    void Fallback(std::string_view raw, const std::string& error, size_t keepAttachments);

private:
    void ProcessPart(cMimePart& part, int depth, bool topLevel);
    void ProcessTextBody(const cMimePart& part);
    void AddForwarded(std::string_view inner, int depth);
    void SaveMessageAttachment(const cMimePart& part);
    void SaveUudecoded(const cMimePart& part);
    void FinishHtml();
    void WriteAttachment(const std::string& name, const std::string& contentId, const char* failurePrefix,
                         const std::function<void(FILE*, const std::string&)>& write);
    void SaveDecodedAttachment(const cMimePart& part, const char* failurePrefix);

    cMessage& msg_;
    const cParseSettings& settings_;
    const cReleaser& rel_;
    bool sawTextBody_ = false;
    std::vector<cForwarded> forwarded_;
};

// Creates the attachment file (where the sink places it),
// lets write fill it and adds its attachment line; on any failure the file
// is removed and the failure shown with prefix.
void cParser::WriteAttachment(const std::string& name, const std::string& contentId, const char* failurePrefix,
                              const std::function<void(FILE*, const std::string&)>& write)
{
    std::string path;
    try {
        cAttachmentSink& sink = SinkOf(settings_);
        path = sink.NewFile(SafeAttachmentName(name));
        std::string loc = sink.EntryFor(path);
        if (!contentId.empty()) loc += std::string(1, kTextSeparator) + "cid:" + contentId;
        RefuseUnsafeEntry(loc);
        FILE* f = OpenNewAttachment(path);
        if (!f) throw std::runtime_error("Cannot create \"" + path + "\": " + LastSystemError());
        try {
            write(f, path);
        } catch (...) {
            fclose(f);
            throw;
        }
        if (fclose(f) != 0) throw std::runtime_error("Cannot write \"" + path + "\": " + LastSystemError());
        AddAttachmentLine(msg_, loc);
    } catch (const std::bad_alloc&) {
        if (!path.empty()) RemoveFile(path);
        throw;  // the whole message goes to the fallback
    } catch (const std::exception& e) {
        if (!path.empty()) RemoveFile(path);
        Report(settings_, failurePrefix, e.what());
    }
}

// Writes the part's content, transfer decoding undone, into a new
// attachment: base64 in slices straight from the raw bytes, everything
// else byte for byte.
void cParser::SaveDecodedAttachment(const cMimePart& part, const char* failurePrefix)
{
    WriteAttachment(part.FileName, part.ContentId, failurePrefix, [&](FILE* f, const std::string& path) {
        std::string_view src = part.Body;
        if (part.TransferEncoding == "base64") {
            cBase64Decoder dec;
            constexpr size_t kSlice = 1 << 16;
            std::unique_ptr<char[]> buf(new char[kSlice / 4 * 3 + 3]);
            const char* from = src.data();
            for (size_t off = 0; off < src.size(); off += kSlice) {
                size_t len = std::min(kSlice, src.size() - off);
                size_t got = dec.Feed(src.substr(off, len), buf.get());
                WriteAll(f, buf.get(), got, path);
                rel_.Behind(from, src.data() + off + len);
            }
            std::string tail;
            dec.Finish(tail);
            WriteAll(f, tail.data(), tail.size(), path);
        } else if (part.TransferEncoding == "quoted-printable") {
            std::string decoded = DecodeQuotedPrintable(src, false);
            WriteAll(f, decoded.data(), decoded.size(), path);
        } else {
            const char* from = src.data();
            for (size_t off = 0; off < src.size(); off += kReleaseStep) {
                size_t len = std::min(kReleaseStep, src.size() - off);
                WriteAll(f, src.data() + off, len, path);
                rel_.Behind(from, src.data() + off + len);
            }
        }
        rel_.Done(src.data(), src.data() + src.size());
    });
}

void cParser::SaveUudecoded(const cMimePart& part)
{
    cLineViews lines = SplitLineViews(part.Body);
    size_t b = 0;
    while (b < lines.size() && !IsBeginLine(lines[b])) ++b;
    if (b >= lines.size()) {
        SaveDecodedAttachment(part, "In pnp_AddAttachment (): ");
        return;
    }
    cUUDecoder dec;
    std::string out;
    dec.FeedLine(lines[b], out);
    std::string name = part.FileName.empty() ? std::string(TrimControls(dec.FileName())) : part.FileName;
    WriteAttachment(name, part.ContentId, "In UUEDecodeFile (): ", [&](FILE* f, const std::string& path) {
        for (size_t i = b + 1; i < lines.size(); ++i) {
            if (!dec.FeedLine(lines[i], out)) break;
            if (out.size() >= (1 << 16)) {
                WriteAll(f, out.data(), out.size(), path);
                out.clear();
            }
        }
        WriteAll(f, out.data(), out.size(), path);
    });
}

// An attached message is kept as a file of its own that the viewer opens.
void cParser::SaveMessageAttachment(const cMimePart& part)
{
    std::string name = part.FileName;
    if (name.empty()) {
        std::string inner = DecodeTransfer(part);
        std::string_view header, body;
        SplitHeaderAndBody(inner, header, body);
        std::vector<std::string> hdr = UnfoldHeaderLines(SplitLineViews(header));
        name = std::string(TrimControls(DecodeEncodedWords(GetHeaderValue(hdr, "Subject:", false))));
        if (name.empty()) name = "message";
    }
    if (!EqualsNoCase(ExtractFileExt(name), ".eml")) name += ".eml";
    cMimePart named = part;
    named.FileName = name;
    SaveDecodedAttachment(named, "In pnp_AddAttachment (): ");
}

void cParser::ProcessTextBody(const cMimePart& part)
{
    AppendBodyText(msg_, DeclaredToUtf8(DecodeTransfer(part), part.Charset), part.TransferEncoding != "base64");
    sawTextBody_ = true;
}

void cParser::AddForwarded(std::string_view inner, int depth)
{
    cMessage fwd(true);
    cParser sub(fwd, settings_, rel_);
    sub.Parse(inner, depth + 1);
    for (const std::string& line : fwd.AttachmentList()) AddAttachmentLine(msg_, line);

    cForwarded f;
    f.Block.emplace_back(kForwardLine);
    std::vector<std::string> hdr = UnfoldHeaderLines(SplitLineViews(JoinLines(fwd.HeaderLines())));
    auto add = [&](const char* key, std::string value) {
        value = CleanFieldText(std::move(value));
        if (!TrimControls(value).empty()) f.Block.push_back(std::string(key) + " " + value);
    };
    add("From:", std::string(fwd.From()));
    add("To:", std::string(fwd.To()));
    add("Cc:", std::string(fwd.Cc()));
    add("Subject:", std::string(fwd.Subject()));
    add("Date:", UndeclaredToUtf8(GetHeaderValue(hdr, "Date:", false)));
    f.Body = fwd.BodyLines();
    if (fwd.HasHtml) f.Html = fwd.HtmlLines();

    cLineList& body = msg_.BodyLines();
    if (!body.empty() && !IsBlankLine(body.back())) body.emplace_back();
    body.insert(body.end(), f.Block.begin(), f.Block.end());
    body.emplace_back();
    body.insert(body.end(), f.Body.begin(), f.Body.end());
    forwarded_.push_back(std::move(f));
}

void cParser::ProcessPart(cMimePart& part, int depth, bool topLevel)
{
    if (gFault) gFault(part.ContentType);
    const std::string& ct = part.ContentType;
    const bool named = !part.FileName.empty() || !part.ContentId.empty();
    const bool attachment = part.Disposition == "attachment";
    // Reports (delivery status, returned headers) are text as well. A
    // single-part message is read as text unless it is plainly a file.
    const bool text = ct.empty() || StartsWith(ct, "text/") || StartsWith(ct, "message/") ||
                      (topLevel && !IsFileType(ct));
    const bool html = ct == "text/html";

    if (ct == "message/rfc822") {
        if (part.Disposition == "inline" && depth < kMaxMessageDepth) {
            std::string inner = DecodeTransfer(part);
            AddForwarded(inner, depth);
        } else {
            SaveMessageAttachment(part);
        }
        return;
    }
    if (IsUuencoding(part.TransferEncoding)) {
        SaveUudecoded(part);
        return;
    }
    // The HTML body of multipart/related often carries a Content-ID; only
    // a file name or an attachment disposition makes it a file.
    if (html && part.FileName.empty() && !attachment) {
        msg_.HasHtml = 1;
        // Several HTML parts (text around inline pictures) read in order.
        std::string html = DeclaredToUtf8(DecodeTransfer(part), part.Charset);
        if (topLevel) AppendTextLines(msg_.HtmlLines(), html);
        else AppendPartLines(msg_.HtmlLines(), html);
        return;
    }
    if (text && !html && !attachment && (!named || part.Disposition == "inline" || topLevel)) {
        if (part.Disposition == "inline" && !topLevel) {
            cLineList& body = msg_.BodyLines();
            if (!body.empty()) body.emplace_back();
            if (named) {
                SaveDecodedAttachment(part, "In pnp_AddAttachment (): ");
                std::string shown = part.FileName;
                if (!part.ContentId.empty()) shown += std::string(1, kTextSeparator) + "cid:" + part.ContentId;
                body.emplace_back(kBannerLine);
                body.emplace_back("Viewing MIME part: " + shown);
                body.emplace_back("Content-Type: " + part.ContentType);
                body.emplace_back("Encoding: " + part.TransferEncoding);
                body.emplace_back(kBannerLine);
                body.emplace_back();
            }
        }
        if (topLevel && part.TransferEncoding != "base64") {
            // A plain message may carry uuencoded files in its text.
            std::string decoded;
            std::string_view raw = part.Body;
            if (part.TransferEncoding == "quoted-printable") raw = decoded = DecodeTransfer(part);
            if (!raw.empty() && memmem(raw.data(), raw.size(), "begin ", 6)) {
                cLineViews views = SplitLineViews(raw);
                while (ExtractUUEAttachment(msg_, views, 0, settings_)) {
                }
                decoded = JoinLines(std::vector<std::string>(views.begin(), views.end()));
                raw = decoded;
            }
            AppendBodyText(msg_, DeclaredToUtf8(raw, part.Charset), false);
            sawTextBody_ = true;
            return;
        }
        ProcessTextBody(part);
        return;
    }
    SaveDecodedAttachment(part, part.TransferEncoding == "base64" ? "When saving a Base64 attachment: "
                                                                  : "In pnp_AddAttachment (): ");
}

// Mail sent only as HTML still has a plain body for quoting, finding and
// the list; forwarded messages show in the HTML view too.
void cParser::FinishHtml()
{
    if (!msg_.HasHtml) return;
    if (!sawTextBody_) {
        cLineList& body = msg_.BodyLines();
        cLineList text;
        AppendTextLines(text, HtmlToText(JoinLines(msg_.HtmlLines())));
        body.insert(body.begin(), text.begin(), text.end());
    }
    cLineList& html = msg_.HtmlLines();
    for (const cForwarded& f : forwarded_) {
        html.emplace_back("<hr>");
        for (const std::string& l : f.Block) html.push_back(HtmlEscape(l) + "<br>");
        html.emplace_back("<br>");
        if (!f.Html.empty()) {
            html.insert(html.end(), f.Html.begin(), f.Html.end());
        } else {
            for (const std::string& l : f.Body) html.push_back(HtmlEscape(l) + "<br>");
        }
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

// TrimBody on the unsplit form of a body (every line ends in CR LF).
void TrimBodyText(std::string& t)
{
    auto lineEnd = [&](size_t from) {
        const size_t e = t.find('\n', from);
        return e == std::string::npos ? t.size() : e - 1;
    };
    size_t first = 0;
    while (first < t.size() && IsBlankLine(std::string_view(t).substr(first, lineEnd(first) - first)))
        first = lineEnd(first) + 2;
    if (first >= t.size()) {
        t.clear();
        return;
    }
    // The first line kept is not blank, so this stops at it at the latest.
    size_t stop = t.size();
    for (;;) {
        const size_t end = stop - 2;
        const size_t before = end == 0 ? std::string::npos : t.rfind('\n', end - 1);
        const size_t start = before == std::string::npos ? 0 : before + 1;
        if (!IsBlankLine(std::string_view(t).substr(start, end - start))) {
            t.resize(start + TrimEnd(std::string_view(t).substr(start, end - start)).size());
            t += "\r\n";
            break;
        }
        stop = start;
    }
    size_t b = first;
    const size_t firstEnd = lineEnd(first);
    while (b < firstEnd && (unsigned char)t[b] <= ' ') ++b;
    t.erase(0, b);
}

void TrimBody(cMessage& msg)
{
    if (msg.BodyHasSplitLines()) TrimBody(msg.BodyLines());
    else TrimBodyText(msg.UnsplitBody());
}

void cParser::Parse(std::string_view raw, int depth)
{
    msg_.HeaderLines().clear();
    msg_.BodyLines().clear();
    msg_.HtmlLines().clear();
    msg_.HasHtml = 0;
    int64_t size = StoredSize(raw, rel_);
    msg_.Size = size > INT32_MAX ? INT32_MAX : (int32_t)size;

    cMimePart top;
    std::string_view header;
    SplitHeaderAndBody(raw, header, top.Body);
    cLineViews headerViews = SplitLineViews(header);
    for (std::string_view l : headerViews) msg_.HeaderLines().push_back(UndeclaredToUtf8(l));
    top.Headers = UnfoldHeaderLines(headerViews);
    ReadHeaderFields(top.Headers, msg_);
    FillPartFields(top);

    std::vector<cMimePart> parts;
    std::string boundary = IsMultipart(top.ContentType) ? GetHeaderParameter(top.Headers, "Content-Type:", "boundary")
                                                        : std::string();
    if (!boundary.empty() && top.Disposition != "attachment" &&
        SplitMultipartImpl(top.Body, boundary, parts, 0, rel_)) {
        for (cMimePart& part : parts) ProcessPart(part, depth, false);
    } else {
        // A multipart whose delimiter never appears is read as its text.
        if (IsMultipart(top.ContentType)) top.ContentType = "text/plain";
        if (top.TransferEncoding == "base64" && top.FileName.empty() && top.ContentId.empty() &&
            top.Disposition != "attachment" && StartsWith(top.ContentType, "text/") && top.ContentType != "text/html") {
            // Text sent in base64 by some mailers is still the message's text.
            ProcessTextBody(top);
        } else if (top.TransferEncoding == "base64" && top.ContentType != "text/html") {
            // The whole body is one attachment.
            SaveDecodedAttachment(top, "When saving a Base64 attachment: ");
        } else {
            ProcessPart(top, depth, true);
        }
    }
    FinishHtml();
    TrimBody(msg_);
}

void cParser::Fallback(std::string_view raw, const std::string& error, size_t keepAttachments)
{
    // Nothing of the failed attempt stays: its files belong to no message.
    // Attachment lines the record held before are not ours to remove.
    cLineList kept;
    if (msg_.ContentLoaded()) {
        cLineList& list = msg_.AttachmentList();
        if (settings_.Attachments) {
            const std::string folder = settings_.Attachments->Folder();
            for (size_t i = keepAttachments; i < list.size(); ++i) RemoveFile(AttachmentPath(msg_, i, folder));
        }
        kept.assign(list.begin(), list.begin() + (std::ptrdiff_t)std::min(keepAttachments, list.size()));
    }
    msg_ = cMessage(true);
    for (const std::string& line : kept) AddAttachmentLine(msg_, line);
    int64_t size = StoredSize(raw, rel_);
    msg_.Size = size > INT32_MAX ? INT32_MAX : (int32_t)size;
    try {
        // The header block, as far as a sane header goes.
        constexpr size_t kMaxHeader = 1 << 20;
        std::string_view header, body;
        SplitHeaderAndBody(raw.substr(0, std::min(raw.size(), kMaxHeader)), header, body);
        cLineViews views = SplitLineViews(header);
        for (std::string_view l : views) msg_.HeaderLines().push_back(UndeclaredToUtf8(l));
        ReadHeaderFields(UnfoldHeaderLines(views), msg_);
    } catch (const std::exception&) {
        msg_.HeaderLines().clear();
        msg_.Date = NowDateTime();
    }
    msg_.BodyLines() = {"This message could not be read (" + CleanFieldText(error) + ").",
                        "Its source is kept unchanged in the attached file."};
    cMimePart source;
    source.Body = raw;
    source.FileName = "message.eml";
    SaveDecodedAttachment(source, "In pnp_AddAttachment (): ");
}

void ParseGuarded(std::string_view raw, cMessage& msg, const cParseSettings& settings, const cReleaser& rel)
{
    if (!msg.ContentLoaded()) msg.CreateContent();
    const size_t keep = msg.AttachmentList().size();
    std::string error;
    try {
        cParser(msg, settings, rel).Parse(raw, 0);
        return;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const std::exception& e) {
        error = e.what();
    }
    try {
        cParser(msg, settings, rel).Fallback(raw, error, keep);
    } catch (const std::exception&) {
        // Not even the source could be kept: still a message, so the
        // fetch files something and goes on.
        msg = cMessage(true);
        msg.Date = NowDateTime();
        msg.SetSubject("(unreadable message)");
        msg.BodyLines() = {"This message could not be read (" + CleanFieldText(error) + ")."};
    }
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

bool AllAsciiDigits(std::string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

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
        bool quoted = false;
        if (j < v.size() && v[j] == '"') {
            quoted = true;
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
            // A quoted value is kept exactly as written inside its quotes.
            if (!havePlain) plain = quoted ? value : Unquote(value);
            havePlain = true;
        } else if (StartsWith(name, p) && name.size() > p.size() && name[p.size()] == '*') {
            // "p*" (one encoded value), "p*N" and "p*N*" (sections).
            std::string_view tail = std::string_view(name).substr(p.size() + 1);
            bool encoded = tail.empty() || tail.back() == '*';
            if (!tail.empty() && tail.back() == '*') tail.remove_suffix(1);
            int index = 0;
            if (!tail.empty() && (!AllAsciiDigits(tail) || !ParseInt(tail, index))) continue;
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
    return havePlain ? plain : std::string();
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
        std::string base = out.substr(0, keep);
        while (!base.empty() && base.back() == '.') base.pop_back();  // no ".." before the extension
        out = base + ext;
    }
    if (TrimControls(out).empty()) return "No name";
    return out;
}

bool SplitMultipart(std::string_view body, const std::string& boundary, std::vector<cMimePart>& parts, int depth)
{
    return SplitMultipartImpl(body, boundary, parts, depth, kNoRelease);
}

bool IsSafeAttachmentEntry(std::string_view line)
{
    size_t sep = line.find(kTextSeparator);
    std::string_view loc = line.substr(0, sep);
    if (loc.empty() || loc.front() == '/') return false;
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char c = (unsigned char)line[i];
        if ((c < 32 || c == 127) && i != sep) return false;
    }
    // No ".." anywhere in the location: SafeAttachmentName never leaves one,
    // so refusing the text outright costs nothing and needs no path rules.
    return loc.find("..") == std::string_view::npos;
}

void SetParseFaultForTests(std::function<void(const std::string&)> fault) { gFault = std::move(fault); }

bool ExtractUUEAttachment(cMessage& msg, cLineViews& lines, size_t start, const cParseSettings& settings)
{
    size_t b = start;
    while (b < lines.size() && !IsBeginLine(lines[b])) ++b;
    if (b >= lines.size()) return false;
    size_t e = b + 1;
    while (e < lines.size() && !StartsWith(lines[e], "end")) ++e;

    std::string path, entry;
    // Finding and creating the file is saving the attachment; once it is
    // open the failures are the decoder's.
    const char* prefix = "When saving a UUE attachment: ";
    try {
        cUUDecoder dec;
        std::string out;
        dec.FeedLine(lines[b], out);
        cAttachmentSink& sink = SinkOf(settings);
        path = sink.NewFile(SafeAttachmentName(TrimControls(dec.FileName())));
        entry = CheckedEntry(sink, path);
        FILE* f = OpenNewAttachment(path);
        if (!f) throw std::runtime_error("Cannot create \"" + path + "\": " + LastSystemError());
        prefix = "In UUEDecodeFile (): ";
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
        Report(settings, prefix, ex.what());
        return false;
    }
    lines.erase(lines.begin() + (std::ptrdiff_t)b, lines.begin() + (std::ptrdiff_t)e);
    if (b < lines.size() && lines[b] == "end") lines.erase(lines.begin() + (std::ptrdiff_t)b);
    AddAttachmentLine(msg, entry);
    return true;
}

bool UUDecodeFileToAttachment(const std::string& sourcePath, std::string& location, const cParseSettings& settings)
{
    std::string path;
    try {
        std::ifstream in(sourcePath, std::ios::binary);
        if (!in) throw std::runtime_error("Cannot open \"" + sourcePath + "\": " + LastSystemError());
        cAttachmentSink& sink = SinkOf(settings);
        std::string temp = NewTempFileName(IncludeTrailingSlash(settings.TempFolder));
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
        path = sink.NewFile(SafeAttachmentName(TrimControls(name)));
        if (!RenamePath(temp, path)) {
            std::ifstream src(temp, std::ios::binary);
            std::ofstream dst(path, std::ios::binary | std::ios::trunc);
            dst << src.rdbuf();
            if (!dst.flush()) throw std::runtime_error("Cannot write \"" + path + "\"");
            RemoveFile(temp);
        }
        location = CheckedEntry(sink, path);
        return true;
    } catch (const std::exception& e) {
        if (!path.empty()) RemoveFile(path);
        Report(settings, "In UUEEncodeFile (): ", e.what());
        return false;
    }
}

void ParseMessageText(std::string_view raw, cMessage& msg, const cParseSettings& settings)
{
    ParseGuarded(raw, msg, settings, kNoRelease);
}

void ParseMessageFile(const std::string& path, cMessage& msg, const cParseSettings& settings)
{
    cMappedFile file(path);
    cReleaser rel(&file);
    ParseGuarded(file.View(), msg, settings, rel);
}
