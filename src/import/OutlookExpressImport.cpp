/*
 * Finds a mail store through the Wine user registry and imports its folder files into an account's
 * mailboxes. FindStoreRoot reads user.reg and takes the store root from one of two keys via
 * WineRegistryValue. It then expands %NAME% references and maps the Windows path onto the prefix's
 * directories with WindowsPathInPrefix. ImportOutlookExpress reads the folder list and builds a
 * mailbox path under the account from each folder's file name and its ancestors. It parses each
 * message record into that mailbox, reports progress, and collects skips in the result's log.
 * Names from the store pass through SafeComponent, and file names and mapped paths are refused
 * when they hold a ".." component.
 */
#include "import/OutlookExpressImport.h"

#include "import/DbxReader.h"

#include "base/Files.h"
#include "base/TextUtils.h"
#include "message/ParseMessage.h"
#include "store/AccountFiles.h"
#include "store/FolderTree.h"
#include "store/Registry.h"

#include <cstdlib>
#include <map>
#include <set>
#include <sys/stat.h>

namespace {

// A registry file's string: \\ \" \n \t \r \0 and \xHHHH (one UTF-16
// unit, written here as UTF-8) are its escapes.
std::string UnescapeRegString(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as a plain character.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else if (c == 'r') out += '\r';
        else if (c == '0') out += '\0';
        else if (c == 'x') {
            unsigned v = 0;
            size_t k = 0;
            // At most four hex digits are taken, so "\x41BCDE" reads 0x41BC and leaves "DE" as
            // text; with no digits at all v stays 0 and a NUL is written.
            while (k < 4 && i + 1 < s.size() && std::isxdigit((unsigned char)s[i + 1])) {
                v = v * 16 + (unsigned)std::stoi(std::string(1, s[++i]), nullptr, 16);
                ++k;
            }
            // The unit is written as UTF-8 in one to three bytes; for example, 0xE9 gives 0xC3
            // 0xA9.
            if (v < 0x80) out += (char)v;
            else if (v < 0x800) {
                out += (char)(0xC0 | (v >> 6));
                out += (char)(0x80 | (v & 0x3F));
            } else {
                out += (char)(0xE0 | (v >> 12));
                out += (char)(0x80 | ((v >> 6) & 0x3F));
                out += (char)(0x80 | (v & 0x3F));
            }
        } else {
            out += c;
        }
    }
    return out;
}

// "%Name%" references from the registry's environment, else the values
// Wine gives a user; an unknown name stays as written.
std::string ExpandEnvironment(const std::string& text, const std::string& regText)
{
    const char* user = std::getenv("USER");
    // The fallback profile folder uses $USER, or "user" when it is unset or empty.
    const std::string profile = std::string("C:\\users\\") + (user && *user ? user : "user");
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t a = text.find('%', i);
        // b is the closing % of a pair; an unpaired % ends the scan, and the rest is copied as
        // written.
        size_t b = a == std::string::npos ? a : text.find('%', a + 1);
        if (b == std::string::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, a - i);
        const std::string name = text.substr(a + 1, b - a - 1);
        // The lookup order is the registry's Environment key, then Volatile Environment, then the
        // built-in names below, which are compared without regard to case.
        std::string value = WineRegistryValue(regText, "Environment", name);
        if (value.empty()) value = WineRegistryValue(regText, "Volatile Environment", name);
        if (value.empty()) {
            const std::string up = ToUpperAscii(name);
            if (up == "USERPROFILE") value = profile;
            else if (up == "APPDATA") value = profile + "\\AppData\\Roaming";
            else if (up == "LOCALAPPDATA") value = profile + "\\AppData\\Local";
            else if (up == "USERNAME") value = user ? user : "user";
        }
        if (value.empty()) {
            // An unknown name is copied back with both % signs, and scanning resumes after the
            // closing one.
            out += text.substr(a, b - a + 1);
        } else {
            out += value;
        }
        i = b + 1;
        // Once the output passes 1024 bytes, the whole expansion is dropped and the text is
        // returned unexpanded.
        if (out.size() > 1024) return text;  // the expansion fails: the text as written
    }
    return out;
}

// name inside folder, found without regard to case; empty when missing.
std::string FindNoCase(const std::string& folder, const std::string& name)
{
    // An exact match is tried first. Only then is the folder listed, and the first entry whose
    // name matches without regard to case wins.
    if (PathExists(folder + name)) return folder + name;
    for (const cDirEntry& e : ListDirectory(folder))
        if (EqualsNoCase(e.Name, name)) return folder + e.Name;
    return {};
}

// A name read from the store that becomes part of a path: one plain
// component, or nothing.
std::string SafeComponent(std::string_view name)
{
    std::string clean = CleanNodeName(name);
    std::string_view t = TrimControls(clean);
    // After cleaning and trimming, an empty, "." or ".." name is refused, and a name that still
    // holds any control character is refused whole rather than stripped.
    if (t.empty() || t == "." || t == "..") return {};
    for (unsigned char c : t)
        if (c < 32 || c == 127) return {};
    return std::string(t);
}

// The folders (".FLD") a store folder lies in, outermost first: the names
// of its ancestors up to the store's root.
std::string ParentFolders(const Toe5_FolderInfo& f, const std::map<int32_t, const Toe5_FolderInfo*>& byId)
{
    std::vector<std::string> names;
    // The walk stops at id 0, at an id already seen, after 32 levels, at a missing parent, at a
    // folder that is its own parent, or at an ancestor whose name is unusable; the names gathered
    // so far are still used.
    std::set<int32_t> seen{f.Id};
    int32_t id = f.ParentId;
    while (id != 0 && seen.insert(id).second && names.size() < 32) {
        auto it = byId.find(id);
        if (it == byId.end() || it->second->ParentId == it->second->Id) break;
        std::string name = SafeComponent(it->second->Name);
        if (name.empty()) break;
        names.push_back(name);
        id = it->second->ParentId;
    }
    std::string path;
    // Names were gathered innermost first, so they are reversed; for example, Work inside Archive
    // gives "Archive.FLD/Work.FLD/".
    for (auto n = names.rbegin(); n != names.rend(); ++n) path += *n + ".FLD/";
    return path;
}

}  // namespace

std::string WineRegistryValue(const std::string& regText, const std::string& key, const std::string& name)
{
    std::string section = "[";
    // Section lines in the file double each backslash, so the key "A\B" is searched as "[A\\B]".
    for (char c : key) section += c == '\\' ? std::string("\\\\") : std::string(1, c);
    section += "]";
    bool inKey = false;
    const std::string quotedName = "\"" + name + "\"=";
    for (const std::string& line : SplitLines(regText)) {
        // Each section line decides whether the value lines after it belong to the key; the
        // comparison ignores case.
        if (!line.empty() && line[0] == '[') {
            // "[Key] 1700000000": the time after the name is not part of it.
            inKey = StartsWithNoCase(line, section) &&
                    (line.size() == section.size() || line[section.size()] == ' ');
            continue;
        }
        // The value name is matched together with its quotes and "=", without regard to case; the
        // first match in the key wins.
        if (!inKey || !StartsWithNoCase(line, quotedName)) continue;
        std::string_view v = std::string_view(line).substr(quotedName.size());
        // The typed prefixes str(2): and str(7): are removed; other types, such as dword:, fail
        // the quote check and give an empty result.
        if (StartsWith(v, "str(2):") || StartsWith(v, "str(7):")) v.remove_prefix(7);
        if (v.size() < 2 || v.front() != '"') return {};
        size_t end = v.size() - 1;
        while (end > 0 && v[end] != '"') --end;
        if (end == 0) return {};
        return UnescapeRegString(v.substr(1, end - 1));
    }
    return {};
}

std::string WindowsPathInPrefix(const std::string& prefix, const std::string& windowsPath)
{
    // The path needs a drive letter and a colon, as in "C:\x"; relative and other forms give
    // empty.
    if (windowsPath.size() < 3 || windowsPath[1] != ':' || !std::isalpha((unsigned char)windowsPath[0])) return {};
    const char drive = (char)std::tolower((unsigned char)windowsPath[0]);
    const std::string p = IncludeTrailingSlash(prefix);
    std::string path = p + "dosdevices/" + std::string(1, drive) + ":/";
    // The drive is looked up through dosdevices; only C: falls back to drive_c when that entry is
    // missing.
    if (!DirectoryExists(path)) {
        if (drive != 'c') return {};
        path = p + "drive_c/";
    }
    std::string rest = windowsPath.substr(2);
    ReplaceAll(rest, "\\", "/");
    size_t i = 0;
    while (i < rest.size()) {
        size_t j = rest.find('/', i);
        std::string part = rest.substr(i, j == std::string::npos ? std::string::npos : j - i);
        i = j == std::string::npos ? rest.size() : j + 1;
        // Empty and "." components are skipped, and ".." refuses the whole path. Every other
        // component must exist under the path found so far, matched without regard to case.
        if (part.empty() || part == ".") continue;
        if (part == "..") return {};
        std::string found = FindNoCase(path, part);
        if (found.empty()) return {};
        path = IncludeTrailingSlash(found);
    }
    return ExcludeTrailingSlash(path);
}

std::string FindStoreRoot(const std::string& prefixIn)
{
    std::string prefix = prefixIn;
    if (prefix.empty()) {
        const char* wp = std::getenv("WINEPREFIX");
        const char* home = std::getenv("HOME");
        // An explicit prefix wins, then $WINEPREFIX, then ~/.wine; with neither variable set there
        // is nothing to search.
        prefix = wp && *wp ? wp : home && *home ? std::string(home) + "/.wine" : std::string();
    }
    if (prefix.empty()) return {};
    std::string reg;
    if (!ReadWholeFile(IncludeTrailingSlash(prefix) + "user.reg", reg)) return {};
    std::string root = WineRegistryValue(reg, "Software\\Microsoft\\Outlook Express", "Store Root");
    // When the direct key has no Store Root, the key of the default identity is tried, with its id
    // read from the registry.
    if (root.empty()) {
        const std::string id = WineRegistryValue(reg, "Identities", "Default User ID");
        if (!id.empty())
            root = WineRegistryValue(reg, "Identities\\" + id + "\\Software\\Microsoft\\Outlook Express\\5.0",
                                     "Store Root");
    }
    if (root.empty()) return {};
    // The result is used only if it is an existing directory inside the prefix; otherwise it is
    // empty.
    std::string mapped = WindowsPathInPrefix(prefix, ExpandEnvironment(root, reg));
    return DirectoryExists(mapped) ? mapped : std::string();
}

cOe5ImportResult ImportOutlookExpress(const std::string& storeFolder, const std::string& account,
                                      const cOe5ImportOptions& options)
{
    cOe5ImportResult result;
    const std::string store = IncludeTrailingSlash(storeFolder);
    std::vector<Toe5_FolderInfo> folders;
    if (!ReadDbxFolders(store + "folders.dbx", folders)) {
        result.Error = "Cannot read " + store + "folders.dbx: " + LastSystemError();
        return result;
    }
    const std::string target = AccountFolder(account);
    if (!DirectoryExists(target)) {
        result.Error = "There is no account \"" + account + "\"";
        return result;
    }
    std::map<int32_t, const Toe5_FolderInfo*> byId;
    // byId holds pointers into folders, which is not changed again, so they stay valid for the
    // whole import.
    for (const Toe5_FolderInfo& f : folders) byId.emplace(f.Id, &f);

    for (const Toe5_FolderInfo& f : folders) {
        // Folders without a file hold no messages, and after a stop every remaining folder is
        // passed over.
        if (f.FileName.empty() || result.Stopped) continue;
        const std::string file = f.FileName;
        // The file must lie in the store, and its name makes the mailbox's.
        std::string stem = ExtractFileExt(file).empty() ? file : file.substr(0, file.size() - ExtractFileExt(file).size());
        stem = SafeComponent(stem);
        // The stem is cleaned to make the mailbox name. The file name itself is refused if it
        // holds a path separator or "..", so it can only name a file directly in the store.
        if (stem.empty() || file.find('/') != std::string::npos || file.find('\\') != std::string::npos ||
            HasDotDotComponent(file)) {
            ++result.Skipped;
            result.Log.push_back("Folder \"" + f.Name + "\": its file name is not usable");
            continue;
        }
        std::vector<Toe5_MessageInfo> messages;
        const std::string path = store + file;
        if (!ReadDbxMessages(path, messages)) {
            ++result.Skipped;
            result.Log.push_back("File " + file + ": " + LastSystemError());
            continue;
        }
        const std::string status = "Scanning " + file + "...";
        if (options.Progress && !options.Progress(status, 0, (int64_t)messages.size())) {
            result.Stopped = true;
            break;
        }
        // For example, a folder Work inside Archive with file "Work.dbx" gives target +
        // "Archive.FLD/Work.idx".
        const std::string idx = target + ParentFolders(f, byId) + stem + ".idx";
        cMailboxHandle box = nullptr;
        int64_t done = 0;
        for (const Toe5_MessageInfo& m : messages) {
            // Records carrying kOe5SkipFlag are neither filed nor counted as skipped, but they
            // still count toward progress.
            if (!(m.Flags & kOe5SkipFlag)) {
                const std::string text = ReadDbxMessageText(path, m.TextOffset);
                if (text.empty()) {
                    ++result.Skipped;
                    result.Log.push_back("File " + file + ", record at byte " + std::to_string(m.RecordOffset) +
                                         ": no message text");
                } else if (box || (CreateDirs(ExtractFilePath(idx)) && GetMailboxForFile(idx, box))) {
                    cMessage msg(true);
                    ParseMessageText(text, msg, options.Parse);
                    msg.SetAccount(account);
                    // HasAttachments follows what the parser actually put in the attachment list.
                    msg.HasAttachments = msg.AttachmentList().empty() ? 0 : 1;
                    if (box->AddMessage(msg, true)) {
                        ++result.Filed;
                        // An index is added only when it differs from the last one listed, so one
                        // folder adds its mailbox once.
                        if (result.Mailboxes.empty() || result.Mailboxes.back() != idx) result.Mailboxes.push_back(idx);
                    } else {
                        ++result.Skipped;
                        result.Log.push_back("File " + file + ", record at byte " + std::to_string(m.RecordOffset) +
                                             ": the mailbox did not take it");
                    }
                } else {
                    ++result.Skipped;
                    result.Log.push_back("File " + file + ": the mailbox " + idx + " cannot be opened");
                }
            }
            // Progress is reported after every record, skipped ones included. A false answer ends
            // this folder, and through Stopped it also ends the remaining ones.
            if (options.Progress && !options.Progress(status, ++done, (int64_t)messages.size())) {
                result.Stopped = true;
                break;
            }
        }
        // The mailbox and its directory are synced before release. A failed sync is logged but
        // does not turn the filed messages into skips, and the reference is dropped either way.
        if (box) {
            if (!box->Sync() || !SyncDirectory(ExtractFilePath(idx)))
                result.Log.push_back("Could not make " + idx + " durable: " + LastSystemError());
            DereferenceMailbox(box);
        }
    }
    return result;
}
