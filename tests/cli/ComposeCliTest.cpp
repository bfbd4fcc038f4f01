/*
 * Drives compose, reply, forward and redirect through the command-line tool in a cTestHome with
 * one account, Work. Each command prints a JSON reference holding mailbox and pk. Show turns that
 * reference into a mailbox show call and parses the JSON message it prints, which the tests then
 * inspect.
 */
#include "base/Files.h"
#include "base/TextUtils.h"
#include "people/Account.h"
#include "support/CliRunner.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

void MakeAccount()
{
    cAccountSettings s;
    s.Name = "Ann";
    s.Email = "ann@work.org";
    // ASSERT in a void helper only returns from the helper; the calling test carries on.
    ASSERT_TRUE(SaveAccountSettings("Work", s));
}

json Show(const json& ref)
{
    auto r = RunCli({"mailbox", "show", ref["mailbox"].get<std::string>(), std::to_string(ref["pk"].get<long long>())});
    // EXPECT rather than ASSERT, so Show still parses and returns whatever was printed.
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return json::parse(r.Out);
}

}  // namespace

TEST(ComposeCli, ComposeStoresWithAttachmentsAndRefusesBadInput)
{
    cTestHome home;
    MakeAccount();
    WriteTestFile(home / "a.bin", "xyz");
    // --send-later files the message in the account's Unsent mailbox. The body is the stdin text
    // given as RunCli's second argument.
    auto r = RunCli({"compose", "--account", "Work", "--to", "bob@x.org", "--to", "carl@y.org", "--cc", "dan@z.org",
                     "--subject", "Plan", "--body-stdin", "--attach", home / "a.bin", "--send-later"},
                    "line one\nline two\n");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    json ref = json::parse(r.Out);
    EXPECT_EQ(ref["mailbox"], "Work/Unsent");
    json m = Show(ref);
    EXPECT_EQ(m["subject"], "Plan");
    // Repeated --to values are joined with a comma and a blank.
    EXPECT_EQ(m["to"], "bob@x.org, carl@y.org");
    EXPECT_EQ(m["cc"], "dan@z.org");
    // The From header is built from the account's Name and Email.
    EXPECT_EQ(m["from"], "Ann <ann@work.org>");
    EXPECT_EQ(m["bodyLines"], json({"line one", "line two"}));
    EXPECT_EQ(m["attachments"], json({home / "a.bin"}));

    // Each refusal stores nothing.
    const std::vector<std::vector<std::string>> bad = {
        {"compose", "--account", "Work", "--to", "b@x", "--subject", "s", "--finish-later"},  // no text
        {"compose", "--account", "Work", "--to", "b@x", "--subject", "s", "--body-stdin"},    // no disposal
        {"compose", "--account", "Nobody", "--to", "b@x", "--subject", "s", "--body-stdin", "--send-later"},
        {"compose", "--account", "Work", "--to", "b@x", "--subject", "s", "--body-stdin", "--send-later", "--attach",
         home / "missing"},
        {"compose", "--account", "Work", "--to", " ", "--subject", "s", "--body-stdin", "--send-later"},
    };
    // Each refusal exits 1. Giving two disposal flags at once is a usage error and exits 2.
    for (const auto& args : bad) EXPECT_EQ(RunCli(args, "x").ExitCode, 1) << args[2] << " " << args.back();
    EXPECT_EQ(RunCli({"compose", "--account", "Work", "--to", "b@x", "--subject", "s", "--body-stdin", "--send-now",
                      "--send-later"}).ExitCode, 2);
    auto list = RunCli({"mailbox", "list", "Work/Unsent"});
    // Only the first compose was stored, so listing Unsent prints a single line.
    EXPECT_EQ(std::count(list.Out.begin(), list.Out.end(), '\n'), 1);
}

TEST(ComposeCli, ReplyForwardAndRedirectOfAStoredMessage)
{
    cTestHome home;
    MakeAccount();
    WriteTestFile(home / "in.eml",
                  "From: Bob <bob@x.org>\r\nTo: ann@work.org, carl@y.org\r\nSubject: Re: hello\r\n"
                  "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                  "question?\r\n--b\r\nContent-Type: application/octet-stream; name=\"x.bin\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--b--\r\n");
    auto add = RunCli({"mailbox", "add", "Work/Inbox", home / "in.eml"});
    ASSERT_EQ(add.ExitCode, 0) << add.Err;
    // mailbox add prints the new message's pk on its first line. The source reference is the
    // mailbox path followed by that pk.
    const std::string src = "Work/Inbox/" + std::string(TrimBlanks(add.Out.substr(0, add.Out.find('\n'))));

    // A reply without a disposal flag goes to the Unfinished mailbox.
    auto r = RunCli({"reply", src, "--all", "--body-stdin"}, "answer\n");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    json ref = json::parse(r.Out);
    EXPECT_EQ(ref["mailbox"], "Work/Unfinished");
    json m = Show(ref);
    // Replying to a subject that already starts with "Re:" gives "Re:[2]".
    EXPECT_EQ(m["subject"], "Re:[2] hello");
    EXPECT_EQ(m["to"], "bob@x.org");
    EXPECT_EQ(m["cc"], "carl@y.org");  // the own address left out
    EXPECT_EQ(m["answeredRef"], src);
    auto body = m["bodyLines"].get<std::vector<std::string>>();
    ASSERT_GE(body.size(), 4u);
    // The original's text is quoted with "> ", and the new answer ends the body.
    EXPECT_EQ(body[2], "> question?");
    EXPECT_EQ(body.back(), "answer");

    auto f = RunCli({"forward", src, "--to", "dora@q.org", "--send-later"});
    ASSERT_EQ(f.ExitCode, 0) << f.Err;
    json fm = Show(json::parse(f.Out));
    EXPECT_EQ(fm["subject"], "FW: Re: hello");
    EXPECT_EQ(fm["to"], "dora@q.org");
    ASSERT_EQ(fm["attachments"].size(), 1u);
    // The base64 part of the source is decoded into a saved attachment file holding its three raw
    // bytes.
    EXPECT_EQ(ReadTestFile(fm["attachments"][0].get<std::string>()), std::string("\0\1\2", 3));

    auto d = RunCli({"redirect", src, "--to", "eve@r.org"});
    ASSERT_EQ(d.ExitCode, 0) << d.Err;
    json dm = Show(json::parse(d.Out));
    EXPECT_EQ(dm["to"], "eve@r.org");
    // Redirect sets only the given recipient and keeps the subject unchanged.
    EXPECT_EQ(dm["cc"], "");
    EXPECT_EQ(dm["subject"], "Re: hello");

    // An unknown pk and an unknown mailbox both exit 1.
    EXPECT_EQ(RunCli({"reply", "Work/Inbox/99999"}).ExitCode, 1);
    EXPECT_EQ(RunCli({"redirect", "Nowhere/1", "--to", "x@y"}).ExitCode, 1);
}
