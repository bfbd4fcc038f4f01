#pragma once
// The home folder (where "Options.ini" and "Errors.log" live), the six data
// folders resolved from "Options.ini" [Locations], and the derived file paths.
// Every folder value ends with "/".

#include <string>

class cIniFile;

struct cLocations {
    std::string ProgramFolder;  // the home folder
    std::string MailFolder;
    std::string ContactsFolder;
    std::string TempFolder;
    std::string SignaturesFolder;
    std::string AttachmentsFolder;
    std::string ConfigFolder;

    std::string OptionsFile;          // home
    std::string ErrorsLogFile;        // home
    std::string SignaturesFile;       // Config
    std::string MainToolbarFile;      // Config
    std::string AddressBookToolbarFile;
    std::string CompToolbarFile;
    std::string SpellingFile;
    std::string ContactsFile;
    std::string MbxStatsFile;
    std::string TempInfoFile;
    std::string PKFile;
};

// $QUILLMOOR_HOME when set; else the executable's folder when it already
// holds an "Options.ini" (a portable installation); else
// $XDG_DATA_HOME/quillmoor/ (~/.local/share/quillmoor/). Created when missing.
std::string FindHomeFolder(const std::string& executableFolder);

// Reads [Locations] name (default: home + name), replaces "$APPDIR" by the
// home folder without its trailing slash, creates the folder when missing
// (one level; failure ignored) and returns it with a trailing slash.
std::string ResolveLocation(const cIniFile& options, const std::string& programFolder, const std::string& name);

// Home folder and "Options.ini" path only (data folders empty).
cLocations HomeLocations(const std::string& programFolder);
// Resolves the six folders in their order and derives every file path.
cLocations ResolveLocations(const cIniFile& options, const std::string& programFolder);
