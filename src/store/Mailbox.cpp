#include "store/Mailbox.h"

#include "context/AppContext.h"
#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "platform/FileLock.h"
#include "base/Files.h"
#include "store/IndexRecord.h"
#include "store/Maintenance.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <utility>
#include <unistd.h>

namespace {

constexpr size_t kReadBlock = 256 << 10;

const char* kPfxLoad = "In cMailbox.LoadFile (): ";
const char* kPfxList = "In cMailbox.GetArticlesList (): ";
const char* kPfxAdd = "In cMailbox.AddMessage (): ";
const char* kPfxErase = "In cMailbox.EraseMessage (): ";
const char* kPfxFull = "In cMailbox.GetFullMessage (): ";
const char* kPfxByPK = "In cMailbox.GetMessageByPK (): ";
const char* kPfxByIndex = "In cMailbox.GetMessageByIndex (): ";
const char* kPfxPKByIndex = "In cMailbox.GetPKByIndex (): ";
const char* kPfxModify = "In cMailbox.ModifyMessage (): ";
const char* kPfxSoft = "In ModifyMessage_Soft (): ";
const char* kPfxRemoveAtt = "In cMailbox.RemoveAttachments (): ";
const char* kPfxCompact = "In cMailbox.CompactMailbox (): ";
const char* kPfxCreate = "In CreateEmptyMailbox (): ";

std::string ErrnoText() { return errno ? LastSystemError() : std::string("Read beyond end of file"); }

int64_t FileLength(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? (int64_t)st.st_size : -1;
}

// The marker of a compaction that got as far as replacing the files: it names
// the complete, synced new pair, so an interrupted replacement is finished
// when the mailbox is next opened.
std::string CompactionMarker(const std::string& idxName) { return idxName + ".compacting"; }

void FinishInterruptedCompaction(const std::string& idxName)
{
    std::string marker = CompactionMarker(idxName);
    std::string text;
    if (!ReadWholeFile(marker, text)) return;
    auto lines = SplitLines(text);
    if (lines.size() >= 2) {
        if (FileExists(lines[1])) RenamePath(lines[1], ChangeFileExt(idxName, ".qmx"));
        if (FileExists(lines[0])) RenamePath(lines[0], idxName);
        SyncDirectory(ExtractFilePath(idxName));
    }
    RemoveFile(marker);
}

// Reads a file front to back through a buffer that is reused: At(pos,
// need) makes [pos, pos + need) readable, pos never going back, reading at
// least a block at a time. nullptr when the file ends before that (errno 0)
// or cannot be read (errno set).
class cForwardReader {
public:
    cForwardReader(int fd, int64_t end, std::string& buffer, size_t block)
        : fd_(fd), end_(end), block_(block), buf_(buffer)
    {
    }

    // The bytes from pos on that are already at hand (pos not before the
    // last At), in avail.
    const char* Peek(int64_t pos, size_t& avail) const
    {
        avail = pos < from_ + (int64_t)len_ ? (size_t)(from_ + (int64_t)len_ - pos) : 0;
        return buf_.data() + (pos - from_);
    }

    const char* At(int64_t pos, size_t need)
    {
        if (pos < from_ || pos + (int64_t)need > end_) {
            errno = 0;
            return nullptr;
        }
        if (pos + (int64_t)need <= from_ + (int64_t)len_) return buf_.data() + (pos - from_);
        size_t keep = pos < from_ + (int64_t)len_ ? (size_t)(from_ + (int64_t)len_ - pos) : 0;
        size_t target = (size_t)std::min<int64_t>(end_ - pos, (int64_t)std::max(need, block_));
        if (buf_.size() < target) {
            std::string grown(target, '\0');
            std::memcpy(grown.data(), buf_.data() + (len_ - keep), keep);
            buf_.swap(grown);
        } else {
            std::memmove(buf_.data(), buf_.data() + (len_ - keep), keep);
        }
        from_ = pos;
        len_ = keep;
        while (len_ < target) {
            ssize_t n = ::pread(fd_, buf_.data() + len_, target - len_, (off_t)(from_ + (int64_t)len_));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = 0;
                return nullptr;
            }
            len_ += (size_t)n;
        }
        return buf_.data();
    }

private:
    int fd_;
    int64_t end_;
    size_t block_;
    std::string& buf_;
    int64_t from_ = 0;
    size_t len_ = 0;
};

// How many separator lines lie in [from, to) of the data file, counting no
// further than stopAt.
int CountSeparators(int fd, int64_t from, int64_t to, int stopAt)
{
    const std::string_view sep(kMessageSeparator, kMessageSeparatorSize);
    std::string buf;
    int found = 0;
    size_t keep = 0;  // bytes carried over from the previous block
    for (int64_t at = from; at < to && found < stopAt;) {
        size_t n = (size_t)std::min<int64_t>(to - at, (int64_t)kReadBlock);
        buf.resize(keep + n);
        if (!ReadAllAt(fd, buf.data() + keep, n, at)) break;
        at += (int64_t)n;
        for (size_t p = 0; (p = std::string_view(buf).find(sep, p)) != std::string_view::npos; p += sep.size())
            ++found;
        keep = std::min(buf.size(), sep.size() - 1);
        buf.erase(0, buf.size() - keep);
    }
    return found;
}

// Moves a data file that lost its index out of the way instead of emptying it.
bool MoveOrphanedData(const std::string& qmxName, std::string& error)
{
    std::string target = qmxName + ".orphaned";
    for (int n = 2; PathExists(target); ++n) target = qmxName + ".orphaned." + std::to_string(n);
    if (!RenamePath(qmxName, target)) {
        error = "Cannot move aside the data file \"" + qmxName + "\" whose index file is missing. " + LastSystemError();
        return false;
    }
    return true;
}

}  // namespace

cMailbox::~cMailbox() { Close(); }

void cMailbox::DropHeaders()
{
    // Keeps the capacity of the list and the array for the next reading.
    headers_.clear();
    loaded_.clear();
    added_.clear();
}

void cMailbox::Close()
{
    if (readOnly_) {
        // Plain descriptors: no lock was taken.
        if (idx_ >= 0) ::close(idx_);
        if (qmx_ >= 0) ::close(qmx_);
        idx_ = qmx_ = -1;
        readOnly_ = false;
    }
    CloseLocked(idx_);
    CloseLocked(qmx_);
    DropHeaders();
    headers_.shrink_to_fit();
    loaded_.shrink_to_fit();
    texts_.Release();
    indexEnd_ = dataEnd_ = writebackFrom_ = 0;
    damaged_.clear();
    unsynced_ = false;
    indexFileEnd_ = -1;
    nextNumber_ = endNumber_ = numberBlock_ = 0;
}

bool cMailbox::CheckOpen(const char* prefix)
{
    if (IsOpen()) return true;
    ShowFailure(prefix, "The mailbox files are not open");
    return false;
}

bool cMailbox::CheckWritable(const char* prefix)
{
    if (!CheckOpen(prefix)) return false;
    if (!damaged_.empty()) {
        ShowFailure(prefix, damaged_);
        return false;
    }
    if (!readOnly_) return true;
    ShowFailure(prefix, "The mailbox was opened for reading only");
    return false;
}

bool cMailbox::OpenForReading(const std::string& name)
{
    Close();
    std::string idxName = ChangeFileExt(name, ".idx");
    std::string qmxName = ChangeFileExt(name, ".qmx");
    idx_ = ::open(idxName.c_str(), O_RDONLY | O_CLOEXEC);
    if (idx_ >= 0) qmx_ = ::open(qmxName.c_str(), O_RDONLY | O_CLOEXEC);
    if (qmx_ < 0) {
        std::string error = LastSystemError();
        if (idx_ >= 0) ::close(idx_);
        idx_ = -1;
        ShowFailure(kPfxLoad, error);
        return false;
    }
    readOnly_ = true;
    fileName_ = idxName;
    dataEnd_ = writebackFrom_ = FileLength(qmx_);
    // A damaged mailbox still shows what can be read.
    if (!GetArticlesList() && !IsDamaged()) {
        Close();
        return false;
    }
    return true;
}

bool cMailbox::LoadFile(const std::string& name, bool withHeaders)
{
    Close();
    std::string idxName = ChangeFileExt(name, ".idx");
    std::string qmxName = ChangeFileExt(name, ".qmx");
    std::string error;
    FinishInterruptedCompaction(idxName);
    if (!FileExists(idxName) && FileSizeOf(qmxName) > 0 && !MoveOrphanedData(qmxName, error)) {
        ShowFailure(kPfxLoad, error);
        return false;
    }
    idx_ = OpenLockedForWriting(idxName, true, error);
    if (idx_ >= 0) qmx_ = OpenLockedForWriting(qmxName, true, error);
    if (qmx_ < 0) {
        CloseLocked(idx_);
        ShowFailure(kPfxLoad, error);
        return false;
    }
    fileName_ = idxName;
    dataEnd_ = writebackFrom_ = FileLength(qmx_);
    // A damaged mailbox opens for reading only: what can be read is shown,
    // and nothing is appended, erased or rewritten until it is repaired.
    if (withHeaders) {
        GetArticlesList();
    } else if (!ReadIndex(false, error) || IsDamaged()) {
        ShowFailure(kPfxLoad, IsDamaged() ? damaged_ : error);
    }
    return true;
}

bool cMailbox::GetArticlesList()
{
    if (!CheckOpen(kPfxList)) return false;
    indexFileEnd_ = -1;
    std::string error;
    if (!ReadIndex(true, error) || IsDamaged()) {
        ShowFailure(kPfxList, IsDamaged() ? damaged_ : error);
        return false;
    }
    return true;
}

// Reads the whole index, a block at a time, into a small buffer that is
// reused block after block; the texts of live records are copied out into
// the buffer that then keeps them. Live records become header records when
// keepHeaders is set; either way the end of the last whole record is found.
// A short tail after the last whole record (an append that never finished)
// is not a message: the next append overwrites it. Anything else that is not
// a whole record is damage: reading stops there, the reason is kept in
// damaged_, and every write is refused, so nothing after it is overwritten.
// False only when the file cannot be read.
//
// Reading through a small buffer instead of into one as large as the file
// matters for a large mailbox: memory the process has not used yet must be
// cleared by the system before it is handed out, which costs as much as the
// read itself, and only the texts (four fifths of the file) need to stay.
bool cMailbox::ReadIndex(bool keepHeaders, std::string& error)
{
    DropHeaders();
    damaged_.clear();
    indexEnd_ = 0;
    liveRecords_ = 0;
    int64_t fileLen = FileLength(idx_);
    int64_t dataLen = FileLength(qmx_);
    if (fileLen < 0 || dataLen < 0) {
        error = LastSystemError();
        return false;
    }
    size_t len = (size_t)fileLen;
    // Room for every text the file can hold; pages of its own are only
    // backed by memory where texts are written, and the rest is given back.
    if (keepHeaders && !texts_.Reserve(len)) {
        error = "Not enough memory to read the index of '" + fileName_ + "'";
        return false;
    }
    // The index is read through a window that is the thread's, kept from
    // one reading to the next: memory new to the process costs a page fault
    // per 4 KB, a tenth of the reading of a small index. Grown for a very
    // long record, it goes back afterwards.
    thread_local std::string window;
    struct cShrink {
        ~cShrink()
        {
            if (window.size() > 4 * kReadBlock) std::string().swap(window);
        }
    } shrink;
    cForwardReader reader(idx_, (int64_t)len, window, kReadBlock);
    auto readTo = [&](size_t at, size_t need) -> const char* {
        const char* p = reader.At((int64_t)at, need);
        if (!p) error = ErrnoText();
        return p;
    };
    size_t winLen = std::min(len, kReadBlock);
    const char* first = len == 0 ? nullptr : readTo(0, winLen);
    if (len > 0 && !first) return false;
    if (keepHeaders) {
        // The array is sized from the records of the first block, so it
        // holds little room for records that are not there; a mailbox whose
        // later records are shorter only makes it grow.
        size_t live = 0, at = 0;
        while (at + kIndexFixedPart <= winLen) {
            int32_t t;
            std::memcpy(&t, first + at + kIndexTextLengthAt, sizeof t);
            if (t < 0 || t > kMaxIndexTextPart) break;
            live += first[at] == 0;
            at += kIndexRecordOverhead + (size_t)t;
        }
        loaded_.reserve(at >= len || at == 0 ? live : (size_t)((double)live * (double)len / (double)at * 1.02) + 16);
    }
    char* texts = texts_.Data();
    size_t pos = 0;        // the record being judged
    size_t textEnd = 0;    // end of the texts kept so far
    int64_t dataNamed = 0; // end of the last message text an index record names
    while (pos < len) {
        // The usual record, whole in the window and sound, is judged at
        // once; any other gets the full judgement.
        size_t length = 0, avail = 0;
        const char* p = reader.Peek((int64_t)pos, avail);
        if (!IsSoundWholeRecord(p, avail, dataLen, length)) {
            size_t remaining = len - pos;
            // The bytes needed to judge the record: all of it, or everything
            // up to the end of the file when it runs past.
            size_t need = std::min(remaining, kIndexFixedPart);
            if (!(p = readTo(pos, need))) return false;
            if (need == kIndexFixedPart) {
                int32_t t;
                std::memcpy(&t, p + kIndexTextLengthAt, sizeof t);
                if (t >= 0 && t <= kMaxIndexTextPart) need = std::min(remaining, kIndexRecordOverhead + (size_t)t);
                if (!(p = readTo(pos, need))) return false;
            }
            cIndexRecordCheck c = CheckIndexRecord(p, need, need == remaining, dataLen);
            if (c.Kind == eIndexRecord::Damaged) {
                // A reader may see the index of an append whose data it
                // measured before: measure again before calling it damage.
                dataLen = std::max(dataLen, FileLength(qmx_));
                c = CheckIndexRecord(p, need, need == remaining, dataLen);
            }
            if (c.Kind == eIndexRecord::TornTail) break;
            if (c.Kind == eIndexRecord::Damaged) {
                damaged_ = "The mailbox '" + fileName_ + "' is damaged: the index record at offset " +
                           std::to_string(pos) + " is not readable (" + c.Problem +
                           "). The mailbox is open for reading only and nothing in it was changed; "
                           "\"Repair mailbox\" rebuilds it from its messages.";
                break;
            }
            length = c.Length;
        }
        int64_t end = RecordDataEnd(p);
        if (end <= dataLen) dataNamed = std::max(dataNamed, end);
        liveRecords_ += p[0] == 0;
        if (p[0] == 0 && keepHeaders) {
            cMessage& m = loaded_.emplace_back();
            DecodeIndexRecordFields(p, m);
            m.IndexOffset = (int32_t)pos;
            size_t t = length - kIndexRecordOverhead;
            textEnd += m.ShowPackedTexts(std::string_view(p + kIndexFixedPart, t), texts + textEnd);
        }
        pos += length;
        indexEnd_ = (int64_t)pos;
    }
    // What is left of the buffer beyond the texts goes back.
    if (keepHeaders) {
        texts_.Trim(textEnd);
        if (char* moved = texts_.Data(); moved != texts) {
            size_t at = 0;
            for (cMessage& m : loaded_) {
                m.ReshowAt(moved + at);
                at += m.ShownBytes();
            }
        }
    }
    // The array is complete: from here its records stay where they are, and
    // the room the estimate left beyond them goes back.
    ReleaseUnusedBulk(loaded_.data(), loaded_.size() * sizeof(cMessage), loaded_.capacity() * sizeof(cMessage));
    headers_.reserve(loaded_.size());
    for (cMessage& m : loaded_) headers_.push_back(&m);
    // An append that never finished leaves at most one message's text that
    // no record names; more means the index lost records at its end.
    if (damaged_.empty() && dataLen > dataNamed) {
        int unnamed = CountSeparators(qmx_, dataNamed, dataLen, 2);
        if (unnamed >= 2)
            damaged_ = "The mailbox '" + fileName_ + "' is damaged: its data file holds messages after offset " +
                       std::to_string(dataNamed) +
                       " that no index record names. The mailbox is open for reading only and nothing in it was "
                       "changed; \"Repair mailbox\" rebuilds it from its messages.";
    }
    return true;
}

cMessage* cMailbox::GetMessageByIndex(int i)
{
    if (!CheckOpen(kPfxByIndex)) return nullptr;
    if (i < 0 || i >= Count()) {
        ShowFailure(kPfxByIndex, "List index out of bounds (" + std::to_string(i) + ")");
        return nullptr;
    }
    return headers_[(size_t)i];
}

int32_t cMailbox::GetPKByIndex(int i)
{
    if (!CheckOpen(kPfxPKByIndex)) return 0;
    if (i < 0 || i >= Count()) {
        ShowFailure(kPfxPKByIndex, "List index out of bounds (" + std::to_string(i) + ")");
        return 0;
    }
    return headers_[(size_t)i]->PK;
}

int cMailbox::Find(int32_t pk) const
{
    auto it = std::lower_bound(headers_.begin(), headers_.end(), pk,
                               [](const cMessage* m, int32_t v) { return m->PK < v; });
    if (it == headers_.end() || (*it)->PK != pk) return -1;
    return (int)(it - headers_.begin());
}

cMessage* cMailbox::GetMessageByPK(int32_t pk)
{
    if (!CheckOpen(kPfxByPK)) return nullptr;
    int i = Find(pk);
    return i < 0 ? nullptr : headers_[(size_t)i];
}

bool cMailbox::GetFullMessage(int32_t pk, cMessage& out)
{
    if (!CheckOpen(kPfxFull)) return false;
    int i = Find(pk);
    if (i < 0) return false;
    const cMessage& h = *headers_[(size_t)i];
    // The lengths come from a file: they are checked against the data file
    // before anything is allocated for them.
    int64_t total = DataBlocksSpan(h) - (int64_t)kMessageSeparatorSize;
    int64_t dataLen = FileLength(qmx_);
    if (total < 0 || h.DataOffset < 0 || (int64_t)h.DataOffset + total > dataLen) {
        ShowFailure(kPfxFull, "The message's text lies outside the data file of '" + fileName_ + "'");
        return false;
    }
    std::string buf((size_t)total, '\0');
    errno = 0;
    if (!ReadAllAt(qmx_, buf.data(), buf.size(), h.DataOffset)) {
        ShowFailure(kPfxFull, ErrnoText());
        return false;
    }
    cMessage full(h);
    DecodeDataBlocks(buf, full);
    out = std::move(full);
    return true;
}

// Numbers are taken from the installation-wide counter in blocks for each
// writable opening, doubling from one up to kNumberBlock: the counter's
// lock and its read and write are paid once per block instead of once per
// message. The mailbox stays in ascending order: this object holds the
// writer lock for as long as it is open, so every number already in the
// file was taken before the block was. A block not used up when the
// mailbox closes leaves a gap in the numbers, which is harmless.
int32_t cMailbox::TakeNumber()
{
    constexpr int32_t kNumberBlock = 256;
    if (nextNumber_ == endNumber_) {
        const int32_t want = numberBlock_ == 0 ? 1 : std::min(numberBlock_ * 2, kNumberBlock);
        const int32_t first = App().Counter.Take(want);
        if (first == 0) return 0;
        nextNumber_ = first;
        endNumber_ = first + want;
        numberBlock_ = want;
    }
    return nextNumber_++;
}

// Starts writing what lies in fd between started and to to the disk without
// waiting for it, once that is a few megabytes: a compaction's copy or a
// fetch's appends then overlap their disk writes, and the sync that makes
// them durable finds little left.
// Only a hint: whatever fails here is the sync's to report.
static void StartWriteback(int fd, int64_t& started, int64_t to)
{
    constexpr int64_t kStep = 8 << 20;
    if (to - started < kStep) return;
    ::sync_file_range(fd, (off_t)started, (off_t)(to - started), SYNC_FILE_RANGE_WRITE);
    started = to;
}

bool cMailbox::AddMessage(cMessage& msg, bool keep)
{
    if (!CheckWritable(kPfxAdd)) return false;
    int32_t pk = TakeNumber();
    if (pk == 0) {
        ShowFailure(kPfxAdd, "The message-number counter could not be advanced");
        return false;
    }
    if (msg.ContentLoaded()) msg.ComputeLengths();
    std::string data = msg.ContentLoaded() ? EncodeDataBlocks(msg) : std::string();
    if (dataEnd_ + (int64_t)data.size() > INT32_MAX || indexEnd_ + (int64_t)(msg.PackedTextsSize() + kIndexRecordOverhead) > INT32_MAX) {
        ShowFailure(kPfxAdd, "The mailbox has reached its largest possible size (2 GB)");
        return false;
    }
    msg.PK = pk;
    msg.IndexOffset = (int32_t)indexEnd_;
    msg.DataOffset = (int32_t)dataEnd_;
    // The blocks go first: an index record must never point at data that is
    // not there yet.
    if (!data.empty() && !WriteAllAt(qmx_, data.data(), data.size(), dataEnd_)) {
        ShowFailure(kPfxAdd, LastSystemError());
        return false;
    }
    std::string rec;
    EncodeIndexRecord(msg, 0, rec);
    // A torn record left behind by an earlier crash is cut off here. No one
    // else writes the file while this object holds the lock, so after its
    // own append the length is known without asking again.
    if (indexFileEnd_ != indexEnd_ && FileLength(idx_) > indexEnd_ && ::ftruncate(idx_, (off_t)indexEnd_) != 0) {
        ShowFailure(kPfxAdd, LastSystemError());
        return false;
    }
    indexFileEnd_ = -1;
    if (!WriteAllAt(idx_, rec.data(), rec.size(), indexEnd_)) {
        std::string err = LastSystemError();
        if (::ftruncate(idx_, (off_t)indexEnd_) != 0) {
        }
        ShowFailure(kPfxAdd, err);
        return false;
    }
    indexEnd_ += (int64_t)rec.size();
    indexFileEnd_ = indexEnd_;
    dataEnd_ += (int64_t)data.size();
    unsynced_ = true;
    StartWriteback(qmx_, writebackFrom_, dataEnd_);
    if (keep) {
        msg.ReleaseContent();
        added_.push_back(std::make_unique<cMessage>(msg));
        headers_.push_back(added_.back().get());
    }
    return true;
}

bool cMailbox::EraseMessage(int32_t pk)
{
    if (!CheckWritable(kPfxErase)) return false;
    int i = Find(pk);
    if (i < 0) return false;
    const char one = 1;
    if (!WriteAllAt(idx_, &one, 1, headers_[(size_t)i]->IndexOffset)) {
        ShowFailure(kPfxErase, LastSystemError());
        return false;
    }
    headers_.erase(headers_.begin() + i);
    return true;
}

bool cMailbox::ModifyMessage(int32_t pk, cMessage& msg)
{
    if (!CheckOpen(kPfxModify)) return false;
    if (!EraseMessage(pk)) return false;
    return AddMessage(msg, true);
}

bool cMailbox::ModifyMessage_Soft(int32_t pk, cMessage& msg)
{
    if (!CheckWritable(kPfxSoft)) return false;
    int i = Find(pk);
    if (i < 0) return false;
    cMessage& h = *headers_[(size_t)i];
    msg.ReleaseContent();
    if (&msg != &h) {
        if (msg.PackedTextsSize() != h.PackedTextsSize()) {
            ShowFailure(kPfxSoft, "Only the fixed fields of a stored message can change in place");
            return false;
        }
        cMessage updated(msg);
        updated.PK = h.PK;
        updated.IndexOffset = h.IndexOffset;
        updated.DataOffset = h.DataOffset;
        updated.HeadersLength = h.HeadersLength;
        updated.BodyLength = h.BodyLength;
        updated.HtmlLength = h.HtmlLength;
        updated.AttachmentsLength = h.AttachmentsLength;
        h = std::move(updated);
    }
    std::string rec;
    EncodeIndexRecord(h, 0, rec);
    if (!WriteAllAt(idx_, rec.data(), rec.size(), h.IndexOffset)) {
        ShowFailure(kPfxSoft, LastSystemError());
        return false;
    }
    return true;
}

bool cMailbox::RemoveAttachments()
{
    // Only attachment files go; a damaged mailbox that is being emptied
    // still lets them go.
    if (!CheckOpen(kPfxRemoveAtt)) return false;
    if (readOnly_) {
        ShowFailure(kPfxRemoveAtt, "The mailbox was opened for reading only");
        return false;
    }
    std::vector<int32_t> pks;
    for (auto& h : headers_)
        if (h->HasAttachments) pks.push_back(h->PK);
    for (int32_t pk : pks) {
        cMessage full;
        if (GetFullMessage(pk, full)) DeleteAttachmentsStep(full);
    }
    return true;
}

bool cMailbox::Sync()
{
    if (!IsOpen() || readOnly_) return false;
    // The data first: a durable index record must find its data durable too.
    bool ok = ::fdatasync(qmx_) == 0 && ::fdatasync(idx_) == 0;
    App().Counter.Sync();
    if (ok) unsynced_ = false;
    return ok;
}

bool cMailbox::DuplicateHandles(int& data, int& index) const
{
    data = index = -1;
    if (!IsOpen() || readOnly_) return false;
    data = ::fcntl(qmx_, F_DUPFD_CLOEXEC, 0);
    index = data < 0 ? -1 : ::fcntl(idx_, F_DUPFD_CLOEXEC, 0);
    if (index >= 0) return true;
    if (data >= 0) ::close(data);
    data = -1;
    return false;
}

bool CreateEmptyMailbox(const std::string& name)
{
    std::string error;
    for (const char* ext : {".idx", ".qmx"}) {
        int fd = OpenLockedForWriting(ChangeFileExt(name, ext), true, error);
        if (fd < 0 || ::ftruncate(fd, 0) != 0) {
            if (fd >= 0) error = LastSystemError();
            CloseLocked(fd);
            ShowFailure(kPfxCreate, error);
            return false;
        }
        CloseLocked(fd);
    }
    return true;
}

namespace {

bool SameFileSystem(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}  // namespace

std::string NewScratchMailboxName(const std::string& folder, const std::string& stem0)
{
    static std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> d(0, 9999);
    std::string name;
    do {
        std::string stem = folder + stem0 + std::to_string(d(rng));
        name = stem + ".idx";
        if (!PathExists(name) && !PathExists(stem + ".qmx")) break;
    } while (true);
    return name;
}

bool ReplaceMailboxPair(const std::string& idxName, const std::string& tmpIdx, std::string& error)
{
    std::string tmpQmx = ChangeFileExt(tmpIdx, ".qmx");
    // The marker names the complete, synced new pair, so a crash between the
    // two renames is finished at the next opening.
    std::string marker = CompactionMarker(idxName);
    if (!WriteFileAtomically(marker, tmpIdx + "\n" + tmpQmx + "\n", true)) {
        error = LastSystemError();
        return false;
    }
    if (!RenamePath(tmpQmx, ChangeFileExt(idxName, ".qmx")) || !RenamePath(tmpIdx, idxName)) {
        // The marker stays: the next opening completes the replacement.
        error = LastSystemError();
        return false;
    }
    SyncDirectory(ExtractFilePath(idxName));
    RemoveFile(marker);
    return true;
}

namespace {

// Copies ranges of one file to the end of another in the order given. A
// compaction copies the live messages in runs of adjacent ones between the
// erased ones. A run of a few messages or more goes by the kernel where it
// can: one copy from page cache to page cache (a reflink on file systems
// that share blocks) instead of a read into this process, a copy into the
// output buffer and a write. Short runs cost a system call each that way,
// so they are read in large windows and gathered into large sequential
// writes instead.
class cRangeCopier {
public:
    cRangeCopier(int src, int dst, int64_t at) : src_(src), dst_(dst), at_(at), started_(at) {}

    bool Copy(int64_t from, int64_t size)
    {
        if (size >= (int64_t)kDirectCopy) return Flush() && CopyDirect(from, size);
        while (size > 0) {
            if (from < winFrom_ || from >= winFrom_ + (int64_t)window_.size()) {
                if (!Fill(from)) return false;
            }
            size_t off = (size_t)(from - winFrom_);
            size_t n = (size_t)std::min<int64_t>(size, (int64_t)(window_.size() - off));
            out_.append(window_.data() + off, n);
            from += (int64_t)n;
            size -= (int64_t)n;
            if (out_.size() >= kBuffer && !Flush()) return false;
        }
        return true;
    }

    bool Flush()
    {
        if (out_.empty()) return true;
        if (!WriteAllAt(dst_, out_.data(), out_.size(), at_)) return false;
        at_ += (int64_t)out_.size();
        out_.clear();
        StartWriteback(dst_, started_, at_);
        return true;
    }

private:
    static constexpr size_t kBuffer = 4 << 20;
    static constexpr size_t kDirectCopy = 16 << 10;

    bool Fill(int64_t from)
    {
        window_.resize(kBuffer);
        winFrom_ = from;
        size_t got = 0;
        while (got < window_.size()) {
            ssize_t n = ::pread(src_, window_.data() + got, window_.size() - got, (off_t)(from + (int64_t)got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            got += (size_t)n;
        }
        window_.resize(got);
        if (got == 0) errno = 0;  // the range runs past the end of the file
        return got > 0;
    }

    bool CopyDirect(int64_t from, int64_t size)
    {
        while (size > 0 && direct_) {
            loff_t in = from, out = at_;
            ssize_t n = ::copy_file_range(src_, &in, dst_, &out, (size_t)size, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) direct_ = false;  // not between these files: no further tries
            if (n <= 0) break;
            from += n;
            at_ += n;
            size -= n;
            StartWriteback(dst_, started_, at_);
        }
        std::string buf;
        while (size > 0) {
            size_t n = (size_t)std::min<int64_t>(size, (int64_t)kBuffer);
            buf.resize(n);
            if (!ReadAllAt(src_, buf.data(), n, from) || !WriteAllAt(dst_, buf.data(), n, at_)) return false;
            from += (int64_t)n;
            at_ += (int64_t)n;
            size -= (int64_t)n;
            StartWriteback(dst_, started_, at_);
        }
        return true;
    }

    int src_, dst_;
    int64_t at_;
    int64_t started_;  // where the disk writes not yet started begin
    std::string window_, out_;
    int64_t winFrom_ = 0;
    bool direct_ = true;
};

}  // namespace

namespace {

// The whole record at pos of an index that was read without damage before,
// checked again since it is read anew; nullptr (with why) when it is not.
const char* WholeRecord(cForwardReader& r, int64_t pos, int64_t dataLen, size_t& length, std::string& why)
{
    const char* p = r.At(pos, kIndexFixedPart);
    int32_t t = -1;
    if (p) std::memcpy(&t, p + kIndexTextLengthAt, sizeof t);
    if (p && t >= 0 && t <= kMaxIndexTextPart) p = r.At(pos, kIndexRecordOverhead + (size_t)t);
    else p = nullptr;
    if (!p) {
        why = errno ? LastSystemError() : std::string("The index changed while it was read");
        return nullptr;
    }
    if (IsSoundWholeRecord(p, kIndexRecordOverhead + (size_t)t, dataLen, length)) return p;
    cIndexRecordCheck c = CheckIndexRecord(p, kIndexRecordOverhead + (size_t)t, false, dataLen);
    if (c.Kind != eIndexRecord::Whole) {
        why = "The index record at offset " + std::to_string(pos) + " is not readable (" + c.Problem + ")";
        return nullptr;
    }
    length = c.Length;
    return p;
}

}  // namespace

bool cMailbox::CopyLiveMessagesFrom(cMailbox& from, std::string& error)
{
    // The source's records are copied as they are stored, with only their
    // number and data offset changed: no header record is built for them.
    int64_t sourceEnd = FileLength(from.qmx_);
    int64_t sourceIndexEnd = from.indexEnd_;
    int64_t live = from.liveRecords_;
    if (live == 0) return true;
    if (live > INT32_MAX) {
        error = "The index changed while it was read";
        return false;
    }
    // The numbers are taken in one step: the counter is shared with other
    // processes, and taking them one by one costs a locked read and write each.
    int32_t pk = App().Counter.Take((int32_t)live);
    if (pk == 0) {
        error = "The message-number counter could not be advanced";
        return false;
    }
    // The index is written in pieces of a few megabytes, each after the
    // blocks its records point at.
    constexpr size_t kIndexPiece = 4 << 20;
    std::string index;
    index.reserve(kIndexPiece + kIndexRecordOverhead + 4096);
    int64_t indexAt = indexEnd_, indexStarted = indexEnd_;
    cRangeCopier copier(from.qmx_, qmx_, dataEnd_);
    int64_t dataEnd = dataEnd_;
    int64_t runFrom = 0, runTo = 0;  // adjacent blocks not yet handed to the copier
    auto writeIndex = [&]() -> bool {
        if (runTo > runFrom && !copier.Copy(runFrom, runTo - runFrom)) return false;
        runFrom = runTo;
        if (!copier.Flush() || !WriteAllAt(idx_, index.data(), index.size(), indexAt)) return false;
        indexAt += (int64_t)index.size();
        index.clear();
        StartWriteback(idx_, indexStarted, indexAt);
        return true;
    };
    std::string buffer;
    cForwardReader r(from.idx_, sourceIndexEnd, buffer, 4 << 20);
    size_t len = 0;
    for (int64_t pos = 0; pos < sourceIndexEnd; pos += (int64_t)len) {
        const char* p = WholeRecord(r, pos, sourceEnd, len, error);
        if (!p) return false;
        if (p[0] != 0) continue;
        if (live-- == 0) {
            error = "The index changed while it was read";
            return false;
        }
        // The lengths come from a file: the blocks must lie inside the data
        // file. The pair is checked as it is written; a failure discards it.
        int32_t offset;
        std::memcpy(&offset, p + kIndexDataOffsetAt, sizeof offset);
        int64_t end = RecordDataEnd(p);
        if (end < 0 || end > sourceEnd) {
            error = "The message's text lies outside the data file of '" + from.fileName_ + "'";
            return false;
        }
        int64_t span = end - offset;
        if (dataEnd + span > INT32_MAX || indexAt + (int64_t)(index.size() + len) > INT32_MAX) {
            error = "The mailbox has reached its largest possible size (2 GB)";
            return false;
        }
        if (runTo != offset) {
            if (runTo > runFrom && !copier.Copy(runFrom, runTo - runFrom)) {
                error = ErrnoText();
                return false;
            }
            runFrom = runTo = offset;
        }
        runTo += span;
        size_t at = index.size();
        index.append(p, len);
        int32_t newPk = pk++, newOffset = (int32_t)dataEnd;
        std::memcpy(&index[at + kIndexPKAt], &newPk, sizeof newPk);
        std::memcpy(&index[at + kIndexDataOffsetAt], &newOffset, sizeof newOffset);
        dataEnd += span;
        if (index.size() >= kIndexPiece && !writeIndex()) {
            error = ErrnoText();
            return false;
        }
    }
    if (!writeIndex()) {
        error = ErrnoText();
        return false;
    }
    indexEnd_ = indexAt;
    dataEnd_ = writebackFrom_ = dataEnd;
    unsynced_ = true;
    return true;
}

bool CompactMailbox(const std::string& name)
{
    std::string idxName = ChangeFileExt(name, ".idx");
    // The old index is only checked here; its records are copied as stored.
    cMailbox old;
    if (!old.LoadFile(idxName, false)) return false;
    if (old.IsDamaged()) {
        // Only the records before the damage are readable: a compaction
        // would drop every message after it.
        ShowFailure(kPfxCompact, old.Damage());
        return false;
    }
    // The new pair must be renamed over the old one, which needs one file
    // system; a Temp folder elsewhere is not used.
    std::string folder = App().Loc.TempFolder;
    if (folder.empty() || !SameFileSystem(folder, ExtractFilePath(idxName))) folder = ExtractFilePath(idxName);
    std::string tmpIdx = NewScratchMailboxName(folder, "comp");
    std::string tmpQmx = ChangeFileExt(tmpIdx, ".qmx");
    auto discard = [&] {
        RemoveFile(tmpIdx);
        RemoveFile(tmpQmx);
    };
    {
        cMailbox fresh;
        if (!CreateEmptyMailbox(tmpIdx) || !fresh.LoadFile(tmpIdx, false)) {
            discard();
            return false;
        }
        std::string error;
        if (!fresh.CopyLiveMessagesFrom(old, error)) {
            ShowFailure(kPfxCompact, error);
            fresh.Close();
            discard();
            return false;
        }
        if (!fresh.Sync()) {
            ShowFailure(kPfxCompact, LastSystemError());
            fresh.Close();
            discard();
            return false;
        }
    }
    // From here the new pair is complete and durable.
    std::string error;
    if (!ReplaceMailboxPair(idxName, tmpIdx, error)) {
        ShowFailure(kPfxCompact, error);
        if (FileExists(CompactionMarker(idxName))) return false;
        discard();
        return false;
    }
    // The old pair left the folder with the renames, but the kernel frees
    // its blocks and cached pages only when its last descriptor closes; at
    // hundreds of megabytes that takes as long as the copy's sync. Nothing
    // waits for it: the descriptors are closed on a thread of their own.
    int oldIdx = std::exchange(old.idx_, -1), oldQmx = std::exchange(old.qmx_, -1);
    old.Close();
    auto release = [oldIdx, oldQmx]() mutable {
        CloseLocked(oldIdx);
        CloseLocked(oldQmx);
    };
    try {
        std::thread(release).detach();
    } catch (const std::system_error&) {
        release();
    }
    return true;
}
