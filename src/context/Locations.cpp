/*
 * Finds the home folder and builds every path from it. HomeLocations gives only the home folder
 * and "Options.ini"; ResolveLocations then reads [Locations] for the six data folders, creating
 * each one when it is missing, and derives the files in the Config folder.
 */
#include "context/Locations.h"

#include "base/IniFile.h"
#include "base/TextUtils.h"
#include "base/Files.h"

#include <cstdlib>

std::string FindHomeFolder(const std::string& executableFolder)
{
    std::string home;
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("QUILLMOOR_HOME"); env && *env) {
        home = env;
    } else if (!executableFolder.empty() && FileExists(IncludeTrailingSlash(executableFolder) + "Options.ini")) {
        home = executableFolder;
    } else {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        // Only an absolute XDG_DATA_HOME is used; a relative value falls through to HOME.
        if (xdg && *xdg && xdg[0] == '/') {
            home = std::string(xdg) + "/quillmoor";
        } else {
            const char* h = std::getenv("HOME");
            // With HOME unset or empty, the folder becomes "/tmp/.local/share/quillmoor".
            home = std::string(h && *h ? h : "/tmp") + "/.local/share/quillmoor";
        }
    }
    home = IncludeTrailingSlash(home);
    CreateDirs(home);
    return home;
}

std::string ResolveLocation(const cIniFile& options, const std::string& programFolder, const std::string& name)
{
    // The default is the home folder plus the name: with home "/h/" and name "Mail" it is
    // "/h/Mail".
    std::string value = options.ReadString("Locations", name, programFolder + name);
    ReplaceAll(value, "$APPDIR", ExcludeTrailingSlash(programFolder));
    // With "$APPDIR/Mail/" and home "/h/", the value becomes "/h/Mail/" and then "/h/Mail" for the
    // existence test, and "/h/Mail/" is returned.
    if (value.size() > 1 && value.back() == '/') value.pop_back();
    if (!DirectoryExists(value)) CreateDir(value);  // a failure shows later, where the folder is used
    return value + "/";
}

cLocations HomeLocations(const std::string& programFolder)
{
    cLocations l;
    l.ProgramFolder = IncludeTrailingSlash(programFolder);
    l.OptionsFile = l.ProgramFolder + "Options.ini";
    l.ErrorsLogFile = l.ProgramFolder + "Errors.log";
    return l;
}

cLocations ResolveLocations(const cIniFile& options, const std::string& programFolder)
{
    cLocations l = HomeLocations(programFolder);
    l.MailFolder = ResolveLocation(options, l.ProgramFolder, "Mail");
    l.ContactsFolder = ResolveLocation(options, l.ProgramFolder, "Contacts");
    l.TempFolder = ResolveLocation(options, l.ProgramFolder, "Temp");
    l.SignaturesFolder = ResolveLocation(options, l.ProgramFolder, "Signatures");
    l.AttachmentsFolder = ResolveLocation(options, l.ProgramFolder, "Attachments");
    l.ConfigFolder = ResolveLocation(options, l.ProgramFolder, "Config");
    // Every file below is derived from ConfigFolder, so moving Config in "Options.ini" moves all
    // of them together.
    l.SignaturesFile = l.ConfigFolder + "Signatures.ini";
    l.MainToolbarFile = l.ConfigFolder + "MainWindowToolbar.ini";
    l.AddressBookToolbarFile = l.ConfigFolder + "AddressBookToolbar.ini";
    l.CompToolbarFile = l.ConfigFolder + "CompWindowToolbar.ini";
    l.SpellingFile = l.ConfigFolder + "Spelling.ini";
    l.ContactsFile = l.ConfigFolder + "Contacts.ini";
    l.MbxStatsFile = l.ConfigFolder + "MbxStats.dat";
    l.TempInfoFile = l.ConfigFolder + "Temp_info.ini";
    l.PKFile = l.ConfigFolder + "PK.dat";
    return l;
}
