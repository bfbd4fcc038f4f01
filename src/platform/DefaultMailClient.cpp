#include "platform/DefaultMailClient.h"

#include "app/IniFile.h"
#include "app/TextUtils.h"
#include "platform/Files.h"

#include <cstdlib>
#include <vector>

namespace {

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string HomeDir() { return EnvOr("HOME", "/tmp"); }
std::string ConfigHome() { return EnvOr("XDG_CONFIG_HOME", HomeDir() + "/.config"); }
std::string DataHome() { return EnvOr("XDG_DATA_HOME", HomeDir() + "/.local/share"); }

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

std::vector<std::string> MimeAppsLists()
{
    std::vector<std::string> out{ConfigHome() + "/mimeapps.list"};
    for (auto& d : SplitPaths(EnvOr("XDG_CONFIG_DIRS", "/etc/xdg"))) out.push_back(d + "/mimeapps.list");
    out.push_back(DataHome() + "/applications/mimeapps.list");
    for (auto& d : SplitPaths(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share")))
        out.push_back(d + "/applications/mimeapps.list");
    return out;
}

std::string FindDesktopFile(const std::string& id)
{
    std::vector<std::string> dirs{DataHome() + "/applications"};
    for (auto& d : SplitPaths(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) dirs.push_back(d + "/applications");
    for (auto& d : dirs)
        if (FileExists(d + "/" + id)) return d + "/" + id;
    return std::string();
}

}  // namespace

std::string DefaultMailtoExec()
{
    for (const auto& list : MimeAppsLists()) {
        if (!FileExists(list)) continue;
        cIniFile ini(list, false);
        std::string ids = ini.ReadString("Default Applications", "x-scheme-handler/mailto", "");
        if (ids.empty()) continue;
        // The first installed entry of the ";"-separated list is the default.
        size_t pos = 0;
        while (pos < ids.size()) {
            size_t semi = ids.find(';', pos);
            if (semi == std::string::npos) semi = ids.size();
            std::string file = FindDesktopFile(std::string(TrimBlanks(ids.substr(pos, semi - pos))));
            pos = semi + 1;
            if (file.empty()) continue;
            cIniFile entry(file, false);
            return entry.ReadString("Desktop Entry", "Exec", "");
        }
    }
    return std::string();
}

bool IsDefaultMailClient(const std::string& executablePath)
{
    // The stored Exec keeps its quotes: the profile reader would strip a pair
    // of quotes around the whole value only, which a command never is.
    return StartsWith(DefaultMailtoExec(), "\"" + executablePath + "\"");
}

bool RegisterAsDefaultMailClient(const std::string& executablePath, std::string& error)
{
    std::string apps = DataHome() + "/applications";
    if (!CreateDirs(apps) || !CreateDirs(ConfigHome())) {
        error = "cannot create " + apps;
        return false;
    }
    std::string quoted = "\"" + executablePath + "\"";
    std::string mailto =
        "[Desktop Entry]\nType=Application\nName=Quillmoor\nComment=Read and write e-mail\nIcon=mail-client\n"
        "Exec=" + quoted + " -NewMail %u\nTerminal=false\nCategories=Network;Email;\n"
        "MimeType=x-scheme-handler/mailto;\n";
    std::string attach =
        "[Desktop Entry]\nType=Application\nName=Quillmoor\nComment=Send the file by e-mail\nIcon=mail-client\n"
        "Exec=" + quoted + " %f\nTerminal=false\nNoDisplay=true\nMimeType=application/octet-stream;\n";
    if (!WriteFileAtomically(apps + "/quillmoor-attach.desktop", attach, false) ||
        !WriteFileAtomically(apps + "/quillmoor.desktop", mailto, false)) {
        error = LastSystemError();
        return false;
    }
    cIniFile list(ConfigHome() + "/mimeapps.list", false);
    if (!list.WriteString("Default Applications", "x-scheme-handler/mailto", "quillmoor.desktop")) {
        error = LastSystemError();
        return false;
    }
    return true;
}
