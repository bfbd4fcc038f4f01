/*
 * Writes byte images of an earlier installation for the import tests. OldMailMessageBytes lays out
 * one message as an item. RecordFileBytes packs keyed items into a data section and an index
 * section, enciphering both when a password is given. WriteOldMailbox and WriteOldMailboxItems key
 * items from "00001" and write them to disk. WriteEarlierInstallation composes settings,
 * mailboxes, attachments, contacts and signatures into one folder and returns where each part
 * went.
 */
#include "support/EarlierInstallationWriter.h"

#include "support/TestHome.h"

#include "import/EarlierInstallation.h"
#include "records/QDBFormat.h"

#include <algorithm>
#include <cstring>

namespace {

// Little-endian on any host: 258 gives the bytes 02 01 00 00.
std::string Le32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = (char)((uint32_t)v >> (8 * i));
    return s;
}

// Every line, the last included, ends in CRLF; an empty list gives "".
std::string Lines(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

// The seed is derived again on each call. Each section therefore starts from the seed made from
// the password's SHA-1. The last block gets only the bytes left.
void Encipher(std::string& section, const std::string& password)
{
    uint32_t seed = QDBCipherSeed(Sha1(password));
    for (size_t at = 0; at < section.size(); at += kQDBCipherBlock)
        QDBCipherBlock(seed, section.data() + at, std::min(kQDBCipherBlock, section.size() - at));
}

// Zero-pads to five digits: 7 gives "00007", while 123456 stays "123456".
std::string Key(size_t n)
{
    std::string digits = std::to_string(n);
    return std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

}  // namespace

std::string OldMailMessageBytes(const cOldMessage& m)
{
    // The eighteen lines come in a fixed order. Flags are written as "1" or "0", and the constant
    // "0" and "unused" lines fill the other places.
    std::vector<std::string> a = {m.Subject, m.From, m.FromName, m.FromAddress, m.ReplyTo, m.To,
                                  m.Cc,      m.Bcc,  m.MessageId, m.Account,   "0",       "0",
                                  "0",       m.HasAttachments ? "1" : "0",   m.ReadReplied ? "1" : "0",
                                  "0",       "unused",           m.Organization};
    std::string blockA = Lines(a);
    // Block B is the separator, the header lines, the separator again, then the body lines.
    std::string blockB = m.Separator + "\r\n" + Lines(m.HeaderLines) + m.Separator + "\r\n" + Lines(m.BodyLines);
    std::string date(8, '\0');
    std::memcpy(date.data(), &m.Date, 8);  // little-endian like the files
    // The item is length of A, A, the 8-byte date, 7, size, length of B, B, then the attachment
    // lines. The attachment lines have no length prefix, so they run to the item's end.
    return Le32((int32_t)blockA.size()) + blockA + date + Le32(7) + Le32(m.Size) + Le32((int32_t)blockB.size()) +
           blockB + Lines(m.Attachments);
}

std::string RecordFileBytes(const std::vector<std::pair<std::string, std::string>>& items, const std::string& password)
{
    // A writer of these files stores the items from the last key to the first.
    std::vector<std::pair<std::string, std::string>> stored = items;
    // Keys compare as strings, so zero-padded keys of equal length sort in numeric order.
    // std::sort is not stable, so duplicate keys come out in no fixed order.
    std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string data, index = Le32((int32_t)stored.size());
    for (const auto& [key, bytes] : stored) {
        // Each index entry is the key, a NUL, the item's offset in data, its length and a zero
        // word. Items of 10 and 20 bytes get offsets 0 and 10.
        index += key + std::string(1, '\0') + Le32((int32_t)data.size()) + Le32((int32_t)bytes.size()) + Le32(0);
        data += bytes;
    }
    // The length argument makes the tag's terminating NUL part of it, giving 4 bytes.
    std::string out("QDB", 4);
    // With a password, the check digest follows the tag, and data and index are enciphered in
    // place, so their lengths are unchanged.
    if (!password.empty()) {
        cSha1Digest check = QDBPasswordCheck(password);
        out += std::string("QPW", 4) + std::string(check.begin(), check.end());
        Encipher(data, password);
        Encipher(index, password);
    }
    // Layout: file tag, optional password block, data length, data, index tag, index length
    // (counting its leading item count), index.
    return out + Le32((int32_t)data.size()) + data + std::string("QIX", 4) + Le32((int32_t)index.size()) + index;
}

void WriteOldMailboxItems(const std::string& path, const std::vector<std::string>& items, const std::string& password)
{
    std::vector<std::pair<std::string, std::string>> keyed;
    // Numbering starts at 1, so items[0] is stored under "00001".
    for (size_t i = 0; i < items.size(); ++i) keyed.push_back({Key(i + 1), items[i]});
    WriteTestFile(path, RecordFileBytes(keyed, password));
}

void WriteOldMailbox(const std::string& path, const std::vector<cOldMessage>& messages, const std::string& password)
{
    std::vector<std::string> items;
    for (const cOldMessage& m : messages) items.push_back(OldMailMessageBytes(m));
    WriteOldMailboxItems(path, items, password);
}

std::string EarlierPasswordForm(const std::string& password)
{
    std::string s;
    for (unsigned char c : password) {
        if (!s.empty()) s += ",";
        // Each byte's unsigned value less kEarlierPasswordOffset, joined with commas; an empty
        // password gives "".
        s += std::to_string((int)c - kEarlierPasswordOffset);
    }
    return s;
}

cEarlierInstallationLayout WriteEarlierInstallation(const std::string& folder, bool withLocations)
{
    cEarlierInstallationLayout l;
    l.Source = folder;
    std::string options = "[Signatures]\r\nDefaultSig=Work\r\n";
    if (withLocations) {
        // The options file names the folders with $APPDIR and backslashes, while the layout
        // records the slash paths where the files are actually written.
        options += "[Locations]\r\nMail=$APPDIR\\Old Mail\r\nAttachments=$APPDIR\\Files\r\nContacts=$APPDIR\\People\r\n";
        l.Mail = folder + "Old Mail/";
        l.Attachments = folder + "Files/";
        l.Contacts = folder + "People/";
    } else {
        // Without [Locations], the folders take their default names.
        l.Mail = folder + "Mail/";
        l.Attachments = folder + "Attachments/";
        l.Contacts = folder + "Contacts/";
    }
    WriteTestFile(folder + "Options.ini", options);

    // The Work account's password is stored in its encoded form.
    WriteTestFile(l.Mail + "Work/Settings.ini", "[POP3]\r\nHost=pop.example.org\r\nUserName=ann\r\nPassword=" +
                                                    EarlierPasswordForm("pa$$ word") + "\r\n");
    l.OutsideAttachment = folder + "Elsewhere/own file.txt";
    WriteTestFile(l.OutsideAttachment, "mine");
    WriteTestFile(l.Attachments + "report.txt", "report bytes");
    // The explicit length keeps the embedded NUL and the bytes after it.
    WriteTestFile(l.Attachments + "2003/05/pic.png", std::string("\x89PNG\0\x01", 6));
    // A file in the installation folder itself, outside the attachments folder.
    WriteTestFile(folder + "escaped.txt", "must stay");

    cOldMessage first;
    first.Subject = "Quarterly report";
    first.From = "Bob Smith <bob@example.org>";
    first.FromName = "Bob Smith";
    first.FromAddress = "bob@example.org";
    first.ReplyTo = "replies@example.org";
    first.To = "ann@example.org";
    first.Cc = "carl@example.org";
    first.Bcc = "dora@example.org";
    first.MessageId = "<q1@example.org>";
    first.Account = "Work";
    first.Organization = "Example Ltd";
    first.HasAttachments = true;
    first.ReadReplied = true;
    first.Date = 37800.5;
    first.Size = 1234;
    first.HeaderLines = {"From: Bob Smith <bob@example.org>", "Subject: Quarterly report"};
    first.BodyLines = {"Here it is.", "", "Bob"};
    // The second entry uses backslashes and names the file written under Attachments/2003/05.
    first.Attachments = {"report.txt", "2003\\05\\pic.png"};

    cOldMessage second;
    second.Subject = "Odd files";
    second.From = "eve@example.org";
    second.HasAttachments = true;
    second.Date = 37801.25;
    second.HeaderLines = {"From: eve@example.org"};
    second.BodyLines = {"See the files."};
    // One entry is an absolute path outside the attachments folder, the other a relative path that
    // climbs out of it.
    second.Attachments = {l.OutsideAttachment, "../../escaped.txt"};

    cOldMessage third;
    third.Subject = "Plain";
    third.From = "fay@example.org";
    third.HeaderLines = {"From: fay@example.org"};
    third.BodyLines = {"Hello"};

    std::string damaged = OldMailMessageBytes(third);
    // Halving the bytes leaves the item's lengths pointing past its end.
    damaged.resize(damaged.size() / 2);  // cut inside its text
    // Keys follow list order: first is 00001, the damaged item 00002, second 00003 and third
    // 00004; no password.
    WriteOldMailboxItems(l.Mail + "Work/Inbox.sqx",
                         {OldMailMessageBytes(first), damaged, OldMailMessageBytes(second), OldMailMessageBytes(third)});

    cOldMessage alpha;
    alpha.Subject = "Alpha kickoff";
    alpha.From = "gus@example.org";
    alpha.HeaderLines = {"From: gus@example.org"};
    alpha.BodyLines = {"Kickoff on Monday."};
    // A mailbox inside a .FLD subfolder of the Work account.
    WriteOldMailbox(l.Mail + "Work/Projects.FLD/Alpha.sqx", {alpha});

    // The Home account's password value is empty.
    WriteTestFile(l.Mail + "Home/Settings.ini", "[POP3]\r\nHost=pop.home.example\r\nPassword=\r\n");
    cOldMessage locked;
    locked.Subject = "Private";
    locked.From = "hal@example.org";
    locked.HeaderLines = {"From: hal@example.org"};
    locked.BodyLines = {"Secret body"};
    // This is the only mailbox written with a password, so its sections are enciphered.
    WriteOldMailbox(l.Mail + "Home/Locked.sqx", {locked}, "secret");

    // Contacts.ini and Signatures.ini sit in the installation folder whatever withLocations is;
    // the group file goes to the contacts folder.
    WriteTestFile(folder + "Contacts.ini", "[Ann Old]\r\nEmail=ann@old.example\r\n");
    WriteTestFile(l.Contacts + "Friends.mcg", "[Ivy]\r\nEmail=ivy@example.org\r\n");
    WriteTestFile(folder + "Signatures.ini", "[Work]\r\nFileName=Work.sig\r\n");
    WriteTestFile(folder + "Signatures/Work.sig", "Ann\r\nExample Ltd\r\n");
    return l;
}
