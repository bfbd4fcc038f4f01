#pragma once
// The desktop's default mail program (the mailto handler), by the
// freedesktop.org rules: desktop entries in $XDG_DATA_HOME/applications and
// the default chosen in $XDG_CONFIG_HOME/mimeapps.list.

#include <string>

// The Exec line of the desktop's current mailto handler, or empty.
std::string DefaultMailtoExec();

// True when the mailto handler's Exec begins with the quoted executable path.
bool IsDefaultMailClient(const std::string& executablePath);

// Writes "quillmoor.desktop" (the mailto handler, made the default in the
// config home's mimeapps.list, and in the current desktop's own list there
// when that names a mailto default) and "quillmoor-attach.desktop" ("Open
// With Quillmoor" for any file).
// Returns false with a reason when a file cannot be written.
bool RegisterAsDefaultMailClient(const std::string& executablePath, std::string& error);
