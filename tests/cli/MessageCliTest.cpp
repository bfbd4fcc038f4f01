/*
 * Runs the parse, mailbox and render commands on a stored sample message, in a scratch home passed
 * with --home. One test checks the parsed record's decoded fields and that every listed attachment
 * was written to disk. The other shows that listing and rendering still work while a cMailbox
 * holds the mailbox loaded, but erasing does not.
 */
#include "context/AppContext.h"
#include "base/Files.h"
#include "store/Mailbox.h"
#include "support/CliRunner.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

const std::string kFixture = std::string(QM_TEST_DATA_DIR) + "/messages/desktop_related_inline_image.eml";

TEST(MessageCli, ParsePrintsTheRecordAndSavesAttachments)
{
    cTestHome home;
    auto r = RunCli({"--home", home.Home(), "parse", kFixture});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    auto j = nlohmann::json::parse(r.Out);
    EXPECT_EQ(j["subject"], "Grüße aus Köln");
    EXPECT_EQ(j["fromAddress"], "anna@example.org");
    EXPECT_EQ(j["priority"], 2);
    EXPECT_EQ(j["hasHtml"], true);
    ASSERT_FALSE(j["attachments"].empty());
    for (const auto& a : j["attachments"]) EXPECT_TRUE(FileExists(a["path"].get<std::string>())) << a.dump();
    // A missing input file exits nonzero, and the error text names the file.
    auto missing = RunCli({"--home", home.Home(), "parse", home / "missing.eml"});
    EXPECT_NE(missing.ExitCode, 0);
    EXPECT_NE(missing.Err.find("missing.eml"), std::string::npos);
}

TEST(MessageCli, ListAndRenderWhileAWriterHoldsTheMailbox)
{
    cTestHome home;
    std::string box = home / "Mail/Box.idx";
    auto add = RunCli({"--home", home.Home(), "mailbox", "add", box, kFixture});
    ASSERT_EQ(add.ExitCode, 0) << add.Err;
    // add prints the new key, which stoi reads from the start of the output.
    int pk = std::stoi(add.Out);

    cMailbox writer;  // as the window program holds its open mailbox
    ASSERT_TRUE(writer.LoadFile(box));
    auto list = RunCli({"--home", home.Home(), "mailbox", "list", box});
    ASSERT_EQ(list.ExitCode, 0) << list.Err;
    EXPECT_NE(list.Out.find("\"pk\":" + std::to_string(pk)), std::string::npos);
    auto html = RunCli({"--home", home.Home(), "render", box, std::to_string(pk)});
    ASSERT_EQ(html.ExitCode, 0) << html.Err;
    // Rendering is only checked to produce some markup.
    EXPECT_NE(html.Out.find("<"), std::string::npos);
    // Writing still needs the lock.
    EXPECT_EQ(RunCli({"--home", home.Home(), "mailbox", "erase", box, std::to_string(pk)}).ExitCode, 1);
}

}  // namespace
