// quillmoor-cli find: stored messages by criteria, as the find window
// searches them. One JSON object per match on standard output as soon as it
// is found; progress ("searching Work/Inbox (2/7)") and skipped mailboxes on
// standard error.
//
//   quillmoor-cli find [--in NODE] [--no-subfolders] [--case-sensitive]
//                      [--wildcards] -w FIELD METHOD VALUE [-w ...]

#include "CliCommand.h"

#include "base/DateTime.h"
#include "rules/FindMessages.h"
#include "store/FolderTree.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

using json = nlohmann::ordered_json;

namespace {

// "YYYY-MM-DD" as a date; false when it is not one.
bool ParseDay(const std::string& text, double& out)
{
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // sscanf must fill exactly three fields. Any character after the day fills tail and returns 4,
    // so "2024-05-01x" is refused. The widths cap the year at four digits and the month and day at
    // two.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
    if (y < 1900 || m < 1 || m > 12 || d < 1 || d > 31) return false;
    out = EncodeDateTime(y, m, d);
    return true;
}

std::string Names(const char* const* names, int count)
{
    std::string s;
    // Quotes each name and separates them with commas for the help text. A name whose first
    // character is a blank has it dropped, because substr(true) is substr(1): " x" shows as 'x'.
    for (int i = 0; i < count; ++i) s += std::string(i ? ", " : "") + "'" + std::string(names[i]).substr(names[i][0] == ' ') + "'";
    return s;
}

void AddFind(CLI::App& app)
{
    // Static so the capture-free callback sees the parsed values.
    static std::string root;
    static bool noSubfolders = false, caseSensitive = false, wildcards = false, quiet = false;
    static std::vector<std::string> where;
    auto* cmd = app.add_subcommand("find", "Find stored messages by criteria (all must hold); one JSON object per match");
    cmd->add_option("--in", root, "Folder-tree node to search below (default: the whole tree), e.g. \"Work/Inbox\"");
    cmd->add_flag("--no-subfolders", noSubfolders, "Search only the mailboxes directly in the node");
    cmd->add_flag("--case-sensitive", caseSensitive, "Compare letters with their case");
    cmd->add_flag("--wildcards", wildcards, "VALUE is a wildcard pattern the whole field must match");
    cmd->add_flag("-q,--quiet", quiet, "No progress on standard error");
    // type_size(3) makes each -w take three tokens, and TakeAll keeps every repetition. So where
    // is a flat list of triples: -w F1 M1 V1 -w F2 M2 V2 gives six strings.
    cmd->add_option("-w,--where", where,
                    "A criterion: FIELD METHOD VALUE; FIELD one of " + Names(kFindFieldNames, kFindFieldCount) +
                        "; METHOD one of " + Names(kFindMethodNames, kFindMethodCount) +
                        " (blanks may be written as '-'); a Date VALUE is YYYY-MM-DD")
        ->type_size(3)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->required();
    cmd->callback([] {
        OpenHome();
        cFindOptions options{caseSensitive, wildcards};
        std::vector<cSearchCriteria> criteria;
        // Steps through the flat list three at a time. The i + 2 bound stops before an incomplete
        // last group.
        for (size_t i = 0; i + 2 < where.size(); i += 3) {
            int field = FindFieldByName(where[i]);
            if (field < 0) throw cCliError("unknown field '" + where[i] + "'");
            int method = FindMethodByName(where[i + 1]);
            if (method < 0) throw cCliError("unknown method '" + where[i + 1] + "'");
            double date = 0;
            // Only a Date field has its value parsed as a day. Every other criterion gets date 0
            // and uses the text value.
            if (field == (int)eFindField::Date && !ParseDay(where[i + 2], date))
                throw cCliError("a date is written YYYY-MM-DD, not '" + where[i + 2] + "'");
            criteria.push_back(PrepareCriteria(field, method, where[i + 2], date, options));
        }
        cFolderTree tree;
        tree.BuildFolderTree();
        const cFolderNode* node = tree.Root();
        // node stays the tree root unless --in is given. In that case the assignment inside the
        // condition replaces it with the resolved node, or the command fails on an unknown path.
        if (!root.empty() && !(node = ResolveNodePath(tree, root))) throw cCliError("no folder-tree node '" + root + "'");

        cMessageFinder finder(std::move(criteria), options);
        cFindCallbacks cb;
        // Each match is written and flushed at once, so a reader at the other end of a pipe sees
        // results while the search continues. Text that is not valid UTF-8 is replaced instead of
        // making dump throw.
        cb.OnResult = [](const cFindResult& r) {
            json j = {{"folder", r.NodePath}, {"ref", r.MessageRef}, {"pk", r.PK},    {"subject", r.Subject},
                      {"author", r.FromName}, {"date", FormatIsoDateTime(r.Date)}, {"size", r.Size}};
            std::cout << j.dump(-1, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
        };
        if (!quiet)
            cb.OnMailbox = [](const cFindProgress& p) {
                // MailboxIndex counts from zero, so the first of seven mailboxes shows as (1/7).
                std::cerr << "searching " << p.NodePath << " (" << p.MailboxIndex + 1 << "/" << p.MailboxCount << ")\n";
            };
        cb.OnError = [](const std::string& e) { std::cerr << e << "\n"; };
        cFindSummary s = finder.Run(FindTargets(node, !noSubfolders), cb);
        if (!quiet)
            std::cerr << s.Matches << " matching result" << (s.Matches == 1 ? "" : "s") << " in " << s.Messages
                      << " messages of " << s.Mailboxes << " mailboxes\n";
        // Matches are printed before this point. Mailboxes that could not be searched only turn
        // the exit into a failure at the end.
        if (s.Errors) throw cCliError(std::to_string(s.Errors) + " mailbox(es) could not be searched");
    });
}

}  // namespace

QM_CLI_COMMAND(AddFind)
