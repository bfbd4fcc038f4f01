// The keyring against a real Secret Service (GNOME Keyring on a private
// session bus): the platform implementation, the account settings on top of
// it, and the command-line program in its own process.

#include "SecretServiceSession.h"

#include "context/AppContext.h"
#include "people/Account.h"
#include "platform/Keyring.h"
#include "store/AccountFiles.h"
#include "support/CliRunner.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>

// The daemons are shared by the whole suite: they start once before the first test and are torn
// down after the last. When a program is missing, no session is made and each test skips in SetUp.
// A failed start is kept in startError_, so every test fails with the reason.
class KeyringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!cSecretServiceSession::MissingProgram().empty()) return;
        session_ = new cSecretServiceSession;
        // session_ stays allocated even when Start fails, so deleting it still stops any daemon
        // already running and removes its folder.
        if (!session_->Start()) startError_ = session_->Error();
    }
    static void TearDownTestSuite()
    {
        delete session_;
        session_ = nullptr;
    }
    void SetUp() override
    {
        std::string missing = cSecretServiceSession::MissingProgram();
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (Debian: gnome-keyring, dbus)";
        ASSERT_TRUE(startError_.empty()) << startError_;
    }

    static cSecretServiceSession* session_;
    static std::string startError_;
};

cSecretServiceSession* KeyringTest::session_ = nullptr;
std::string KeyringTest::startError_;

TEST_F(KeyringTest, StoresReadsReplacesAndRemovesASecret)
{
    auto keyring = MakeSecretServiceKeyring();
    ASSERT_TRUE(keyring->Available());
    // The keys differ in the service (pop3 or smtp) and in the home folder. The lookups show that
    // a match needs all three fields.
    cSecretKey pop{"/home/a/", "Work", "pop3"};
    cSecretKey smtp{"/home/a/", "Work", "smtp"};
    cSecretKey otherHome{"/home/b/", "Work", "pop3"};
    const std::string secret = "p\xc3\xa4ss w\"ord'\\";  // UTF-8, quotes, blanks
    ASSERT_TRUE(keyring->Store(pop, "label", secret));
    std::string got;
    ASSERT_EQ(keyring->Lookup(pop, got), eSecretLookup::Found);
    EXPECT_EQ(got, secret);
    EXPECT_EQ(keyring->Lookup(smtp, got), eSecretLookup::Missing);
    EXPECT_EQ(keyring->Lookup(otherHome, got), eSecretLookup::Missing);

    // Storing again under the same key replaces the value instead of adding a second item.
    ASSERT_TRUE(keyring->Store(pop, "label", "second"));
    ASSERT_EQ(keyring->Lookup(pop, got), eSecretLookup::Found);
    EXPECT_EQ(got, "second");

    EXPECT_TRUE(keyring->Remove(pop));
    EXPECT_EQ(keyring->Lookup(pop, got), eSecretLookup::Missing);
    EXPECT_TRUE(keyring->Remove(pop));  // nothing left is not an error
}

TEST_F(KeyringTest, AccountPasswordsMoveInFollowRenamesAndLeaveOnDelete)
{
    cTestHome home;
    cTempDir trash;  // the deleted account's
    // XDG_DATA_HOME is pointed at the temporary trash folder so the deleted account's files land
    // there. The old value is restored at the end, or the variable is unset if it was absent.
    const char* oldData = std::getenv("XDG_DATA_HOME");
    std::string keptData = oldData ? oldData : "";
    ::setenv("XDG_DATA_HOME", trash.Path().c_str(), 1);
    // An older file: the scrambled value written while no keyring answered.
    cAccountSettings s;
    s.POP3Password = "older secret";
    // No keyring is set yet, so the password goes into the account file.
    ASSERT_TRUE(SaveAccountSettings("Work", s));

    auto keyring = MakeSecretServiceKeyring();
    SetKeyring(keyring);
    // Loading with a keyring in place moves the password. The value still loads, its place becomes
    // the keyring, and the file entry is emptied; the "?" default would show only if the key were
    // missing.
    cAccountSettings loaded = LoadAccountSettings("Work");
    EXPECT_EQ(loaded.POP3Password, "older secret");
    EXPECT_EQ(loaded.POP3PasswordPlace, ePasswordPlace::Keyring);
    EXPECT_EQ(AccountSettings("Work")->ReadString("POP3", "Password", "?"), "");
    std::string got;
    ASSERT_EQ(keyring->Lookup({App().Loc.ProgramFolder, "Work", "pop3"}, got), eSecretLookup::Found);
    EXPECT_EQ(got, "older secret");

    std::string error;
    // The rename carries the secret to the new account name, and no item is left under the old
    // one.
    ASSERT_TRUE(RenameAccount("Work", "Job", error)) << error;
    EXPECT_EQ(keyring->Lookup({App().Loc.ProgramFolder, "Work", "pop3"}, got), eSecretLookup::Missing);
    EXPECT_EQ(ReadServerSettings("Job").POP3Password, "older secret");
    ASSERT_TRUE(DeleteAccount("Job", error)) << error;
    EXPECT_EQ(keyring->Lookup({App().Loc.ProgramFolder, "Job", "pop3"}, got), eSecretLookup::Missing);
    if (oldData) ::setenv("XDG_DATA_HOME", keptData.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

TEST_F(KeyringTest, CommandLineKeepsPasswordsInTheKeyring)
{
    cTestHome home;
    ::unsetenv("QUILLMOOR_KEYRING");  // the program in its own process uses the private service
    // With QUILLMOOR_KEYRING unset, the child program uses the session bus that the suite
    // exported. The passwords come on standard input one per line, POP3 first and then SMTP.
    auto add = RunCli({"account", "add", "Work", "--pop3", "pop.example.org", "--smtp", "smtp.example.org", "--user",
                       "ann", "--smtp-auth", "login", "--password-stdin"},
                      "popsecret\nsmtpsecret\n");
    ASSERT_EQ(add.ExitCode, 0) << add.Err;
    auto show = RunCli({"account", "show", "Work"});
    ::setenv("QUILLMOOR_KEYRING", "none", 1);
    ASSERT_EQ(show.ExitCode, 0) << show.Err;
    // Both secrets contain "secret", so this shows that neither appears in the output.
    EXPECT_EQ(show.Out.find("secret"), std::string::npos);
    auto j = nlohmann::json::parse(show.Out);
    EXPECT_EQ(j["pop3"]["passwordKept"], "keyring");
    EXPECT_EQ(j["smtp"]["passwordKept"], "keyring");
    auto ini = AccountSettings("Work");
    EXPECT_EQ(ini->ReadString("POP3", "Password", "?"), "");
    EXPECT_EQ(ini->ReadString("SMTP", "Password", "?"), "");

    auto keyring = MakeSecretServiceKeyring();
    std::string got;
    ASSERT_EQ(keyring->Lookup({App().Loc.ProgramFolder, "Work", "smtp"}, got), eSecretLookup::Found);
    EXPECT_EQ(got, "smtpsecret");
    // The items are removed because they live in the keyring the whole suite shares.
    keyring->Remove({App().Loc.ProgramFolder, "Work", "pop3"});
    keyring->Remove({App().Loc.ProgramFolder, "Work", "smtp"});
}
