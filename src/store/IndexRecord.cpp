/*
 * Builds and judges the two stored forms of a message. PutIndexRecord lays out a header record at
 * fixed offsets, followed by its packed texts and CR LF; EncodeDataBlocks and DecodeDataBlocks
 * write and split the four line blocks, and DataBlocksSpan measures them. CheckIndexRecord judges
 * a record read back and sorts it into whole, the torn tail of an unfinished append (decided by
 * LooksLikeTornAppend with WholeRecordAt), or damage. For a live record it also checks that its
 * blocks lie inside the data file. The decoders trust the text length, so a record must be judged
 * whole before it is decoded.
 */
#include "store/IndexRecord.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Get and put copy bytes in host order, so the file's little-endian layout holds only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little, "the mailbox files are little-endian");

namespace {

// Each offset follows from the widths before it: Date at 21 is an 8-byte double, so DataOffset
// starts at 29.
constexpr size_t oErased = 0, oHeadersLen = 1, oAttachLen = 5, oBodyLen = 9, oHtmlLen = 13, oSize = 17, oDate = 21,
                 oDataOffset = kIndexDataOffsetAt, oRead = kIndexReadAt, oReplied = 34, oHasAttach = 35, oHasHtml = 36, oFlag = 37,
                 oPriority = 38, oPK = kIndexPKAt, oTextLen = kIndexTextLengthAt;

template <typename T>
T Get(const char* p, size_t at)
{
    T v;
    // memcpy instead of a pointer cast, since offsets such as 21 or 29 are not aligned for their
    // type.
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

void AppendBlock(std::string& out, const cLineList& lines)
{
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
}

// The caller must have at least at + 2 bytes at p.
bool EndsRecordAt(const char* p, size_t at) { return p[at] == '\r' && p[at + 1] == '\n'; }

// A whole, well-formed record of any state at p within avail bytes.
bool WholeRecordAt(const char* p, size_t avail)
{
    // The record overhead is the 47 fixed bytes plus the closing CR LF; an erased byte above 1
    // cannot start a record.
    if (avail < kIndexRecordOverhead || (uint8_t)p[oErased] > 1) return false;
    int32_t t = Get<int32_t>(p, oTextLen);
    if (t < 0 || t > kMaxIndexTextPart || kIndexRecordOverhead + (size_t)t > avail) return false;
    return EndsRecordAt(p, kIndexFixedPart + (size_t)t);
}

// Whether the tail at p (every byte up to the end of the file) can be the
// beginning of a record whose append never finished.
bool LooksLikeTornAppend(const char* p, size_t avail)
{
    // Fewer than 47 bytes cannot even hold a text length, so any such tail is taken as torn.
    if (avail < kIndexFixedPart) return true;
    if (p[oErased] != 0) return false;  // appends write a live record
    // A complete text part and its CR LF: a whole record whose length field
    // is wrong, not a record cut short.
    if (avail >= kIndexRecordOverhead && EndsRecordAt(p, avail - 2) &&
        std::count(p + kIndexFixedPart, p + avail - 2, kTextSeparator) >= kMsgTextCount - 1)
        return false;
    // A whole record further on: the tail is not the last append.
    for (size_t from = kIndexFixedPart; from < avail;) {
        // Every LF is a possible record end. When it follows a CR, the next byte is tried as the
        // start of a whole record.
        const void* lf = std::memchr(p + from, '\n', avail - from);
        if (!lf) break;
        size_t next = (size_t)((const char*)lf - p) + 1;
        // No whole record fits after this point, so the scan stops.
        if (next + kIndexRecordOverhead > avail) break;
        if (p[next - 2] == '\r' && WholeRecordAt(p + next, avail - next)) return false;
        from = next;
    }
    return true;
}

}  // namespace

namespace {

void PutIndexRecord(const cMessage& m, uint8_t erased, int32_t pk, int32_t dataOffset, std::string& out, size_t at)
{
    size_t texts = m.PackedTextsSize();
    // For Encode, at is 0 after a clear; for Append it is the current end, so the records already
    // there are kept.
    out.resize(at + kIndexRecordOverhead + texts);
    char* p = &out[at];
    // Writes exactly sizeof v bytes, so each cast below sets the field width: int32_t takes 4
    // bytes, double 8.
    auto put = [p](size_t o, auto v) { std::memcpy(p + o, &v, sizeof v); };
    p[oErased] = (char)erased;
    put(oHeadersLen, (int32_t)m.HeadersLength);
    put(oAttachLen, (int32_t)m.AttachmentsLength);
    put(oBodyLen, (int32_t)m.BodyLength);
    put(oHtmlLen, (int32_t)m.HtmlLength);
    put(oSize, (int32_t)m.Size);
    put(oDate, (double)m.Date);
    put(oDataOffset, dataOffset);
    p[oRead] = (char)m.Read;
    p[oReplied] = (char)m.Replied;
    p[oHasAttach] = (char)m.HasAttachments;
    p[oHasHtml] = (char)m.HasHtml;
    p[oFlag] = (char)m.FlagColour;
    p[oPriority] = (char)m.Priority;
    put(oPK, pk);
    put(oTextLen, (int32_t)texts);
    // T bytes of texts start at 47 and CR LF sits at 47 + T, so the record takes 49 + T bytes.
    m.CopyPackedTexts(p + kIndexFixedPart);
    p[kIndexFixedPart + texts] = '\r';
    p[kIndexFixedPart + texts + 1] = '\n';
}

}  // namespace

void EncodeIndexRecord(const cMessage& m, uint8_t erased, std::string& out)
{
    out.clear();
    PutIndexRecord(m, erased, m.PK, m.DataOffset, out, 0);
}

void AppendIndexRecord(const cMessage& m, int32_t pk, int32_t dataOffset, std::string& out)
{
    PutIndexRecord(m, 0, pk, dataOffset, out, out.size());
}

void DecodeIndexRecord(const char* p, cMessage& m)
{
    DecodeIndexRecordFields(p, m);
    // The text length is taken unchecked; the record must already be known to be whole.
    m.SetPackedTexts(std::string_view(p + kIndexFixedPart, (size_t)Get<int32_t>(p, oTextLen)));
}

void DecodeIndexRecordFields(const char* p, cMessage& m)
{
    m.HeadersLength = Get<int32_t>(p, oHeadersLen);
    m.AttachmentsLength = Get<int32_t>(p, oAttachLen);
    m.BodyLength = Get<int32_t>(p, oBodyLen);
    m.HtmlLength = Get<int32_t>(p, oHtmlLen);
    m.Size = Get<int32_t>(p, oSize);
    m.Date = Get<double>(p, oDate);
    m.DataOffset = Get<int32_t>(p, oDataOffset);
    m.Read = (uint8_t)p[oRead];
    m.Replied = (uint8_t)p[oReplied];
    m.HasAttachments = (uint8_t)p[oHasAttach];
    m.HasHtml = (uint8_t)p[oHasHtml];
    m.FlagColour = (uint8_t)p[oFlag];
    m.Priority = (uint8_t)p[oPriority];
    m.PK = Get<int32_t>(p, oPK);
}

// A block is written only when its length is above 0; a list holding nothing
// but empty lines therefore stores nothing.
std::string EncodeDataBlocks(const cMessage& m)
{
    std::string out;
    out.reserve((size_t)std::max(0, m.HeadersLength) + std::max(0, m.BodyLength) + std::max(0, m.HtmlLength) +
                std::max(0, m.AttachmentsLength) + 32);
    // Each block ends with its own last CR LF, and a fixed CR LF follows it. Headers of 10 bytes
    // with other blocks empty give 10 + 2 + 6 bytes plus the separator.
    if (m.HeadersLength > 0) AppendBlock(out, m.HeaderLines());
    out += "\r\n";
    if (m.BodyLength > 0) m.AppendBodyBlock(out);
    out += "\r\n";
    if (m.HtmlLength > 0) AppendBlock(out, m.HtmlLines());
    out += "\r\n";
    if (m.AttachmentsLength > 0) AppendBlock(out, m.AttachmentList());
    out += kMessageSeparator;
    return out;
}

void DecodeDataBlocks(std::string_view blocks, cMessage& m)
{
    m.CreateContent();
    size_t at = 0;
    // A non-empty block skips its text and its last line's CR LF (len + 2), then the CR LF between
    // blocks.
    auto take = [&](int32_t len, cLineList& lines) {
        if (len > 0) {
            lines = SplitLines(blocks.substr(at, (size_t)len));
            at += (size_t)len + 2;
        }
        at += 2;  // the CR LF between blocks
    };
    take(m.HeadersLength, m.HeaderLines());
    take(m.BodyLength, m.BodyLines());
    take(m.HtmlLength, m.HtmlLines());
    if (m.AttachmentsLength > 0) m.AttachmentList() = SplitLines(blocks.substr(at, (size_t)m.AttachmentsLength));
}

int64_t DataBlocksSpan(const cMessage& m)
{
    // The 6 is the three CR LF between blocks. With headers 100, body 50 and the rest 0, the total
    // is 6 + separator + 102 + 52.
    int64_t total = 6 + (int64_t)kMessageSeparatorSize;
    for (int32_t len : {m.HeadersLength, m.BodyLength, m.HtmlLength, m.AttachmentsLength}) {
        if (len < 0) return -1;
        if (len > 0) total += (int64_t)len + 2;
    }
    return total;
}

cIndexRecordCheck CheckIndexRecord(const char* p, size_t avail, bool tailOfFile, int64_t dataLength)
{
    cIndexRecordCheck c;
    auto damaged = [&](std::string why) {
        c.Kind = eIndexRecord::Damaged;
        c.Problem = std::move(why);
        return c;
    };
    // Without the text length nothing can be framed: this is torn only at the end of the file.
    if (avail < kIndexFixedPart) {
        if (tailOfFile) c.Kind = eIndexRecord::TornTail;
        else c = damaged("the record is cut short");
        return c;
    }
    uint8_t erased = (uint8_t)p[oErased];
    int32_t t = Get<int32_t>(p, oTextLen);
    if (erased > 1) return damaged("its erased mark is neither 0 nor 1");
    if (t < 0 || t > kMaxIndexTextPart) return damaged("its text length " + std::to_string(t) + " is impossible");
    size_t len = kIndexRecordOverhead + (size_t)t;
    // A record running past what is at hand counts as torn only at the file's end, and only when
    // the tail looks like an append cut short.
    if (len > avail) {
        if (tailOfFile && LooksLikeTornAppend(p, avail)) {
            c.Kind = eIndexRecord::TornTail;
            return c;
        }
        return damaged("its text length " + std::to_string(t) + " runs past the end of the index file");
    }
    // The CR LF must sit at len - 2: with T = 10, len is 59 and the CR is at 57.
    if (!EndsRecordAt(p, len - 2)) return damaged("the record does not end where its text length says");
    // Length and Framed are set before the block checks, so a live record rejected for its offset
    // still reports its framing.
    c.Length = len;
    c.Framed = true;
    if (erased == 0) {
        int32_t offset = Get<int32_t>(p, oDataOffset);
        int64_t span = 6;  // what a reader takes; the separator line is never read
        for (size_t at : {oHeadersLen, oBodyLen, oHtmlLen, oAttachLen}) {
            int32_t l = Get<int32_t>(p, at);
            if (l < 0) return damaged("a block length is negative");
            if (l > 0) span += (int64_t)l + 2;
        }
        // The span leaves out the separator line, the same bound IsSoundWholeRecord applies as end
        // minus the separator size.
        if (offset < 0 || (int64_t)offset + span > dataLength)
            return damaged("its text lies outside the data file (offset " + std::to_string(offset) + ", " +
                           std::to_string(span) + " bytes, data file " + std::to_string(dataLength) + " bytes)");
    }
    return c;
}
