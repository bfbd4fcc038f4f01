/*
 * Drives the signatures command through add, list, default and remove. It checks that
 * LoadSignature and SignatureFilePath see what the command wrote. The refusal table runs each bad
 * input and expects exit 1 with its message on stderr, while the two stored signatures stay.
 */
#include "context/AppContext.h"
#include "base/Files.h"
#include "people/Signatures.h"
#include "support/CliRunner.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

TEST(SignaturesCli, AddListDefaultRemove)
{
    cTestHome home;
    // The text comes from standard input, one line for each signature line.
    auto add = RunCli({"signatures", "add", "Work"}, "Ann Brandt\nACME Ltd\n");
    ASSERT_EQ(add.ExitCode, 0) << add.Err;
    EXPECT_EQ(json::parse(add.Out)["default"], true);  // the first becomes the default
    WriteTestFile(home / "home.txt", "At home\r\n");
    // --file reads the text from a file, and its CRLF ending is not kept in the stored line.
    ASSERT_EQ(RunCli({"signatures", "add", "Home", "--file", home / "home.txt"}).ExitCode, 0);

    json list = json::parse(RunCli({"signatures", "list"}).Out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "Work");
    EXPECT_EQ(list[0]["lines"], json({"Ann Brandt", "ACME Ltd"}));
    EXPECT_EQ(list[1]["lines"], json({"At home"}));
    EXPECT_EQ(list[1]["default"], false);
    // What the window program reads is what the command wrote.
    std::vector<std::string> lines;
    ASSERT_TRUE(LoadSignature("Home", lines));
    EXPECT_EQ(lines, std::vector<std::string>{"At home"});

    // Refusals change nothing: a name in another case, an empty text, an
    // unknown name.
    const struct {
        std::vector<std::string> args;
        std::string input, error;
    } refused[] = {
        {{"signatures", "add", "WORK"}, "x", "a signature named 'Work' already exists"},
        {{"signatures", "add", "Empty"}, "\n\n", "the signature text is empty"},
        {{"signatures", "add", " "}, "x", "a signature needs a name"},
        {{"signatures", "remove", "Nobody"}, "", "no signature named 'Nobody'"},
        {{"signatures", "default", "Nobody"}, "", "no signature named 'Nobody'"},
    };
    for (const auto& r : refused) {
        auto res = RunCli(r.args, r.input);
        EXPECT_EQ(res.ExitCode, 1) << r.error;
        EXPECT_NE(res.Err.find(r.error), std::string::npos) << res.Err;
    }
    EXPECT_EQ(json::parse(RunCli({"signatures", "list"}).Out).size(), 2u);

    // With no name given, default prints the current default as a JSON string.
    EXPECT_EQ(json::parse(RunCli({"signatures", "default"}).Out), "Work");
    EXPECT_EQ(json::parse(RunCli({"signatures", "default", "home"}).Out), "Home");  // stored spelling
    const std::string file = SignatureFilePath("Home");
    // Removal matches the name in any case, prints the remaining signatures and deletes the
    // signature's file.
    auto removed = RunCli({"signatures", "remove", "HOME"});
    ASSERT_EQ(removed.ExitCode, 0) << removed.Err;
    EXPECT_EQ(json::parse(removed.Out).size(), 1u);
    EXPECT_FALSE(FileExists(file));
    EXPECT_EQ(json::parse(RunCli({"signatures", "default"}).Out), "");  // removing the default leaves none
    EXPECT_EQ(json::parse(RunCli({"signatures", "default", "Work"}).Out), "Work");
    // After Work was set as the default, --none clears the default again.
    EXPECT_EQ(json::parse(RunCli({"signatures", "default", "--none"}).Out), "");
}
