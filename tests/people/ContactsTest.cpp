/*
 * Exercises the contact store through its public functions against a temporary home set up by
 * cTestHome. Contacts are stored as bracketed sections of key=value lines in a group file; they
 * are read back whole or in part, added, renamed, copied, moved and deleted, and grouped into .mcg
 * files under the contacts folder. Several tests read the raw file to check its stored form, and
 * tests about refused input compare the file before and after the call to show nothing was
 * written. Dialogs are checked through the fake UI held by cTestHome, and group and compose events
 * through listeners that the tests install and then clear.
 */
#include "people/Contacts.h"

#include "context/AppContext.h"
#include "base/Files.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

// Only Name and Email are set; every other field keeps cContact's defaults, which the compose test
// relies on when an empty Email is expected to add nothing.
cContact Make(const std::string& name, const std::string& email)
{
    cContact c;
    c.Name = name;
    c.Email = email;
    return c;
}

}  // namespace

TEST(Contacts, NotesAndEveryFieldRoundTrip)
{
    cTestHome home;
    cContact c = Make("Bob", "bob@example.com");
    // The CRLF must be stored as the escaped text "#13#10" so the whole value stays on one key
    // line; the raw-file check below looks for that form.
    c.Notes = "line one\r\nline two";
    c.workPager = "123";
    c.Gender = 2;
    c.ShowOnContactPane = false;
    c.UseSignature = "Work";
    // GroupFile("Contacts") names the main list, App().Loc.ContactsFile, so the raw read below
    // sees what WriteContact wrote.
    ASSERT_TRUE(WriteContact(GroupFile("Contacts"), c));
    std::string raw = ReadTestFile(App().Loc.ContactsFile);
    EXPECT_NE(raw.find("Notes=line one#13#10line two"), std::string::npos);
    EXPECT_NE(raw.find("workPager=123"), std::string::npos);

    cContact back;
    // The name is matched ignoring case, so "bob" finds the section written as "Bob"; false asks
    // for every field rather than only the basic ones.
    ReadContactFromFile(GroupFile("Contacts"), "bob", false, back);  // any case
    EXPECT_EQ(back.Notes, c.Notes);
    EXPECT_EQ(back.Gender, 2);
    EXPECT_FALSE(back.ShowOnContactPane);
    EXPECT_EQ(back.UseSignature, "Work");

    cContact basic;
    basic.NickName = "kept";
    // With true only the basic fields are filled; NickName was set beforehand to show the read
    // leaves other fields as they were.
    ReadContactFromFile(GroupFile("Contacts"), "Bob", true, basic);
    EXPECT_EQ(basic.NickName, "kept");  // basic reading leaves the rest alone
    EXPECT_EQ(basic.Email, "bob@example.com");
}

TEST(Contacts, MissingKeysAndLongValues)
{
    cTestHome home;
    // The section holds only an over-long Email, so the missing keys must come back as defaults
    // (ShowOnContactPane true, Gender 0) and the 300-character value is cut to 255.
    WriteTestFile(App().Loc.ContactsFile, "[Ann]\r\nEmail=" + std::string(300, 'a') + "\r\n");
    cContact c;
    ReadContactFromFile(App().Loc.ContactsFile, "Ann", false, c);
    EXPECT_TRUE(c.ShowOnContactPane);
    EXPECT_EQ(c.Email.size(), 255u);
    EXPECT_EQ(c.Gender, 0);
}

TEST(Contacts, DuplicateNamesAreRefusedAndNothingIsOverwritten)
{
    cTestHome home;
    std::string path = GroupFile("Contacts");
    ASSERT_TRUE(AddContact(path, Make("Bob", "bob@example.com")));
    ASSERT_TRUE(AddContact(path, Make("Robert", "robert@example.com")));
    // Names clash ignoring case, so "BOB" is refused against "Bob", and a dialog titled "Duplicate
    // name" is shown.
    EXPECT_FALSE(AddContact(path, Make("BOB", "other@example.com")));
    EXPECT_EQ(home.Ui().Shown().back().Title, "Duplicate name");
    // Renaming onto another contact's name, in any case, is refused too; the reads that follow
    // show both entries kept their own emails.
    EXPECT_FALSE(RenameContact(path, "Robert", "bob"));
    cContact c;
    ReadContactFromFile(path, "Bob", false, c);
    EXPECT_EQ(c.Email, "bob@example.com");
    ReadContactFromFile(path, "Robert", false, c);
    EXPECT_EQ(c.Email, "robert@example.com");
    // A name that differs only in case matches the contact itself, so the rename is allowed and
    // ContactNames lists the new spelling in the old place.
    EXPECT_TRUE(RenameContact(path, "Bob", "BOB"));  // a change of case is the same contact
    EXPECT_EQ(ContactNames(path), (std::vector<std::string>{"BOB", "Robert"}));
}

TEST(Contacts, RenameChangesOnlyTheFirstSectionLine)
{
    cTestHome home;
    std::string path = GroupFile("Contacts");
    // Two sections are both named Bob; the expected text shows only the first header is rewritten
    // and every other byte, CRLF endings included, is kept.
    WriteTestFile(path, "[Bob]\r\nEmail=b@x\r\n[Carol]\r\nEmail=c@x\r\n[Bob]\r\n");
    ASSERT_TRUE(RenameContact(path, "bob", "Robert"));
    EXPECT_EQ(ReadTestFile(path), "[Robert]\r\nEmail=b@x\r\n[Carol]\r\nEmail=c@x\r\n[Bob]\r\n");
}

TEST(Contacts, GroupsListAddRenameDelete)
{
    cTestHome home;
    ASSERT_TRUE(AddGroup("Friends"));
    // A new group is an empty .mcg file named after the group inside the contacts folder.
    EXPECT_TRUE(FileExists(App().Loc.ContactsFolder + "Friends.mcg"));
    EXPECT_EQ(FileSizeOf(App().Loc.ContactsFolder + "Friends.mcg"), 0);
    EXPECT_EQ(ListGroups(), (std::vector<std::string>{"Contacts", "Friends"}));
    // Group names clash ignoring case, so "CONTACTS" is refused against the main list.
    EXPECT_FALSE(AddGroup("CONTACTS"));
    EXPECT_EQ(home.Ui().LastText(), "A group with that name already exists!");
    EXPECT_EQ(GroupFile("contacts"), App().Loc.ContactsFolder + "contacts.mcg");  // only the exact name is the main list

    std::vector<std::string> events;
    // The callbacks receive added names, deleted names, and renames as old then new; each appends
    // a marked string so the order of events can be compared at the end.
    SetGroupListener({[&](const std::string& n) { events.push_back("+" + n); },
                      [&](const std::string& n) { events.push_back("-" + n); },
                      [&](const std::string& a, const std::string& b) { events.push_back(a + ">" + b); }});
    ASSERT_TRUE(AddGroup("Work"));
    // Refused because "friends" clashes with Friends ignoring case; the final event list shows
    // refused calls fire nothing.
    EXPECT_FALSE(RenameGroup("Work", "friends"));
    // A rename that changes only the case of the same group is allowed and renames its file to the
    // new spelling.
    ASSERT_TRUE(RenameGroup("Friends", "friends"));  // differs only in case
    EXPECT_TRUE(FileExists(App().Loc.ContactsFolder + "friends.mcg"));
    ASSERT_TRUE(DeleteGroup("Work"));
    EXPECT_FALSE(DeleteGroup("Contacts"));
    // Clearing the listener before the checks keeps later calls from touching the local vector
    // captured by reference.
    SetGroupListener({});
    EXPECT_EQ(events, (std::vector<std::string>{"+Work", "Friends>friends", "-Work"}));
    EXPECT_EQ(ListGroups(), (std::vector<std::string>{"Contacts", "friends"}));
}

TEST(Contacts, MoveAndCopyBetweenGroups)
{
    cTestHome home;
    AddGroup("Friends");
    ASSERT_TRUE(AddContact(GroupFile("Contacts"), Make("Ann", "ann@x")));
    // The last argument selects a move; false copies, so Ann stays in Contacts.
    ASSERT_TRUE(CopyContact(GroupFile("Contacts"), "Ann", GroupFile("Friends"), false));
    // A move into a group that already holds the name is refused and leaves the source contact in
    // place.
    EXPECT_FALSE(CopyContact(GroupFile("Contacts"), "Ann", GroupFile("Friends"), true));  // already there
    EXPECT_TRUE(ContactExists(GroupFile("Contacts"), "Ann"));
    ASSERT_TRUE(DeleteContact(GroupFile("Friends"), "Ann"));
    // Once the copy in Friends is deleted, the move succeeds and removes Ann from the main list.
    ASSERT_TRUE(CopyContact(GroupFile("Contacts"), "Ann", GroupFile("Friends"), true));
    EXPECT_FALSE(ContactExists(GroupFile("Contacts"), "Ann"));
    EXPECT_TRUE(ContactExists(GroupFile("Friends"), "Ann"));
}

TEST(Contacts, ComposeRequests)
{
    cTestHome home;
    AddGroup("Friends");
    cContact ann = Make("Ann", "ann@x");
    ann.UseAccount = "Work";
    ann.UseSignature = "Sig";
    AddContact(GroupFile("Contacts"), Make("Empty", ""));
    AddContact(GroupFile("Contacts"), ann);
    AddContact(GroupFile("Contacts"), Make("Zed", "zed@x"));
    AddContact(GroupFile("Friends"), Make("Ann", "ann@x"));
    AddContact(GroupFile("Friends"), Make("Nobody", ""));

    // The stored account and signature come along with the address, each flagged as given; a
    // non-empty third argument replaces the stored address.
    cComposeRequest r = ComposeToContactRequest("Ann", GroupFile("Contacts"), "");
    EXPECT_EQ(r.To, "ann@x");
    EXPECT_EQ(r.Account, "Work");
    EXPECT_EQ(r.Signature, "Sig");
    EXPECT_TRUE(r.ToGiven && r.AccountGiven && r.SignatureGiven);
    EXPECT_EQ(ComposeToContactRequest("Ann", GroupFile("Contacts"), "alt@x").To, "alt@x");

    // No duplicate is removed; an empty address adds nothing only at the start.
    std::vector<cComposeRequest> seen;
    SetComposeHandler([&](const cComposeRequest& q) { seen.push_back(q); });
    // Traced: Contacts is read in file order Empty, Ann, Zed, where Empty's blank address at the
    // start adds nothing, then Ann and Zed follow; Friends adds Ann again, and Nobody's blank
    // address leaves the trailing ", ".
    ComposeToGroups({"Contacts", "Friends"});
    SetComposeHandler(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].To, "ann@x, zed@x, ann@x, ");
    EXPECT_TRUE(seen[0].ToGiven);
    EXPECT_FALSE(seen[0].AccountGiven);
    // With true the names come back alphabetically rather than in the file's order Empty, Ann,
    // Zed.
    EXPECT_EQ(ContactNames(GroupFile("Contacts"), true), (std::vector<std::string>{"Ann", "Empty", "Zed"}));
}

TEST(Contacts, LineBreaksInANameOrFieldAddNoKeysOrContacts)
{
    cTestHome home;
    const std::string path = GroupFile("Contacts");
    ASSERT_TRUE(AddContact(path, Make("Ann", "ann@example.com")));
    const std::string before = ReadTestFile(path);
    // Each crafted contact has a line break or NUL in its name or a field, or an empty name; each
    // must be refused before anything reaches the file.
    std::vector<cContact> crafted = {
        Make("Eve\r\n[Mallory]\r\nEmail=mallory@example.net", "eve@example.org"),
        Make("Eve", "eve@example.org\r\nHomePage=http://evil.example"),
        Make("Eve", "eve@example.org\n[Trent]"),
        Make("Eve", std::string("eve@example.org\0x", 17)),
        Make("", "nobody@example.org"),
    };
    crafted.push_back(Make("Eve", "eve@example.org"));
    // A lone CR in a secondary field is refused as well.
    crafted.back().UseAccount = "Work\rUseSignature=Evil";
    crafted.push_back(Make("Eve", "eve@example.org"));
    // A NUL is refused even in Notes, whose line breaks are otherwise accepted.
    crafted.back().Notes = std::string("a\0b", 3);
    for (const cContact& c : crafted) {
        // Counting dialogs before the call lets the check below require exactly one new message
        // per refusal.
        size_t shown = home.Ui().Shown().size();
        EXPECT_FALSE(AddContact(path, c)) << c.Name << c.Email;
        EXPECT_EQ(ReadTestFile(path), before);
        ASSERT_EQ(home.Ui().Shown().size(), shown + 1);
        EXPECT_NE(home.Ui().LastText().find("was not saved"), std::string::npos);
        EXPECT_EQ(home.Ui().LastText().find_first_of("\r\n"), std::string::npos);
    }
    EXPECT_EQ(ContactNames(path), std::vector<std::string>{"Ann"});
    // A new name carrying a bracket and line breaks is refused the same way, leaving the file byte
    // for byte as before.
    EXPECT_FALSE(RenameContact(path, "Ann", "Ann]\r\n[Mallory"));
    EXPECT_EQ(ReadTestFile(path), before);

    // Notes keep their line breaks in any form, as "#13#10".
    cContact notes = Make("Bob", "bob@example.com");
    notes.Notes = "one\ntwo\rthree\r\nfour";
    ASSERT_TRUE(AddContact(path, notes));
    cContact back;
    ReadContactFromFile(path, "Bob", false, back);
    // Each break, whether LF, lone CR or CRLF, comes back as CRLF.
    EXPECT_EQ(back.Notes, "one\r\ntwo\r\nthree\r\nfour");
    EXPECT_EQ(ContactNames(path), (std::vector<std::string>{"Ann", "Bob"}));
}

TEST(Contacts, FromASenderCarriesTheCleanedAddress)
{
    // Each row gives the sender's display name and raw address and the Name and Email the contact
    // must get: CR and LF each become a space in the name and are dropped from the address, the
    // display part and angle brackets of the address are removed, and a blank or whitespace-only
    // name falls back to the address.
    struct { const char* name; const char* address; const char* wantName; const char* wantEmail; } rows[] = {
        {"Pat Doe", "pat@example.com", "Pat Doe", "pat@example.com"},
        {"Eve\r\n[Mallory]", "Eve <eve@exa\r\nmple.org>", "Eve  [Mallory]", "eve@example.org"},
        {"", "solo@example.com", "solo@example.com", "solo@example.com"},
        {"\t", " <x@example.com> ", "x@example.com", "x@example.com"},
    };
    cTestHome home;
    for (const auto& r : rows) {
        cContact c = ContactFromSender(r.name, r.address);
        EXPECT_EQ(c.Name, r.wantName) << r.name;
        EXPECT_EQ(c.Email, r.wantEmail) << r.address;
        // ContactProblem is empty for each cleaned result; its text is printed if not.
        EXPECT_TRUE(ContactProblem(c).empty()) << ContactProblem(c);
    }
}
