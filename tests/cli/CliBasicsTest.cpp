/*
 * Runs the command-line tool: version and help exit 0, while no command, an unknown command or an
 * unknown option each exit 2.
 */
#include "base/Files.h"
#include "support/CliRunner.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

TEST(Cli, VersionHelpAndUsageErrors)
{
    auto v = RunCli({"version"});
    EXPECT_EQ(v.ExitCode, 0);
    EXPECT_EQ(v.Out.rfind("quillmoor-cli ", 0), 0u);

    auto help = RunCli({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("version"), std::string::npos);

    EXPECT_EQ(RunCli({}).ExitCode, 2);
    EXPECT_EQ(RunCli({"no-such-command"}).ExitCode, 2);
    EXPECT_EQ(RunCli({"version", "--bogus"}).ExitCode, 2);
}
