/*
 * Reads a keyed record container into scratch copies and serves its items one at a time.
 * SetFileName resolves the path and calls Open, which checks the magic words and optional
 * password, then deciphers the data and index sections into two temporary files. ReadIndex then
 * splits the index into ordinary items (items_) and administrative entries (admin_). GetItem reads
 * the current item from the scratch data file with pread, and expands it chunk by chunk when it is
 * flagged as compressed. Close removes both scratch files and resets all state, and any failure
 * during opening ends in Close.
 */
#include "records/QDB.h"

#include "records/QDBFormat.h"

#include "base/Files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qdbmsg {
// Only the first "%s" is replaced; a message without one is returned unchanged.
std::string Format(const char* message, const std::string& arg)
{
    std::string s = message;
    size_t at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, arg);
    return s;
}
}  // namespace qdbmsg

namespace {

// Sections are copied in slices of one cipher block, so each call to QDBCipherBlock gets at most
// one block; the last slice may be shorter.
constexpr size_t kCopySlice = kQDBCipherBlock;

// The text for a container or scratch file that could not be opened or made.
std::string OpenFailureText(int err, const std::string& path)
{
    using namespace qdbmsg;
    // Each errno value is grouped into one of a few user messages; values not listed get the
    // unidentified text with the path.
    switch (err) {
    case ENOENT:
    case ENOTDIR: return Format(kNotFound, path);
    case EMFILE:
    case ENFILE: return kNoHandles;
    case EACCES:
    case EBUSY:
    case ETXTBSY:
    case EPERM: return Format(kInUse, path);
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case ENODEV:
    case ENXIO:
    case EIO:
    case ENOMEDIUM: return kNotReady;
    default: return Format(kUnidentified, path);
    }
}

// Closes its descriptor when it goes out of scope; setting Fd to -1 hands ownership away first.
struct cFd {
    int Fd = -1;
    ~cFd()
    {
        if (Fd >= 0) ::close(Fd);
    }
};

bool ReadExact(int fd, char* p, size_t n)
{
    while (n > 0) {
        ssize_t got = ::read(fd, p, n);
        // An interrupted read is retried; end of file before n bytes counts as failure.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= (size_t)got;
    }
    return true;
}

int32_t Int32At(const char* p)
{
    // Four bytes are read little-endian; for example, 10 00 00 00 gives 16, and FF FF FF FF gives
    // -1 after the signed cast.
    uint32_t v = (uint32_t)(unsigned char)p[0] | (uint32_t)(unsigned char)p[1] << 8 |
                 (uint32_t)(unsigned char)p[2] << 16 | (uint32_t)(unsigned char)p[3] << 24;
    return (int32_t)v;
}

bool IsMagic(const char* p, const char* magic) { return std::memcmp(p, magic, 4) == 0; }

std::string TempFolder()
{
    const char* t = std::getenv("TMPDIR");
    std::string s = t && *t ? t : "/tmp";
    // A non-empty TMPDIR is used as given, with a slash added; otherwise "/tmp/" is used.
    if (s.back() != '/') s += '/';
    return s;
}

// Keys compare as the locale does, with or without regard to case.
int CompareKeys(const std::string& a, const std::string& b, bool caseSensitive)
{
    if (caseSensitive) return std::strcoll(a.c_str(), b.c_str());
    std::string la = a, lb = b;
    // Each byte is lowered separately with the current locale's tolower before the two keys are
    // collated.
    for (char& c : la) c = (char)std::tolower((unsigned char)c);
    for (char& c : lb) c = (char)std::tolower((unsigned char)c);
    return std::strcoll(la.c_str(), lb.c_str());
}

}  // namespace

TQDB::~TQDB() { Close(); }

void TQDB::Invalid() const { throw EQDBIndexError(qdbmsg::Format(qdbmsg::kInvalidFile, fileName_)); }

void TQDB::Close()
{
    if (dataFd_ >= 0) ::close(dataFd_);
    dataFd_ = -1;
    // Both scratch files are removed here, so a failed Open leaves nothing behind once Close runs.
    if (!scratchData_.empty()) ::unlink(scratchData_.c_str());
    if (!scratchIndex_.empty()) ::unlink(scratchIndex_.c_str());
    scratchData_.clear();
    scratchIndex_.clear();
    items_.clear();
    admin_.clear();
    fileName_.clear();
    // The password bytes are overwritten with zeros before the string is cleared.
    password_.assign(password_.size(), '\0');
    password_.clear();
    havePassword_ = false;
    readOnly_ = false;
    caseSensitive_ = false;
    current_ = 0;
    dataSize_ = 0;
}

void TQDB::SetFileName(const std::string& path)
{
    std::string full = path;
    // Only relative paths are made full, using the current folder at the time of the call.
    if (!full.empty() && ExpandedFileNames && full[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) full = std::string(cwd) + "/" + full;
    }
    if (!full.empty()) {
        size_t slash = full.rfind('/');
        // The dot is looked for only after the last slash, so "dir.v2/mail" becomes
        // "dir.v2/mail.QDB", while "mail.sqx" is kept as it is.
        if (full.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) full += ".QDB";
    }
    // Setting the name of a file that is already open does nothing, so no reopen or password
    // prompt follows.
    if (!full.empty() && full == fileName_ && dataFd_ >= 0) return;
    Close();
    if (full.empty()) return;
    try {
        Open(full);
    } catch (...) {
        Close();
        throw;
    }
}

void TQDB::Open(const std::string& path)
{
    using namespace qdbmsg;
    fileName_ = path;
    // The file is read-only only when access reports EACCES; any other failure leaves readOnly_
    // false.
    readOnly_ = ::access(path.c_str(), W_OK) != 0 && errno == EACCES;
    cFd in;
    in.Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.Fd < 0) throw EQDBFileError(OpenFailureText(errno, path));
    struct stat st;
    if (::fstat(in.Fd, &st) != 0 || !S_ISREG(st.st_mode)) throw EQDBFileError(Format(kInvalidFile, path));
    const int64_t fileSize = st.st_size;
    int64_t pos = 0;
    auto read = [&](char* p, size_t n) {
        // Every read is checked against the size found by fstat, so a length field can never make
        // a read run past the file's end.
        if (pos + (int64_t)n > fileSize || !ReadExact(in.Fd, p, n)) throw EQDBFileError(Format(kInvalidFile, path));
        pos += (int64_t)n;
    };
    char word[4];
    read(word, 4);
    if (!IsMagic(word, "QDB\0")) throw EQDBFileError(Format(kInvalidFile, path));
    read(word, 4);
    bool protectedFile = false;
    cSha1Digest digest{};
    if (IsMagic(word, "QPW\0")) {
        cSha1Digest stored;
        read(reinterpret_cast<char*>(stored.data()), stored.size());
        // The handler is asked only once per reader, since havePassword_ stays set until Close.
        // Declining or having no handler leaves the password empty.
        if (!havePassword_) {
            std::string given;
            if (OnDemandPassword && OnDemandPassword(given)) password_ = given.substr(0, 255);
            havePassword_ = true;
        }
        if (QDBPasswordCheck(password_) != stored) throw EQDBInvalidPW(kInvalidPassword);
        digest = Sha1(password_);
        protectedFile = true;
        read(word, 4);
    }
    // The seed is used only when protectedFile is true; unprotected sections are copied unchanged.
    const uint32_t seed = QDBCipherSeed(digest);

    // One section into a new scratch file, deciphered block by block.
    auto copySection = [&](int64_t length, int fd, const std::string& scratch) {
        cFd out;
        out.Fd = fd;
        // A negative length, or one longer than what is left after pos, is rejected before any
        // buffer is sized.
        if (length < 0 || length > fileSize - pos) throw EQDBFileError(Format(kInvalidFile, path));
        std::string buf(std::min<int64_t>(length, (int64_t)kCopySlice), '\0');
        while (length > 0) {
            const size_t n = (size_t)std::min<int64_t>(length, (int64_t)kCopySlice);
            read(buf.data(), n);
            if (protectedFile) QDBCipherBlock(seed, buf.data(), n);
            if (!WriteAllToFd(out.Fd, buf.data(), n)) throw EQDBFileError(OpenFailureText(errno, scratch));
            length -= (int64_t)n;
        }
        // The close result is checked because a write error can be reported only when the file is
        // closed.
        if (::close(out.Fd) != 0) {
            out.Fd = -1;
            throw EQDBFileError(OpenFailureText(errno, scratch));
        }
        out.Fd = -1;
    };

    const int64_t dataLength = Int32At(word);
    std::string tmpl = TempFolder() + "QDBXXXXXX";
    // mkostemp fills in the six X characters and creates the file, so its name is unique and
    // belongs to this reader.
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) throw EQDBFileError(OpenFailureText(errno, tmpl));
    scratchData_ = tmpl;
    copySection(dataLength, fd, scratchData_);
    dataSize_ = dataLength;

    read(word, 4);
    if (!IsMagic(word, "QIX\0")) throw EQDBFileError(Format(kInvalidFile, path));
    read(word, 4);
    const size_t slash = scratchData_.rfind('/');
    // The index file's name swaps the "QDB" prefix for "QIX"; for example, "/tmp/QDBa1b2c3" gives
    // "/tmp/QIXa1b2c3".
    scratchIndex_ = scratchData_.substr(0, slash + 1) + "QIX" + scratchData_.substr(slash + 4);
    fd = ::open(scratchIndex_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        scratchIndex_.clear();  // somebody else's file: not ours to remove
        throw EQDBFileError(OpenFailureText(err, TempFolder()));
    }
    // The index section length is the word that follows the "QIX" magic.
    copySection(Int32At(word), fd, scratchIndex_);

    dataFd_ = ::open(scratchData_.c_str(), O_RDONLY | O_CLOEXEC);
    if (dataFd_ < 0) throw EQDBFileError(OpenFailureText(errno, scratchData_));
    ReadIndex(scratchIndex_);
    current_ = 0;
    for (const cEntry& e : admin_) {
        if (e.Key != "QDBCaseSensitive") continue;
        if (e.Index.Size == 1) {
            char flag = 0;
            // The case flag counts only when its admin entry is exactly one byte long and that
            // byte is 1; otherwise keys stay case-insensitive.
            if (::pread(dataFd_, &flag, 1, e.Index.Offset) == 1) caseSensitive_ = flag == 1;
        }
    }
}

void TQDB::ReadIndex(const std::string& indexPath)
{
    cFd fd;
    fd.Fd = ::open(indexPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd.Fd < 0) throw EQDBFileError(OpenFailureText(errno, indexPath));
    struct stat st;
    // Open has already closed the index scratch file, so it is opened again here and read whole.
    if (::fstat(fd.Fd, &st) != 0) Invalid();
    // The index section was bounded by the container's size when copied.
    std::string index((size_t)st.st_size, '\0');
    if (!ReadExact(fd.Fd, index.data(), index.size())) Invalid();
    try {
        if (index.size() < 4) Invalid();
        const int32_t count = Int32At(index.data());
        // An entry takes at least 14 bytes: a key of one byte, its zero, three words.
        if (count < 0 || (size_t)count > (index.size() - 4) / 14) Invalid();
        size_t pos = 4;
        const int32_t step = count / 10 + 1;
        for (int32_t i = 0; i < count; ++i) {
            const char* keyStart = index.data() + pos;
            const size_t left = index.size() - pos;
            // A key is looked for in at most 256 bytes, so a key longer than 255 bytes, or one
            // with no ending zero byte, is rejected.
            const void* zero = std::memchr(keyStart, '\0', std::min<size_t>(left, 256));
            if (!zero) Invalid();
            const size_t keyLength = (size_t)((const char*)zero - keyStart);
            if (keyLength == 0 || left < keyLength + 1 + 12) Invalid();
            cEntry e;
            e.Key.assign(keyStart, keyLength);
            pos += keyLength + 1;
            e.Index.Offset = Int32At(index.data() + pos);
            e.Index.Size = Int32At(index.data() + pos + 4);
            e.Index.Flags = Int32At(index.data() + pos + 8);
            pos += 12;
            // Offset plus Size is added in 64 bits and compared with dataSize_, so GetItem can
            // later read an entry without checking it again.
            if (e.Index.Offset < 0 || e.Index.Size < 0 || (int64_t)e.Index.Offset + e.Index.Size > dataSize_)
                Invalid();
            if (e.Index.Flags & 1) {
                // Each admin entry is inserted at its sorted place by a comparison that ignores
                // case, so admin_ stays sorted; two keys that differ only in case raise the
                // duplicate error.
                auto at = std::lower_bound(admin_.begin(), admin_.end(), e, [](const cEntry& a, const cEntry& b) {
                    return CompareKeys(a.Key, b.Key, false) < 0;
                });
                if (at != admin_.end() && CompareKeys(at->Key, e.Key, false) == 0)
                    throw EQDBListError(qdbmsg::kDuplicateKey);
                admin_.insert(at, std::move(e));
            } else {
                items_.push_back(std::move(e));
            }
            // With 25 entries, step is 3, so progress is reported after entries 3, 6, up to 24,
            // the last being 24 * 100 / 25 = 96 percent.
            if (OnProgress && (i + 1) % step == 0) OnProgress((int)((int64_t)(i + 1) * 100 / count));
        }
        // Written from the last key to the first.
        std::reverse(items_.begin(), items_.end());
    } catch (const std::bad_alloc&) {
        // Both lists are emptied so that a failed parse leaves no entries partly read.
        items_.clear();
        admin_.clear();
        throw EQDBIndexError(qdbmsg::Format(qdbmsg::kIndexMemory, fileName_));
    } catch (const EQDBError&) {
        items_.clear();
        admin_.clear();
        // Any parse error caught here is raised again as the single invalid-file error.
        Invalid();
    }
}

void TQDB::GoToItem(int i)
{
    if (dataFd_ < 0) throw EQDBNoFile(qdbmsg::kNoFile);
    if (items_.empty()) throw EQDBNoData(qdbmsg::Format(qdbmsg::kNoData, fileName_));
    // The file and data checks come first, so an empty container reports no data instead of out of
    // bounds.
    if (i < 0 || i >= (int)items_.size()) throw EQDBOutOfBounds(qdbmsg::kOutOfBounds);
    current_ = i;
}

const std::string& TQDB::ItemKey(int i) const
{
    if (i < 0 || i >= (int)items_.size()) throw EQDBOutOfBounds(qdbmsg::kOutOfBounds);
    return items_[(size_t)i].Key;
}

void TQDB::GetItem(std::string& out)
{
    if (dataFd_ < 0) throw EQDBNoFile(qdbmsg::kNoFile);
    if (items_.empty()) throw EQDBNoData(qdbmsg::Format(qdbmsg::kNoData, fileName_));
    const TIndex& ix = items_[(size_t)current_].Index;
    out.clear();
    // The entry was checked against the data section when the index was read.
    std::string stored;
    try {
        // A Size too large to allocate is reported as a compression error rather than escaping as
        // bad_alloc.
        stored.resize((size_t)ix.Size);
    } catch (const std::bad_alloc&) {
        throw EQDBNoCompress(qdbmsg::kNoCompress);
    }
    if (::pread(dataFd_, stored.data(), stored.size(), ix.Offset) != (ssize_t)stored.size()) Invalid();
    // Bit 1 clear means the stored bytes are the item itself.
    if (!(ix.Flags & 2)) {
        out = std::move(stored);
        return;
    }
    size_t pos = 0;
    try {
        while (pos < stored.size()) {
            if (stored.size() - pos < 2) Invalid();
            // Each chunk starts with a 2-byte little-endian length; for example, 05 00 is followed
            // by 5 bytes, which are handed to QDBExpandChunk and appended to out.
            const size_t c = (size_t)(unsigned char)stored[pos] | (size_t)(unsigned char)stored[pos + 1] << 8;
            pos += 2;
            // A chunk length that would run past the stored bytes is rejected before the slice is
            // taken.
            if (c > stored.size() - pos) Invalid();
            if (!QDBExpandChunk(std::string_view(stored).substr(pos, c), out)) Invalid();
            pos += c;
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        throw EQDBNoCompress(qdbmsg::kNoCompress);
    }
}
