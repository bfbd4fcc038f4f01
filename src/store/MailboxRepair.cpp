#include "store/MailboxRepair.h"

#include "base/TextUtils.h"
#include "message/Codecs.h"
#include "message/Message.h"
#include "message/ParseMessage.h"
#include "platform/FileLock.h"
#include "base/Files.h"
#include "store/IndexRecord.h"
#include "store/Mailbox.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A whole file mapped for reading.
class cMapped {
public:
    cMapped() = default;
    ~cMapped()
    {
        if (data_) ::munmap((void*)data_, size_);
    }
    cMapped(const cMapped&) = delete;
    cMapped& operator=(const cMapped&) = delete;
    bool Map(int fd, std::string& error)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error = LastSystemError();
            return false;
        }
        size_ = (size_t)st.st_size;
        if (size_ == 0) return true;
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            error = LastSystemError();
            size_ = 0;
            return false;
        }
        data_ = (const char*)p;
        return true;
    }
    std::string_view View() const { return {data_ ? data_ : "", size_}; }

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
};

struct cFoundRecord {
    int64_t Offset = 0;
    bool Erased = false;
    bool Intact = false;  // its lengths lead from its offset to a separator line
    bool Used = false;
    cMessage Header;
};

// One message's blocks in the data file, separator line included.
struct cPiece {
    int64_t Offset = 0;
    int64_t End = 0;
    cFoundRecord* Record = nullptr;  // the record that names it, if any
    bool Exact = false;              // the record's lengths fit the blocks
};

struct cAnalysis {
    std::vector<cFoundRecord> Records;  // in index order
    std::vector<cPiece> Pieces;         // in data order
    std::vector<std::string> Problems;
    int Whole = 0;
    int Live = 0;
    int64_t TornTail = 0;
    int64_t LooseBytes = 0;
    int DataMessages = 0;
};

bool Crlf(std::string_view s, size_t at) { return at + 2 <= s.size() && s[at] == '\r' && s[at + 1] == '\n'; }

bool BlocksIntact(std::string_view data, const cMessage& h)
{
    int64_t span = DataBlocksSpan(h);
    if (span < 0 || h.DataOffset < 0 || (int64_t)h.DataOffset + span > (int64_t)data.size()) return false;
    std::string_view p = data.substr((size_t)h.DataOffset, (size_t)span);
    size_t at = 0;
    for (int32_t len : {h.HeadersLength, h.BodyLength, h.HtmlLength}) {
        if (len > 0) {
            at += (size_t)len;
            if (!Crlf(p, at)) return false;
            at += 2;
        }
        if (!Crlf(p, at)) return false;
        at += 2;
    }
    if (h.AttachmentsLength > 0) {
        at += (size_t)h.AttachmentsLength;
        if (!Crlf(p, at)) return false;
        at += 2;
    }
    return p.substr(at) == std::string_view(kMessageSeparator, kMessageSeparatorSize);
}

// A whole record at at, followed by the end of the file or by another record
// that is whole or cut short: a place where reading can start again.
bool ResumesAt(std::string_view idx, size_t at, int64_t dataLen)
{
    cIndexRecordCheck c = CheckIndexRecord(idx.data() + at, idx.size() - at, true, dataLen);
    if (c.Kind != eIndexRecord::Whole) return false;
    size_t next = at + c.Length;
    if (next == idx.size()) return true;
    return CheckIndexRecord(idx.data() + next, idx.size() - next, true, dataLen).Kind != eIndexRecord::Damaged;
}

void ScanIndex(std::string_view idx, std::string_view data, cAnalysis& a)
{
    size_t pos = 0;
    while (pos < idx.size()) {
        cIndexRecordCheck c = CheckIndexRecord(idx.data() + pos, idx.size() - pos, true, (int64_t)data.size());
        if (c.Kind == eIndexRecord::TornTail) {
            a.TornTail = (int64_t)(idx.size() - pos);
            break;
        }
        if (c.Kind == eIndexRecord::Damaged)
            a.Problems.push_back("The index record at offset " + std::to_string(pos) + " is not readable: " + c.Problem);
        if (c.Framed) {
            cFoundRecord r;
            r.Offset = (int64_t)pos;
            r.Erased = idx[pos] != 0;
            DecodeIndexRecord(idx.data() + pos, r.Header);
            r.Intact = BlocksIntact(data, r.Header);
            if (c.Kind == eIndexRecord::Whole) {
                ++a.Whole;
                if (!r.Erased) ++a.Live;
            }
            a.Records.push_back(std::move(r));
            pos += c.Length;
            continue;
        }
        // Look for the next place where whole records begin again.
        size_t next = std::string_view::npos;
        for (size_t from = pos + 1; from < idx.size();) {
            size_t lf = idx.find('\n', from);
            if (lf == std::string_view::npos) break;
            if (idx[lf - 1] == '\r' && lf + 1 < idx.size() && ResumesAt(idx, lf + 1, (int64_t)data.size())) {
                next = lf + 1;
                break;
            }
            from = lf + 1;
        }
        if (next == std::string_view::npos) break;
        pos = next;
    }
}

// Splits [from, to) of the data file at its separator lines into pieces.
void SplitAtSeparators(std::string_view data, int64_t from, int64_t to, cAnalysis& a)
{
    const std::string_view sep(kMessageSeparator, kMessageSeparatorSize);
    int64_t start = from;
    // The smallest message is three CR LF and the separator.
    for (size_t at = (size_t)from; (at = data.find(sep, at)) != std::string_view::npos && (int64_t)at < to;
         at += sep.size()) {
        if ((int64_t)at + (int64_t)sep.size() > to) break;
        if ((int64_t)at < start + 6 || data[at - 2] != '\r' || data[at - 1] != '\n') continue;
        cPiece p;
        p.Offset = start;
        p.End = (int64_t)(at + sep.size());
        a.Pieces.push_back(p);
        start = p.End;
    }
    a.LooseBytes += to - start;
}

void Analyse(std::string_view idx, std::string_view data, cAnalysis& a)
{
    ScanIndex(idx, data, a);
    // Records whose lengths fit their blocks claim them first: their bounds
    // hold even when a message's own text contains the separator line.
    std::vector<cPiece> claims;
    for (cFoundRecord& r : a.Records) {
        if (!r.Intact) {
            if (!r.Erased)
                a.Problems.push_back("The text of the message recorded at index offset " + std::to_string(r.Offset) +
                                     " does not match its lengths");
            continue;
        }
        cPiece p{r.Header.DataOffset, r.Header.DataOffset + DataBlocksSpan(r.Header), &r, true};
        bool overlaps = std::any_of(claims.begin(), claims.end(),
                                    [&](const cPiece& c) { return p.Offset < c.End && c.Offset < p.End; });
        if (overlaps) continue;
        r.Used = true;
        claims.push_back(p);
    }
    std::sort(claims.begin(), claims.end(), [](const cPiece& x, const cPiece& y) { return x.Offset < y.Offset; });
    int64_t at = 0;
    for (const cPiece& c : claims) {
        SplitAtSeparators(data, at, c.Offset, a);
        a.Pieces.push_back(c);
        at = c.End;
    }
    SplitAtSeparators(data, at, (int64_t)data.size(), a);
    std::sort(a.Pieces.begin(), a.Pieces.end(), [](const cPiece& x, const cPiece& y) { return x.Offset < y.Offset; });
    a.DataMessages = (int)a.Pieces.size();

    // Pieces no whole record claimed: a record that still names their offset
    // gives them its texts and flags.
    std::map<int64_t, cFoundRecord*> byOffset;
    for (cFoundRecord& r : a.Records)
        if (!r.Used) byOffset.emplace(r.Header.DataOffset, &r);
    int64_t namedEnd = 0;
    for (const cPiece& p : a.Pieces)
        if (p.Record) namedEnd = std::max(namedEnd, p.End);
    int unnamed = 0;
    for (cPiece& p : a.Pieces) {
        if (p.Record) continue;
        auto it = byOffset.find(p.Offset);
        if (it != byOffset.end() && !it->second->Used) {
            p.Record = it->second;
            it->second->Used = true;
        } else if (!(p.Offset >= namedEnd && &p == &a.Pieces.back())) {
            ++unnamed;  // the last one after every named text is an append that never finished
        }
    }
    if (unnamed > 0)
        a.Problems.push_back("The data file holds " + std::to_string(unnamed) +
                             " message(s) that no readable index record names");
}

std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> out;
    for (size_t b = 0; b < text.size();) {
        size_t e = text.find("\r\n", b);
        if (e == std::string_view::npos) e = text.size();
        out.emplace_back(text.substr(b, e - b));
        b = e + 2;
    }
    return out;
}

std::vector<std::string> HeaderFields(const cMessage& m)
{
    return UnfoldHeaderLines(cLineViews(m.HeaderLines().begin(), m.HeaderLines().end()));
}

bool StartsLikeHtml(const std::string& line)
{
    std::string_view t = TrimControls(line);
    return !t.empty() && t.front() == '<';
}

// The blocks of a message whose lengths are lost, told apart by their shape:
// header lines hold no empty line; attachment lines are never empty; a body
// is followed by the HTML part when the headers announce one and a line that
// begins with "<" follows an empty line.
void SplitByShape(std::string_view text, cMessage& m)
{
    std::vector<std::string> lines = Lines(text);
    size_t i = 0;
    while (i < lines.size() && !lines[i].empty()) ++i;
    if (i == lines.size()) {  // no shape at all: keep everything as the body
        m.BodyLines() = std::move(lines);
        return;
    }
    m.HeaderLines().assign(lines.begin(), lines.begin() + (long)i);
    std::vector<std::string> rest(lines.begin() + (long)i + 1, lines.end());
    size_t k = rest.size();
    while (k > 0 && !rest[k - 1].empty()) --k;
    m.AttachmentList().assign(rest.begin() + (long)k, rest.end());
    rest.resize(k);
    if (!rest.empty()) rest.pop_back();  // the CR LF after the HTML block

    std::string type = ToLowerAscii(GetHeaderValue(HeaderFields(m), "Content-Type:", false));
    bool htmlAnnounced = type.find("html") != std::string::npos || type.find("multipart") != std::string::npos;
    std::vector<size_t> empties;
    for (size_t j = 0; j < rest.size(); ++j)
        if (rest[j].empty()) empties.push_back(j);
    if (empties.empty()) {
        m.BodyLines() = std::move(rest);
        return;
    }
    size_t split = empties.back();
    bool htmlMustFollow = !rest.back().empty();
    if (htmlAnnounced || htmlMustFollow)
        for (size_t e : empties)
            if (e + 1 < rest.size() && StartsLikeHtml(rest[e + 1])) {
                split = e;
                break;
            }
    m.BodyLines().assign(rest.begin(), rest.begin() + (long)split);
    m.HtmlLines().assign(rest.begin() + (long)split + 1, rest.end());
}

// The fields a received message's header lines give back.
void FieldsFromHeaders(cMessage& m, const std::string& account, int64_t size)
{
    ReadHeaderFields(HeaderFields(m), m);
    m.SetAccount(account);
    m.Size = size > INT32_MAX ? INT32_MAX : (int32_t)size;
    m.Read = 0;  // a message brought back this way is shown as new
}

cMessage MessageOf(std::string_view data, const cPiece& p, const std::string& account)
{
    std::string_view text = data.substr((size_t)p.Offset, (size_t)(p.End - p.Offset) - kMessageSeparatorSize);
    cMessage m;
    if (p.Record) m = p.Record->Header;
    if (p.Exact) {
        DecodeDataBlocks(text, m);
        return m;
    }
    m.CreateContent();
    SplitByShape(text, m);
    if (!p.Record) FieldsFromHeaders(m, account, (int64_t)text.size());
    m.HasAttachments = m.AttachmentList().empty() ? 0 : 1;
    m.HasHtml = m.HtmlLines().empty() ? 0 : 1;
    return m;
}

// The account most readable records name: a message rebuilt from its blocks
// belongs to the same one.
std::string CommonAccount(const cAnalysis& a)
{
    std::map<std::string, int> count;
    for (const cFoundRecord& r : a.Records)
        if (!r.Erased) ++count[std::string(r.Header.Account())];
    std::string best;
    int most = 0;
    for (const auto& [name, n] : count)
        if (n > most) best = name, most = n;
    return best;
}

bool OpenPair(const std::string& idxName, bool lock, int fds[2], std::string& error)
{
    fds[0] = fds[1] = -1;
    std::string names[2] = {idxName, ChangeFileExt(idxName, ".qmx")};
    for (int i = 0; i < 2; ++i) {
        if (!FileExists(names[i])) {
            error = "The file '" + names[i] + "' does not exist";
            return false;
        }
        fds[i] = lock ? OpenLockedForWriting(names[i], false, error) : ::open(names[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fds[i] < 0) {
            if (!lock) error = "Cannot open '" + names[i] + "': " + LastSystemError();
            return false;
        }
    }
    return true;
}

void ClosePair(int fds[2], bool locked)
{
    for (int i = 0; i < 2; ++i) {
        if (locked) CloseLocked(fds[i]);
        else if (fds[i] >= 0) ::close(fds[i]);
        fds[i] = -1;
    }
}

// A second name for the old file: a hard link when the file system allows
// one, else a synced copy.
bool KeepAside(const std::string& path, std::string& kept, std::string& error)
{
    kept = path + ".damaged";
    for (int n = 2; PathExists(kept); ++n) kept = path + ".damaged." + std::to_string(n);
    if (::link(path.c_str(), kept.c_str()) == 0) return true;
    std::string content;
    if (ReadWholeFile(path, content) && WriteFileAtomically(kept, content, true)) return true;
    error = "Cannot keep '" + path + "' aside: " + LastSystemError();
    return false;
}

}  // namespace

bool CheckMailbox(const std::string& name, cMailboxCheck& out, std::string& error)
{
    out = cMailboxCheck();
    out.IndexPath = ChangeFileExt(name, ".idx");
    int fds[2];
    if (!OpenPair(out.IndexPath, false, fds, error)) {
        ClosePair(fds, false);
        return false;
    }
    cMapped idx, data;
    bool mapped = idx.Map(fds[0], error) && data.Map(fds[1], error);
    ClosePair(fds, false);
    if (!mapped) return false;
    cAnalysis a;
    Analyse(idx.View(), data.View(), a);
    out.IndexLength = (int64_t)idx.View().size();
    out.DataLength = (int64_t)data.View().size();
    out.Records = a.Whole;
    out.Live = a.Live;
    out.TornTail = a.TornTail;
    out.DataMessages = a.DataMessages;
    out.Problems = std::move(a.Problems);
    return true;
}

bool RepairMailbox(const std::string& name, cMailboxRepair& out, std::string& error)
{
    out = cMailboxRepair();
    std::string idxName = ChangeFileExt(name, ".idx");
    std::string qmxName = ChangeFileExt(name, ".qmx");
    // The lock is held to the end: nobody writes the pair while it is rebuilt.
    int fds[2];
    if (!OpenPair(idxName, true, fds, error)) {
        ClosePair(fds, true);
        return false;
    }
    struct cRelease {
        int* Fds;
        ~cRelease() { ClosePair(Fds, true); }
    } release{fds};
    cMapped idx, data;
    if (!idx.Map(fds[0], error) || !data.Map(fds[1], error)) return false;
    cAnalysis a;
    Analyse(idx.View(), data.View(), a);
    std::string account = CommonAccount(a);
    out.LooseBytes = a.LooseBytes;

    std::string folder = ExtractFilePath(idxName);
    std::string tmpIdx = NewScratchMailboxName(folder, "repair");
    auto discard = [&] {
        RemoveFile(tmpIdx);
        RemoveFile(ChangeFileExt(tmpIdx, ".qmx"));
    };
    {
        cMailbox fresh;
        if (!CreateEmptyMailbox(tmpIdx) || !fresh.LoadFile(tmpIdx, false)) {
            error = "Cannot create the new mailbox files in '" + folder + "'";
            discard();
            return false;
        }
        for (const cPiece& p : a.Pieces) {
            if (p.Record && p.Record->Erased) {
                ++out.ErasedLeftOut;
                continue;
            }
            cMessage m = MessageOf(data.View(), p, account);
            if (!fresh.AddMessage(m, false)) {
                error = "Cannot write the new mailbox files in '" + folder + "'";
                fresh.Close();
                discard();
                return false;
            }
            ++out.Recovered;
            ++(p.Record ? out.FromRecords : out.FromBlocks);
        }
        if (!fresh.Sync()) {
            error = LastSystemError();
            fresh.Close();
            discard();
            return false;
        }
    }
    if (!KeepAside(idxName, out.DamagedIndex, error) || !KeepAside(qmxName, out.DamagedData, error)) {
        discard();
        return false;
    }
    SyncDirectory(folder);
    if (!ReplaceMailboxPair(idxName, tmpIdx, error)) return false;
    return true;
}
