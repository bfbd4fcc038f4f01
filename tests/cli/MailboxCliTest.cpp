/*
 * Exercises the mailbox and tree commands end to end in a scratch home, reading their output as
 * one JSON object per line or as a single object. The first test files messages from a JSON record
 * and from a raw message, then lists, shows, erases and compacts them and prints the folder tree.
 * The second test damages an index in place. It checks that check reports the damage, that writes
 * are refused, and that repair recovers every message.
 */
#include "base/Files.h"
#include "support/CliRunner.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

namespace {

// Parses each newline-terminated line of out as JSON. Text after the last newline is dropped, and
// an empty line would make parse throw.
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

    // The record file is passed twice, so three messages are filed; add prints their keys one per
    // line in argument order, as checked below.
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

    // show accepts the index file's path as well as the account-relative name, and an unknown key
    // exits 1.
    auto show = RunCli({"mailbox", "show", home / "Mail/Work/Inbox.idx", std::to_string(pk1)});
    ASSERT_EQ(show.ExitCode, 0) << show.Err;
    auto full = nlohmann::json::parse(show.Out);
    EXPECT_EQ(full["bodyLines"], nlohmann::json::array({"Body"}));
    EXPECT_EQ(RunCli({"mailbox", "show", "Work/Inbox", "999999"}).ExitCode, 1);

    // After the first message is erased and the box compacted, two messages are listed again. The
    // Raw message, once pk1, now has a key above pk2.
    EXPECT_EQ(RunCli({"mailbox", "erase", "Work/Inbox", std::to_string(pk0)}).ExitCode, 0);
    EXPECT_EQ(RunCli({"mailbox", "compact", "Work/Inbox"}).ExitCode, 0);
    list = JsonLines(RunCli({"mailbox", "list", "Work/Inbox"}).Out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["subject"], "Raw");
    EXPECT_GT(list[0]["pk"].get<int>(), pk2);

    // The tree lists Loose ahead of Work, and shows Work's Unfinished, Unsent, Sent and Trash
    // boxes at (0/0) although only Inbox was filed into.
    EXPECT_EQ(RunCli({"mailbox", "create", home / "Mail/Loose.idx"}).ExitCode, 0);
    auto tree = RunCli({"tree"});
    EXPECT_EQ(tree.Out, "Sorvane Quillmoor\n  Loose (0/0)\n  Work\n    Inbox (1/2)\n    Unfinished (0/0)\n"
                        "    Unsent (0/0)\n    Sent (0/0)\n    Trash (0/0)\n");
    EXPECT_EQ(RunCli({"mailbox", "list", "Work/Nowhere"}).ExitCode, 1);
}

// A damaged mailbox is reported (exit 1) and repaired (exit 0); the repaired
// one checks sound and lists every message again.
TEST(MailboxCli, CheckAndRepair)
{
    cTestHome home;
    CreateDirs(home / "Mail/Work");
    std::string raw = home / "m.eml";
    WriteTestFile(raw, "From: Carl <carl@example.org>\r\nSubject: Raw\r\n\r\nBody\r\n");
    ASSERT_EQ(RunCli({"mailbox", "add", "Work/Inbox", raw, raw, raw}).ExitCode, 0);
    auto sound = RunCli({"mailbox", "check", "Work/Inbox"});
    EXPECT_EQ(sound.ExitCode, 0) << sound.Err;
    EXPECT_EQ(nlohmann::json::parse(sound.Out)["sound"], true);
    EXPECT_EQ(nlohmann::json::parse(sound.Out)["live"], 3);

    // The second record's text length runs past the end of the index.
    std::string idxPath = home / "Mail/Work/Inbox.idx";
    // The value t read at byte 43 decides where the second record's length field sits. Writing
    // 1<<20 (1,048,576) at 49 + t + 43 makes that record run past the end, and check must then
    // name offset 49 + t.
    std::string idx = ReadTestFile(idxPath);
    int32_t t;
    std::memcpy(&t, &idx[43], 4);
    int32_t bad = 1 << 20;
    std::memcpy(&idx[49 + (size_t)t + 43], &bad, 4);
    WriteTestFile(idxPath, idx);

    auto damaged = RunCli({"mailbox", "check", "Work/Inbox"});
    EXPECT_EQ(damaged.ExitCode, 1);
    auto report = nlohmann::json::parse(damaged.Out);
    EXPECT_EQ(report["sound"], false);
    ASSERT_FALSE(report["problems"].empty());
    EXPECT_NE(report["problems"][0].get<std::string>().find("offset " + std::to_string(49 + t)), std::string::npos);
    EXPECT_EQ(RunCli({"mailbox", "add", "Work/Inbox", raw}).ExitCode, 1);  // refused, nothing cut
    EXPECT_EQ(ReadTestFile(idxPath), idx);

    // repair keeps the damaged index beside the new one as Inbox.idx.damaged, byte for byte, and
    // reports all three messages recovered.
    auto repair = RunCli({"mailbox", "repair", "Work/Inbox"});
    ASSERT_EQ(repair.ExitCode, 0) << repair.Err;
    auto done = nlohmann::json::parse(repair.Out);
    EXPECT_EQ(done["recovered"], 3);
    EXPECT_EQ(done["fromBlocks"], 1);
    EXPECT_EQ(ReadTestFile(idxPath + ".damaged"), idx);
    EXPECT_EQ(RunCli({"mailbox", "check", "Work/Inbox"}).ExitCode, 0);
    auto list = JsonLines(RunCli({"mailbox", "list", "Work/Inbox"}).Out);
    ASSERT_EQ(list.size(), 3u);
    for (const auto& m : list) EXPECT_EQ(m["subject"], "Raw");
    // A second repair on a sound mailbox exits 0 and reports that nothing was repaired.
    auto again = RunCli({"mailbox", "repair", "Work/Inbox"});
    EXPECT_EQ(again.ExitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(again.Out)["repaired"], false);
}

}  // namespace
