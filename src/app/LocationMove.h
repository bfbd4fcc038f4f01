#pragma once
// Changing a data folder ([Locations] "Mail", "Contacts", ...) moves nothing
// by itself. When the new folder is empty (or missing) and the old one holds
// data, the person is asked whether to move the data; a move copies every
// file, checks every byte of the copy, and only then lets the setting change.
// The old folder is not removed in the same run: the program still works in
// it until it restarts, so its removal waits for the next start, and happens
// only when every file of the old folder still has an equal copy in the new
// one. Nothing is ever removed that was not found equal at the new place.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class cIniFile;
struct cLocations;

// The six location names, in the order start-up resolves them.
const std::vector<std::string>& LocationKeys();
// The canonical spelling of a location name given in any letter case; empty
// when name is none of them.
std::string CanonicalLocationKey(const std::string& name);
// The folder in use for key (with trailing slash); empty for an unknown key.
std::string LocationFolder(const cLocations& loc, const std::string& key);

enum class eLocationChange {
    Unchanged,      // the new folder is the old one
    Refuse,         // Problem says why; the setting must stay as it is
    Switch,         // new folder empty or missing, the old one holds nothing
    OfferMove,      // new folder empty or missing, the old one holds data
    ConfirmSwitch,  // nothing can be moved (see Note): ask before switching
};

struct cLocationPlan {
    eLocationChange Action = eLocationChange::Refuse;
    std::string OldFolder;  // "$APPDIR" expanded, with trailing slash
    std::string NewFolder;  // "$APPDIR" expanded, with trailing slash
    std::string Problem;    // why the change is refused
    std::string Note;       // why no move is offered (ConfirmSwitch)
    bool NewExists = false;
    int64_t Files = 0;      // regular files and links under the old folder
    int64_t Bytes = 0;      // their size
};

// Looks at both folders and decides what a change of key from oldPath to
// newPath needs. Both paths may hold "$APPDIR". Creates and removes nothing
// (the write check uses a probe that is removed at once).
cLocationPlan PlanLocationChange(const std::string& key, const std::string& oldPath, const std::string& newPath);

// Creates the new folder of a plan (every missing level) when the change is
// accepted without a move, so that the next start finds it; start-up itself
// creates only the last level. Empty on success, otherwise why not.
std::string CreateNewLocationFolder(const cLocationPlan& plan);

// Progress of a copy or a check: bytes done of total. Returning false
// cancels.
using cMoveProgress = std::function<bool(int64_t done, int64_t total)>;

struct cMoveResult {
    bool Ok = false;
    bool Cancelled = false;
    std::string Error;
    int64_t Files = 0;
    int64_t Bytes = 0;
};

// Copies everything under from into to (which must be empty or missing):
// files streamed in blocks, links copied as links (never followed), modes
// and modification times kept; flushes the copy, then compares every file
// byte for byte with its original. On any failure or cancel, everything
// the copy created is removed again (the folder itself too when it did not
// exist), and from is never touched.
cMoveResult CopyLocationTree(const std::string& from, const std::string& to, const cMoveProgress& progress = {});

// Empty when every entry under from has an equal counterpart under to
// (same kind; files the same bytes; links the same target); otherwise names
// the first difference. Extra entries under to do not matter.
std::string CompareLocationTrees(const std::string& from, const std::string& to, const cMoveProgress& progress = {});

// [Locations] "PendingRemoval<Key>" (the old folder) and
// "PendingRemoval<Key>Target" (the folder it was copied to).
std::string PendingRemovalKey(const std::string& key);
std::string PendingTargetKey(const std::string& key);
bool RecordPendingRemoval(cIniFile& options, const std::string& key, const std::string& oldFolder,
                          const std::string& newFolder);

// The start-up step. For each recorded removal: the old folder is removed
// only when the key's folder in use is the recorded target, the old folder
// holds neither the home folder nor a folder in use and lies in no folder in
// use, and every file of it still has an equal copy in the target. Otherwise it
// is kept and the person is told why (through UI()). Every record is
// dropped afterwards, except when the removal itself failed part-way (it is
// tried again at the next start). Returns the number of folders removed.
int RemovePendingOldLocations(cIniFile& options, const cLocations& loc);
