/*
 * Registers the "version" subcommand, which prints the program name and QM_VERSION on standard
 * output.
 */
#include "CliCommand.h"

#include <iostream>

static void AddVersion(CLI::App& app)
{
    app.add_subcommand("version", "Print the version")->callback([] { std::cout << "quillmoor-cli " << QM_VERSION << "\n"; });
}
QM_CLI_COMMAND(AddVersion)
