/*
 * Plans, performs and later finishes the move of one data folder. PlanLocationChange inspects the
 * old and new folders (expanding "$APPDIR", canonicalizing, probing writability, measuring,
 * checking for clashes with other folders in use) and picks an action without changing anything.
 * CopyLocationTree copies the old tree into an empty or missing folder through cTreeCopy, flushes
 * it, compares every entry with CompareFolder, and takes back what it created on any failure or
 * cancel. RecordPendingRemoval stores two [Locations] keys, and RemovePendingOldLocations, at a
 * later start, removes the old folder only if a fresh comparison still finds every entry equal.
 * The helpers compare folders in canonical form without a trailing slash.
 */
#include "app/LocationMove.h"

#include "base/Files.h"
#include "base/IniFile.h"
#include "base/TextUtils.h"
#include "context/AppContext.h"
#include "context/Locations.h"
#include "context/UserInterface.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One block is 1 MiB; SameBytes holds two such heap buffers at once.
constexpr size_t kBlock = 1 << 20;  // files are streamed, never read whole

// Owns one descriptor and closes it when the scope ends, so every early return in the copy and
// compare paths releases its files. Copying is deleted so that no two owners close one descriptor;
// code that closes fd itself sets it to -1 first so the destructor does not close it twice.
struct cFd {
    int fd = -1;
    explicit cFd(int f) : fd(f) {}
    ~cFd()
    {
        if (fd >= 0) ::close(fd);
    }
    cFd(const cFd&) = delete;
    cFd& operator=(const cFd&) = delete;
};

// The trailing slash is dropped so that messages show the folder as "/a/b", not "/a/b/".
std::string Quoted(const std::string& path) { return "\"" + ExcludeTrailingSlash(path) + "\""; }

// The path with every existing part resolved (links, "..", "."), so that two
// spellings of one folder compare equal; no trailing slash.
std::string CanonicalFolder(const std::string& path)
{
    // weakly_canonical resolves the existing leading part and appends the missing rest lexically;
    // on any error the path is used as given.
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    std::string s = ec ? path : p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Whether canonical folder a is b or lies inside it.
bool SameOrInside(const std::string& a, const std::string& b)
{
    // Both arguments must be canonical without a trailing slash. Example: a "/d/mail", b "/d" is
    // inside; a "/dx", b "/d" is not, because the character after the shared prefix is 'x', not
    // '/'. The root needs its own case, because "/" followed by '/' never matches.
    if (a == b) return true;
    if (b == "/") return true;
    return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/';
}

bool Overlap(const std::string& a, const std::string& b) { return SameOrInside(a, b) || SameOrInside(b, a); }

// Entry names of a folder, sorted; false (with the reason) when it cannot be
// read. An unreadable folder must fail the copy, not look empty.
bool ReadFolder(const std::string& path, std::vector<std::string>& names, std::string& error)
{
    names.clear();
    DIR* d = ::opendir(path.c_str());
    if (!d) {
        error = "cannot read the folder " + Quoted(path) + ": " + LastSystemError();
        return false;
    }
    // readdir returns null both at the end and on an error, so errno is cleared before each call
    // and read afterwards to tell the two apart.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
        errno = 0;
    }
    // Saved before closedir, which may itself change errno.
    const int err = errno;
    ::closedir(d);
    if (err != 0) {
        error = "cannot read the folder " + Quoted(path) + ": " + SystemErrorText(err);
        return false;
    }
    // Sorting gives copy and compare the same stable order, so the first difference reported does
    // not depend on directory order.
    std::sort(names.begin(), names.end());
    return true;
}

// Counts the regular files and links under folder and their size.
bool Measure(const std::string& folder, int64_t& files, int64_t& bytes, std::string& error)
{
    // Adds into the caller's counters across the recursion, so callers start them at zero. lstat
    // keeps links unfollowed. Every non-folder entry counts as one file, but only regular files
    // add bytes.
    std::vector<std::string> names;
    if (!ReadFolder(folder, names, error)) return false;
    for (const auto& n : names) {
        const std::string p = folder + "/" + n;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            error = "cannot read " + Quoted(p) + ": " + LastSystemError();
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!Measure(p, files, bytes, error)) return false;
        } else {
            ++files;
            if (S_ISREG(st.st_mode)) bytes += st.st_size;
        }
    }
    return true;
}

// A folder that cannot be read counts as not empty.
bool FolderIsEmpty(const std::string& folder)
{
    std::vector<std::string> names;
    std::string error;
    return ReadFolder(folder, names, error) && names.empty();
}

// Why nothing can be written into folder (missing folders are judged by the
// nearest existing one above them); empty when a probe could be created
// there. The probe is removed at once.
std::string WriteProblem(const std::string& folder)
{
    // Walks up to the nearest existing level. Example: for "/d/new/sub" with only "/d" present,
    // the loop tries "/d/new" and then "/d"; a slash at position 0 yields "/".
    std::string dir = ExcludeTrailingSlash(folder);
    while (!PathExists(dir)) {
        const size_t slash = dir.find_last_of('/');
        if (slash == std::string::npos) return "no part of the path exists";
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
    if (!DirectoryExists(dir)) return Quoted(dir) + " is not a folder";
    // mkdtemp replaces the trailing XXXXXX with a unique name and creates that folder, so the
    // probe never meets an existing entry.
    std::string probe = IncludeTrailingSlash(dir) + ".quillmoor-probe-XXXXXX";
    std::vector<char> buf(probe.begin(), probe.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return LastSystemError();
    ::rmdir(buf.data());
    return {};
}

// The data folders in use that a move must neither drag along nor later
// remove: every location but key's.
std::vector<std::string> FoldersInUse(const cLocations& loc, const std::string& exceptKey)
{
    // With an empty exceptKey every location is included. Results are canonical so that Overlap
    // can compare them.
    std::vector<std::string> out;
    for (const auto& k : LocationKeys()) {
        const std::string f = LocationFolder(loc, k);
        if (k != exceptKey && !f.empty()) out.push_back(CanonicalFolder(f));
    }
    return out;
}

// One copy run: remembers what it created so that a failure can take it
// back, and adds the folders' modes at the end (a folder without write
// permission would stop the copy into it, and its own removal on failure).
class cTreeCopy {
public:
    // progress is held by reference and must outlive the object; total is what every Tick call
    // reports against.
    cTreeCopy(const cMoveProgress& progress, int64_t total) : progress_(progress), total_(total) {}

    // Stops at the first failing entry and leaves the partial copy for the caller to take back.
    bool CopyFolder(const std::string& from, const std::string& to)
    {
        std::vector<std::string> names;
        if (!ReadFolder(from, names, Error)) return false;
        for (const auto& n : names)
            if (!CopyEntry(from + "/" + n, to + "/" + n)) return false;
        return true;
    }

    // Applies the kept modes and times of the folders, deepest first.
    void FinishFolders()
    {
        // folders_ is filled parent before child, so the reverse walk reaches children first; a
        // parent given a mode without write or search permission would otherwise block chmod and
        // utimensat on the folders below it. The 01777 mask keeps the sticky and permission bits
        // only. The top destination folder is not in folders_ and keeps its own mode.
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
            ::chmod(it->first.c_str(), it->second.st_mode & 01777);
            const timespec times[2] = {it->second.st_atim, it->second.st_mtim};
            ::utimensat(AT_FDCWD, it->first.c_str(), times, 0);
        }
    }

    // done_ keeps growing across copy and compare, so one cTreeCopy can report both phases against
    // one total.
    bool Tick(int64_t bytes)
    {
        done_ += bytes;
        if (progress_ && !progress_(done_, total_)) {
            Cancelled = true;
            Error = "cancelled";
            return false;
        }
        return true;
    }

    // Error holds the first failure's text; Cancelled is set only by Tick; Files and Bytes count
    // only what was copied.
    std::string Error;
    bool Cancelled = false;
    int64_t Files = 0, Bytes = 0;

private:
    bool CopyEntry(const std::string& from, const std::string& to)
    {
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) return Fail("cannot read " + Quoted(from));
        if (S_ISDIR(st.st_mode)) {
            // Created as 0700 so the copy can write into it and take it back whatever the source
            // mode was; the real mode is applied by FinishFolders only after the comparison
            // passes.
            if (::mkdir(to.c_str(), 0700) != 0) return Fail("cannot create the folder " + Quoted(to));
            folders_.emplace_back(to, st);
            return CopyFolder(from, to);
        }
        if (S_ISLNK(st.st_mode)) return CopyLink(from, to, st);
        if (S_ISREG(st.st_mode)) return CopyFile(from, to);
        // Devices, FIFOs and sockets stop the copy; no system call failed, so Error is set
        // directly rather than through Fail.
        Error = Quoted(from) + " is neither a file, a folder nor a link and cannot be moved";
        return false;
    }

    // A link is copied as a link: its target is not followed, so nothing
    // outside the folder is copied, and a relative link inside it still
    // points at the same file of the copy.
    bool CopyLink(const std::string& from, const std::string& to, const struct stat& st)
    {
        // For a link, st_size from lstat is the length of its target, and the buffer is at least
        // 257 bytes. A result that fills the whole buffer means the target grew after lstat, so it
        // counts as a read failure instead of being copied truncated.
        std::vector<char> target((size_t)std::max<off_t>(st.st_size, 255) + 2);
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0 || (size_t)n >= target.size()) return Fail("cannot read the link " + Quoted(from));
        if (::symlink(std::string(target.data(), (size_t)n).c_str(), to.c_str()) != 0)
            return Fail("cannot create the link " + Quoted(to));
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
        ++Files;
        return true;
    }

    bool CopyFile(const std::string& from, const std::string& to)
    {
        // O_NOFOLLOW makes the open fail when the entry was replaced by a link after lstat, and
        // fstat then confirms that the opened object is a regular file.
        cFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.fd < 0) return Fail("cannot read " + Quoted(from));
        struct stat st {};
        if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail("cannot read " + Quoted(from));
        // O_EXCL never overwrites an entry already in the destination. The file stays 0600 while
        // written; fchmod later applies the source permission bits, masked with 0777.
        cFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.fd < 0) return Fail("cannot create " + Quoted(to));
        std::unique_ptr<char[]> buf(new char[kBlock]);
        for (;;) {
            ssize_t r = ::read(in.fd, buf.get(), kBlock);
            // A read interrupted by a signal is retried rather than treated as an error.
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return Fail("cannot read " + Quoted(from));
            if (r == 0) break;
            if (!WriteAllToFd(out.fd, buf.get(), (size_t)r)) return Fail("cannot write " + Quoted(to));
            Bytes += r;
            // Tick runs after each block, so a cancel takes effect within 1 MiB and CopyFile
            // returns false with Error set to "cancelled".
            if (!Tick(r)) return false;
        }
        ::fchmod(out.fd, st.st_mode & 0777);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.fd, times);
        // close is checked because a write error can first be reported there; fd is cleared on
        // both paths so the destructor does not close it again.
        if (::close(out.fd) != 0) {
            out.fd = -1;
            return Fail("cannot write " + Quoted(to));
        }
        out.fd = -1;
        ++Files;
        return true;
    }

    // Appends the system error text, so it is called directly after the call that failed.
    bool Fail(const std::string& what)
    {
        Error = what + ": " + LastSystemError();
        return false;
    }

    const cMoveProgress& progress_;
    int64_t total_;
    int64_t done_ = 0;
    std::vector<std::pair<std::string, struct stat>> folders_;
};

std::string Difference(const std::string& from, const std::string& what) { return Quoted(from) + " " + what; }

// Assumes the caller already matched the sizes. Each block read from a is matched by reading b
// until the same count is reached or b ends, so short reads of b are handled. Example: a 3 MiB
// file gives three full blocks and then ra 0.
bool SameBytes(const std::string& a, const std::string& b, cTreeCopy* tick, std::string& diff)
{
    cFd fa(::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    cFd fb(::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fa.fd < 0 || fb.fd < 0) {
        diff = Difference(fa.fd < 0 ? a : b, "cannot be read: " + LastSystemError());
        return false;
    }
    std::unique_ptr<char[]> ba(new char[kBlock]), bb(new char[kBlock]);
    for (;;) {
        ssize_t ra = ::read(fa.fd, ba.get(), kBlock);
        if (ra < 0 && errno == EINTR) continue;
        if (ra < 0) {
            diff = Difference(a, "cannot be read: " + LastSystemError());
            return false;
        }
        size_t got = 0;
        while (got < (size_t)ra) {
            ssize_t rb = ::read(fb.fd, bb.get() + got, (size_t)ra - got);
            if (rb < 0 && errno == EINTR) continue;
            if (rb <= 0) break;
            got += (size_t)rb;
        }
        if (got != (size_t)ra || std::memcmp(ba.get(), bb.get(), got) != 0) {
            diff = Difference(a, "differs from its copy " + Quoted(b));
            return false;
        }
        // a has ended; one more byte readable from b means the copy is longer.
        if (ra == 0) {
            char extra;
            if (::read(fb.fd, &extra, 1) != 0) {
                diff = Difference(a, "differs from its copy " + Quoted(b));
                return false;
            }
            return true;
        }
        // Progress advances by the bytes compared, filling the second half of the total that
        // CopyLocationTree sets up.
        if (tick && !tick->Tick(ra)) {
            diff = "cancelled";
            return false;
        }
    }
}

// Walks only the entries of from, so extra entries under to are never examined. Returns the first
// difference as text, or empty when all match. tick may be null, which turns off progress and
// cancel.
std::string CompareFolder(cTreeCopy* tick, const std::string& from, const std::string& to)
{
    std::vector<std::string> names;
    std::string error;
    if (!ReadFolder(from, names, error)) return error;
    for (const auto& n : names) {
        const std::string a = from + "/" + n, b = to + "/" + n;
        struct stat sa {}, sb {};
        if (::lstat(a.c_str(), &sa) != 0) return Difference(a, "cannot be read: " + LastSystemError());
        if (::lstat(b.c_str(), &sb) != 0) return Difference(a, "has no copy in " + Quoted(to));
        // S_IFMT compares the kinds only; for entries other than folders, links and regular files,
        // a matching kind is enough.
        if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) return Difference(a, "differs from its copy " + Quoted(b));
        if (S_ISDIR(sa.st_mode)) {
            if (std::string d = CompareFolder(tick, a, b); !d.empty()) return d;
        } else if (S_ISLNK(sa.st_mode)) {
            char ta[4096], tb[4096];
            ssize_t la = ::readlink(a.c_str(), ta, sizeof ta), lb = ::readlink(b.c_str(), tb, sizeof tb);
            if (la < 0 || la != lb || std::memcmp(ta, tb, (size_t)la) != 0)
                return Difference(a, "differs from its copy " + Quoted(b));
        } else if (S_ISREG(sa.st_mode)) {
            // Sizes are compared first so that unequal files are rejected without reading them.
            if (sa.st_size != sb.st_size) return Difference(a, "differs in size from its copy " + Quoted(b));
            std::string diff;
            if (!SameBytes(a, b, tick, diff)) return diff;
        }
    }
    return {};
}

}  // namespace

const std::vector<std::string>& LocationKeys()
{
    // Built once on first use; the order is the order FoldersInUse and RemovePendingOldLocations
    // walk.
    static const std::vector<std::string> keys = {"Mail", "Contacts", "Temp", "Signatures", "Attachments", "Config"};
    return keys;
}

std::string CanonicalLocationKey(const std::string& name)
{
    // Example: "mail" gives "Mail"; an unknown name gives an empty string.
    for (const auto& k : LocationKeys())
        if (EqualsNoCase(k, name)) return k;
    return {};
}

std::string LocationFolder(const cLocations& loc, const std::string& key)
{
    // key must already be in canonical spelling; any other spelling yields empty.
    if (key == "Mail") return loc.MailFolder;
    if (key == "Contacts") return loc.ContactsFolder;
    if (key == "Temp") return loc.TempFolder;
    if (key == "Signatures") return loc.SignaturesFolder;
    if (key == "Attachments") return loc.AttachmentsFolder;
    if (key == "Config") return loc.ConfigFolder;
    return {};
}

cLocationPlan PlanLocationChange(const std::string& key, const std::string& oldPath, const std::string& newPath)
{
    // Action starts as Refuse, so each return that only sets Problem refuses the change.
    cLocationPlan plan;
    std::string oldExpanded = std::string(TrimBlanks(ExpandAppDir(oldPath))), newExpanded = std::string(TrimBlanks(ExpandAppDir(newPath)));
    plan.OldFolder = IncludeTrailingSlash(oldExpanded);
    plan.NewFolder = newExpanded.empty() ? std::string() : IncludeTrailingSlash(newExpanded);
    if (newExpanded.empty()) {
        plan.Problem = "Please enter a folder.";
        return plan;
    }
    if (!IsAbsolutePath(newExpanded) || HasDotDotComponent(newExpanded)) {
        plan.Problem = "The folder " + Quoted(newExpanded) +
                       " must be a full path (beginning with / or $APPDIR) without \"..\" in it.";
        return plan;
    }
    // Comparing canonical forms makes a link to the old folder, or a spelling with extra slashes,
    // count as Unchanged.
    const std::string oldCanon = CanonicalFolder(oldExpanded), newCanon = CanonicalFolder(newExpanded);
    if (oldCanon == newCanon) {
        plan.Action = eLocationChange::Unchanged;
        return plan;
    }
    plan.NewExists = PathExists(newExpanded);
    if (plan.NewExists && !DirectoryExists(newExpanded)) {
        plan.Problem = Quoted(newExpanded) + " is not a folder.";
        return plan;
    }
    // Runs for a missing folder too, judging it by its nearest existing parent.
    if (std::string why = WriteProblem(newExpanded); !why.empty()) {
        plan.Problem = "The folder " + Quoted(newExpanded) + " cannot be written to (" + why +
                       "). The setting stays as it was; please choose another folder.";
        return plan;
    }
    const bool newEmpty = !plan.NewExists || FolderIsEmpty(newExpanded);
    // Data is never moved into a folder that already holds entries; an unreadable new folder lands
    // here as well.
    if (!newEmpty) {
        plan.Action = eLocationChange::ConfirmSwitch;
        plan.Note = "The folder " + Quoted(newExpanded) + " already holds files, so nothing is moved there.";
        return plan;
    }
    std::string error;
    if (!DirectoryExists(oldExpanded)) {
        plan.Action = eLocationChange::Switch;  // nothing there to move
        return plan;
    }
    // Counts are filled here so that OfferMove can show them; they are cleared when the measuring
    // fails part-way.
    if (!Measure(oldCanon, plan.Files, plan.Bytes, error)) {
        plan.Files = plan.Bytes = 0;
        plan.Action = eLocationChange::ConfirmSwitch;
        plan.Note = "The old folder cannot be read completely (" + error + "), so nothing is moved.";
        return plan;
    }
    if (FolderIsEmpty(oldCanon)) {
        plan.Action = eLocationChange::Switch;
        return plan;
    }
    // A move must neither copy a folder into itself nor drag other data of
    // the program along (its later removal would destroy that data).
    std::string clash;
    // The home folder lying inside the old folder would be removed with it later; lying inside the
    // new one, it would receive the copy.
    const std::string home = CanonicalFolder(App().Loc.ProgramFolder);
    if (Overlap(oldCanon, newCanon)) clash = "One of the two folders lies inside the other";
    else if (SameOrInside(home, oldCanon)) clash = Quoted(oldExpanded) + " also holds other data of the program";
    else if (SameOrInside(home, newCanon)) clash = Quoted(newExpanded) + " holds other data of the program";
    // The key is canonicalized so that its own location is left out even when written in another
    // letter case. The loop stops at the first clash, including one found before it.
    for (const auto& used : FoldersInUse(App().Loc, CanonicalLocationKey(key))) {
        if (!clash.empty()) break;
        if (Overlap(oldCanon, used)) clash = Quoted(oldExpanded) + " also holds other data of the program";
        else if (Overlap(newCanon, used)) clash = Quoted(newExpanded) + " is used for other data of the program";
    }
    if (!clash.empty()) {
        plan.Action = eLocationChange::ConfirmSwitch;
        plan.Note = clash + ", so nothing is moved.";
        return plan;
    }
    plan.Action = eLocationChange::OfferMove;
    return plan;
}

std::string CreateNewLocationFolder(const cLocationPlan& plan)
{
    // Succeeds without acting when the plan has no new folder or the folder already exists.
    if (plan.NewFolder.empty() || DirectoryExists(plan.NewFolder) || CreateDirs(ExcludeTrailingSlash(plan.NewFolder)))
        return {};
    return "cannot create the folder " + Quoted(plan.NewFolder) + ": " + LastSystemError();
}

cMoveResult CopyLocationTree(const std::string& from, const std::string& to, const cMoveProgress& progress)
{
    cMoveResult result;
    // src is canonical; dst keeps its spelling and is canonicalized only for the overlap check.
    const std::string src = CanonicalFolder(from), dst = ExcludeTrailingSlash(to);
    if (!DirectoryExists(src)) {
        result.Error = Quoted(from) + " is not a folder";
        return result;
    }
    if (Overlap(src, CanonicalFolder(dst))) {
        result.Error = "one of the two folders lies inside the other";
        return result;
    }
    int64_t files = 0, bytes = 0;
    // Measuring first fails an unreadable source before anything is created, and gives the byte
    // total for progress.
    if (!Measure(src, files, bytes, result.Error)) return result;

    // Remember the highest level that this copy creates: on failure it goes,
    // and with it everything below; an existing (empty) folder keeps only
    // itself.
    std::string created;
    if (PathExists(dst)) {
        if (!DirectoryExists(dst) || !FolderIsEmpty(dst)) {
            result.Error = Quoted(dst) + " is not an empty folder";
            return result;
        }
    } else {
        // Finds the highest missing level. Example: dst "/a/b/c" with only "/a" present gives
        // "/a/b"; removing it removes "c" too. The walk never goes up to "/" itself.
        std::string level = dst;
        for (;;) {
            const size_t slash = level.find_last_of('/');
            if (slash == std::string::npos || slash == 0) break;
            const std::string parent = level.substr(0, slash);
            if (PathExists(parent)) break;
            level = parent;
        }
        created = level;
        if (!CreateDirs(dst)) {
            result.Error = "cannot create the folder " + Quoted(dst) + ": " + LastSystemError();
            // CreateDirs can fail after making some levels, so the highest one is removed anyway.
            RemoveTree(created);
            return result;
        }
    }
    // Captures by reference. A pre-existing empty dst keeps itself and loses only its contents; a
    // failure to list it is ignored.
    auto takeBack = [&] {
        if (!created.empty()) {
            RemoveTree(created);
        } else {
            std::vector<std::string> names;
            std::string ignored;
            ReadFolder(dst, names, ignored);
            for (const auto& n : names) RemoveTree(dst + "/" + n);
        }
    };

    // Progress runs over the copy and then the comparison.
    cTreeCopy copy(progress, bytes * 2);
    if (!copy.CopyFolder(src, dst)) {
        takeBack();
        result.Cancelled = copy.Cancelled;
        result.Error = copy.Error;
        return result;
    }
    // The copy reaches the disk before anything may rely on it.
    {
        // syncfs flushes the whole file system holding dst, so the copy is on disk before it is
        // compared and before the setting may change.
        cFd d(::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (d.fd < 0 || ::syncfs(d.fd) != 0) {
            result.Error = "cannot flush the copy in " + Quoted(dst) + ": " + LastSystemError();
            takeBack();
            return result;
        }
    }
    if (std::string diff = CompareFolder(&copy, src, dst); !diff.empty()) {
        takeBack();
        result.Cancelled = copy.Cancelled;
        // A cancel during the comparison is reported as "cancelled" rather than as a difference.
        result.Error = copy.Cancelled ? "cancelled" : "the copy does not match: " + diff;
        return result;
    }
    // Modes and times of the folders are applied only now, after every step that may still write
    // into them or take them back.
    copy.FinishFolders();
    result.Ok = true;
    result.Files = copy.Files;
    result.Bytes = copy.Bytes;
    return result;
}

std::string CompareLocationTrees(const std::string& from, const std::string& to, const cMoveProgress& progress)
{
    const std::string src = ExcludeTrailingSlash(from), dst = ExcludeTrailingSlash(to);
    if (!DirectoryExists(dst)) return Quoted(dst) + " is not a folder";
    // Without progress no total is needed, so the Measure pass is skipped.
    if (!progress) return CompareFolder(nullptr, src, dst);
    int64_t files = 0, bytes = 0;
    std::string error;
    if (!Measure(src, files, bytes, error)) return error;
    // A single comparison pass, so the total is the byte count once, not twice.
    cTreeCopy tick(progress, bytes);
    return CompareFolder(&tick, src, dst);
}

// Example: "Mail" gives "PendingRemovalMail" and "PendingRemovalMailTarget".
std::string PendingRemovalKey(const std::string& key) { return "PendingRemoval" + key; }
std::string PendingTargetKey(const std::string& key) { return "PendingRemoval" + key + "Target"; }

bool RecordPendingRemoval(cIniFile& options, const std::string& key, const std::string& oldFolder,
                          const std::string& newFolder)
{
    // Both keys are written in one update; the result of EndUpdate is returned.
    options.BeginUpdate();
    options.WriteString("Locations", PendingRemovalKey(key), "\"" + IncludeTrailingSlash(oldFolder) + "\"");
    options.WriteString("Locations", PendingTargetKey(key), "\"" + IncludeTrailingSlash(newFolder) + "\"");
    return options.EndUpdate();
}

int RemovePendingOldLocations(cIniFile& options, const cLocations& loc)
{
    int removed = 0;
    for (const auto& key : LocationKeys()) {
        const std::string oldFolder = options.ReadString("Locations", PendingRemovalKey(key), "");
        const std::string target = options.ReadString("Locations", PendingTargetKey(key), "");
        // Keys with neither record are skipped; all others end with their record dropped unless
        // keepRecord is set.
        if (oldFolder.empty() && target.empty()) continue;
        bool keepRecord = false;
        const std::string inUse = LocationFolder(loc, key);
        const std::string oldCanon = CanonicalFolder(oldFolder);
        // When the old folder is gone or the key now points somewhere other than the recorded
        // target, nothing is removed and the record is dropped silently.
        if (!oldFolder.empty() && !target.empty() && DirectoryExists(oldFolder) &&
            CanonicalFolder(target) == CanonicalFolder(inUse)) {
            std::string why;
            if (SameOrInside(CanonicalFolder(loc.ProgramFolder), oldCanon)) why = "it holds the home folder";
            // An empty key includes this key's own current folder, so an old folder that overlaps
            // it is kept.
            for (const auto& used : FoldersInUse(loc, "")) {
                if (!why.empty()) break;
                if (Overlap(oldCanon, used)) {
                    why = "it is in use by the program again";
                    break;
                }
            }
            if (why.empty()) {
                // Compared without progress, so nothing can cancel it.
                if (std::string diff = CompareLocationTrees(oldFolder, inUse); !diff.empty())
                    why = diff + " (it may have changed after the data was moved)";
            }
            if (!why.empty()) {
                // The record is dropped after this message, so the person is told once and the
                // folder stays.
                UI().ShowMessage("The old " + key + " folder " + Quoted(oldFolder) + " was not removed: " + why +
                                     ". Nothing was deleted; please compare it with " + Quoted(inUse) +
                                     " and remove it yourself when it is no longer needed.",
                                 "Quillmoor", eIcon::Warning);
            } else if (RemoveTree(ExcludeTrailingSlash(oldFolder))) {
                ++removed;
            } else {
                // What is left still has its copy: the next start tries again.
                keepRecord = true;
                UI().ShowMessage("The old " + key + " folder " + Quoted(oldFolder) +
                                     " could not be removed completely: " + LastSystemError() +
                                     ". It will be tried again at the next start.",
                                 "Quillmoor", eIcon::Warning);
            }
        }
        if (!keepRecord) {
            options.BeginUpdate();
            options.DeleteKey("Locations", PendingRemovalKey(key));
            options.DeleteKey("Locations", PendingTargetKey(key));
            options.EndUpdate();
        }
    }
    return removed;
}
