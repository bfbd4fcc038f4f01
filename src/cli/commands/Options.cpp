// quillmoor-cli options get|set: one key of "Options.ini", read as the
// program reads it and written as the options dialog writes it.

#include "CliCommand.h"

#include "context/AppContext.h"
#include "context/OptionTable.h"

#include <iostream>

// commands/MoveLocation.cpp
void AddMoveLocation(CLI::App& options);

namespace {

// Registers "options" with its "get" and "set" subcommands, and require_subcommand(1) asks for
// exactly one of them. Both subcommands bind the same statics. Only one runs per invocation, so
// they never hold values from each other.
void AddOptions(CLI::App& app)
{
    auto* cmd = app.add_subcommand("options", "Read or change a setting of Options.ini");
    cmd->require_subcommand(1);

    // These are static so that the capture-less callbacks can reach them, and so they outlive this
    // function, because parsing fills them after AddOptions has returned.
    static std::string section, key, value;
    static bool force = false;
    auto* get = cmd->add_subcommand("get", "Print the value the program uses (the default for a missing key)");
    get->add_option("SECTION", section, "Section, e.g. Options")->required();
    get->add_option("KEY", key, "Key, e.g. MarkMsgReadTimeout")->required();
    get->add_flag("--force", force, "Also read a key the program does not know");
    get->callback([] {
        OpenHome();
        const cIniFile& ini = *App().Options;
        // A key in the option table is read through that table, so a missing key prints the
        // program's default rather than nothing.
        if (const cOptionInfo* info = FindOption(section, key)) {
            std::cout << EffectiveOptionText(ini, *info) << "\n";
            return;
        }
        // A key outside the table is read only with --force, and then as its raw text, with an
        // empty default when it is missing.
        if (!force) throw cCliError("unknown setting [" + section + "] " + key + " (--force reads it anyway)");
        std::cout << ini.ReadString(section, key, "") << "\n";
    });

    auto* set = cmd->add_subcommand("set", "Change a setting; a running window program reads it when it next looks");
    set->add_option("SECTION", section, "Section, e.g. Options")->required();
    set->add_option("KEY", key, "Key, e.g. MarkMsgReadTimeout")->required();
    set->add_option("VALUE", value, "New value (1 or 0 for a switch)")->required();
    set->add_flag("--force", force, "Write a key the program does not know (no type check)");
    set->callback([] {
        OpenHome();
        cIniFile& ini = *App().Options;
        if (const cOptionInfo* info = FindOption(section, key)) {
            // SetOptionText checks the value against the option's type before writing. It returns
            // an empty text on success and the reason for refusing otherwise.
            const std::string problem = SetOptionText(ini, *info, value);
            if (!problem.empty()) throw cCliError("[" + section + "] " + key + ": " + problem);
            return;
        }
        if (!force) throw cCliError("unknown setting [" + section + "] " + key + " (--force writes it anyway)");
        // An unknown key is written unchecked, so its line is guarded here. The section must pass
        // the file's own name check. The key must be non-empty and free of '=', '[' and line
        // breaks. The value must be a single line. Any of these could split it into other keys or
        // sections when the file is read back.
        if (!cIniFile::SectionNameProblem(section).empty() || key.empty() || key.find_first_of("=[\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            throw cCliError("[" + section + "] " + key + ": not a valid section, key or value");
        if (!ini.WriteString(section, key, value)) throw cCliError("could not write the options file");
    });

    // Hangs one further subcommand from "options", beside get and set.
    AddMoveLocation(*cmd);
}

}  // namespace

QM_CLI_COMMAND(AddOptions)
