/*
 * Reads folder and message records out of a database file of linked nodes, records and text
 * blocks, either from disk or from bytes already in memory. A cSource gives bounded reads.
 * WalkTree follows the node tree from the root offset and hands each record offset once to Folders
 * or Messages, which decode it with ReadRecord and cRecord. Message text is a chain of fixed-size
 * blocks that Text follows from a message's text offset.
 */
#include "import/DbxReader.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These are the offsets the code reads. The root node's offset sits at 48 and the item count at
// 196. A node has a 24-byte header before its 12-byte entries. A text block is 528 bytes: 16 bytes
// of header, then up to 512 of text.
constexpr int64_t kRootOffsetAt = 48;
constexpr int64_t kItemCountAt = 196;
constexpr int64_t kNodeHeader = 24;
constexpr int64_t kEntrySize = 12;
constexpr int64_t kBlockSize = 528;
constexpr int64_t kBlockText = 512;
// A data record longer than this is no record of a folder or message.
constexpr int64_t kMaxRecord = int64_t(1) << 20;

// Reads from a file or from bytes in memory, always within their size.
class cSource {
public:
    virtual ~cSource() = default;
    virtual int64_t Size() const = 0;
    // False unless all n bytes at at lie within the source and were read.
    virtual bool Read(int64_t at, void* to, size_t n) const = 0;

    bool Int32(int64_t at, int32_t& v) const
    {
        unsigned char b[4];
        if (!Read(at, b, 4)) return false;
        v = (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
        return true;
    }
    // Compares n with Size() - at instead of at + n with Size(), so a huge n cannot overflow the
    // sum.
    bool Fits(int64_t at, int64_t n) const { return at >= 0 && n >= 0 && at <= Size() && n <= Size() - at; }
};

class cFileSource : public cSource {
public:
    explicit cFileSource(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        // A failed open or fstat, or a path that is not a regular file, leaves size_ at -1. Ok()
        // is then false and Size() reports 0, so every Read fails.
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = st.st_size;
        else size_ = -1;
    }
    ~cFileSource() override
    {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return size_ >= 0; }
    int64_t Size() const override { return size_ < 0 ? 0 : size_; }
    bool Read(int64_t at, void* to, size_t n) const override
    {
        if (!Fits(at, (int64_t)n)) return false;
        char* p = static_cast<char*>(to);
        while (n > 0) {
            ssize_t got = ::pread(fd_, p, n, at);
            // pread may return fewer bytes than asked, so the loop goes on. A result of 0 (end of
            // file) or an error fails the whole read.
            if (got <= 0) return false;
            p += got;
            at += got;
            n -= (size_t)got;
        }
        return true;
    }

private:
    int fd_ = -1;
    int64_t size_ = -1;
};

class cBytesSource : public cSource {
public:
    explicit cBytesSource(const std::string& bytes) : bytes_(bytes) {}
    int64_t Size() const override { return (int64_t)bytes_.size(); }
    bool Read(int64_t at, void* to, size_t n) const override
    {
        if (!Fits(at, (int64_t)n)) return false;
        std::memcpy(to, bytes_.data() + at, n);
        return true;
    }

private:
    const std::string& bytes_;
};

bool HasItems(const cSource& src)
{
    int32_t count = 0;
    // A missing or non-positive count makes WalkTree and Text return nothing.
    return src.Int32(kItemCountAt, count) && count > 0;
}

// One data record: its index entries and its data area.
struct cRecord {
    std::vector<uint32_t> Entries;
    std::string Data;

    // The value of the first entry of type t: V itself for t >= 128, else
    // the offset into the data area where it lies (false when it lies outside).
    bool Find(int t, uint32_t& v) const
    {
        for (uint32_t e : Entries)
            if ((int)(e & 0xFF) == t) {
                // For example, entry 0x00001203 has type 3 and value 0x12 = 18, an offset into
                // Data. For types 128 and above the value itself is the datum.
                v = e >> 8;
                return t >= 128 || v < Data.size();
            }
        return false;
    }
    bool Has(int t) const
    {
        for (uint32_t e : Entries)
            if ((int)(e & 0xFF) == t) return true;
        return false;
    }
    std::string String(int t) const
    {
        uint32_t at;
        if (t >= 128 || !Find(t, at)) return {};
        size_t end = Data.find('\0', at);
        return Data.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    // An integer of n bytes (least significant first) in the data area.
    bool Number(int t, int n, uint32_t& v) const
    {
        uint32_t at;
        // Find keeps at below Data.size(), so the subtraction cannot wrap. Bytes 01 02 03 with n =
        // 3 give 0x030201.
        if (!Find(t, at) || Data.size() - at < (size_t)n) return false;
        v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | (unsigned char)Data[at + i];
        return true;
    }
};

bool ReadRecord(const cSource& src, int64_t at, cRecord& r)
{
    int32_t own = 0, length = 0;
    // A record begins with its own offset, which must equal at, followed by its length. The entry
    // count is the byte at at + 10 and the body starts at at + 12.
    if (!src.Int32(at, own) || own != at || !src.Int32(at + 4, length)) return false;
    unsigned char n = 0;
    if (!src.Read(at + 10, &n, 1)) return false;
    // The body must hold the 4-byte entries. With n = 2 and length = 20, Entries take 8 bytes and
    // Data the remaining 12.
    if (length < 4 * (int64_t)n || length > kMaxRecord || !src.Fits(at + 12, length)) return false;
    std::string body((size_t)length, '\0');
    if (!src.Read(at + 12, body.data(), body.size())) return false;
    r.Entries.resize(n);
    for (size_t k = 0; k < n; ++k)
        r.Entries[k] = (uint32_t)(unsigned char)body[4 * k] | (uint32_t)(unsigned char)body[4 * k + 1] << 8 |
                       (uint32_t)(unsigned char)body[4 * k + 2] << 16 | (uint32_t)(unsigned char)body[4 * k + 3] << 24;
    r.Data = body.substr(4 * (size_t)n);
    return true;
}

// Walks the tree from the root node: a node's two further links first,
// then its entries in order, each entry's record before its child. An
// explicit stack keeps a deep or hostile tree off the call stack; every node
// is visited once and every record taken once.
void WalkTree(const cSource& src, const std::function<void(int64_t recordOffset)>& record)
{
    int32_t root = 0;
    if (!HasItems(src) || !src.Int32(kRootOffsetAt, root)) return;
    struct cWork {
        int64_t Node;
        int64_t Entry;  // -1: the node itself is still to be visited
        int64_t Count;
    };
    std::set<int64_t> visitedNodes, seenRecords;
    std::vector<cWork> stack{{root, -1, 0}};
    while (!stack.empty()) {
        cWork w = stack.back();
        stack.pop_back();
        if (w.Entry < 0) {
            // A non-positive link means no node, and visitedNodes keeps a loop of links from being
            // walked again.
            if (w.Node <= 0 || visitedNodes.count(w.Node)) continue;
            int32_t own = 0, a = 0, b = 0, countWord = 0;
            if (!src.Int32(w.Node, own) || own != w.Node || !src.Int32(w.Node + 8, a) ||
                !src.Int32(w.Node + 12, b) || !src.Int32(w.Node + 16, countWord))
                continue;
            visitedNodes.insert(w.Node);
            // The entry count is the upper 24 bits of the word at Node + 16. The clamp below
            // limits it: a node at 900 in a 1000-byte file keeps at most (1000 - 900 - 24) / 12 =
            // 6 entries.
            int64_t count = (int64_t)((uint32_t)countWord >> 8);
            // Entries that would run past the end of the file are not there.
            count = std::min<int64_t>(count, std::max<int64_t>(0, (src.Size() - w.Node - kNodeHeader) / kEntrySize));
            // The node's own entries are pushed first, so they are popped after both links. b is
            // pushed last and so is walked first.
            stack.push_back({w.Node, 0, count});
            stack.push_back({a, -1, 0});
            stack.push_back({b, -1, 0});
            continue;
        }
        if (w.Entry >= w.Count) continue;
        const int64_t at = w.Node + kNodeHeader + kEntrySize * w.Entry;
        int32_t rec = 0, child = 0;
        if (!src.Int32(at, rec) || !src.Int32(at + 4, child)) continue;
        if (rec > 0 && seenRecords.insert(rec).second) record(rec);
        // The next entry goes beneath the child, so the child's subtree is walked before the
        // node's next entry.
        stack.push_back({w.Node, w.Entry + 1, w.Count});
        stack.push_back({child, -1, 0});
    }
}

void Folders(const cSource& src, std::vector<Toe5_FolderInfo>& out)
{
    WalkTree(src, [&](int64_t at) {
        cRecord r;
        // Only records carrying an entry of type 3 or 6 are taken as folders.
        if (!ReadRecord(src, at, r) || !(r.Has(3) || r.Has(6))) return;
        Toe5_FolderInfo f;
        uint32_t v = 0;
        if (r.Find(128, v)) f.Id = (int32_t)v;
        if (r.Find(129, v)) f.ParentId = (int32_t)v;
        f.Name = r.String(2);
        f.FileName = r.String(3);
        out.push_back(std::move(f));
    });
}

void Messages(const cSource& src, std::vector<Toe5_MessageInfo>& out)
{
    WalkTree(src, [&](int64_t at) {
        cRecord r;
        if (!ReadRecord(src, at, r)) return;
        Toe5_MessageInfo m;
        m.RecordOffset = at;
        uint32_t v = 0;
        // Each field comes from a data-area number (3 bytes for type 1, 4 bytes for type 4), or
        // else from the direct value of type 129 or 132.
        if (r.Number(1, 3, v) || r.Find(129, v)) m.Flags = v;
        if (r.Number(4, 4, v) || r.Find(132, v)) m.TextOffset = v;
        out.push_back(m);
    });
}

std::string Text(const cSource& src, int64_t at)
{
    std::string text;
    if (!HasItems(src)) return text;
    std::set<int64_t> seen;
    char block[kBlockSize];
    // The seen set stops a chain that points back to an earlier block. The walk also ends at a
    // non-positive next offset or at a block that cannot be read whole.
    while (at > 0 && seen.insert(at).second && src.Read(at, block, sizeof block)) {
        int32_t own, used, next;
        std::memcpy(&own, block, 4);
        std::memcpy(&used, block + 8, 4);
        std::memcpy(&next, block + 12, 4);
        if (own != at) break;
        // used is clamped to 0..512 and then cut at the first NUL, so a block adds at most its 512
        // text bytes.
        size_t n = (size_t)std::clamp<int64_t>(used, 0, kBlockText);
        const char* nul = (const char*)std::memchr(block + 16, '\0', n);
        if (nul) n = (size_t)(nul - (block + 16));
        // A block that would take the text past kOe5MaxText ends the walk, keeping what was
        // gathered before it.
        if ((int64_t)(text.size() + n) > kOe5MaxText) break;
        text.append(block + 16, n);
        at = next;
    }
    return text;
}

}  // namespace

bool ReadDbxFolders(const std::string& path, std::vector<Toe5_FolderInfo>& out)
{
    cFileSource src(path);
    // Only a file that cannot be opened as a regular file returns false. A damaged file still
    // returns true, with whatever records were read appended to out.
    if (!src.Ok()) return false;
    Folders(src, out);
    return true;
}

bool ReadDbxMessages(const std::string& path, std::vector<Toe5_MessageInfo>& out)
{
    cFileSource src(path);
    if (!src.Ok()) return false;
    Messages(src, out);
    return true;
}

std::string ReadDbxMessageText(const std::string& path, int64_t textOffset)
{
    cFileSource src(path);
    return src.Ok() ? Text(src, textOffset) : std::string();
}

void ReadDbxFoldersFromBytes(const std::string& bytes, std::vector<Toe5_FolderInfo>& out)
{
    Folders(cBytesSource(bytes), out);
}

void ReadDbxMessagesFromBytes(const std::string& bytes, std::vector<Toe5_MessageInfo>& out)
{
    Messages(cBytesSource(bytes), out);
}

std::string ReadDbxMessageTextFromBytes(const std::string& bytes, int64_t textOffset)
{
    return Text(cBytesSource(bytes), textOffset);
}
