/*
 * Decodes one item of the old record layout into a cMessage. cItemReader walks the item front to
 * back and checks each length against the bytes that remain. DecodeOldMailMessage reads the fields
 * in their fixed order, then splits block A into numbered header-field lines and block B into
 * header and body lines, and takes whatever follows as attachment entries. SplitOldLines is the
 * line splitter for all three texts.
 */
#include "import/OldMailMessage.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Line numbers of text block A.
enum : size_t {
    // Indices not listed here (10 to 12, 15, 16) are lines the decoder does not read; a block A
    // with fewer lines than an index gives an empty field for it.
    kSubject = 0, kFrom = 1, kFromName = 2, kFromAddress = 3, kReplyTo = 4, kTo = 5, kCc = 6, kBcc = 7,
    kMessageId = 8, kAccount = 9, kHasAttachments = 13, kReadReplied = 14, kOrganization = 17,
};

// A forward-only cursor over the item. Every read first checks Remaining(), so an item that is cut
// short gives an error message instead of a read past the end, and pos_ moves only when a read
// succeeds.
class cItemReader {
public:
    explicit cItemReader(std::string_view item) : item_(item) {}
    size_t Remaining() const { return item_.size() - pos_; }

    bool Int32(int32_t& v, const char* what, std::string& error)
    {
        if (Remaining() < 4) return Short(what, error);
        uint32_t u = 0;
        // The bytes are assembled by hand so the result does not depend on the host's byte order;
        // for example, bytes 01 00 00 00 give 1.
        for (int i = 0; i < 4; ++i) u |= (uint32_t)(unsigned char)item_[pos_ + i] << (8 * i);
        pos_ += 4;
        v = (int32_t)u;
        return true;
    }
    bool Double(double& v, std::string& error)
    {
        if (Remaining() < 8) return Short("the date", error);
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= (uint64_t)(unsigned char)item_[pos_ + i] << (8 * i);
        pos_ += 8;
        // memcpy copies the 64 bits into the double unchanged without breaking aliasing rules.
        std::memcpy(&v, &u, sizeof v);
        return true;
    }
    // A block preceded by its length.
    bool Block(std::string_view& out, const char* what, std::string& error)
    {
        int32_t n = 0;
        if (!Int32(n, what, error)) return false;
        // A negative length, or one beyond the remaining bytes, is refused before substr; for
        // example, n = 10 with 6 bytes left fails with a message that names both numbers.
        if (n < 0 || (size_t)n > Remaining()) {
            error = std::string("the length of ") + what + " (" + std::to_string(n) + ") does not fit the " +
                    std::to_string(Remaining()) + " bytes that follow";
            return false;
        }
        // out points into the item, so it is valid only while the caller's item buffer lives.
        out = item_.substr(pos_, (size_t)n);
        pos_ += (size_t)n;
        return true;
    }
    std::string_view Rest() const { return item_.substr(pos_); }

private:
    bool Short(const char* what, std::string& error)
    {
        error = std::string("the item ends before ") + what;
        return false;
    }
    std::string_view item_;
    size_t pos_ = 0;
};

}  // namespace

std::vector<std::string> SplitOldLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        // CR LF counts as one break: the LF is stepped over so it makes no empty line. "a\r\nb"
        // gives "a", "b", while "a\r\rb" gives "a", "", "b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Text after the last break becomes a last line; text that ends in a break adds nothing, so
    // "a\n" gives one line and "" gives none.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

bool DecodeOldMailMessage(std::string_view item, cMessage& msg, std::string& error)
{
    cItemReader r(item);
    std::string_view blockA, blockB;
    double date = 0;
    int32_t unused = 0, size = 0;
    // Fields are read strictly in the layout's order. The first failure leaves error set and stops
    // the chain, and the integer read into unused is discarded.
    if (!r.Block(blockA, "the header fields", error) || !r.Double(date, error) ||
        !r.Int32(unused, "the flags", error) || !r.Int32(size, "the size", error) ||
        !r.Block(blockB, "the message text", error))
        return false;

    const std::vector<std::string> a = SplitOldLines(blockA);
    // An index past the end yields an empty view, so a short block A still fills every field.
    auto line = [&a](size_t n) -> std::string_view { return n < a.size() ? std::string_view(a[n]) : std::string_view(); };
    msg.SetSubject(line(kSubject));
    msg.SetFrom(line(kFrom));
    msg.SetFromName(line(kFromName));
    msg.SetFromAddress(line(kFromAddress));
    msg.SetReplyTo(line(kReplyTo));
    msg.SetTo(line(kTo));
    msg.SetCc(line(kCc));
    msg.SetBcc(line(kBcc));
    msg.SetMessageId(line(kMessageId));
    msg.SetAccount(line(kAccount));
    msg.SetOrganization(line(kOrganization));
    msg.SetAnsweredRef("");
    msg.HasAttachments = line(kHasAttachments) == "1";
    // One line holds a single flag that sets both read and replied.
    msg.Read = msg.Replied = line(kReadReplied) == "1";
    // A date that is no number would upset every sort of the list.
    msg.Date = std::isfinite(date) ? date : 0;
    // A negative stored size is clamped to 0.
    msg.Size = size < 0 ? 0 : size;
    msg.HasHtml = 0;
    msg.FlagColour = fcNone;
    msg.Priority = prNormal;

    size_t nul = blockB.find('\0');
    // Block B is cut at its first NUL; anything after it is ignored.
    if (nul != std::string_view::npos) blockB = blockB.substr(0, nul);
    std::vector<std::string> b = SplitOldLines(blockB);
    cLineList& headers = msg.HeaderLines();
    cLineList& body = msg.BodyLines();
    headers.clear();
    body.clear();
    msg.HtmlLines().clear();
    if (!b.empty()) {
        // The first line of block B is a divider. Lines up to the next line equal to it are
        // headers, and the rest is body. If no second divider occurs, everything after the first
        // line becomes headers and the body stays empty.
        const std::string& separator = b[0];
        size_t i = 1;
        for (; i < b.size() && b[i] != separator; ++i) headers.push_back(std::move(b[i]));
        for (++i; i < b.size(); ++i) body.push_back(std::move(b[i]));
    }

    cLineList& attachments = msg.AttachmentList();
    attachments.clear();
    // Everything after block B is the attachment list, one entry per line, with blank lines
    // dropped.
    for (std::string& entry : SplitOldLines(r.Rest()))
        if (!entry.empty()) attachments.push_back(std::move(entry));
    return true;
}
