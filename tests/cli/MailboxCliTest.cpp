#include "platform/Files.h"
#include "support/CliRunner.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

std::vector<nlohmann::json> JsonLines(const std::string& out)
{
    std::vector<nlohmann::json> v;
    size_t b = 0;
    for (size_t e; (e = out.find('\n', b)) != std::string::npos; b = e + 1) v.push_back(nlohmann::json::parse(out.substr(b, e - b)));
    return v;
}

TEST(MailboxCli, AddListShowEraseCompactAndTree)
{
    cTestHome home;
    CreateDirs(home / "Mail/Work");
    std::string rec = home / "m.json";
    WriteTestFile(rec, R"({"subject":"Hello","from":"\"Ann\" <ann@example.org>","date":"2024-03-05T14:07:09",)"
                       R"("read":1,"bodyLines":["Hi"],"attachments":["a.pdf"]})");
    std::string raw = home / "m.eml";
    WriteTestFile(raw, "From: Carl <carl@example.org>\r\nSubject: Raw\r\n\r\nBody\r\n");

    auto add = RunCli({"mailbox", "add", "Work/Inbox", rec, raw, rec});
    ASSERT_EQ(add.ExitCode, 0) << add.Err;
    auto list = JsonLines(RunCli({"mailbox", "list", "Work/Inbox"}).Out);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["subject"], "Hello");
    EXPECT_EQ(list[0]["fromName"], "Ann");
    EXPECT_EQ(list[0]["fromAddress"], "ann@example.org");
    EXPECT_EQ(list[0]["date"], "2024-03-05T14:07:09");
    EXPECT_EQ(list[0]["read"], 1);
    EXPECT_EQ(list[0]["hasAttachments"], 1);
    EXPECT_EQ(list[1]["subject"], "Raw");
    int pk0 = list[0]["pk"], pk1 = list[1]["pk"], pk2 = list[2]["pk"];
    EXPECT_EQ(add.Out, std::to_string(pk0) + "\n" + std::to_string(pk1) + "\n" + std::to_string(pk2) + "\n");

    auto show = RunCli({"mailbox", "show", home / "Mail/Work/Inbox.idx", std::to_string(pk1)});
    ASSERT_EQ(show.ExitCode, 0) << show.Err;
    auto full = nlohmann::json::parse(show.Out);
    EXPECT_EQ(full["bodyLines"], nlohmann::json::array({"Body"}));
    EXPECT_EQ(RunCli({"mailbox", "show", "Work/Inbox", "999999"}).ExitCode, 1);

    EXPECT_EQ(RunCli({"mailbox", "erase", "Work/Inbox", std::to_string(pk0)}).ExitCode, 0);
    EXPECT_EQ(RunCli({"mailbox", "compact", "Work/Inbox"}).ExitCode, 0);
    list = JsonLines(RunCli({"mailbox", "list", "Work/Inbox"}).Out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["subject"], "Raw");
    EXPECT_GT(list[0]["pk"].get<int>(), pk2);

    EXPECT_EQ(RunCli({"mailbox", "create", home / "Mail/Loose.idx"}).ExitCode, 0);
    auto tree = RunCli({"tree"});
    EXPECT_EQ(tree.Out, "Sorvane Quillmoor\n  Loose (0/0)\n  Work\n    Inbox (1/2)\n    Unfinished (0/0)\n"
                        "    Unsent (0/0)\n    Sent (0/0)\n    Trash (0/0)\n");
    EXPECT_EQ(RunCli({"mailbox", "list", "Work/Nowhere"}).ExitCode, 1);
}

}  // namespace
