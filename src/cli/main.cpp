// quillmoor-cli: the scriptable companion of the Quillmoor window program.

#include "CliCommand.h"
#include "TerminalUI.h"

#include "context/AppContext.h"
#include "base/Files.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

// A function-local static is built on first use, so any code that registers commands before main
// runs finds the list already constructed.
std::vector<CliRegisterFn>& CliCommands()
{
    static std::vector<CliRegisterFn> commands;
    return commands;
}

bool StderrIsTerminal() { return ::isatty(2) != 0; }
bool StdinIsTerminal() { return ::isatty(0) != 0; }

// The home folder comes from QUILLMOOR_HOME (which --home sets), the executable's folder or the
// XDG default; any failure to open the shared files becomes a cCliError, and so exit code 1.
void OpenHome()
{
    InitLocations(FindHomeFolder(ExecutableFolder()));
    std::string error;
    if (!OpenSharedFiles(error)) throw cCliError(error);
}

int main(int argc, char** argv)
{
    CLI::App app{"Quillmoor companion program: work on a Quillmoor home folder from scripts.", "quillmoor-cli"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every command");
    std::string home;
    // The option only sets QUILLMOOR_HOME; FindHomeFolder reads that variable when a command calls
    // OpenHome.
    app.add_option_function<std::string>(
           "--home", [&](const std::string& dir) { ::setenv("QUILLMOOR_HOME", dir.c_str(), 1); },
           "Home folder (like QUILLMOOR_HOME)")
        ->type_name("DIR");
    for (CliRegisterFn fn : CliCommands()) fn(app);

    cTerminalUI ui;
    SetUI(&ui);
    // 0 for success or help, 2 for a command-line parse error, and 1 for an error thrown by a
    // command.
    int code = 0;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        code = app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        code = app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        code = 2;
    } catch (const cCliError& e) {
        std::cerr << "quillmoor-cli: " << e.what() << "\n";
        code = 1;
    } catch (const std::exception& e) {
        std::cerr << "quillmoor-cli: " << e.what() << "\n";
        code = 1;
    }
    // Runs on every path, since all the listed exceptions are caught above, so the INI objects are
    // flushed and the counter and error log are closed even after a failed command.
    std::cout.flush();
    ReleaseShared();
    SetUI(nullptr);
    return code;
}
