/*
 * Keeps contacts as sections of per-group INI files and manages those group files. Reads fill a
 * cContact from a section, cutting text fields to 255 bytes and turning the stored "#13#10" in
 * Notes back into CR LF. Writes first check every contact with ContactProblem and only then set
 * all keys between BeginUpdate and EndUpdate, so a refused contact leaves the file unchanged.
 * Group operations tell the registered listener about the change before touching the group's file.
 * The listener and the compose handler share one mutex and are copied out of it before they are
 * called.
 */
#include "people/Contacts.h"

#include "context/AppContext.h"
#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "message/Message.h"
#include "platform/Desktop.h"
#include "base/Files.h"

#include <algorithm>
#include <mutex>

namespace {

// One mutex for both hooks; readers copy the hook under the lock and call the copy after releasing
// it, so a hook may call SetGroupListener or SetComposeHandler without blocking on this
// non-recursive mutex.
std::mutex gHooksMutex;
cGroupListener gGroups;
cComposeHandler gCompose;

// Keeps at most the first 255 bytes; a 300-byte value reads back as its first 255. ReadContact
// leaves Notes uncut.
std::string Cut(std::string s)
{
    if (s.size() > 255) s.resize(255);
    return s;
}

// The listener is copied under the lock and called outside it, so a slow listener does not hold up
// other threads setting hooks.
void NotifyGroups(const std::function<void(const cGroupListener&)>& fn)
{
    cGroupListener l;
    {
        std::lock_guard<std::mutex> lock(gHooksMutex);
        l = gGroups;
    }
    fn(l);
}

// The text fields of a contact that are stored as they are.
std::vector<std::pair<const char*, const std::string*>> TextFields(const cContact& c)
{
    // Pointers into c, valid only while c lives. Name and Notes are left out because
    // ContactProblem checks them by other rules, and ShowOnContactPane and Gender are not text.
    return {{"NickName", &c.NickName},       {"Email", &c.Email},
            {"SecondaryEmail", &c.SecondaryEmail}, {"HomePage", &c.HomePage},
            {"HomeAddress", &c.HomeAddress},   {"HomeStateOrProvince", &c.HomeStateOrProvince},
            {"HomeCountry", &c.HomeCountry},   {"HomePhone", &c.HomePhone},
            {"HomeFax", &c.HomeFax},           {"HomeMobile", &c.HomeMobile},
            {"WorkCompany", &c.WorkCompany},   {"WorkAddress", &c.WorkAddress},
            {"WorkStateOrProvince", &c.WorkStateOrProvince}, {"WorkPhone", &c.WorkPhone},
            {"WorkFax", &c.WorkFax},           {"workPager", &c.workPager},
            {"BirthDate", &c.BirthDate},       {"Anniversary", &c.Anniversary},
            {"ICQNumber", &c.ICQNumber},       {"UseAccount", &c.UseAccount},
            {"UseSignature", &c.UseSignature}};
}

// Notes keep their line breaks as "#13#10", whichever form they came in.
std::string StoredNotes(const std::string& notes)
{
    std::string out;
    for (size_t i = 0; i < notes.size(); ++i) {
        char ch = notes[i];
        if (ch == '\r' || ch == '\n') {
            // A CR followed by LF is one break, so its LF is skipped; a lone CR or LF is one break
            // too. "a\r\nb\nc" becomes "a#13#10b#13#10c", while "\n\r" becomes two breaks.
            if (ch == '\r' && i + 1 < notes.size() && notes[i + 1] == '\n') ++i;
            out += "#13#10";
        } else {
            out += ch;
        }
    }
    return out;
}

// Only shows the warning; each caller returns false itself.
void RefuseDuplicateContact(const std::string& name)
{
    UI().ShowMessage("A contact named '" + name + "' already exists in this group. Choose another name.",
                     "Duplicate name", eIcon::Warning);
}

}  // namespace

void ClearContact(cContact& c) { c = cContact{}; }

void ReadContact(const cIniFile& f, const std::string& name, bool basicOnly, cContact& c)
{
    c.Name = Cut(name);
    c.Email = Cut(f.ReadString(name, "Email", ""));
    c.HomePage = Cut(f.ReadString(name, "HomePage", ""));
    c.ShowOnContactPane = f.ReadBool(name, "ShowOnContactPane", true);
    // With basicOnly the other fields keep whatever c held before, so pass a fresh or cleared
    // contact.
    if (basicOnly) return;
    auto s = [&](const char* key) { return Cut(f.ReadString(name, key, "")); };
    c.NickName = s("NickName");
    c.SecondaryEmail = s("SecondaryEmail");
    c.HomeAddress = s("HomeAddress");
    c.HomeStateOrProvince = s("HomeStateOrProvince");
    c.HomeCountry = s("HomeCountry");
    c.HomePhone = s("HomePhone");
    c.HomeFax = s("HomeFax");
    c.HomeMobile = s("HomeMobile");
    c.WorkCompany = s("WorkCompany");
    c.WorkAddress = s("WorkAddress");
    c.WorkStateOrProvince = s("WorkStateOrProvince");
    c.WorkPhone = s("WorkPhone");
    c.WorkFax = s("WorkFax");
    c.workPager = s("workPager");
    c.BirthDate = s("BirthDate");
    c.Anniversary = s("Anniversary");
    c.ICQNumber = s("ICQNumber");
    int g = f.ReadInteger(name, "Gender", 0);
    // Gender values outside 0..255 read as 0; a stored 300 becomes 0.
    c.Gender = (g < 0 || g > 255) ? 0 : (uint8_t)g;
    c.UseAccount = s("UseAccount");
    c.UseSignature = s("UseSignature");
    c.Notes = f.ReadString(name, "Notes", "");
    // Undoes StoredNotes, so notes come back with CR LF breaks whichever break form was saved.
    ReplaceAll(c.Notes, "#13#10", "\r\n");
}

void ReadContactFromFile(const std::string& path, const std::string& name, bool basicOnly, cContact& c)
{
    cIniFile f(path);
    ReadContact(f, name, basicOnly, c);
}

std::string ContactProblem(const cContact& c)
{
    // The name check comes first; a name holding only blanks passes it and is then refused as
    // nameless.
    if (!cIniFile::SectionNameProblem(c.Name).empty()) return "its name holds a line break or a NUL byte";
    if (TrimBlanks(c.Name).empty()) return "it has no name";
    for (const auto& [key, value] : TextFields(c))
        if (!cIniFile::ValueProblem(*value).empty())
            return std::string("its field ") + key + " holds a line break or a NUL byte";
    // Notes are checked only for NUL, because StoredNotes encodes their line breaks before they
    // reach the file.
    if (c.Notes.find('\0') != std::string::npos) return "its notes hold a NUL byte";
    return {};
}

namespace {

// Assumes c already passed ContactProblem. The name is the section rather than a key; keys the
// section holds that are not in this list stay as they were.
void WriteContactKeys(cIniFile& f, const cContact& c)
{
    const std::string& n = c.Name;
    std::string notes = StoredNotes(c.Notes);
    f.WriteString(n, "NickName", c.NickName);
    f.WriteString(n, "Email", c.Email);
    f.WriteString(n, "SecondaryEmail", c.SecondaryEmail);
    f.WriteString(n, "HomePage", c.HomePage);
    f.WriteBool(n, "ShowOnContactPane", c.ShowOnContactPane);
    f.WriteString(n, "HomeAddress", c.HomeAddress);
    f.WriteString(n, "HomeStateOrProvince", c.HomeStateOrProvince);
    f.WriteString(n, "HomeCountry", c.HomeCountry);
    f.WriteString(n, "HomePhone", c.HomePhone);
    f.WriteString(n, "HomeFax", c.HomeFax);
    f.WriteString(n, "HomeMobile", c.HomeMobile);
    f.WriteString(n, "WorkCompany", c.WorkCompany);
    f.WriteString(n, "WorkAddress", c.WorkAddress);
    f.WriteString(n, "WorkStateOrProvince", c.WorkStateOrProvince);
    f.WriteString(n, "WorkPhone", c.WorkPhone);
    f.WriteString(n, "WorkFax", c.WorkFax);
    f.WriteString(n, "workPager", c.workPager);
    f.WriteString(n, "BirthDate", c.BirthDate);
    f.WriteString(n, "Anniversary", c.Anniversary);
    f.WriteString(n, "ICQNumber", c.ICQNumber);
    f.WriteInteger(n, "Gender", c.Gender);
    f.WriteString(n, "UseAccount", c.UseAccount);
    f.WriteString(n, "UseSignature", c.UseSignature);
    f.WriteString(n, "Notes", notes);
}

// Refused whole before anything is written: the fields are lines of the
// group file, and a line break in one would add keys or contacts.
bool RefuseProblem(const cContact& c)
{
    std::string problem = ContactProblem(c);
    if (problem.empty()) return false;
    std::string shown = c.Name;
    // Control characters in the name become spaces so the message shows it on one line.
    for (char& ch : shown)
        if ((unsigned char)ch < 32) ch = ' ';
    UI().ShowMessage("The contact '" + shown + "' was not saved: " + problem + ".", "Contact not saved", eIcon::Warning);
    return true;
}

}  // namespace

bool WriteContact(const std::string& path, const cContact& c)
{
    // Validation comes before the file is opened, so a refused contact writes nothing.
    if (RefuseProblem(c)) return false;
    cIniFile f(path);
    f.BeginUpdate();
    WriteContactKeys(f, c);
    return f.EndUpdate();
}

bool WriteContacts(const std::string& path, const std::vector<cContact>& contacts)
{
    // All contacts are checked before any is written; a bad last contact must not leave the
    // earlier ones saved.
    for (const auto& c : contacts)
        if (RefuseProblem(c)) return false;
    cIniFile f(path);
    f.BeginUpdate();
    for (const auto& c : contacts) WriteContactKeys(f, c);
    return f.EndUpdate();
}

bool ContactExists(const std::string& path, const std::string& name)
{
    // A missing file holds no contacts, and checking first avoids opening a file that is not
    // there.
    if (!FileExists(path)) return false;
    cIniFile f(path);
    return f.SectionExists(name);
}

cContact ContactFromSender(std::string_view fromName, std::string_view fromAddress)
{
    // With blanks set, control characters become spaces and all else stays; without it, control
    // characters, spaces and angle brackets are dropped, so "<a b@c>" gives "ab@c".
    auto clean = [](std::string_view text, bool blanks) {
        std::string out;
        for (char ch : TrimControls(text)) {
            if ((unsigned char)ch < 32 || ch == 127) {
                if (blanks) out += ' ';
            } else if (blanks || (ch != ' ' && ch != '<' && ch != '>')) {
                out += ch;
            }
        }
        return out;
    };
    cContact c;
    c.Email = Cut(clean(FromAddressOf(fromAddress), false));
    c.Name = Cut(clean(fromName, true));
    // With no display name, the address is the name.
    if (c.Name.empty()) c.Name = c.Email;
    return c;
}

bool AddContact(const std::string& path, const cContact& c)
{
    // Any existing section of that name refuses the add, so a contact is never merged into
    // another.
    if (ContactExists(path, c.Name)) {
        RefuseDuplicateContact(c.Name);
        return false;
    }
    return WriteContact(path, c);
}

bool RenameContact(const std::string& path, const std::string& oldName, const std::string& newName)
{
    // The new name is written as a section line of its own.
    if (!cIniFile::SectionNameProblem(newName).empty() || TrimBlanks(newName).empty()) return false;
    // A change of letter case only keeps the same section.
    if (!EqualsNoCase(oldName, newName) && ContactExists(path, newName)) {
        RefuseDuplicateContact(newName);
        return false;
    }
    // Only Renamed counts as success; every other result returns false.
    return cIniFile::RenameSectionInFile(path, oldName, newName, true) == cIniFile::eRename::Renamed;
}

bool DeleteContact(const std::string& path, const std::string& name)
{
    cIniFile f(path);
    return f.EraseSection(name);
}

std::vector<std::string> ContactNames(const std::string& path, bool sorted)
{
    if (!FileExists(path)) return {};
    cIniFile f(path);
    auto names = f.ReadSections();
    // Compares lowercased ASCII; the stable sort keeps names equal apart from case in file order.
    if (sorted)
        std::stable_sort(names.begin(), names.end(),
                         [](const std::string& a, const std::string& b) { return ToLowerAscii(a) < ToLowerAscii(b); });
    return names;
}

bool CopyContact(const std::string& fromPath, const std::string& name, const std::string& toPath, bool move)
{
    if (!ContactExists(fromPath, name)) return false;
    cContact c;
    ReadContactFromFile(fromPath, name, false, c);
    // A copy or move onto its own file changes nothing and counts as done.
    if (fromPath == toPath) return true;
    if (!AddContact(toPath, c)) return false;
    // A copy stops after the add. A move deletes the source after adding, so if the delete fails
    // the contact is in both files and false is returned.
    return !move || DeleteContact(fromPath, name);
}

std::string GroupFile(const std::string& group)
{
    // The main group has its own file; "Work" maps to the Contacts folder plus "Work.mcg".
    if (group == kMainGroup) return App().Loc.ContactsFile;
    return App().Loc.ContactsFolder + group + ".mcg";
}

std::vector<std::string> ListGroups()
{
    std::vector<std::string> out{kMainGroup};
    for (const cDirEntry& e : ListDirectory(App().Loc.ContactsFolder))
        if (!e.IsDir && e.Name.size() > 4 && e.Name.ends_with(".mcg")) out.push_back(e.Name.substr(0, e.Name.size() - 4));
    return out;
}

static bool GroupListed(const std::string& name)
{
    // Case-insensitive, so "contacts" matches the main group.
    for (const auto& g : ListGroups())
        if (EqualsNoCase(g, name)) return true;
    return false;
}

bool AddGroup(const std::string& name)
{
    if (GroupListed(name)) {
        UI().ShowMessage("A group with that name already exists!", "Group already exists", eIcon::Warning);
        return false;
    }
    // The listener hears of the new group before the file is created, whether or not that creation
    // then succeeds.
    NotifyGroups([&](const cGroupListener& l) { if (l.Added) l.Added(name); });
    return CreateEmptyFile(GroupFile(name));
}

bool DeleteGroup(const std::string& name)
{
    // The main group can never be deleted.
    if (name == kMainGroup) return false;
    NotifyGroups([&](const cGroupListener& l) { if (l.Deleted) l.Deleted(name); });
    return RemoveFile(GroupFile(name));
}

bool RenameGroup(const std::string& oldName, const std::string& newName)
{
    // A change of letter case only is let through without the clash check.
    if (!EqualsNoCase(oldName, newName) && GroupListed(newName)) {
        UI().ShowMessage("A group with that name already exists!", "Group already exists", eIcon::Warning);
        return false;
    }
    NotifyGroups([&](const cGroupListener& l) { if (l.Renamed) l.Renamed(oldName, newName); });
    return RenamePath(GroupFile(oldName), GroupFile(newName));
}

void SetGroupListener(cGroupListener listener)
{
    std::lock_guard<std::mutex> lock(gHooksMutex);
    gGroups = std::move(listener);
}

void SetComposeHandler(cComposeHandler handler)
{
    std::lock_guard<std::mutex> lock(gHooksMutex);
    gCompose = std::move(handler);
}

static void Compose(const cComposeRequest& r)
{
    cComposeHandler h;
    {
        std::lock_guard<std::mutex> lock(gHooksMutex);
        h = gCompose;
    }
    // Without a registered handler the request is dropped.
    if (h) h(r);
}

cComposeRequest ComposeToContactRequest(const std::string& name, const std::string& path, const std::string& address)
{
    cContact c;
    ReadContactFromFile(path, name, false, c);
    cComposeRequest r;
    // All three Given flags are set even when the contact's account or signature is empty, so
    // composition takes them exactly as stored.
    r.To = address.empty() ? c.Email : address;
    r.Account = c.UseAccount;
    r.Signature = c.UseSignature;
    r.ToGiven = r.AccountGiven = r.SignatureGiven = true;
    return r;
}

cComposeRequest ComposeToGroupsRequest(const std::vector<std::string>& groups)
{
    cComposeRequest r;
    r.ToGiven = true;
    for (const std::string& g : groups) {
        std::string path = GroupFile(g);
        // A group with no file adds nothing. For groups A holding x@a and B holding y@b, To is
        // "x@a, y@b".
        if (!FileExists(path)) continue;
        cIniFile f(path);
        for (const std::string& name : f.ReadSections()) {
            std::string email = f.ReadString(name, "Email", "");
            if (!r.To.empty()) r.To += ", ";
            r.To += email;
        }
    }
    return r;
}

void ComposeToContact(const std::string& name, const std::string& path, const std::string& address)
{
    Compose(ComposeToContactRequest(name, path, address));
}

void ComposeToGroups(const std::vector<std::string>& groups) { Compose(ComposeToGroupsRequest(groups)); }

void VisitContactHomePage(const std::string& name, const std::string& path)
{
    cContact c;
    // Only HomePage is needed, so the basic read is enough; nothing happens when no desktop is
    // available.
    ReadContactFromFile(path, name, true, c);
    if (!c.HomePage.empty() && Desktop()) Desktop()->OpenWithSystem(c.HomePage);
}
