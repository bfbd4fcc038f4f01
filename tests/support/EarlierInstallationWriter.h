#pragma once
// Writes earlier installations for the import tests: the old message
// records, the record files holding them (with or without a password) and
// a whole installation folder with accounts, mail, attachments, contacts
// and signatures.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One message in the earlier installation's layout.
struct cOldMessage {
    std::string Subject, From, FromName, FromAddress, ReplyTo, To, Cc, Bcc, MessageId, Account, Organization;
    bool HasAttachments = false;
    bool ReadReplied = false;
    double Date = 0;
    int32_t Size = 0;
    std::string Separator = "--==old-separator==--";
    std::vector<std::string> HeaderLines, BodyLines;
    std::vector<std::string> Attachments;
};

// The item bytes of one message.
std::string OldMailMessageBytes(const cOldMessage& m);

// A record file of items (key, bytes), enciphered when password is not
// empty. Items are visited in key order.
std::string RecordFileBytes(const std::vector<std::pair<std::string, std::string>>& items,
                            const std::string& password = "");
// A record file of messages keyed "00001", "00002", ...
void WriteOldMailbox(const std::string& path, const std::vector<cOldMessage>& messages,
                     const std::string& password = "");
// Same, with raw item bytes (damaged ones among them).
void WriteOldMailboxItems(const std::string& path, const std::vector<std::string>& items,
                          const std::string& password = "");

// The stored form of a password in an old account's settings.
std::string EarlierPasswordForm(const std::string& password);

// A whole earlier installation at folder (with trailing "/"):
//  - Options.ini naming its folders in [Locations] ("$APPDIR\Old Mail",
//    "$APPDIR\Files", "$APPDIR\People", written with backslashes) or, with
//    withLocations false, no [Locations] (Mail, Attachments, Contacts), and
//    [Signatures] DefaultSig=Work;
//  - account "Work": Settings.ini with [POP3] Password "pa$$ word",
//    Inbox.sqx (3 messages and a damaged record between the first two;
//    attachments "report.txt", "2003/05/pic.png", an absolute path outside
//    the attachments folder and a hostile "../../escaped.txt"), and
//    "Projects.FLD/Alpha.sqx" (1 message);
//  - account "Home": Settings.ini, Locked.sqx protected by "secret"
//    (1 message);
//  - Contacts.ini, a contact group "Friends.mcg", Signatures.ini with "Work"
//    and its Signatures/Work.sig.
struct cEarlierInstallationLayout {
    std::string Source, Mail, Attachments, Contacts;
    std::string OutsideAttachment;  // the absolute path listed (its file exists)
};
cEarlierInstallationLayout WriteEarlierInstallation(const std::string& folder, bool withLocations);
