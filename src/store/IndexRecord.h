#pragma once
// The stored forms of one message: its header record in the index file and
// its blocks in the data file, and the judgement of one index record read
// back (whole, the torn tail of an append that never finished, or damage).
//
// Index record (integers little-endian):
//   0 erased (0 live, 1 erased)   1 HeadersLength   5 AttachmentsLength
//   9 BodyLength   13 HtmlLength   17 Size   21 Date (double)
//   29 DataOffset   33 Read   34 Replied   35 HasAttachments   36 HasHtml
//   37 FlagColour   38 Priority   39 PK   43 T   47 T bytes of texts   CR LF
// Data blocks at DataOffset: headers, CR LF, body, CR LF, HTML, CR LF,
// attachment lines, the separator line. A block of length L > 0 takes
// L + 2 bytes (its text and the CR LF of its last line); an empty block
// takes nothing.

#include "message/Message.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

inline constexpr size_t kIndexFixedPart = 47;  // up to and including T
inline constexpr size_t kIndexRecordOverhead = 49;
inline constexpr size_t kIndexTextLengthAt = 43;
inline constexpr size_t kIndexReadAt = 33;
inline constexpr size_t kIndexDataOffsetAt = 29;
// The four block lengths (headers, attachments, body, HTML), 4 bytes each.
inline constexpr size_t kIndexBlockLengthsAt = 1;
inline constexpr size_t kIndexPKAt = 39;
// A text part longer than this is not a header record but damage.
inline constexpr int32_t kMaxIndexTextPart = 16 * 1024 * 1024;

// The separator line that ends every message in the data file.
inline constexpr char kMessageSeparator[] = "???@QM_SEPARATOR???\r\n";
inline constexpr size_t kMessageSeparatorSize = sizeof kMessageSeparator - 1;

void EncodeIndexRecord(const cMessage& m, uint8_t erased, std::string& out);
// Appends m's record, live, under the number pk with its blocks at
// dataOffset (a compaction renumbers and moves every message).
void AppendIndexRecord(const cMessage& m, int32_t pk, int32_t dataOffset, std::string& out);
// The fixed fields and the texts of a record known to be whole.
void DecodeIndexRecord(const char* p, cMessage& m);
// Only the fixed fields (the texts are left as they are).
void DecodeIndexRecordFields(const char* p, cMessage& m);
// The four blocks and the separator line, as the data file holds them.
std::string EncodeDataBlocks(const cMessage& m);
// Fills the four line lists of m from its blocks (at least
// DataBlocksSpan(m) - separator bytes of text, checked by the caller).
void DecodeDataBlocks(std::string_view blocks, cMessage& m);
// Bytes the message takes in the data file by its four lengths, separator
// included; -1 when a length is negative.
int64_t DataBlocksSpan(const cMessage& m);

// Where the text a record names ends in the data file (separator included);
// -1 when its offset or a length is negative. Inline: the index reading
// asks it of every record.
inline int64_t RecordDataEnd(const char* p)
{
    int32_t offset;
    std::memcpy(&offset, p + kIndexDataOffsetAt, sizeof offset);
    if (offset < 0) return -1;
    int64_t end = (int64_t)offset + 6 + (int64_t)kMessageSeparatorSize;
    for (size_t at = kIndexBlockLengthsAt; at < kIndexBlockLengthsAt + 16; at += 4) {
        int32_t l;
        std::memcpy(&l, p + at, sizeof l);
        if (l < 0) return -1;
        if (l > 0) end += (int64_t)l + 2;
    }
    return end;
}

enum class eIndexRecord { Whole, TornTail, Damaged };

struct cIndexRecordCheck {
    eIndexRecord Kind = eIndexRecord::Whole;
    size_t Length = 0;    // of a whole record, or of a damaged one whose framing holds
    bool Framed = false;  // its length and CR LF hold: its texts and flags can be read
    std::string Problem;  // what is wrong with a damaged one
};

// Judges the record at p. avail is how many bytes from p are at hand: the
// whole record when it fits in the file, else every byte up to the end of
// the index file (the judgement of a tail needs all of it). dataLength is
// the data file's length: a live record must point inside it.
//
// Only a short tail after the last whole record is what an append that never
// finished leaves: fewer bytes than its own length says, beginning as a new
// record begins, and holding no whole record after it. Anything else is
// damage.
cIndexRecordCheck CheckIndexRecord(const char* p, size_t avail, bool tailOfFile, int64_t dataLength);

// The usual case of CheckIndexRecord, for readings of many records: true
// when the record at p lies whole within avail bytes and is one that
// CheckIndexRecord judges whole; its length is then in length. False says
// nothing about the record: CheckIndexRecord must judge it.
inline bool IsSoundWholeRecord(const char* p, size_t avail, int64_t dataLength, size_t& length)
{
    if (avail < kIndexFixedPart) return false;
    int32_t t;
    std::memcpy(&t, p + kIndexTextLengthAt, sizeof t);
    if (t < 0 || t > kMaxIndexTextPart) return false;
    size_t len = kIndexRecordOverhead + (size_t)t;
    if (len > avail || p[len - 2] != '\r' || p[len - 1] != '\n' || (uint8_t)p[0] > 1) return false;
    if (p[0] == 0) {
        // A reader takes the text up to the separator line, never the line.
        const int64_t end = RecordDataEnd(p);
        if (end < 0 || end - (int64_t)kMessageSeparatorSize > dataLength) return false;
    }
    length = len;
    return true;
}
