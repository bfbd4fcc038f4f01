#pragma once
// Moving files to the desktop's trash (the freedesktop.org Trash layout:
// files/ and info/*.trashinfo), so a deletion can be undone from the file
// manager.

#include <string>

enum class eTrashResult { Trashed, Deleted, Missing, Failed };

// Moves path to the trash of its file system: the home trash
// ($XDG_DATA_HOME/Trash) when the file lies on the same file system,
// otherwise $topdir/.Trash/$uid (when an administrator prepared it) or
// $topdir/.Trash-$uid. When no trash can be used there the file is deleted
// for good. A missing file is left alone.
eTrashResult MoveToTrash(const std::string& path);

// The home trash folder with a trailing slash ($XDG_DATA_HOME/Trash/).
std::string HomeTrashFolder();
