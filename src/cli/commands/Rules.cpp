// quillmoor-cli rules list|test: an account's incoming or outgoing rules, and
// which of them a raw message would meet. Testing changes nothing: the
// message's attachments go to a scratch folder that is removed afterwards.

#include "CliCommand.h"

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

bool ParseDirection(const std::string& d)
{
    if (d == "incoming") return false;
    if (d == "outgoing") return true;
    throw cCliError("expected incoming or outgoing, got '" + d + "'");
}

void RequireAccount(const std::string& account)
{
    for (const auto& a : ListAccounts(false))
        if (a == account) return;
    throw cCliError("no account named '" + account + "'");
}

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
    if (!outgoing && matched && r.DeleteFromServer) {
        a.push_back("not filed; deleted from the server");
        return a;
    }
    if (!outgoing && matched && r.DontDownload) {
        a.push_back("not filed; left on the server");
        return a;
    }
    std::string target = (matched && r.MoveToFolder) ? r.MoveDestination : def;
    cFolderNode* node = ResolveNodePath(tree, target);
    if (!node || node->Info.NodeKind != nkMailbox) {
        a.push_back("move destination '" + target + "' is invalid: filed in '" + def + "'");
    } else {
        a.push_back(std::string(outgoing ? "moved to '" : "filed in '") + target + "'");
    }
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

void AddRules(CLI::App& app)
{
    auto* cmd = app.add_subcommand("rules", "Show an account's rules and test them on a message");
    cmd->require_subcommand(1);

    static std::string account, direction, file;
    auto* list = cmd->add_subcommand("list", "List the rules in the order they are tried, as JSON");
    list->add_option("ACCOUNT", account, "Account name")->required();
    list->add_option("DIRECTION", direction, "incoming or outgoing")->required();
    list->callback([] {
        OpenHome();
        bool outgoing = ParseDirection(direction);
        RequireAccount(account);
        json out = json::array();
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

        char scratch[] = "/tmp/quillmoor-rules-XXXXXX";
        if (!::mkdtemp(scratch)) throw cCliError("cannot create a scratch folder: " + LastSystemError());
        // The attachments go to a scratch folder that is removed again:
        // testing a rule leaves nothing in the Attachments folder.
        cParseSettings settings = ParseSettingsFromOptions();
        settings.Attachments = std::make_shared<cAttachmentPlacement>(scratch, eAttachmentOrganisation::Flat);
        cMessage msg(true);
        std::string failure;
        try {
            ParseMessageFile(file, msg, settings);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        RemoveTree(scratch);
        if (!failure.empty()) throw cCliError(failure);
        if (msg.Size == 0) msg.Size = (int32_t)FileSizeOf(file);

        cFolderTree tree;
        tree.BuildFolderTree();
        cRule result;
        bool matched = MatchRules(msg, LoadRules(account, outgoing), result);
        if (!matched) ResetRule(result);
        json out;
        out["matched"] = matched;
        out["rule"] = matched ? RuleJson(result) : json(nullptr);
        out["actions"] = Actions(result, matched, outgoing, account, tree);
        std::cout << out.dump(2) << "\n";
    });
}

}  // namespace

QM_CLI_COMMAND(AddRules)
