#include "store/Mailbox.h"

#include "app/AppContext.h"
#include "base/TextUtils.h"
#include "app/UserInterface.h"
#include "platform/FileLock.h"
#include "base/Files.h"
#include "store/IndexRecord.h"
#include "store/Maintenance.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kReadBlock = 1 << 20;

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
    headers_.clear();
    headers_.shrink_to_fit();
    indexEnd_ = dataEnd_ = 0;
    damaged_.clear();
    unsynced_ = false;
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
    dataEnd_ = FileLength(qmx_);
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
    dataEnd_ = FileLength(qmx_);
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
    std::string error;
    if (!ReadIndex(true, error) || IsDamaged()) {
        ShowFailure(kPfxList, IsDamaged() ? damaged_ : error);
        return false;
    }
    return true;
}

// Reads the index in large blocks. Live records become header records when
// keepHeaders is set; either way the end of the last whole record is found.
// A short tail after the last whole record (an append that never finished)
// is not a message: the next append overwrites it. Anything else that is not
// a whole record is damage: reading stops there, the reason is kept in
// damaged_, and every write is refused, so nothing after it is overwritten.
// False only when the file cannot be read.
bool cMailbox::ReadIndex(bool keepHeaders, std::string& error)
{
    headers_.clear();
    damaged_.clear();
    indexEnd_ = 0;
    int64_t fileLen = FileLength(idx_);
    int64_t dataLen = FileLength(qmx_);
    if (fileLen < 0 || dataLen < 0) {
        error = LastSystemError();
        return false;
    }
    if (keepHeaders) headers_.reserve((size_t)(fileLen / 160) + 16);
    std::string buf;
    buf.resize((size_t)std::min<int64_t>(fileLen, kReadBlock));
    size_t have = 0;       // bytes in buf
    size_t pos = 0;        // parse position in buf
    int64_t bufStart = 0;  // file offset of buf[0]
    int64_t fileRead = 0;  // bytes read from the file so far
    int64_t dataNamed = 0; // end of the last message text an index record names
    auto fill = [&](size_t need) -> bool {
        // Makes buf[pos, pos+need) available; false when the file ends first.
        if (have - pos >= need) return true;
        if (pos > 0) {
            std::memmove(buf.data(), buf.data() + pos, have - pos);
            bufStart += (int64_t)pos;
            have -= pos;
            pos = 0;
        }
        if (buf.size() < need) buf.resize(std::max(need, buf.size() * 2));
        while (have < need && fileRead < fileLen) {
            size_t want = (size_t)std::min<int64_t>((int64_t)(buf.size() - have), fileLen - fileRead);
            ssize_t n = ::pread(idx_, buf.data() + have, want, (off_t)fileRead);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) break;
            have += (size_t)n;
            fileRead += n;
        }
        return have - pos >= need;
    };
    while (true) {
        int64_t recOffset = bufStart + (int64_t)pos;
        int64_t remaining = fileLen - recOffset;
        if (remaining <= 0) break;
        // The bytes needed to judge the record: its fixed part, then all of it,
        // or everything up to the end of the file when it runs past.
        size_t need = (size_t)std::min<int64_t>(remaining, (int64_t)kIndexFixedPart);
        errno = 0;
        if (!fill(need)) {
            error = ErrnoText();
            return false;
        }
        if (need == kIndexFixedPart) {
            int32_t t;
            std::memcpy(&t, buf.data() + pos + kIndexTextLengthAt, sizeof t);
            if (t >= 0 && t <= kMaxIndexTextPart)
                need = (size_t)std::min<int64_t>(remaining, (int64_t)kIndexRecordOverhead + t);
            if (!fill(need)) {
                error = ErrnoText();
                return false;
            }
        }
        const char* p = buf.data() + pos;
        cIndexRecordCheck c = CheckIndexRecord(p, need, (int64_t)need == remaining, dataLen);
        if (c.Kind == eIndexRecord::Damaged) {
            // A reader may see the index of an append whose data it measured
            // before: measure again before calling it damage.
            dataLen = std::max(dataLen, FileLength(qmx_));
            c = CheckIndexRecord(p, need, (int64_t)need == remaining, dataLen);
        }
        if (c.Kind == eIndexRecord::TornTail) break;
        if (c.Kind == eIndexRecord::Damaged) {
            damaged_ = "The mailbox '" + fileName_ + "' is damaged: the index record at offset " +
                       std::to_string(recOffset) + " is not readable (" + c.Problem +
                       "). The mailbox is open for reading only and nothing in it was changed; "
                       "\"Repair mailbox\" rebuilds it from its messages.";
            break;
        }
        int64_t end = RecordDataEnd(p);
        if (end <= dataLen) dataNamed = std::max(dataNamed, end);
        if (p[0] == 0 && keepHeaders) {
            auto m = std::make_unique<cMessage>();
            DecodeIndexRecord(p, *m);
            m->IndexOffset = (int32_t)recOffset;
            headers_.push_back(std::move(m));
        }
        pos += c.Length;
        indexEnd_ = recOffset + (int64_t)c.Length;
    }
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
    return headers_[(size_t)i].get();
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
                               [](const std::unique_ptr<cMessage>& m, int32_t v) { return m->PK < v; });
    if (it == headers_.end() || (*it)->PK != pk) return -1;
    return (int)(it - headers_.begin());
}

cMessage* cMailbox::GetMessageByPK(int32_t pk)
{
    if (!CheckOpen(kPfxByPK)) return nullptr;
    int i = Find(pk);
    return i < 0 ? nullptr : headers_[(size_t)i].get();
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

bool cMailbox::AddMessage(cMessage& msg, bool keep)
{
    if (!CheckWritable(kPfxAdd)) return false;
    int32_t pk = App().Counter.Take();
    if (pk == 0) {
        ShowFailure(kPfxAdd, "The message-number counter could not be advanced");
        return false;
    }
    if (msg.ContentLoaded()) msg.ComputeLengths();
    std::string data = msg.ContentLoaded() ? EncodeDataBlocks(msg) : std::string();
    if (dataEnd_ + (int64_t)data.size() > INT32_MAX || indexEnd_ + (int64_t)msg.PackedTexts().size() + 49 > INT32_MAX) {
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
    // A torn record left behind by an earlier crash is cut off here.
    if (FileLength(idx_) > indexEnd_ && ::ftruncate(idx_, (off_t)indexEnd_) != 0) {
        ShowFailure(kPfxAdd, LastSystemError());
        return false;
    }
    if (!WriteAllAt(idx_, rec.data(), rec.size(), indexEnd_)) {
        std::string err = LastSystemError();
        if (::ftruncate(idx_, (off_t)indexEnd_) != 0) {
        }
        ShowFailure(kPfxAdd, err);
        return false;
    }
    indexEnd_ += (int64_t)rec.size();
    dataEnd_ += (int64_t)data.size();
    unsynced_ = true;
    if (keep) {
        msg.ReleaseContent();
        headers_.push_back(std::make_unique<cMessage>(msg));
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
        if (msg.PackedTexts().size() != h.PackedTexts().size()) {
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

bool CompactMailbox(const std::string& name)
{
    std::string idxName = ChangeFileExt(name, ".idx");
    cMailbox old;
    if (!old.LoadFile(idxName, true)) return false;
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
        for (int i = 0; i < old.Count(); ++i) {
            cMessage full;
            if (!old.GetFullMessage(old.GetPKByIndex(i), full) || !fresh.AddMessage(full, false)) {
                fresh.Close();
                discard();
                return false;
            }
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
    old.Close();
    return true;
}
