#include "app/Startup.h"

#include "context/AppContext.h"
#include "app/DesktopIntegration.h"
#include "app/LocationMove.h"
#include "base/IniFile.h"
#include "platform/DialUp.h"
#include "base/Files.h"
#include "platform/InstanceChannel.h"

std::string CurrentInstanceSocketPath()
{
    return InstanceSocketPath(App().Loc.ProgramFolder, App().Loc.ConfigFolder);
}

namespace {

// A command-line argument may hold any byte; each field is one value line of
// the hand-off file, so a line break or NUL becomes a blank there.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return text;
}

}  // namespace

bool WriteHandOffFile(const std::string& path, const cStartupRequest& request)
{
    cIniFile ini(path);
    ini.BeginUpdate();
    ini.WriteString("Msg", "Address", OneLine(request.RequestAddress));
    ini.WriteString("Msg", "Subject", OneLine(request.RequestSubject));
    ini.WriteString("Msg", "Attach", OneLine(request.RequestAttachment));
    return ini.EndUpdate();
}

cStartupRequest TakeHandOffFile(const std::string& path)
{
    cStartupRequest r;
    {
        cIniFile ini(path);
        r.NewMessageMode = true;
        r.RequestAddress = ini.ReadString("Msg", "Address", "");
        r.RequestSubject = ini.ReadString("Msg", "Subject", "");
        r.RequestAttachment = ini.ReadString("Msg", "Attach", "");
    }
    RemoveFile(path);
    return r;
}

bool HandOffToRunningInstance(const cStartupRequest& request)
{
    int fd = ConnectToInstance(CurrentInstanceSocketPath());
    if (fd < 0) return false;
    if (request.NewMessageMode) {
        WriteHandOffFile(App().Loc.TempInfoFile, request);
        SendInstanceLine(fd, kNewMessageLine);
    } else {
        SendInstanceLine(fd, kActivateLine);
    }
    return true;
}

cStartupResult RunStartup(const std::string& executablePath, const std::vector<std::string>& args)
{
    cAppContext& a = App();
    cStartupResult result;
    a.ExecutablePath = executablePath;
    InitLocations(FindHomeFolder(ExtractFilePath(executablePath)));  // steps 2-5
    a.Request = ParseCommandLine(args);                                // step 6
    if (HandOffToRunningInstance(a.Request)) {                         // step 7
        result.Outcome = eStartupOutcome::HandedOff;
        return result;
    }
    if (!OpenSharedFiles(result.Error)) {  // steps 8-10
        result.Outcome = eStartupOutcome::Failed;
        return result;
    }
    if (a.Request.ImportMode) return result;  // step 11: the wizard comes next
    if (!CheckStartupPassword()) {            // step 12
        result.Outcome = eStartupOutcome::Refused;
        return result;
    }
    // Only this instance, and only once the password was given: a folder
    // whose data moved in the last run is removed when its copy still matches.
    RemovePendingOldLocations(*a.Options, a.Loc);
    CheckDefaultMailClient();
    a.DialUpAvailable = DialUpSupported();
    return result;
}

bool RestartArguments(std::vector<std::string>& args)
{
    const cAppContext& a = App();
    args.clear();
    if (a.RestartRequested) {
        if (!a.RestartParameters.empty()) args.push_back(a.RestartParameters);
        return true;
    }
    return a.Request.ImportMode;
}
