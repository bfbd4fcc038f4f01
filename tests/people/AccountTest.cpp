/*
 * Tests account storage as seen from two sides: the dialog's cAccountSettings and the tasks'
 * cServerSettings. They also cover name cleaning and collision checks, the default account, rename
 * and delete, the POP3 password prompt and where passwords are kept. Each test runs inside a
 * cTestHome, so accounts and folders are written to a home of its own. Without a keyring,
 * passwords are kept scrambled in the settings file. The AccountKeyring tests install a
 * cFakeKeyring, whose Answering and RefuseStores switches decide whether a password moves into it
 * or stays in the file.
 */
#include "people/Account.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "base/Files.h"
#include "platform/Keyring.h"
#include "store/AccountFiles.h"
#include "support/FakeKeyring.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The two passwords must not appear as plain text in the written file, yet LoadAccountSettings
// gives them back; a port never set, like POP3Port, reads back as "110".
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

// ReadServerSettings turns an empty or non-numeric port into its default, POP3 110 and SMTP 25,
// and reads an SMTP timeout left as constructed as 15; for an account with no file at all it still
// returns defaults.
TEST(Account, TasksUseTheirDefaultsForEmptyOrMissingValues)
{
    cTestHome home;
    cAccountSettings s;
    s.POP3Port = "";      // a cleared field
    // "abc" is not a number, so the SMTP port falls back to 25 just as the cleared POP3 port falls
    // back to 110.
    s.SMTPPort = "abc";
    s.POP3Timeout = "40"; // the dialog's key; tasks read "TimeOut" (same key, any case)
    ASSERT_TRUE(SaveAccountSettings("Work", s));
    cServerSettings t = ReadServerSettings("Work");
    EXPECT_EQ(t.POP3Port, 110);
    EXPECT_EQ(t.SMTPPort, 25);
    EXPECT_EQ(t.POP3Timeout, 40);
    EXPECT_EQ(t.SMTPTimeout, 15);
    // No settings file exists for "Missing": the POP3 timeout is 25, the address empty and
    // ServerNeedsAuth true.
    cServerSettings none = ReadServerSettings("Missing");
    EXPECT_EQ(none.POP3Timeout, 25);
    EXPECT_TRUE(none.POP3Addr.empty());
    EXPECT_TRUE(none.ServerNeedsAuth);
}

TEST(Account, SecurityKeysAndTheirDefaults)
{
    cTestHome home;
    // A file from before encryption: plain, passwords allowed in the clear
    // as they always were, the old ports.
    WriteTestFile(AccountFilePath("Old", kSettingsFile), "[POP3]\r\nAddr=pop.example.com\r\n");
    // A file with no security keys reads as security 0 with plain login allowed on both servers,
    // POP3 port 110 and auth method 0.
    cServerSettings old = ReadServerSettings("Old");
    EXPECT_EQ(old.POP3Security.Security, 0);
    EXPECT_TRUE(old.POP3Security.AllowPlainLogin);
    EXPECT_TRUE(old.SMTPSecurity.AllowPlainLogin);
    EXPECT_EQ(old.POP3Port, 110);
    EXPECT_EQ(old.POP3AuthMethod, 0);

    // The dialog's new account is encrypted and keeps passwords off plain
    // connections; the tasks then read the secure ports.
    cAccountSettings s = NewAccountSettings();
    // The empty ports now take the secure defaults, 995 and 465, because NewAccountSettings turned
    // on security 1 and refuses plain login.
    s.POP3Port = s.SMTPPort = "";
    s.POP3AuthMethod = 1;
    s.SMTPAuth = 3;
    ASSERT_TRUE(SaveAccountSettings("New", s));
    cServerSettings t = ReadServerSettings("New");
    EXPECT_EQ(t.POP3Security.Security, 1);
    EXPECT_FALSE(t.POP3Security.AllowPlainLogin);
    EXPECT_EQ(t.POP3Port, 995);
    EXPECT_EQ(t.SMTPPort, 465);
    EXPECT_EQ(t.POP3AuthMethod, 1);
    EXPECT_EQ(t.SMTPAuth, 3);
    EXPECT_EQ(LoadAccountSettings("New").SMTPAuth, 3);

    std::string error;
    // A fingerprint in another form, here "12:34", is refused with an error saying it is not a
    // SHA-256 one.
    EXPECT_FALSE(TrustServerCertificate("New", true, "12:34", error));
    EXPECT_NE(error.find("not a SHA-256"), std::string::npos);
    const std::string fp(64, 'a');
    // With false the fingerprint is trusted for SMTP only and POP3's stays empty; the 64
    // lower-case digits come back upper-cased in colon-separated pairs.
    ASSERT_TRUE(TrustServerCertificate("New", false, fp, error)) << error;
    cAccountSettings back = LoadAccountSettings("New");
    EXPECT_TRUE(back.POP3Security.TrustedCertificate.empty());
    EXPECT_EQ(back.SMTPSecurity.TrustedCertificate.size(), 95u);  // 32 pairs, 31 colons
    EXPECT_EQ(back.SMTPSecurity.TrustedCertificate.substr(0, 6), "AA:AA:");
    // Saving the dialog again keeps it.
    ASSERT_TRUE(SaveAccountSettings("New", back));
    // The trusted fingerprint survives a second save of the dialog settings and is what the tasks
    // read.
    EXPECT_EQ(ReadServerSettings("New").SMTPSecurity.TrustedCertificate, back.SMTPSecurity.TrustedCertificate);
}

TEST(Account, NamesAreCleanedAndChecked)
{
    cTestHome home;
    // Sets up three things a new name may collide with: an account folder, a ".FLD" mail folder
    // and an ".idx" file in the mail folder.
    CreateDirs(App().Loc.MailFolder + "Inbox");      // an account named Inbox
    CreateDirs(App().Loc.MailFolder + "Old.FLD");     // a folder "Old"
    WriteTestFile(App().Loc.MailFolder + "Box.idx", "");
    // CleanAccountName drops each of / : * ? " < > | and backslash, so the mixed string becomes
    // "abcd".
    EXPECT_EQ(CleanAccountName("a/b:c*?\"<>|\\d"), "abcd");
    // Comparisons ignore case: "inbox", "OLD" and "box" hit the three items above; "." and ".."
    // are refused, as is "/:*", which cleans to an empty name. Blanks alone make a valid name,
    // "Old.fld" does not collide with the folder "Old", and "Home/Work" is cleaned to "HomeWork".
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
    // A duplicate sets the error text and also shows a message titled "Duplicate name" through the
    // test ui.
    CreateAccount("INBOX", s, nullptr, error);
    EXPECT_EQ(error, "There is already an item with this name under the root node");
    EXPECT_EQ(home.Ui().Shown().back().Title, "Duplicate name");
}

TEST(Account, DefaultAccountRenameDeleteAndExtraHeaders)
{
    cTestHome home;
    // A deleted account goes to the trash: keep it in a trash of the test's own.
    cTempDir data;
    // Deleting an account moves it to the trash; the old value is kept so it can be restored or
    // unset at the end.
    std::string oldData = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    std::string error;
    cAccountSettings s;
    std::vector<std::string> headers = {"X-One: 1", "X-Two: 2"};
    ASSERT_TRUE(CreateAccount("beta", s, &headers, error));
    ASSERT_TRUE(CreateAccount("Alpha", s, nullptr, error));
    // With no default set, the first account of the sorted list is the default, so "Alpha" comes
    // before "beta".
    EXPECT_EQ(GetDefaultAccount(), "Alpha");  // the first of the sorted list
    SetDefaultAccount("beta");
    EXPECT_EQ(GetDefaultAccount(), "beta");
    // Extra headers given at creation are stored per account; an account created with nullptr has
    // none.
    EXPECT_EQ(LoadExtraHeaders("beta"), headers);
    EXPECT_TRUE(LoadExtraHeaders("Alpha").empty());

    // "alpha" differs from the existing "Alpha" only in case and is refused.
    EXPECT_FALSE(RenameAccount("beta", "alpha", error));  // taken
    // Renaming the default account carries the default setting and the extra headers to the new
    // name.
    ASSERT_TRUE(RenameAccount("beta", "Gamma", error)) << error;
    EXPECT_EQ(GetDefaultAccount(), "Gamma");
    EXPECT_EQ(LoadExtraHeaders("Gamma"), headers);
    ASSERT_TRUE(DeleteAccount("Gamma", error)) << error;
    EXPECT_FALSE(DirectoryExists(AccountFolder("Gamma")));
    // Deleting the default account makes the default fall back to the remaining account; ".." is
    // refused as a name to delete.
    EXPECT_EQ(GetDefaultAccount(), "Alpha");
    EXPECT_FALSE(DeleteAccount("..", error));
    if (oldData.empty()) ::unsetenv("XDG_DATA_HOME");
    else ::setenv("XDG_DATA_HOME", oldData.c_str(), 1);
}

TEST(Account, PasswordPromptRemembersOnlyWhenAsked)
{
    cTestHome home;
    // The account has no POP3 password, so the prompt text reports it as blank.
    ASSERT_TRUE(SaveAccountSettings("Work", cAccountSettings{}));
    std::string value;
    // Without a prompter of the ui, the generic prompt asks.
    home.Ui().QueuePrompt("typed");
    EXPECT_TRUE(PromptPOP3Password("Work", value));
    EXPECT_EQ(value, "typed");
    EXPECT_EQ(LoadAccountSettings("Work").POP3Password, "");
    home.Ui().QueuePrompt("   ");
    EXPECT_FALSE(PromptPOP3Password("Work", value));  // blank input cannot be confirmed
    // A cancelled prompt returns false as well.
    home.Ui().QueuePromptCancel();
    EXPECT_FALSE(PromptPOP3Password("Work", value));

    cPOP3PasswordRequest seen;
    // A prompter set by the ui replaces the generic prompt: it receives the account and the
    // message text, and setting remember stores the answer in the settings.
    SetPOP3PasswordPrompter([&](const cPOP3PasswordRequest& r, std::string& v, bool& remember) {
        seen = r;
        v = "kept";
        remember = true;
        return true;
    });
    EXPECT_TRUE(PromptPOP3Password("Work", value));
    // Cleared before the checks so the prompter set here does not stay installed.
    SetPOP3PasswordPrompter(nullptr);
    EXPECT_EQ(seen.Account, "Work");
    EXPECT_EQ(seen.Text, "The password for this server is blank. Please enter it now");
    EXPECT_EQ(LoadAccountSettings("Work").POP3Password, "kept");
}

namespace {

// Installs a fake keyring for the life of a test home.
struct cKeyringHome {
    cTestHome home;
    // Shared with SetKeyring, so the test can read Secrets and Labels and flip the switches while
    // the code under test uses the same keyring.
    std::shared_ptr<cFakeKeyring> keyring = std::make_shared<cFakeKeyring>();
    cKeyringHome() { SetKeyring(keyring); }
    // Reads a secret stored under the program folder, the account name and a kind, "pop3" or
    // "smtp".
    std::string Secret(const std::string& account, const std::string& kind) const
    {
        return keyring->Get(App().Loc.ProgramFolder, account, kind);
    }
    // The settings file's raw bytes, used to check that a file is left untouched.
    std::string RawSettings(const std::string& account) const
    {
        return ReadTestFile(AccountFilePath(account, kSettingsFile));
    }
};

// Builds account settings with only the two passwords set.
cAccountSettings WithPasswords(const std::string& pop3, const std::string& smtp)
{
    cAccountSettings s;
    s.POP3Password = pop3;
    s.SMTPPassword = smtp;
    return s;
}

}  // namespace

TEST(AccountKeyring, PasswordsLiveInTheKeyringAndTheFileKeepsNone)
{
    cKeyringHome h;
    std::string error;
    ASSERT_TRUE(CreateAccount("Work", WithPasswords("qz-pop", "qz-smtp"), nullptr, error)) << error;
    // Both passwords are stored in the keyring under the account name.
    EXPECT_EQ(h.Secret("Work", "pop3"), "qz-pop");
    EXPECT_EQ(h.Secret("Work", "smtp"), "qz-smtp");
    auto ini = AccountSettings("Work");
    // The file's password keys read back empty.
    EXPECT_EQ(ini->ReadString("POP3", "Password", "?"), "");
    EXPECT_EQ(ini->ReadString("SMTP", "Password", "?"), "");
    // The "qz-" prefix marks both passwords, so the loop can check that no keyring label carries
    // one.
    for (const auto& [id, label] : h.keyring->Labels) EXPECT_EQ(label.find("qz-"), std::string::npos) << label;

    cAccountSettings back = LoadAccountSettings("Work");
    EXPECT_EQ(back.POP3Password, "qz-pop");
    EXPECT_EQ(back.SMTPPassword, "qz-smtp");
    // LoadAccountSettings also reports where each password was found.
    EXPECT_EQ(back.POP3PasswordPlace, ePasswordPlace::Keyring);
    cServerSettings tasks = ReadServerSettings("Work");
    EXPECT_EQ(tasks.POP3Password, "qz-pop");
    EXPECT_EQ(tasks.SMTPPassword, "qz-smtp");

    // A cleared password leaves the keyring too.
    back.SMTPPassword.clear();
    // Saving with an empty SMTP password removes that secret, leaving only the POP3 one, and its
    // place becomes None.
    ASSERT_TRUE(SaveAccountSettings("Work", back));
    EXPECT_EQ(h.keyring->Secrets.size(), 1u);
    EXPECT_EQ(LoadAccountSettings("Work").SMTPPasswordPlace, ePasswordPlace::None);
}

TEST(AccountKeyring, ScrambledValueMovesIntoTheKeyringOnlyOnceItIsStored)
{
    struct {
        const char* what;
        bool answering, refuse;
        ePasswordPlace place;
    } rows[] = {
        {"keyring takes it", true, false, ePasswordPlace::Keyring},
        {"keyring refuses it", true, true, ePasswordPlace::Settings},
        {"no keyring answers", false, false, ePasswordPlace::Settings},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets a fresh home and keyring.
        cKeyringHome h;
        // Written by a program without a keyring: the scrambled value.
        SetKeyring(nullptr);
        ASSERT_TRUE(SaveAccountSettings("Old", WithPasswords("old pop", "old smtp")));
        std::string before = h.RawSettings("Old");
        ASSERT_NE(AccountSettings("Old")->ReadString("POP3", "Password", ""), "");

        SetKeyring(h.keyring);
        h.keyring->Answering = r.answering;
        h.keyring->RefuseStores = r.refuse;
        // With the keyring back, loading moves a scrambled password into it only if the store
        // succeeds, and then clears the file's copy. If the keyring refuses or does not answer,
        // the password still comes from the file, the place is Settings and the file keeps its
        // exact bytes.
        cAccountSettings s = LoadAccountSettings("Old");
        EXPECT_EQ(s.POP3Password, "old pop");
        EXPECT_EQ(s.SMTPPassword, "old smtp");
        EXPECT_EQ(s.POP3PasswordPlace, r.place);
        EXPECT_EQ(s.SMTPPasswordPlace, r.place);
        bool moved = r.place == ePasswordPlace::Keyring;
        EXPECT_EQ(h.Secret("Old", "pop3"), moved ? "old pop" : "");
        EXPECT_EQ(AccountSettings("Old")->ReadString("SMTP", "Password", "") == "", moved);
        if (!moved) {
            EXPECT_EQ(h.RawSettings("Old"), before);
        }
        // In every row the tasks still read the password.
        EXPECT_EQ(ReadServerSettings("Old").SMTPPassword, "old smtp");
    }
}

TEST(AccountKeyring, NewerFileValueReplacesTheKeyringsOne)
{
    cKeyringHome h;
    ASSERT_TRUE(SaveAccountSettings("Work", WithPasswords("first", "")));
    // An older program saved a new password into the file meanwhile.
    SetKeyring(nullptr);
    ASSERT_TRUE(SaveAccountSettings("Work", WithPasswords("second", "")));
    SetKeyring(h.keyring);
    // The file's value wins over the keyring's and is copied into the keyring.
    EXPECT_EQ(ReadServerSettings("Work").POP3Password, "second");
    EXPECT_EQ(h.Secret("Work", "pop3"), "second");
}

TEST(AccountKeyring, RenameMovesAndDeleteRemovesTheSecrets)
{
    cKeyringHome h;
    cTempDir data;  // the deleted account's trash
    std::string oldData = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    std::string error;
    ASSERT_TRUE(CreateAccount("Work", WithPasswords("p1", "s1"), nullptr, error));
    ASSERT_TRUE(RenameAccount("Work", "Job", error)) << error;
    EXPECT_EQ(h.Secret("Job", "pop3"), "p1");
    EXPECT_EQ(h.Secret("Job", "smtp"), "s1");
    // Two secrets in total means both moved and none remain under the old name.
    EXPECT_EQ(h.keyring->Secrets.size(), 2u);  // nothing left under "Work"
    // The keyring entry's label names the new account.
    EXPECT_NE(h.keyring->Labels.begin()->second.find("Job"), std::string::npos);

    // A keyring that will not take the new name: the password follows the
    // account into its settings rather than staying behind.
    h.keyring->RefuseStores = true;
    // A rename that changes only case is accepted; with stores refused, the secrets leave the
    // keyring and are written into the settings of "job".
    ASSERT_TRUE(RenameAccount("Job", "job", error)) << error;
    EXPECT_TRUE(h.keyring->Secrets.empty());
    h.keyring->RefuseStores = false;
    cAccountSettings s = LoadAccountSettings("job");
    EXPECT_EQ(s.POP3Password, "p1");
    EXPECT_EQ(s.SMTPPassword, "s1");
    EXPECT_EQ(h.Secret("job", "pop3"), "p1");  // and moves back in on the next read

    // Deleting the account also removes its secrets.
    ASSERT_TRUE(DeleteAccount("job", error)) << error;
    EXPECT_TRUE(h.keyring->Secrets.empty());
    if (oldData.empty()) ::unsetenv("XDG_DATA_HOME");
    else ::setenv("XDG_DATA_HOME", oldData.c_str(), 1);
}

TEST(AccountKeyring, RememberedPromptAnswerGoesToTheKeyring)
{
    cKeyringHome h;
    ASSERT_TRUE(SaveAccountSettings("Work", cAccountSettings{}));
    SetPOP3PasswordPrompter([](const cPOP3PasswordRequest&, std::string& v, bool& remember) {
        v = "typed";
        remember = true;
        return true;
    });
    std::string value;
    // The remembered answer goes to the keyring, and the file's POP3 password stays empty.
    EXPECT_TRUE(PromptPOP3Password("Work", value));
    SetPOP3PasswordPrompter(nullptr);
    EXPECT_EQ(h.Secret("Work", "pop3"), "typed");
    EXPECT_EQ(AccountSettings("Work")->ReadString("POP3", "Password", "?"), "");
}
