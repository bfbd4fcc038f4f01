#pragma once
// The process-wide values set once at start-up and read everywhere: the
// locations, the shared INI objects of "Options.ini" and "Signatures.ini",
// the message-number counter, the error log and the start-up request.

#include "context/CommandLine.h"
#include "base/IniFile.h"
#include "context/Locations.h"
#include "base/LogFile.h"
#include "context/MessageCounter.h"

#include <memory>
#include <string>

struct cAppContext {
    cLocations Loc;
    std::unique_ptr<cIniFile> Options;
    std::unique_ptr<cIniFile> Signatures;
    cMessageCounter Counter;
    cLogFile ErrorLog;
    cStartupRequest Request;
    std::string ExecutablePath;
    bool DialUpAvailable = false;

    // Set by the main window's import command; start-up step 17 acts on them.
    bool RestartRequested = false;
    std::string RestartParameters;
};

cAppContext& App();

// Opens "Options.ini" in the home folder and resolves every location (the
// first five steps of start-up; also what the command-line program and tests
// use to work on a home folder).
void InitLocations(const std::string& homeFolder);
// Creates the missing shared files and opens the error log and the counter
// (steps 8 to 10). False with a reason when one of them cannot be opened.
bool OpenSharedFiles(std::string& error);
// Releases the counter, the error log and the INI objects.
void ReleaseShared();

// Appends the unhandled-error line to "Errors.log" when [Logging] Errors is on.
void LogUnhandledError(const std::string& message);

// "$APPDIR" replaced by the home folder without its trailing slash.
std::string ExpandAppDir(const std::string& path);
