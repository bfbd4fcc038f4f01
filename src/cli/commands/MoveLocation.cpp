// quillmoor-cli options move-location: changes a data folder and, when the
// new folder is empty, moves the data there (copied, checked, the old folder
// removed at the window program's next start once its copy still matches).

#include "CliCommand.h"
#include "Progress.h"

#include "app/LocationMove.h"
#include "app/Startup.h"
#include "base/Files.h"
#include "base/IniFile.h"
#include "base/TextUtils.h"
#include "context/AppContext.h"
#include "platform/InstanceChannel.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <unistd.h>

namespace {

bool WindowProgramRuns()
{
    // Any successful connection to the instance socket counts as a running window program.
    const int fd = ConnectToInstance(CurrentInstanceSocketPath());
    if (fd < 0) return false;
    ::close(fd);  // a connection that sends no line asks nothing of it
    return true;
}

// The trailing slash is dropped for display only, so "/data/mail/" shows as "/data/mail".
std::string Quoted(const std::string& path) { return "\"" + ExcludeTrailingSlash(path) + "\""; }

}  // namespace

void AddMoveLocation(CLI::App& options)
{
    auto* cmd = options.add_subcommand(
        "move-location", "Change a data folder; when the new folder is empty, move the data there (copied and checked)");
    static std::string key, newPath;
    // Because the flag is named json, the library type is spelled nlohmann::json in full below.
    static bool noMove = false, json = false;
    cmd->add_option("KEY", key, "Mail, Contacts, Temp, Signatures, Attachments or Config")->required();
    cmd->add_option("NEWPATH", newPath, "The new folder (may begin with $APPDIR)")->required();
    cmd->add_flag("--no-move", noMove, "Only change the setting; the data stays where it is");
    cmd->add_flag("--json", json, "Print the outcome as JSON");
    cmd->callback([] {
        OpenHome();
        const std::string k = CanonicalLocationKey(key);
        // CanonicalLocationKey gives an empty string for a key it does not know, and the command
        // stops before any plan is made.
        if (k.empty())
            throw cCliError("unknown location \"" + key + "\" (Mail, Contacts, Temp, Signatures, Attachments or Config)");
        // The plan compares the folder currently in use for the key with the requested path. A
        // Refuse plan carries its reason in Problem.
        const cLocationPlan plan = PlanLocationChange(k, LocationFolder(App().Loc, k), newPath);
        if (plan.Action == eLocationChange::Refuse) throw cCliError(plan.Problem);

        // The outcome becomes "moved" only after a successful copy. OfferMove with --no-move stays
        // "switched", so only the setting changes.
        std::string outcome = plan.Action == eLocationChange::Unchanged ? "unchanged" : "switched";
        cMoveResult moved;
        if (plan.Action == eLocationChange::OfferMove && !noMove) {
            // The window program keeps working in the old folder until it
            // ends: mail it files after the copy would be missing from it.
            if (WindowProgramRuns())
                throw cCliError("Quillmoor is running on this home folder and keeps using the old folder until it "
                                "ends: close it first, or change the setting only with --no-move");
            std::vector<std::string> errors;
            {
                // With --json, standard error stays quiet unless something fails.
                cTerminalProgressView bar(StderrIsTerminal() && !json, false, errors);
                // Progress is counted in thousandths of the whole run.
                bar.SetProgressMax(1000);
                if (!json) bar.SetStatus("Copying to " + Quoted(plan.NewFolder));
                bool checking = false;
                moved = CopyLocationTree(plan.OldFolder, plan.NewFolder, [&](int64_t done, int64_t total) {
                    // The status switches once more than half of the total is done: with a total
                    // of 200, at done 101, since 202 > 200. The later half of the progress is
                    // labelled as checking.
                    if (!checking && total > 0 && done * 2 > total) {
                        checking = true;
                        if (!json) bar.SetStatus("Checking the copy");
                    }
                    // done 50 of 200 gives 250. A total of 0 shows 0 rather than dividing by zero.
                    // Returning true lets the copy go on.
                    bar.SetProgressPos(total > 0 ? done * 1000 / total : 0);
                    return true;
                });
            }
            if (!moved.Ok)
                throw cCliError("nothing was moved and the setting is unchanged (the partial copy was removed): " +
                                moved.Error);
            outcome = "moved";
        }

        if (outcome == "switched") {
            // Start-up would create only the last level of a missing folder.
            if (std::string error = CreateNewLocationFolder(plan); !error.empty()) throw cCliError(error);
        }
        if (outcome != "unchanged") {
            cIniFile& ini = *App().Options;
            // The pending removal and the new setting are both written at EndUpdate. If that write
            // fails, the command reports the setting as unchanged.
            ini.BeginUpdate();
            if (outcome == "moved") RecordPendingRemoval(ini, k, plan.OldFolder, plan.NewFolder);
            // Stores the path as the user typed it, trimmed of blanks and quoted, not the resolved
            // plan.NewFolder. A leading $APPDIR is therefore kept in the options file.
            ini.WriteString("Locations", k, "\"" + std::string(TrimBlanks(newPath)) + "\"");
            if (!ini.EndUpdate())
                throw cCliError("could not write the options file" +
                                (ini.LastError().empty() ? std::string() : ": " + ini.LastError()) +
                                "; the setting is unchanged");
        }

        if (json) {
            nlohmann::json j;
            j["key"] = k;
            j["old"] = plan.OldFolder;
            j["new"] = plan.NewFolder;
            j["outcome"] = outcome;
            j["files"] = moved.Files;
            j["bytes"] = moved.Bytes;
            // null unless the data was moved, so JSON readers find the key in every outcome.
            j["pendingRemoval"] = outcome == "moved" ? nlohmann::json(plan.OldFolder) : nlohmann::json();
            if (!plan.Note.empty()) j["note"] = plan.Note;
            std::cout << j.dump(2) << "\n";
            return;
        }
        if (outcome == "unchanged") {
            std::cout << "The " << k << " folder is already " << Quoted(plan.NewFolder) << ".\n";
        } else if (outcome == "moved") {
            std::cout << "Moved " << moved.Files << " file(s), " << FormatByteSize(moved.Bytes) << ", to "
                      << Quoted(plan.NewFolder) << " and checked the copy.\nThe " << k << " folder is now "
                      << Quoted(plan.NewFolder) << "; the old folder " << Quoted(plan.OldFolder)
                      << " is removed at the next start of Quillmoor, once its copy still matches.\n";
        } else {
            // A plan's note is printed only for a plain switch. With --json it appears as "note"
            // in every outcome that has one.
            if (!plan.Note.empty()) std::cout << plan.Note << "\n";
            std::cout << "The " << k << " folder is now " << Quoted(plan.NewFolder) << "; nothing was moved from "
                      << Quoted(plan.OldFolder) << ".\n";
        }
    });
}
