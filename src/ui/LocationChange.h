#pragma once
// The question that follows a change of a data folder in the options: move
// the data there, only switch, or keep the folder; the move itself under a
// progress dialog. The logic lives in app/LocationMove.h.

#include <string>

class QWidget;

// Returns true when the caller may store newPath as the location key (the
// caller writes it; this only records the old folder's removal for the next
// start after a move). False keeps the setting as it is: the folder was
// refused, the person cancelled, or the move failed (nothing changed then).
bool ConfirmLocationChange(QWidget* parent, const std::string& key, const std::string& oldPath, const std::string& newPath);
