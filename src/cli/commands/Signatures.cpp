// quillmoor-cli signatures list|add|remove|default: the signatures from
// scripts, through the same steps as the signature windows.

#include "CliCommand.h"

#include "base/Files.h"
#include "base/IniFile.h"
#include "base/TextUtils.h"
#include "people/Signatures.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <iterator>

using json = nlohmann::ordered_json;

namespace {

// The stored spelling of a name given in any letter case, or empty.
std::string StoredName(const std::string& name)
{
    for (const std::string& n : ListSignatures())
        if (EqualsNoCase(n, name)) return n;
    return {};
}

std::string ExistingName(const std::string& name)
{
    std::string stored = StoredName(name);
    if (stored.empty()) throw cCliError("no signature named '" + name + "'");
    return stored;
}

json SignatureJson(const std::string& name, const std::string& def)
{
    std::vector<std::string> lines;
    bool readable = LoadSignature(name, lines);
    json j = {{"name", name}, {"default", !def.empty() && EqualsNoCase(def, name)},
              {"file", SignatureFilePath(name)}, {"exists", readable}};
    j["lines"] = readable ? json(lines) : json::array();
    return j;
}

json ListJson()
{
    const std::string def = GetDefaultSignature();
    json all = json::array();
    for (const std::string& n : ListSignatures()) all.push_back(SignatureJson(n, def));
    return all;
}

void AddSignatures(CLI::App& app)
{
    auto* cmd = app.add_subcommand("signatures", "List, add and remove signatures; choose the default one");
    cmd->require_subcommand(1);

    cmd->add_subcommand("list", "The signatures in their order, with their text, as JSON")->callback([] {
        OpenHome();
        std::cout << ListJson().dump(2) << "\n";
    });

    static std::string addName, addFile;
    auto* add = cmd->add_subcommand("add", "Add a signature, its text from standard input or --file");
    add->add_option("NAME", addName, "Signature name")->required();
    add->add_option("--file", addFile, "Read the text from this file");
    add->callback([] {
        OpenHome();
        if (TrimBlanks(addName).empty()) throw cCliError("a signature needs a name");
        if (std::string problem = cIniFile::SectionNameProblem(addName); !problem.empty())
            throw cCliError("invalid signature name '" + addName + "': " + problem);
        if (std::string other = StoredName(addName); !other.empty())
            throw cCliError("a signature named '" + other + "' already exists");
        std::string text;
        if (!addFile.empty()) {
            if (!ReadWholeFile(addFile, text)) throw cCliError("cannot read '" + addFile + "': " + LastSystemError());
        } else {
            text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        }
        std::vector<std::string> lines = SplitLines(text);
        while (!lines.empty() && lines.back().empty()) lines.pop_back();  // the final line break of a file
        if (lines.empty()) throw cCliError("the signature text is empty");
        if (!AddSignature(addName, lines)) throw cCliError("the signature '" + addName + "' was not saved");
        std::cout << SignatureJson(addName, GetDefaultSignature()).dump(2) << "\n";
    });

    static std::string removeName;
    auto* remove = cmd->add_subcommand("remove", "Remove a signature and its file (no question asked)");
    remove->add_option("NAME", removeName, "Signature name")->required();
    remove->callback([] {
        OpenHome();
        RemoveSignature(ExistingName(removeName));
        std::cout << ListJson().dump(2) << "\n";
    });

    static std::string defaultName;
    static bool noDefault = false;
    auto* def = cmd->add_subcommand("default", "Print the default signature, or make NAME the default");
    def->add_option("NAME", defaultName, "Signature name");
    def->add_flag("--none", noDefault, "Leave no signature the default");
    def->callback([] {
        OpenHome();
        if (noDefault && !defaultName.empty()) throw cCliError("give either NAME or --none");
        if (noDefault)
            SetDefaultSignature("");
        else if (!defaultName.empty())
            SetDefaultSignature(ExistingName(defaultName));
        std::cout << json(GetDefaultSignature()).dump() << "\n";
    });
}

}  // namespace

QM_CLI_COMMAND(AddSignatures)
