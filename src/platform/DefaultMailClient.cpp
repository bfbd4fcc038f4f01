/*
 * Finds and sets the desktop's mailto handler by the freedesktop.org rules. MimeAppsLists orders
 * every mimeapps.list candidate by precedence from the XDG environment variables.
 * DefaultMailtoExec reads those lists and turns the chosen desktop-file id into an Exec line
 * through FindDesktopFile and DesktopEntryExec, and IsDefaultMailClient compares that line with a
 * quoted executable path. RegisterAsDefaultMailClient writes two desktop entries into the data
 * home, then names the mailto one as the default in the config home's lists so that the lookup
 * finds it.
 */
#include "platform/DefaultMailClient.h"

#include "base/IniFile.h"
#include "base/TextUtils.h"
#include "base/Files.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// An unset variable and one set to an empty string both give the fallback.
std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string HomeDir() { return EnvOr("HOME", "/tmp"); }
std::string ConfigHome() { return EnvOr("XDG_CONFIG_HOME", HomeDir() + "/.config"); }
std::string DataHome() { return EnvOr("XDG_DATA_HOME", HomeDir() + "/.local/share"); }

// Splits a colon-separated list and drops empty pieces: "a::b:" gives "a" and "b", and an empty
// list gives nothing.
std::vector<std::string> SplitPaths(const std::string& list)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t c = list.find(':', pos);
        if (c == std::string::npos) c = list.size();
        if (c > pos) out.push_back(list.substr(pos, c - pos));
        pos = c + 1;
    }
    return out;
}

struct cMimeAppsList {
    std::string Path;
    bool DesktopOwn;  // "<desktop>-mimeapps.list": it may name defaults only
};

// The lists of one folder by precedence: the current desktops' own lists
// (their names from $XDG_CURRENT_DESKTOP, lower case), then mimeapps.list.
std::vector<cMimeAppsList> MimeAppsListsIn(const std::string& dir)
{
    std::vector<cMimeAppsList> out;
    // Names holding a slash are skipped so the path stays in the folder. With XDG_CURRENT_DESKTOP
    // "ubuntu:GNOME" the order is ubuntu-mimeapps.list, gnome-mimeapps.list, then mimeapps.list.
    for (auto& d : SplitPaths(EnvOr("XDG_CURRENT_DESKTOP", "")))
        if (d.find('/') == std::string::npos) out.push_back({dir + "/" + ToLowerAscii(d) + "-mimeapps.list", true});
    out.push_back({dir + "/mimeapps.list", false});
    return out;
}

// Config folders come before data folders, and within each kind the user's folder comes before the
// system ones; each folder puts its desktop-specific lists ahead of its plain one.
std::vector<cMimeAppsList> MimeAppsLists()
{
    std::vector<std::string> dirs{ConfigHome()};
    for (auto& d : SplitPaths(EnvOr("XDG_CONFIG_DIRS", "/etc/xdg"))) dirs.push_back(d);
    dirs.push_back(DataHome() + "/applications");
    for (auto& d : SplitPaths(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) dirs.push_back(d + "/applications");
    std::vector<cMimeAppsList> out;
    for (auto& d : dirs)
        for (auto& list : MimeAppsListsIn(d)) out.push_back(list);
    return out;
}

// Returns the first existing file for the id, searching the data home before XDG_DATA_DIRS, or
// empty when no folder has it.
std::string FindDesktopFile(const std::string& id)
{
    std::vector<std::string> dirs{DataHome() + "/applications"};
    for (auto& d : SplitPaths(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) dirs.push_back(d + "/applications");
    for (auto& d : dirs)
        if (FileExists(d + "/" + id)) return d + "/" + id;
    return std::string();
}

// Splits a semicolon-separated id list, trimming blanks and dropping empty items: " a.desktop;
// ;b.desktop;" gives two ids.
std::vector<std::string> SplitIds(const std::string& ids)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < ids.size()) {
        size_t semi = ids.find(';', pos);
        if (semi == std::string::npos) semi = ids.size();
        std::string id(TrimBlanks(ids.substr(pos, semi - pos)));
        if (!id.empty()) out.push_back(id);
        pos = semi + 1;
    }
    return out;
}

// The Exec key of the [Desktop Entry] group exactly as written: the profile
// reader would take the quotes off an Exec that starts and ends with one
// ("/path/prog" "%u"), which would hide our quoted path.
std::string DesktopEntryExec(const std::string& file)
{
    std::string text;
    if (!ReadWholeFile(file, text)) return std::string();
    bool inEntry = false;
    for (const std::string& raw : SplitLines(text)) {
        std::string_view line = TrimBlanks(raw);
        if (line.empty() || line[0] == '#') continue;
        // Any other group header switches matching off until a [Desktop Entry] header appears
        // again.
        if (line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        size_t eq = line.find('=');
        // Only the first Exec of the entry group counts; its value is trimmed but keeps its
        // quotes.
        if (inEntry && eq != std::string::npos && TrimBlanks(line.substr(0, eq)) == "Exec")
            return std::string(TrimBlanks(line.substr(eq + 1)));
    }
    return std::string();
}

}  // namespace

std::string DefaultMailtoExec()
{
    const char* type = "x-scheme-handler/mailto";
    std::vector<cMimeAppsList> lists;
    // Missing lists are dropped once here, so both passes below walk only existing files.
    for (auto& list : MimeAppsLists())
        if (FileExists(list.Path)) lists.push_back(list);
    // The first installed entry of a [Default Applications] list, the lists
    // taken by precedence; only when none names one, the most preferred
    // [Added Associations] entry that no list of equal or higher precedence
    // removed.
    for (const auto& list : lists) {
        // An id whose desktop file is not installed is passed over for the next id, even when that
        // id comes from a lower list.
        for (const auto& id : SplitIds(cIniFile(list.Path, false).ReadString("Default Applications", type, ""))) {
            std::string file = FindDesktopFile(id);
            if (!file.empty()) return DesktopEntryExec(file);
        }
    }
    std::vector<std::string> removed;
    for (const auto& list : lists) {
        // Desktop-specific lists take part only in the default pass.
        if (list.DesktopOwn) continue;
        cIniFile ini(list.Path, false);
        // Removals are gathered before this list's additions are read, so a removal in the same
        // list or in any earlier, higher list hides an id; a removal in a later list does not.
        for (const auto& id : SplitIds(ini.ReadString("Removed Associations", type, ""))) removed.push_back(id);
        for (const auto& id : SplitIds(ini.ReadString("Added Associations", type, ""))) {
            if (std::find(removed.begin(), removed.end(), id) != removed.end()) continue;
            std::string file = FindDesktopFile(id);
            if (!file.empty()) return DesktopEntryExec(file);
        }
    }
    return std::string();
}

bool IsDefaultMailClient(const std::string& executablePath)
{
    // The Exec must begin with the path in double quotes, as this file writes it: for
    // /opt/q/bin/q, an Exec of "\"/opt/q/bin/q\" -NewMail %u" matches and an unquoted /opt/q/bin/q
    // does not.
    return StartsWith(DefaultMailtoExec(), "\"" + executablePath + "\"");
}

bool RegisterAsDefaultMailClient(const std::string& executablePath, std::string& error)
{
    std::string apps = DataHome() + "/applications";
    if (!CreateDirs(apps) || !CreateDirs(ConfigHome())) {
        error = "cannot create " + apps;
        return false;
    }
    // Quoting keeps a path with spaces as one argument, and it is the form IsDefaultMailClient
    // looks for.
    std::string quoted = "\"" + executablePath + "\"";
    std::string mailto =
        "[Desktop Entry]\nType=Application\nName=Quillmoor\nComment=Read and write e-mail\nIcon=mail-client\n"
        "Exec=" + quoted + " -NewMail %u\nTerminal=false\nCategories=Network;Email;\n"
        "MimeType=x-scheme-handler/mailto;\n";
    std::string attach =
        "[Desktop Entry]\nType=Application\nName=Quillmoor\nComment=Send the file by e-mail\nIcon=mail-client\n"
        "Exec=" + quoted + " %f\nTerminal=false\nNoDisplay=true\nMimeType=application/octet-stream;\n";
    // The attachment entry is written first; if either write fails, the system's error text is
    // returned and the mimeapps lists stay untouched.
    if (!WriteFileAtomically(apps + "/quillmoor-attach.desktop", attach, false) ||
        !WriteFileAtomically(apps + "/quillmoor.desktop", mailto, false)) {
        error = LastSystemError();
        return false;
    }
    // The plain list of the config home, and the current desktop's own list
    // there when it names a mailto default (it would outrank ours).
    const char* type = "x-scheme-handler/mailto";
    for (const auto& list : MimeAppsListsIn(ConfigHome())) {
        cIniFile ini(list.Path, false);
        // A desktop-specific list is changed only when it exists and already names a mailto
        // default; otherwise writing the plain list is enough.
        if (list.DesktopOwn && (!FileExists(list.Path) || !ini.ValueExists("Default Applications", type))) continue;
        if (!ini.WriteString("Default Applications", type, "quillmoor.desktop")) {
            error = LastSystemError();
            return false;
        }
    }
    return true;
}
