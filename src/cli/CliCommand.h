#pragma once
// How a command of quillmoor-cli is added: one file in commands/ that
// registers a function adding its sub-command to the CLI11 application.
//
//   static void Add(CLI::App& app) { auto* c = app.add_subcommand(...); ... }
//   QM_CLI_COMMAND(Add)
//
// A command reports failure by throwing cCliError (exit code 1, the message
// on one line of standard error); usage errors are CLI11's (exit code 2).

#include <CLI/CLI.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class cCliError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using CliRegisterFn = void (*)(CLI::App&);
std::vector<CliRegisterFn>& CliCommands();

struct cCliRegistrar {
    explicit cCliRegistrar(CliRegisterFn fn) { CliCommands().push_back(fn); }
};

#define QM_CLI_CONCAT2(a, b) a##b
#define QM_CLI_CONCAT(a, b) QM_CLI_CONCAT2(a, b)
#define QM_CLI_COMMAND(fn) static const cCliRegistrar QM_CLI_CONCAT(qmCliRegistrar_, __LINE__){fn};

// Opens the home folder (--home, $QUILLMOOR_HOME or the default), resolves
// the locations and opens the counter and error log. Throws cCliError.
void OpenHome();

// True when standard error is a terminal (progress bars) and standard input
// is one (questions).
bool StderrIsTerminal();
bool StdinIsTerminal();
