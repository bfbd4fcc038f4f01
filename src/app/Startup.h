#pragma once
// The start-up sequence up to the creation of the first window, and the
// hand-off of a request to an instance that already runs.

#include "context/CommandLine.h"

#include <string>
#include <vector>

enum class eStartupOutcome {
    Continue,   // create the main window (or the import wizard in import mode)
    HandedOff,  // another instance took the request: end now
    Refused,    // the start-up password was refused: end now, nothing written
    Failed      // a shared file could not be opened: show Error and end
};

struct cStartupResult {
    eStartupOutcome Outcome = eStartupOutcome::Continue;
    std::string Error;
};

// Steps 2 to 12: home folder, "Options.ini", locations, command line,
// hand-off, shared files, and in normal mode the start-up password, the
// default mail program check and the dial-up probe.
cStartupResult RunStartup(const std::string& executablePath, const std::vector<std::string>& args);

// Step 7. When an instance runs for this home folder: writes "Temp_info.ini"
// for a new-message request and sends NEW_MSG_MESSAGE, otherwise ACTIVATE;
// returns true. Returns false when this process is the only instance.
bool HandOffToRunningInstance(const cStartupRequest& request);

// The path of the instance socket of the current home folder.
std::string CurrentInstanceSocketPath();

// "Temp_info.ini" [Msg] Address, Subject, Attach.
bool WriteHandOffFile(const std::string& path, const cStartupRequest& request);
// Reads the request back and deletes the file.
cStartupRequest TakeHandOffFile(const std::string& path);

// Step 17: the arguments to start the program again with, or false when it
// is not to be started again.
bool RestartArguments(std::vector<std::string>& args);
