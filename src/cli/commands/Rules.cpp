// quillmoor-cli rules list|test|add|remove|rename: an account's incoming or
// outgoing rules, which of them a raw message would meet, and changes to the
// list through the same rule files the rule dialogs write. Testing changes
// nothing: the message's attachments go to a scratch folder that is removed
// afterwards.

#include "CliCommand.h"
#include "Progress.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "base/TextUtils.h"
#include "message/ParseMessage.h"
#include "base/Files.h"
#include "rules/Rule.h"
#include "rules/RuleEngine.h"
#include "store/AccountFiles.h"
#include "store/AttachmentPlacement.h"
#include "store/FolderTree.h"
#include "store/MessageSettings.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <iostream>

using json = nlohmann::ordered_json;

namespace {

// The field and type are printed by their trimmed names when they fall inside the tables, which
// have 7 and 13 entries. A number past either table is printed as its decimal text, so the lookup
// never reads past the end. For example, field 9 prints as "9".
json RuleJson(const cRule& r)
{
    return {{"name", r.Name},
            {"active", r.Active},
            {"condition",
             {{"field", r.Condition.Field <= 6 ? std::string(TrimControls(kRuleFieldNames[r.Condition.Field])) : std::to_string(r.Condition.Field)},
              {"type", r.Condition.Type <= 12 ? std::string(TrimControls(kRuleTypeNames[r.Condition.Type])) : std::to_string(r.Condition.Type)},
              {"text", r.Condition.Text}}},
            {"copy", r.CopyToFolder}, {"copyDestination", r.CopyDestination},
            {"move", r.MoveToFolder}, {"moveDestination", r.MoveDestination},
            {"redirect", r.RedirectMessage}, {"redirectDestination", r.RedirectDestination},
            {"playSound", r.PlaySoundFile}, {"soundFileName", r.SoundFileName},
            {"alert", r.ShowAlert}, {"alertText", r.AlertText},
            {"flag", r.SetFlag}, {"flagStatus", r.FlagStatus},
            {"openInSeparateWindow", r.OpenInSeparateWindow}, {"print", r.PrintMessage},
            {"downloadButDontDelete", r.DownloadButDontDelete}, {"dontDownload", r.DontDownload},
            {"deleteFromServer", r.DeleteFromServer}};
}

// Returns true for outgoing. The match is case-sensitive, so "Incoming" is refused like any other
// word.
bool ParseDirection(const std::string& d)
{
    if (d == "incoming") return false;
    if (d == "outgoing") return true;
    throw cCliError("expected incoming or outgoing, got '" + d + "'");
}

// Outgoing mail is filed in ACCOUNT/Sent. Incoming mail goes to the universal inbox only when that
// option is on and names a path. Otherwise it goes to ACCOUNT/Inbox. For example, "Work" gives
// "Work/Inbox".
std::string DefaultMailboxPath(const std::string& account, bool outgoing)
{
    if (outgoing) return account + "/Sent";
    if (Get(*App().Options, opt::UseUniversalInbox)) {
        std::string universal = Get(*App().Options, opt::UniversalInbox);
        if (!universal.empty()) return universal;
    }
    return account + "/Inbox";
}

// What ApplyRules would do with the matched (or fresh) rule, in words.
json Actions(const cRule& r, bool matched, bool outgoing, const std::string& account, const cFolderTree& tree)
{
    json a = json::array();
    std::string def = DefaultMailboxPath(account, outgoing);
    // For incoming mail these two server actions end the list, because the message is never filed.
    // Deletion is checked first, so a rule holding both reports only deletion.
    if (!outgoing && matched && r.DeleteFromServer) {
        a.push_back("not filed; deleted from the server");
        return a;
    }
    if (!outgoing && matched && r.DontDownload) {
        a.push_back("not filed; left on the server");
        return a;
    }
    // Only a matched rule's move is followed. A destination that is not a mailbox in the tree is
    // reported as falling back to the default mailbox.
    std::string target = (matched && r.MoveToFolder) ? r.MoveDestination : def;
    cFolderNode* node = ResolveNodePath(tree, target);
    if (!node || node->Info.NodeKind != nkMailbox) {
        a.push_back("move destination '" + target + "' is invalid: filed in '" + def + "'");
    } else {
        a.push_back(std::string(outgoing ? "moved to '" : "filed in '") + target + "'");
    }
    // An unmatched message only gets its filing line, and the fresh rule's fields are not read.
    if (!matched) return a;
    if (r.SetFlag) a.push_back("flag colour " + std::to_string(r.FlagStatus));
    if (r.CopyToFolder) {
        cFolderNode* c = ResolveNodePath(tree, r.CopyDestination);
        a.push_back((c && c->Info.NodeKind == nkMailbox) ? "copied to '" + r.CopyDestination + "'"
                                                          : "copy destination '" + r.CopyDestination + "' is invalid: no copy");
    }
    if (r.RedirectMessage) a.push_back("redirected to '" + r.RedirectDestination + "'");
    if (r.PlaySoundFile) a.push_back("plays '" + r.SoundFileName + "'");
    if (r.OpenInSeparateWindow) a.push_back("opened in a viewer window");
    if (r.ShowAlert) a.push_back("alert: '" + r.AlertText + "'");
    if (r.PrintMessage) a.push_back("printed");
    if (!outgoing && r.DownloadButDontDelete) a.push_back("left on the server");
    return a;
}

// The index of name among a list's texts (their blanks ignored, any case).
int IndexByName(const std::string& name, const char* const* names, int count, const char* what)
{
    // Both sides are trimmed and compared without case, and the first match wins. On a miss, the
    // error lists every trimmed name, separated by ", ".
    for (int i = 0; i < count; ++i)
        if (EqualsNoCase(TrimControls(names[i]), TrimControls(name))) return i;
    std::string known;
    for (int i = 0; i < count; ++i) known += std::string(i ? ", " : "") + "'" + std::string(TrimControls(names[i])) + "'";
    throw cCliError("unknown " + std::string(what) + " '" + name + "' (one of " + known + ")");
}

// Texts become lines of the rule file: a line break would add keys or rules.
void RequireOneLine(const std::string& text, const char* what)
{
    // Carriage return, line feed and NUL are all refused.
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0') throw cCliError(std::string(what) + " must be one line");
}

bool HasRule(const std::string& account, bool outgoing, const std::string& name)
{
    // Compares without case, so an existing "Spam" blocks a new "spam".
    for (const cRule& r : LoadRules(account, outgoing))
        if (EqualsNoCase(r.Name, name)) return true;
    return false;
}

// A copy or move destination: a mailbox of the folder tree, by its path.
void RequireMailbox(const std::string& path)
{
    // Builds a fresh folder tree on each call, so add with both --copy and --move builds it twice.
    cFolderTree tree;
    tree.BuildFolderTree();
    cFolderNode* node = ResolveNodePath(tree, path);
    if (!node || node->Info.NodeKind != nkMailbox) throw cCliError("no mailbox '" + path + "' in the folder tree");
}

void AddRules(CLI::App& app)
{
    auto* cmd = app.add_subcommand("rules", "Show, test, add, remove and rename an account's rules");
    cmd->require_subcommand(1);

    // These are shared by every rules subcommand. Only one subcommand runs, so no values carry
    // over between them.
    static std::string account, direction, file;
    auto* list = cmd->add_subcommand("list", "List the rules in the order they are tried, as JSON");
    list->add_option("ACCOUNT", account, "Account name")->required();
    list->add_option("DIRECTION", direction, "incoming or outgoing")->required();
    list->callback([] {
        OpenHome();
        bool outgoing = ParseDirection(direction);
        RequireAccount(account);
        json out = json::array();
        // Rules are printed in the order LoadRules returns them, indented by 2.
        for (const cRule& r : LoadRules(account, outgoing)) out.push_back(RuleJson(r));
        std::cout << out.dump(2) << "\n";
    });

    auto* test = cmd->add_subcommand("test", "Print which rule a raw message meets and what it would do; changes nothing");
    test->add_option("ACCOUNT", account, "Account name")->required();
    test->add_option("DIRECTION", direction, "incoming or outgoing")->required();
    test->add_option("FILE", file, "Raw message file")->required()->check(CLI::ExistingFile);
    test->callback([] {
        OpenHome();
        bool outgoing = ParseDirection(direction);
        RequireAccount(account);

        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array and not a
        // pointer to a literal.
        char scratch[] = "/tmp/quillmoor-rules-XXXXXX";
        if (!::mkdtemp(scratch)) throw cCliError("cannot create a scratch folder: " + LastSystemError());
        // The attachments go to a scratch folder that is removed again:
        // testing a rule leaves nothing in the Attachments folder.
        cParseSettings settings = ParseSettingsFromOptions();
        settings.Attachments = std::make_shared<cAttachmentPlacement>(scratch, eAttachmentOrganisation::Flat);
        cMessage msg(true);
        std::string failure;
        // A parse failure is caught and held so that RemoveTree still runs. Throwing straight away
        // would leave the scratch folder behind.
        try {
            ParseMessageFile(file, msg, settings);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        RemoveTree(scratch);
        if (!failure.empty()) throw cCliError(failure);
        // When parsing left the size at 0, the file's size is used so that conditions on Size
        // still have a number to compare.
        if (msg.Size == 0) msg.Size = (int32_t)FileSizeOf(file);

        cFolderTree tree;
        tree.BuildFolderTree();
        cRule result;
        bool matched = MatchRules(msg, LoadRules(account, outgoing), result);
        // With no match, the result is reset so the printed actions start from a fresh rule.
        if (!matched) ResetRule(result);
        json out;
        out["matched"] = matched;
        out["rule"] = matched ? RuleJson(result) : json(nullptr);
        out["actions"] = Actions(result, matched, outgoing, account, tree);
        std::cout << out.dump(2) << "\n";
    });

    // These defaults apply when --field or --type is not given.
    static std::string name, newName, field = "Subject", type = "Contains", text, copyTo, moveTo, redirectTo, sound, alert;
    // -1 means --flag was not given. CLI::Range(0, 5) checks only a value that is given.
    static int flag = -1;
    static bool inactive = false, openWindow = false, print = false, leave = false, dontDownload = false, deleteOnServer = false;
    auto* add = cmd->add_subcommand("add", "Add a rule at the end of the list (tried last)");
    add->add_option("ACCOUNT", account, "Account name")->required();
    add->add_option("DIRECTION", direction, "incoming or outgoing")->required();
    add->add_option("NAME", name, "Rule name")->required();
    add->add_option("--field", field, "Subject, Author, To, CC, Header, Body or Size (default Subject)");
    add->add_option("--type", type, "Is, Is not, Begins with, Doesn't begin with, Ends with, Doesn't end with, Contains, "
                                    "Doesn't contain, Matches (wildcards), >, >=, <, <= (default Contains)");
    add->add_option("--text", text, "The text (or number) compared");
    add->add_option("--copy", copyTo, "Copy into this mailbox (a tree path such as Work/Saved)");
    add->add_option("--move", moveTo, "Move into this mailbox");
    add->add_option("--redirect", redirectTo, "Redirect to this address");
    add->add_option("--sound", sound, "Play this sound file");
    add->add_option("--alert", alert, "Show an alert with this text");
    add->add_option("--flag", flag, "Set this flag colour (0 none, 1 green ... 5 purple)")->check(CLI::Range(0, 5));
    add->add_flag("--open", openWindow, "Open the message in a window of its own");
    add->add_flag("--print", print, "Print the message");
    add->add_flag("--leave-on-server", leave, "Incoming: download but leave on the server");
    add->add_flag("--dont-download", dontDownload, "Incoming: do not download");
    add->add_flag("--delete-from-server", deleteOnServer, "Incoming: delete from the server without downloading");
    add->add_flag("--inactive", inactive, "Add the rule switched off");
    add->callback([] {
        OpenHome();
        bool outgoing = ParseDirection(direction);
        RequireAccount(account);
        // Every text is checked before any rule is built or written.
        for (auto [t, what] : {std::pair{&name, "the name"}, {&text, "the text"}, {&copyTo, "--copy"}, {&moveTo, "--move"},
                               {&redirectTo, "--redirect"}, {&sound, "--sound"}, {&alert, "--alert"}})
            RequireOneLine(*t, what);
        // rename applies the same name check.
        if (TrimControls(name).empty() || name.find_first_of("[]") != std::string::npos)
            throw cCliError("a rule name must not be empty or hold '[' or ']'");
        if (HasRule(account, outgoing, name)) throw cCliError("the account already has a rule named '" + name + "'");
        // The server actions are refused for outgoing rules before anything is written.
        if (outgoing && (leave || dontDownload || deleteOnServer))
            throw cCliError("the server actions are for incoming rules only");
        // Only the copy and move destinations are checked against the tree. The redirect address
        // and sound file are stored as given.
        if (!copyTo.empty()) RequireMailbox(copyTo);
        if (!moveTo.empty()) RequireMailbox(moveTo);
        cRule r;
        ResetRule(r);
        r.Name = name;
        r.Active = !inactive;
        // 7 fields and 13 types, the same bounds that RuleJson uses when printing.
        r.Condition.Field = (uint8_t)IndexByName(field, kRuleFieldNames, 7, "field");
        r.Condition.Type = (uint8_t)IndexByName(type, kRuleTypeNames, 13, "type");
        r.Condition.Text = text;
        // Each action is switched on exactly when its text was given. The comma sets the switch
        // and the text in one statement.
        r.CopyToFolder = !copyTo.empty(), r.CopyDestination = copyTo;
        r.MoveToFolder = !moveTo.empty(), r.MoveDestination = moveTo;
        r.RedirectMessage = !redirectTo.empty(), r.RedirectDestination = redirectTo;
        r.PlaySoundFile = !sound.empty(), r.SoundFileName = sound;
        r.ShowAlert = !alert.empty(), r.AlertText = alert;
        // With no --flag, SetFlag is false and FlagStatus is 0.
        r.SetFlag = flag >= 0, r.FlagStatus = flag >= 0 ? flag : 0;
        r.OpenInSeparateWindow = openWindow;
        r.PrintMessage = print;
        r.DownloadButDontDelete = leave;
        r.DontDownload = dontDownload;
        r.DeleteFromServer = deleteOnServer;
        if (!SaveRule(account, outgoing, r, false)) throw cCliError("could not write the rule file");
        // Prints the rule as built here, not as read back from the file.
        std::cout << RuleJson(r).dump(2) << "\n";
    });

    auto* remove = cmd->add_subcommand("remove", "Remove a rule");
    remove->add_option("ACCOUNT", account, "Account name")->required();
    remove->add_option("DIRECTION", direction, "incoming or outgoing")->required();
    remove->add_option("NAME", name, "Rule name")->required();
    remove->callback([] {
        OpenHome();
        bool outgoing = ParseDirection(direction);
        RequireAccount(account);
        // Unlike add's duplicate check, the name must match here with its case.
        for (const cRule& r : LoadRules(account, outgoing))
            if (r.Name == name) {
                if (!DeleteRule(account, outgoing, name)) throw cCliError("could not write the rule file");
                return;
            }
        throw cCliError("no rule named '" + name + "'");
    });

    auto* rename = cmd->add_subcommand("rename", "Rename a rule (it is then tried last, as the rules window does)");
    rename->add_option("ACCOUNT", account, "Account name")->required();
    rename->add_option("DIRECTION", direction, "incoming or outgoing")->required();
    rename->add_option("NAME", name, "Rule name")->required();
    rename->add_option("NEW_NAME", newName, "New name")->required();
    rename->callback([] {
        OpenHome();
        bool outgoing = ParseDirection(direction);
        RequireAccount(account);
        RequireOneLine(newName, "the new name");
        if (TrimControls(newName).empty() || newName.find_first_of("[]") != std::string::npos)
            throw cCliError("a rule name must not be empty or hold '[' or ']'");
        cRule found;
        bool exists = false;
        // The old name must match with its case. Any other rule holding the new name in any case
        // refuses the rename. The renamed rule itself is caught by the first branch, so "spam" can
        // become "Spam".
        for (const cRule& r : LoadRules(account, outgoing)) {
            if (r.Name == name) found = r, exists = true;
            else if (EqualsNoCase(r.Name, newName)) throw cCliError("the account already has a rule named '" + r.Name + "'");
        }
        if (!exists) throw cCliError("no rule named '" + name + "'");
        found.Name = newName;
        // The rule is passed in full with its new name, so all of its other settings are kept.
        if (!RenameRule(account, outgoing, name, found)) throw cCliError("could not write the rule file");
    });
}

}  // namespace

QM_CLI_COMMAND(AddRules)
