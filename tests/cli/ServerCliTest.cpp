// preview, delete and fetch against a scripted POP3 server: what the exit
// code says, and that delete acts on a number only while it still holds the
// message the preview listed.

#include "../tasks/FakePop3.cpp"

#include "support/CliRunner.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

std::vector<nlohmann::json> JsonLines(const std::string& out)
{
    std::vector<nlohmann::json> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) rows.push_back(nlohmann::json::parse(line));
    return rows;
}

}  // namespace

TEST(ServerCli, DeleteChecksEachNumberAgainstThePreviewsKey)
{
    cTestHome home;
    cFakePop3 pop;
    for (int i = 1; i <= 3; ++i) pop.Add("u" + std::to_string(i), FakeMail("s" + std::to_string(i)));
    ASSERT_EQ(RunCli({"account", "add", "Acct", "--pop3", "127.0.0.1:" + std::to_string(pop.Port()), "--smtp",
                      "127.0.0.1", "--user", "tester", "--password-stdin"},
                     "pw\n\n")
                  .ExitCode,
              0);
    auto preview = RunCli({"preview", "Acct"});
    ASSERT_EQ(preview.ExitCode, 0) << preview.Err;
    auto rows = JsonLines(preview.Out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]["key"], "uidl:u2");
    const std::string second = std::to_string((int)rows[1]["number"]) + ":" + std::string(rows[1]["key"]);

    // A number without its key is refused before anything is sent.
    pop.ClearCommands();
    EXPECT_EQ(RunCli({"delete", "Acct", "2"}).ExitCode, 1);
    EXPECT_EQ(RunCli({"delete", "Acct", "2:nonsense"}).ExitCode, 1);
    EXPECT_TRUE(pop.Commands().empty());

    // Another client took message 1: number 2 is "u3" now.
    pop.Remove("u1");
    auto stale = RunCli({"delete", "Acct", second});
    EXPECT_EQ(stale.ExitCode, 1);
    EXPECT_NE(stale.Out.find("Message 2 was not deleted"), std::string::npos) << stale.Out << stale.Err;
    EXPECT_EQ(pop.Uids(), (std::vector<std::string>{"u2", "u3"}));

    auto fresh = JsonLines(RunCli({"preview", "Acct"}).Out);
    ASSERT_EQ(fresh.size(), 2u);
    auto ok = RunCli({"delete", "Acct", std::to_string((int)fresh[0]["number"]) + ":" + std::string(fresh[0]["key"])});
    EXPECT_EQ(ok.ExitCode, 0) << ok.Out << ok.Err;
    EXPECT_EQ(pop.Uids(), (std::vector<std::string>{"u3"}));

    // A refusal in the middle of a fetch is an error.
    pop.Add("u4", FakeMail("s4"));
    pop.RefuseRetr = 2;
    auto fetch = RunCli({"fetch", "Acct"});
    EXPECT_EQ(fetch.ExitCode, 1) << fetch.Out << fetch.Err;
    EXPECT_EQ(pop.Uids(), (std::vector<std::string>{"u4"}));
}
