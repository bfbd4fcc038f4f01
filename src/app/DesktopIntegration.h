#pragma once
// Start-up password, the default mail program check, sounds and links.

#include <string>

// True when the program may start: no password asked, or the right one given.
bool CheckStartupPassword();
// Asks to become the default mail program when it is not (and the check is on).
void CheckDefaultMailClient();

// direct: plays the given file; otherwise plays the file named by
// [Sounds] name, with "$APPDIR" replaced. Asynchronous; never raises.
void PlayConfiguredSound(const std::string& name, bool direct = false);
// Opens a link with the custom browser ([Browser] UseCustom, Path) or the
// desktop's handler.
void OpenLink(const std::string& target);

// Replaces the first line "[old]" of the file by "[new]"; nothing happens
// when there is no such line. False, the file untouched, when the new name
// holds a line break or NUL.
bool RenameIniSection(const std::string& path, const std::string& oldName, const std::string& newName);
