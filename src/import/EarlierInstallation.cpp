#include "import/EarlierInstallation.h"

#include "import/OldMailMessage.h"

#include "base/CaseFold.h"
#include "base/Files.h"
#include "base/IniFile.h"
#include "base/TextUtils.h"
#include "context/AppContext.h"
#include "context/Scramble.h"
#include "records/QDB.h"
#include "store/AttachmentPlacement.h"
#include "store/Maintenance.h"
#include "store/Registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The earlier installation ran where paths were written with backslashes.
std::string ForwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool HasExtension(const std::string& name, const char* ext)
{
    return FoldCase(ExtractFileExt(name)) == ext;
}

bool HasControlCharacter(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 32 || c == 127; });
}

// "C:/..." names a file of another system: it cannot be found here.
bool IsDrivePath(const std::string& path)
{
    return path.size() >= 2 && path[1] == ':' && std::isalpha((unsigned char)path[0]);
}

std::vector<cDirEntry> SortedEntries(const std::string& folder)
{
    std::vector<cDirEntry> entries = ListDirectory(folder);
    std::sort(entries.begin(), entries.end(), [](const cDirEntry& a, const cDirEntry& b) { return a.Name < b.Name; });
    return entries;
}

enum class eCopy { Done, Exists, Failed };

// Copies src to dst: a new file, never replacing one, unless reserved says
// dst is an empty file this import made to hold the name. The copy is on
// disk before this returns, so a move may remove its source afterwards.
eCopy CopyNew(const std::string& src, const std::string& dst, std::string& error, bool reserved = false)
{
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = LastSystemError();
        return eCopy::Failed;
    }
    const int mode = reserved ? O_TRUNC : O_CREAT | O_EXCL;
    int out = ::open(dst.c_str(), O_WRONLY | mode | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        bool exists = errno == EEXIST;
        error = LastSystemError();
        ::close(in);
        return exists ? eCopy::Exists : eCopy::Failed;
    }
    std::string buffer(1 << 16, '\0');
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!WriteAllToFd(out, buffer.data(), (size_t)n)) {
            ok = false;
            break;
        }
    }
    if (ok && ::fsync(out) != 0) ok = false;
    if (!ok) error = LastSystemError();
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        error = LastSystemError();
    }
    if (!ok) ::unlink(dst.c_str());
    return ok ? eCopy::Done : eCopy::Failed;
}

// Moves src to dst under the same rule: a rename where the two share a
// file system, else a copy that is on disk before the source goes.
eCopy MoveNew(const std::string& src, const std::string& dst, std::string& error, bool reserved = false)
{
    const unsigned flags = reserved ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), flags) == 0) return eCopy::Done;
    if (errno == EEXIST) return eCopy::Exists;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS) {
        error = LastSystemError();
        return eCopy::Failed;
    }
    eCopy r = CopyNew(src, dst, error, reserved);
    if (r == eCopy::Done) ::unlink(src.c_str());
    return r;
}

bool SameBytes(const std::string& a, const std::string& b)
{
    if (FileSizeOf(a) != FileSizeOf(b)) return false;
    std::string x, y;
    return ReadWholeFile(a, x) && ReadWholeFile(b, y) && x == y;
}

std::string LexicallyNormal(const std::string& path)
{
    return std::filesystem::path(path).lexically_normal().generic_string();
}

// path below folder (both normal, folder with a trailing "/"): the part
// after folder, else empty.
std::string RelativeInside(const std::string& path, const std::string& folder)
{
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return {};
    std::string rel = path.substr(folder.size());
    return HasDotDotComponent(rel) || IsAbsolutePath(rel) ? std::string() : rel;
}

class cImportRun {
public:
    cImportRun(const cEarlierImportChoice& choice, const cEarlierImportObserver& observer)
        : choice_(choice), observer_(observer), old_(ReadEarlierLocations(choice.SourceFolder))
    {
        oldAttachments_ = IncludeTrailingSlash(LexicallyNormal(old_.Attachments));
    }

    cEarlierImportResult Run()
    {
        if (choice_.Mail && !Stop()) {
            Status("Importing Mail...");
            ImportMail();
        }
        if (choice_.AddressBook && !Stop()) {
            Status("Importing Address Book...");
            ImportAddressBook();
        }
        if (choice_.Signatures && !Stop()) {
            Status("Importing Signatures...");
            ImportSignatures();
        }
        return result_;
    }

private:
    void Status(const std::string& text)
    {
        if (observer_.Status) observer_.Status(text);
    }
    void Log(const std::string& text, bool isError)
    {
        if (isError) ++result_.Errors;
        if (observer_.Log) observer_.Log(text, isError);
    }
    void Progress(int64_t position, int64_t maximum)
    {
        if (observer_.Progress) observer_.Progress(position, maximum);
    }
    bool Stop()
    {
        if (!result_.Stopped && observer_.StopRequested && observer_.StopRequested()) result_.Stopped = true;
        return result_.Stopped;
    }

    // --- mail ---

    void ImportMail()
    {
        mailRoot_ = App().Loc.MailFolder;
        newAttachments_ = IncludeTrailingSlash(App().Loc.AttachmentsFolder);
        struct stat st {};
        if (::stat(ExcludeTrailingSlash(mailRoot_).c_str(), &st) == 0) seen_.insert({st.st_dev, st.st_ino});
        ImportFolder(old_.Mail, "");
    }

    // One folder of the old tree and everything below it. A folder reached
    // a second time (a link back up the tree) or the current mail folder
    // itself (the new installation inside the old one) is not entered.
    void ImportFolder(const std::string& folder, const std::string& rel)
    {
        struct stat st {};
        if (::stat(ExcludeTrailingSlash(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        if (!seen_.insert({st.st_dev, st.st_ino}).second) return;
        PrepareFolder(folder, rel);
        const std::vector<cDirEntry> entries = SortedEntries(folder);
        for (const cDirEntry& e : entries) {
            if (Stop()) return;
            if (!e.IsDir && HasExtension(e.Name, ".sqx")) ImportMailbox(folder + e.Name, rel, e.Name);
        }
        for (const cDirEntry& e : entries) {
            if (Stop()) return;
            if (e.IsDir) ImportFolder(folder + e.Name + "/", rel + e.Name + "/");
        }
    }

    void PrepareFolder(const std::string& folder, const std::string& rel)
    {
        if (rel.empty()) return;
        CreateDirs(mailRoot_ + rel);
        // An account folder (directly in the mail folder) brings its settings.
        if (rel.find('/') != rel.size() - 1) return;
        const std::string target = mailRoot_ + rel + "Settings.ini";
        std::string error;
        if (CopyNew(folder + "Settings.ini", target, error) != eCopy::Done) return;
        // Only a file copied just now holds the old password form.
        cIniFile settings(target);
        std::string stored = settings.ReadString("POP3", "Password", "");
        if (stored.empty()) return;
        settings.WriteString("POP3", "Password",
                             ScrambleText(DecodeEarlierPassword(stored), ScrambleKeyWord(*App().Options)));
    }

    std::optional<std::string> AskPassword(const std::string& file)
    {
        return observer_.AskPassword ? observer_.AskPassword(file) : AskMailboxPassword(file);
    }

    void ImportMailbox(const std::string& oldPath, const std::string& rel, const std::string& name)
    {
        const std::string newPath = mailRoot_ + rel + ChangeFileExt(name, ".idx");
        Status("Importing mailbox '" + rel + name + "'");
        Log("Importing a mailbox: \r\n\r\n" + oldPath + "\r\n\r\ninto\r\n\r\n" + newPath, false);

        TQDB db;
        db.OnDemandPassword = [this, &oldPath](std::string& password) {
            std::optional<std::string> answer = AskPassword(oldPath);
            if (!answer) return false;
            password = *answer;
            return true;
        };
        try {
            db.SetFileName(oldPath);
        } catch (const EQDBInvalidPW&) {
            Log("The password is invalid for the mailbox\r\n" + oldPath, true);
            return;
        } catch (const std::exception& e) {
            Log(std::string("Error: '") + e.what() + "'", true);
            return;
        }
        const int count = db.ItemCount();
        Progress(0, count);

        cMailboxHandle box = nullptr;
        if (!GetMailboxForFile(newPath, box)) {
            Log("Could not open output mailbox for filename \r\n" + newPath, true);
            return;
        }
        ++result_.Mailboxes;
        // Alone with the mailbox, its list of headers need not grow with
        // every message: memory then follows the largest message only.
        const cRefItem* ref = MailboxRegistry().FindItem(box->FileName());
        const bool keep = ref == nullptr || ref->RefCount > 1;

        std::string item;
        for (int i = 0; i < count; ++i) {
            if (Stop()) break;
            cMessage msg(true);
            std::string error;
            try {
                db.GoToItem(i);
                db.GetItem(item);
                if (!DecodeOldMailMessage(item, msg, error)) throw std::runtime_error(error);
            } catch (const std::exception& e) {
                ++result_.Skipped;
                Log("Record " + std::to_string(i + 1) + " of " + std::to_string(count) + " (key '" + db.ItemKey(i) +
                        "') in " + oldPath + " cannot be read and was skipped: " + e.what(),
                    false);
                Progress(i + 1, count);
                continue;
            }
            PlaceAttachments(msg);
            if (!box->AddMessage(msg, keep)) {
                // The mailbox has said why; whatever follows would fail alike.
                Log("Could not add a message to the mailbox\r\n" + newPath, true);
                break;
            }
            ++result_.Messages;
            Progress(i + 1, count);
        }
        box->Sync();
        DereferenceMailbox(box);
    }

    void PlaceAttachments(cMessage& msg)
    {
        cLineList kept;
        for (const std::string& entry : msg.AttachmentList()) {
            std::string placed;
            if (PlaceAttachment(entry, placed)) kept.push_back(std::move(placed));
        }
        msg.AttachmentList() = std::move(kept);
    }

    // The new entry for one old one; false drops an entry that no file
    // could be found by safely.
    bool PlaceAttachment(const std::string& entry, std::string& placed)
    {
        size_t sep = entry.find(kTextSeparator);
        const std::string suffix = sep == std::string::npos ? std::string() : entry.substr(sep);
        const std::string location = ForwardSlashes(entry.substr(0, sep));
        if (TrimControls(location).empty() || HasControlCharacter(location)) {
            Log("An attachment entry that names no file was left out", false);
            return false;
        }
        if (IsDrivePath(location)) {
            placed = location + suffix;
            return true;
        }
        const bool absolute = IsAbsolutePath(location);
        const std::string path = LexicallyNormal(absolute ? location : oldAttachments_ + location);
        const std::string rel = RelativeInside(path, oldAttachments_);
        if (rel.empty()) {
            if (!absolute) {
                // A relative entry that climbs out of the attachments folder.
                Log("The attachment entry '" + location + "' leads out of the attachments folder and was left out",
                    false);
                return false;
            }
            placed = location + suffix;  // a file of the person's own, left where it is
            return true;
        }
        placed = TransferAttachment(path, rel) + suffix;
        return true;
    }

    // Moves or copies the file to the same place under the new attachments
    // folder; a different file already there keeps its name and this one
    // gets a free one beside it. Returns the relative path the record lists.
    std::string TransferAttachment(const std::string& source, const std::string& rel)
    {
        if (!FileExists(source)) return rel;  // listed, but gone before the import
        const std::string folder = ExtractFilePath(newAttachments_ + rel);
        CreateDirs(folder);
        auto transfer = [this, &source](const std::string& target, bool reserved, std::string& error) {
            return choice_.MoveAttachments ? MoveNew(source, target, error, reserved)
                                           : CopyNew(source, target, error, reserved);
        };
        std::string target = newAttachments_ + rel, error;
        eCopy r = transfer(target, false, error);
        if (r == eCopy::Exists) {
            if (SameBytes(source, target)) return rel;  // an earlier run brought it
            try {
                target = UniqueAttachmentPath(folder, ExtractFileName(rel));
                r = transfer(target, true, error);
                if (r != eCopy::Done) RemoveFile(target);  // the empty file that held the name
            } catch (const std::exception& e) {
                error = e.what();
                r = eCopy::Failed;
            }
        }
        if (r != eCopy::Done) {
            Log("The attachment " + source + " could not be placed at " + target + ": " + error, false);
            return rel;
        }
        return target.substr(newAttachments_.size());
    }

    // --- address book and signatures ---

    void CopyMatching(const std::string& from, const std::string& to, const char* ext)
    {
        for (const cDirEntry& e : SortedEntries(from)) {
            std::string error;
            if (!e.IsDir && HasExtension(e.Name, ext)) CopyNew(from + e.Name, to + e.Name, error);
        }
    }

    void ImportAddressBook()
    {
        std::string error;
        CopyNew(old_.Source + "Contacts.ini", App().Loc.ContactsFile, error);
        CopyMatching(old_.Contacts, IncludeTrailingSlash(App().Loc.ContactsFolder), ".mcg");
    }

    void ImportSignatures()
    {
        std::string error;
        CopyNew(old_.Source + "Signatures.ini", App().Loc.SignaturesFile, error);
        CopyMatching(old_.Source + "Signatures/", IncludeTrailingSlash(App().Loc.SignaturesFolder), ".sig");
        if (!App().Signatures || !App().Options) return;
        App().Signatures->Invalidate();
        // The old default, when the signature list now holds it: a default
        // naming a signature that is not there would pick nothing.
        std::string def = cIniFile(old_.Source + "Options.ini").ReadString("Signatures", "DefaultSig", "");
        if (!def.empty() && App().Signatures->SectionExists(def))
            App().Options->WriteString("Signatures", "DefaultSig", def);
    }

    const cEarlierImportChoice& choice_;
    const cEarlierImportObserver& observer_;
    cEarlierLocations old_;
    std::string oldAttachments_;
    std::string mailRoot_, newAttachments_;
    std::set<std::pair<dev_t, ino_t>> seen_;
    cEarlierImportResult result_;
};

}  // namespace

cEarlierLocations ReadEarlierLocations(const std::string& sourceFolder)
{
    cEarlierLocations l;
    l.Source = IncludeTrailingSlash(ForwardSlashes(sourceFolder));
    cIniFile options(l.Source + "Options.ini");
    auto location = [&](const char* name) {
        std::string value = ForwardSlashes(options.ReadString("Locations", name, l.Source + name));
        ReplaceAll(value, "$APPDIR", ExcludeTrailingSlash(l.Source));
        // A folder named relative to the old program folder.
        if (!value.empty() && !IsAbsolutePath(value)) value = l.Source + value;
        return IncludeTrailingSlash(value);
    };
    l.Mail = location("Mail");
    l.Attachments = location("Attachments");
    l.Contacts = location("Contacts");
    return l;
}

cEarlierImportResult ImportEarlierInstallation(const cEarlierImportChoice& choice,
                                               const cEarlierImportObserver& observer)
{
    return cImportRun(choice, observer).Run();
}

std::string DecodeEarlierPassword(const std::string& stored)
{
    std::string text;
    std::string_view rest = stored;
    if (TrimBlanks(rest).empty()) return {};
    for (;;) {
        size_t comma = rest.find(',');
        std::string_view field = TrimBlanks(rest.substr(0, comma));
        bool negative = !field.empty() && field[0] == '-';
        if (negative) field.remove_prefix(1);
        if (field.empty() || field.size() > 4) return {};
        int n = 0;
        for (char c : field) {
            if (c < '0' || c > '9') return {};
            n = n * 10 + (c - '0');
        }
        int code = (negative ? -n : n) + kEarlierPasswordOffset;
        if (code <= 0 || code > 255) return {};
        text += (char)code;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return text;
}
