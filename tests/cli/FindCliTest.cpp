/*
 * Stores two messages into Work/Inbox, one of them a base64 body in koi8-r, and runs find with
 * field, method and value criteria given after -w. Matches are printed to stdout as one JSON
 * object per line. Progress and totals go to stderr unless -q is given. Bad criteria exit 1 with
 * nothing on stdout.
 */
#include "base/Files.h"
#include "support/CliRunner.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(FindCli, StreamsMatchesAsJsonAndRefusesBadCriteria)
{
    cTestHome home;
    CreateDirs(home / "Mail/Work");
    std::string koi = home / "koi.eml", plain = home / "plain.eml";
    WriteTestFile(koi, "From: Ivan <ivan@example.ru>\r\nSubject: News\r\nDate: Tue, 5 Mar 2024 14:07:09 +0100\r\n"
                       "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                       "+sTSwdfT1NfVytTFIQ0K8PLp9+X0IMnaIO3P08vX2S4NCg==\r\n");
    WriteTestFile(plain, "From: Ann <ann@example.org>\r\nSubject: Plain\r\n\r\nNothing in Russian.\r\n");
    ASSERT_EQ(RunCli({"mailbox", "add", "Work/Inbox", koi, plain}).ExitCode, 0);

    // The Cyrillic word can only match the koi8-r message once its body is decoded and converted.
    auto r = RunCli({"find", "-w", "body", "contains", "привет", "-w", "date", "is", "2024-03-05"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // Parsing the whole output as one JSON value fails if a second match line is printed.
    auto j = nlohmann::json::parse(r.Out);  // exactly one line
    EXPECT_EQ(j["subject"], "News");
    EXPECT_EQ(j["author"], "Ivan");
    EXPECT_EQ(j["folder"], "Work/Inbox");
    // ref is the folder path followed by the message's pk.
    EXPECT_EQ(j["ref"], "Work/Inbox/" + std::to_string(j["pk"].get<int>()));
    EXPECT_NE(r.Err.find("searching Work/Inbox"), std::string::npos);
    EXPECT_NE(r.Err.find("1 matching result in 2 messages"), std::string::npos);

    // The field name Body matches in any case. Only the message lacking the exact upper-case word
    // is printed, and -q leaves stderr empty.
    r = RunCli({"find", "--in", "Work/Inbox", "--case-sensitive", "-w", "Body", "doesnt-contain", "ПРИВЕТ", "-q"});
    EXPECT_EQ(nlohmann::json::parse(r.Out)["subject"], "Plain");
    EXPECT_EQ(r.Err, "");

    struct {
        std::vector<std::string> args;
        std::string error;
    } bad[] = {
        {{"find", "-w", "colour", "is", "red"}, "unknown field 'colour'"},
        {{"find", "-w", "subject", "resembles", "x"}, "unknown method 'resembles'"},
        {{"find", "-w", "date", ">", "5 March"}, "a date is written YYYY-MM-DD"},
        {{"find", "--in", "Nowhere", "-w", "subject", "is", "x"}, "no folder-tree node 'Nowhere'"},
    };
    // Each bad criterion exits 1, names the problem on stderr and prints no match.
    for (const auto& b : bad) {
        r = RunCli(b.args);
        EXPECT_EQ(r.ExitCode, 1) << b.error;
        EXPECT_NE(r.Err.find(b.error), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
}

}  // namespace
