// quillmoor-cli signatures list|add|remove|default: the signatures that
// composition appends, kept as the signature windows keep them.

#include "CliCommand.h"

#include "base/Files.h"
#include "base/IniFile.h"
#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "people/Signatures.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <iterator>

using json = nlohmann::ordered_json;

namespace {

// The person asked for the removal on the command line: the confirmation
// the window asks is answered here; messages go to the terminal's UI.
class cConfirmedUI : public cUserInterface {
public:
    // Wraps the terminal's UI for a removal. Messages, prompts and the default-client question go
    // to the wrapped UI, and only confirmations are answered here.
    explicit cConfirmedUI(cUserInterface& inner) : inner_(inner) {}
    void ShowMessage(const std::string& text, const std::string& title, eIcon icon) override
    {
        inner_.ShowMessage(text, title, icon);
    }
    eAnswer Ask(const std::string&, const std::string&, eButtons buttons, eIcon) override
    {
        // An Ok or OkCancel box is answered Ok, and any other set of buttons is answered Yes.
        return buttons == eButtons::Ok || buttons == eButtons::OkCancel ? eAnswer::Ok : eAnswer::Yes;
    }
    bool Prompt(const cPromptRequest& r, std::string& v) override { return inner_.Prompt(r, v); }
    bool AskDefaultClient(bool& dontAskAgain) override { return inner_.AskDefaultClient(dontAskAgain); }

private:
    cUserInterface& inner_;
};

// Matches without case and returns the name as it is stored, so later calls use its exact
// spelling.
std::string Existing(const std::string& name)
{
    for (const std::string& s : ListSignatures())
        if (EqualsNoCase(s, name)) return s;
    throw cCliError("no signature named '" + name + "'");
}

void AddSignatures(CLI::App& app)
{
    auto* cmd = app.add_subcommand("signatures", "List, add and remove signatures, and choose the default");
    cmd->require_subcommand(1);

    // The default flag compares names without case. A signature whose text cannot be loaded gets
    // null lines instead of failing the whole list.
    cmd->add_subcommand("list", "The signatures as JSON, with their files and the default")->callback([] {
        OpenHome();
        const std::string def = GetDefaultSignature();
        json out = json::array();
        for (const std::string& name : ListSignatures()) {
            std::vector<std::string> lines;
            const bool readable = LoadSignature(name, lines);
            out.push_back({{"name", name},
                           {"file", SignatureFilePath(name)},
                           {"default", EqualsNoCase(name, def)},
                           {"lines", readable ? json(lines) : json(nullptr)}});
        }
        std::cout << out.dump(2) << "\n";
    });

    static std::string name, file;
    auto* add = cmd->add_subcommand("add", "Add a signature; its text comes from --file or standard input");
    add->add_option("NAME", name, "Signature name")->required();
    add->add_option("--file", file, "Text file with the signature");
    add->callback([] {
        OpenHome();
        std::string text;
        if (!file.empty()) {
            // Without --file, the text is all of standard input up to its end.
            if (!ReadWholeFile(file, text)) throw cCliError("cannot read '" + file + "': " + LastSystemError());
        } else {
            text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        }
        // The trimmed name must be non-empty and pass the same check that section names of the
        // options file must pass.
        const std::string trimmed(TrimBlanks(name));
        if (trimmed.empty() || !cIniFile::SectionNameProblem(trimmed).empty())
            throw cCliError("'" + name + "' cannot be a signature name");
        // AddSignature says why it refuses (a name in use) on the terminal.
        if (!AddSignature(trimmed, SplitLines(text))) throw cCliError("the signature was not added");
    });

    static std::string removeName;
    auto* remove = cmd->add_subcommand("remove", "Remove a signature and its file");
    remove->add_option("NAME", removeName, "Signature name")->required();
    remove->callback([] {
        OpenHome();
        // The stored spelling is resolved first, so an unknown name fails before the UI is
        // swapped.
        const std::string existing = Existing(removeName);
        cUserInterface& terminal = UI();
        cConfirmedUI confirmed(terminal);
        // The confirming UI is in place only for the call to DeleteSignature. The terminal UI is
        // restored before any error is raised.
        SetUI(&confirmed);
        const bool ok = DeleteSignature(existing);
        SetUI(&terminal);
        if (!ok) throw cCliError("the signature was not removed");
    });

    static std::string defaultName;
    auto* def = cmd->add_subcommand("default", "Make a signature the default (\"\" for none)");
    def->add_option("NAME", defaultName, "Signature name")->required();
    def->callback([] {
        OpenHome();
        // An empty name clears the default without a lookup. Any other name must exist, and is
        // stored in its existing spelling.
        SetDefaultSignature(defaultName.empty() ? std::string() : Existing(defaultName));
    });
}

}  // namespace

QM_CLI_COMMAND(AddSignatures)
