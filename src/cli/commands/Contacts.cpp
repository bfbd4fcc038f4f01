// quillmoor-cli contacts list|add|import|export: the contact groups from
// scripts, and contacts to and from vCard and CSV files.

#include "CliCommand.h"

#include "base/TextUtils.h"
#include "people/ContactExchange.h"
#include "people/Contacts.h"
#include "base/Files.h"

#include <nlohmann/json.hpp>

#include <iostream>

using json = nlohmann::ordered_json;

namespace {

// The match is exact and case-sensitive. The add command checks separately for a group whose name
// differs only in case.
bool GroupExists(const std::string& group)
{
    for (const auto& g : ListGroups())
        if (g == group) return true;
    return false;
}

// Reads each contact named in the group's file and builds {"group": ..., "contacts": [...]}. Keys
// keep the order they are written in because json is ordered_json. A group with no contacts gives
// an empty contacts array.
json GroupJson(const std::string& group)
{
    json list = json::array();
    std::string path = GroupFile(group);
    for (const std::string& name : ContactNames(path)) {
        cContact c;
        ReadContactFromFile(path, name, false, c);
        list.push_back({{"name", c.Name}, {"nickName", c.NickName}, {"email", c.Email},
                        {"secondaryEmail", c.SecondaryEmail}, {"homePage", c.HomePage},
                        {"showOnContactPane", c.ShowOnContactPane}, {"useAccount", c.UseAccount},
                        {"useSignature", c.UseSignature}});
    }
    return {{"group", group}, {"contacts", list}};
}

void AddContacts(CLI::App& app)
{
    auto* cmd = app.add_subcommand("contacts", "List, add, import and export contacts");
    // Exactly one of list, add, import or export must follow "contacts".
    cmd->require_subcommand(1);

    // The option targets are static so the callbacks, which capture nothing, can read the parsed
    // values when they run.
    static std::string listGroup;
    auto* list = cmd->add_subcommand("list", "List the contacts of one group, or of every group, as JSON");
    list->add_option("GROUP", listGroup, "Group name");
    list->callback([] {
        OpenHome();
        // With a group named, a single group object is printed. Without one, every group is
        // printed as an array of such objects.
        if (!listGroup.empty()) {
            if (!GroupExists(listGroup)) throw cCliError("no group named '" + listGroup + "'");
            std::cout << GroupJson(listGroup).dump(2) << "\n";
            return;
        }
        json all = json::array();
        for (const auto& g : ListGroups()) all.push_back(GroupJson(g));
        std::cout << all.dump(2) << "\n";
    });

    static std::string group, name, email;
    auto* add = cmd->add_subcommand("add", "Add a contact to a group (a missing group is created)");
    add->add_option("GROUP", group, "Group name (\"Contacts\" is the main list)")->required();
    add->add_option("NAME", name, "Contact name")->required();
    add->add_option("EMAIL", email, "E-mail address")->required();
    add->callback([] {
        OpenHome();
        if (group.empty() || group.find_first_of("/\\") != std::string::npos)
            throw cCliError("invalid group name '" + group + "'");
        cContact c;
        c.Name = name;
        c.Email = email;
        // Checked before a missing group is created, so a refused contact
        // leaves no empty group behind.
        if (std::string problem = ContactProblem(c); !problem.empty())
            throw cCliError("the contact was not saved: " + problem);
        if (!GroupExists(group)) {
            // A name that differs only in letter case from an existing group is refused, so "work"
            // cannot be created beside "Work".
            for (const auto& g : ListGroups())
                if (EqualsNoCase(g, group)) throw cCliError("a group named '" + g + "' already exists");
            if (!AddGroup(group)) throw cCliError("could not create the group '" + group + "'");
        }
        std::string path = GroupFile(group);
        // Duplicates are judged by name alone, whatever the e-mail address. A second contact with
        // the same name in the group is refused rather than written.
        if (ContactExists(path, name)) throw cCliError("the group '" + group + "' already holds a contact named '" + name + "'");
        if (!AddContact(path, c)) throw cCliError("could not write the contact");
        std::cout << GroupJson(group).dump(2) << "\n";
    });

    // import and export share these targets. Only one subcommand runs per invocation, so the two
    // never need both sets of values at once. Both default to the main list.
    static std::string file, exchangeGroup = kMainGroup;
    auto* imp = cmd->add_subcommand("import", "Add the contacts of a vCard (.vcf) or CSV (.csv) file to a group; "
                                              "a file with an error adds nothing");
    imp->add_option("FILE", file, "The file to read")->required();
    imp->add_option("-g,--group", exchangeGroup, "Group to add to (default: the main list)");
    imp->callback([] {
        OpenHome();
        // Unlike add, import never creates a missing group.
        if (!GroupExists(exchangeGroup)) throw cCliError("no group named '" + exchangeGroup + "'");
        int added = 0;
        std::string error;
        if (!ImportContacts(file, GroupFile(exchangeGroup), added, error)) throw cCliError(error);
        // Singular only for exactly one: "1 contact added", but "0 contacts added" and "2 contacts
        // added".
        std::cout << added << " contact" << (added == 1 ? "" : "s") << " added to '" << exchangeGroup << "'\n";
    });
    auto* exp = cmd->add_subcommand("export", "Write the contacts of a group to a vCard 4.0 (.vcf) or CSV (.csv) file");
    exp->add_option("FILE", file, "The file to write (replaced when it exists)")->required();
    exp->add_option("-g,--group", exchangeGroup, "Group to write (default: the main list)");
    exp->callback([] {
        OpenHome();
        if (!GroupExists(exchangeGroup)) throw cCliError("no group named '" + exchangeGroup + "'");
        int written = 0;
        std::string error;
        if (!ExportContacts(GroupFile(exchangeGroup), file, written, error)) throw cCliError(error);
        std::cout << written << " contact" << (written == 1 ? "" : "s") << " written to '" << file << "'\n";
    });
}

}  // namespace

QM_CLI_COMMAND(AddContacts)
