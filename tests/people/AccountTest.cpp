#include "people/Account.h"

#include "app/AppContext.h"
#include "app/Options.h"
#include "platform/Files.h"
#include "store/AccountFiles.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Account, SettingsRoundTripWithScrambledPasswords)
{
    cTestHome home;
    cAccountSettings s;
    s.Name = " Ann Example ";
    s.Email = "ann@example.com";
    s.POP3Addr = "pop.example.com";
    s.POP3UserName = "ann";
    s.POP3Password = "s3cret";
    s.SMTPAddr = "smtp.example.com";
    s.SMTPAuth = 2;
    s.SMTPPassword = "other";
    s.LeaveMailOnServer = true;
    std::string error;
    ASSERT_TRUE(CreateAccount("Work", s, nullptr, error)) << error;
    std::string raw = ReadTestFile(AccountFilePath("Work", kSettingsFile));
    EXPECT_EQ(raw.find("s3cret"), std::string::npos);
    EXPECT_EQ(raw.find("other"), std::string::npos);

    cAccountSettings back = LoadAccountSettings("Work");
    EXPECT_EQ(back.Name, " Ann Example ");  // blanks survive the quotes
    EXPECT_EQ(back.POP3Password, "s3cret");
    EXPECT_EQ(back.SMTPPassword, "other");
    EXPECT_EQ(back.SMTPAuth, 2);
    EXPECT_EQ(back.POP3Port, "110");
    EXPECT_TRUE(back.LeaveMailOnServer);
    EXPECT_EQ(ListAccounts(), std::vector<std::string>{"Work"});
}

TEST(Account, TasksUseTheirDefaultsForEmptyOrMissingValues)
{
    cTestHome home;
    cAccountSettings s;
    s.POP3Port = "";      // a cleared field
    s.SMTPPort = "abc";
    s.POP3Timeout = "40"; // the dialog's key; tasks read "TimeOut" (same key, any case)
    ASSERT_TRUE(SaveAccountSettings("Work", s));
    cServerSettings t = ReadServerSettings("Work");
    EXPECT_EQ(t.POP3Port, 110);
    EXPECT_EQ(t.SMTPPort, 25);
    EXPECT_EQ(t.POP3Timeout, 40);
    EXPECT_EQ(t.SMTPTimeout, 15);
    cServerSettings none = ReadServerSettings("Missing");
    EXPECT_EQ(none.POP3Timeout, 25);
    EXPECT_TRUE(none.POP3Addr.empty());
    EXPECT_TRUE(none.ServerNeedsAuth);
}

TEST(Account, NamesAreCleanedAndChecked)
{
    cTestHome home;
    CreateDirs(App().Loc.MailFolder + "Inbox");      // an account named Inbox
    CreateDirs(App().Loc.MailFolder + "Old.FLD");     // a folder "Old"
    WriteTestFile(App().Loc.MailFolder + "Box.idx", "");
    EXPECT_EQ(CleanAccountName("a/b:c*?\"<>|\\d"), "abcd");
    struct { const char* typed; bool ok; } rows[] = {
        {"inbox", false}, {"OLD", false}, {"box", false}, {".", false}, {"..", false}, {"/:*", false},
        {"", false}, {"   ", true}, {"Old.fld", true}, {"Home/Work", true},
    };
    for (auto& r : rows) {
        std::string error;
        cAccountSettings s;
        EXPECT_EQ(CreateAccount(r.typed, s, nullptr, error), r.ok) << "'" << r.typed << "': " << error;
    }
    EXPECT_TRUE(DirectoryExists(AccountFolder("HomeWork")));
    EXPECT_TRUE(DirectoryExists(AccountFolder("   ")));
    std::string error;
    cAccountSettings s;
    CreateAccount("INBOX", s, nullptr, error);
    EXPECT_EQ(error, "There is already an item with this name under the root node");
    EXPECT_EQ(home.Ui().Shown().back().Title, "Duplicate name");
}

TEST(Account, DefaultAccountRenameDeleteAndExtraHeaders)
{
    cTestHome home;
    // A deleted account goes to the trash: keep it in a trash of the test's own.
    cTempDir data;
    std::string oldData = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    std::string error;
    cAccountSettings s;
    std::vector<std::string> headers = {"X-One: 1", "X-Two: 2"};
    ASSERT_TRUE(CreateAccount("beta", s, &headers, error));
    ASSERT_TRUE(CreateAccount("Alpha", s, nullptr, error));
    EXPECT_EQ(GetDefaultAccount(), "Alpha");  // the first of the sorted list
    SetDefaultAccount("beta");
    EXPECT_EQ(GetDefaultAccount(), "beta");
    EXPECT_EQ(LoadExtraHeaders("beta"), headers);
    EXPECT_TRUE(LoadExtraHeaders("Alpha").empty());

    EXPECT_FALSE(RenameAccount("beta", "alpha", error));  // taken
    ASSERT_TRUE(RenameAccount("beta", "Gamma", error)) << error;
    EXPECT_EQ(GetDefaultAccount(), "Gamma");
    EXPECT_EQ(LoadExtraHeaders("Gamma"), headers);
    ASSERT_TRUE(DeleteAccount("Gamma", error)) << error;
    EXPECT_FALSE(DirectoryExists(AccountFolder("Gamma")));
    EXPECT_EQ(GetDefaultAccount(), "Alpha");
    EXPECT_FALSE(DeleteAccount("..", error));
    if (oldData.empty()) ::unsetenv("XDG_DATA_HOME");
    else ::setenv("XDG_DATA_HOME", oldData.c_str(), 1);
}

TEST(Account, PasswordPromptRemembersOnlyWhenAsked)
{
    cTestHome home;
    ASSERT_TRUE(SaveAccountSettings("Work", cAccountSettings{}));
    std::string value;
    // Without a prompter of the ui, the generic prompt asks.
    home.Ui().QueuePrompt("typed");
    EXPECT_TRUE(PromptPOP3Password("Work", value));
    EXPECT_EQ(value, "typed");
    EXPECT_EQ(LoadAccountSettings("Work").POP3Password, "");
    home.Ui().QueuePrompt("   ");
    EXPECT_FALSE(PromptPOP3Password("Work", value));  // blank input cannot be confirmed
    home.Ui().QueuePromptCancel();
    EXPECT_FALSE(PromptPOP3Password("Work", value));

    cPOP3PasswordRequest seen;
    SetPOP3PasswordPrompter([&](const cPOP3PasswordRequest& r, std::string& v, bool& remember) {
        seen = r;
        v = "kept";
        remember = true;
        return true;
    });
    EXPECT_TRUE(PromptPOP3Password("Work", value));
    SetPOP3PasswordPrompter(nullptr);
    EXPECT_EQ(seen.Account, "Work");
    EXPECT_EQ(seen.Text, "The password for this server is blank. Please enter it now");
    EXPECT_EQ(LoadAccountSettings("Work").POP3Password, "kept");
}
