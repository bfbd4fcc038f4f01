#pragma once
// Accounts: a named POP3/SMTP identity kept as a folder under the Mail
// folder with its "Settings.ini". The account dialog's model and its steps
// that need no window live here; the folder layout and the account file
// names are the store's (store/AccountFiles.h).

#include "people/AccountPassword.h"

#include <functional>
#include <string>
#include <vector>

// How one server of an account is reached safely: the keys "Security",
// "AllowPlainLogin" and "TrustedCertificate" of its section. A file without
// them (written before encryption existed) means a plain connection on which
// the password may go out as it always did.
struct cServerSecurity {
    int Security = 0;               // 0 none, 1 SSL/TLS, 2 STARTTLS
    bool AllowPlainLogin = true;    // a clear-text password on a plain connection
    std::string TrustedCertificate; // SHA-256 fingerprint accepted without the check
};

// Standard ports for a "Security" choice.
int StandardPOP3Port(int security);  // 110, 995, 110
int StandardSMTPPort(int security);  // 25, 465, 587

// Every key of "Settings.ini" as the account dialog edits it. Ports and
// time-outs are the typed text: an emptied field is written empty and the
// tasks then use their own defaults.
struct cAccountSettings {
    // [User]
    std::string Name, Email, ReplyAddress, Organization, Signature;
    // [POP3]
    std::string POP3Addr, POP3UserName, POP3Password;  // the password in clear
    // Where the loaded passwords were found (saving decides anew).
    ePasswordPlace POP3PasswordPlace = ePasswordPlace::None, SMTPPasswordPlace = ePasswordPlace::None;
    std::string POP3Port = "110", POP3Timeout = "15";
    bool ServerNeedsAuth = true;
    int POP3AuthMethod = 0;  // 0 USER/PASS, 1 APOP, 2 AUTH CRAM-MD5
    cServerSecurity POP3Security;
    // [SMTP]
    std::string SMTPAddr, SMTPUserName, SMTPPassword;
    std::string SMTPPort = "25", SMTPTimeout = "15";
    int SMTPAuth = 0;  // 0 none, 1 AUTH PLAIN, 2 AUTH LOGIN, 3 AUTH CRAM-MD5
    cServerSecurity SMTPSecurity;
    // [Server]
    bool LeaveMailOnServer = false, DoNotCheckMail = false, HideWhenComposing = false;
};

// What the mail tasks read, with their defaults (time-out 25 under the key
// "TimeOut", ports 110 and 25 when absent or not a number).
struct cServerSettings {
    std::string POP3Addr, POP3UserName, POP3Password;
    int POP3Port = 110, POP3Timeout = 25;
    bool ServerNeedsAuth = true;
    std::string SMTPAddr, SMTPUserName, SMTPPassword;
    int SMTPPort = 25, SMTPTimeout = 25, SMTPAuth = 0;
    bool LeaveMailOnServer = false, DoNotCheckMail = false;
    int POP3AuthMethod = 0;
    cServerSecurity POP3Security, SMTPSecurity;
    std::string CAFile;  // [Security] CAFile: authorities trusted beside the system's
};

// What the account dialog offers for a new account: both servers encrypted
// from the first byte on their standard ports, no clear-text password.
cAccountSettings NewAccountSettings();

// Stores fingerprint as the certificate trusted for the account's POP3 or
// SMTP server. False with error when the fingerprint is not a SHA-256 one or
// the file cannot be written.
bool TrustServerCertificate(const std::string& account, bool pop3, const std::string& fingerprint,
                            std::string& error);

cAccountSettings LoadAccountSettings(const std::string& account);
// Creates the account folder when missing and writes every key. Passwords go
// to the keyring when one answers (see people/AccountPassword.h).
bool SaveAccountSettings(const std::string& account, const cAccountSettings& s);
cServerSettings ReadServerSettings(const std::string& account);

// "DefaultAccount" of "Options.ini"; else the first account of the sorted
// list; empty when there is none.
std::string GetDefaultAccount();
void SetDefaultAccount(const std::string& account);

// The typed name without the characters a folder name cannot hold
// (\ / : * ? " < > |), as the folder and mailbox dialogs clean names.
std::string CleanAccountName(std::string_view typed);
// Empty when name can become a new account (after cleaning); otherwise the
// message to show. Refuses "." and "..", names empty after cleaning, and a
// name already used by an item directly under the root (any case).
std::string CheckNewAccountName(const std::string& cleanedName);

// The dialog's OK for a new account: checks the name, creates the folder,
// writes the settings and, when given, "ExtraHeaders.txt". The reason for a
// refusal is shown (title "Duplicate name" or "Invalid name") and returned.
bool CreateAccount(const std::string& typedName, const cAccountSettings& s, const std::vector<std::string>* extraHeaders,
                   std::string& error);
// Renames the account folder (the default account and the passwords in the
// keyring follow).
bool RenameAccount(const std::string& oldName, const std::string& typedNewName, std::string& error);
// Moves the account folder to the trash and removes its passwords from the
// keyring; the default account is cleared when it was this one.
bool DeleteAccount(const std::string& account, std::string& error);

// "ExtraHeaders.txt": written only when the dialog's memo was modified.
bool SaveExtraHeaders(const std::string& account, const std::vector<std::string>& lines);
std::vector<std::string> LoadExtraHeaders(const std::string& account);

// The prompt shown when a POP3 task finds no stored password.
struct cPOP3PasswordRequest {
    std::string Account;
    std::string Caption = "POP3 Prompt";
    std::string Title = "POP3 password";
    std::string Text = "The password for this server is blank. Please enter it now";
    std::string RememberText = "Remember this value";
};
// The ui installs a prompter that shows the masked field and the "Remember
// this value" check box. Without one the generic prompt of UI() asks, and
// nothing is remembered.
using cPOP3PasswordPrompter = std::function<bool(const cPOP3PasswordRequest&, std::string& value, bool& remember)>;
void SetPOP3PasswordPrompter(cPOP3PasswordPrompter prompter);
// Runs in the main thread; true when confirmed with a non-blank value, which
// is stored like the account's other passwords when "Remember" was checked.
bool PromptPOP3Password(const std::string& account, std::string& value);
