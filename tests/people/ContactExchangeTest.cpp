/*
 * Tests reading and writing contacts as vCard and CSV. ParseVCards and ParseContactsCsv turn text
 * into cContact values. ImportContacts adds the parsed contacts to a group file, and
 * ExportContacts writes a group out in the format its file's extension names. The round-trip test
 * compares contacts field by field with ExpectSame. The bad-input test checks that a failed import
 * names the file and the line and leaves the group as it was.
 */
#include "base/Files.h"
#include "base/TextUtils.h"
#include "context/AppContext.h"
#include "people/ContactExchange.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

// A sample file of three cards, also used as the source for the round trip.
const std::string kCards = std::string(QM_TEST_DATA_DIR) + "/contacts/rfc6350.vcf";

// Reads each contact of a group file in the order ContactNames lists them.
std::vector<cContact> Group(const std::string& path)
{
    std::vector<cContact> v;
    for (const auto& n : ContactNames(path)) {
        cContact c;
        ReadContactFromFile(path, n, false, c);
        v.push_back(c);
    }
    return v;
}

// Compares the listed fields one by one, so a failure names the field.
void ExpectSame(const cContact& a, const cContact& b)
{
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.NickName, b.NickName);
    EXPECT_EQ(a.Email, b.Email);
    EXPECT_EQ(a.SecondaryEmail, b.SecondaryEmail);
    EXPECT_EQ(a.HomePage, b.HomePage);
    EXPECT_EQ(a.HomeAddress, b.HomeAddress);
    EXPECT_EQ(a.HomeStateOrProvince, b.HomeStateOrProvince);
    EXPECT_EQ(a.HomeCountry, b.HomeCountry);
    EXPECT_EQ(a.HomePhone, b.HomePhone);
    EXPECT_EQ(a.HomeFax, b.HomeFax);
    EXPECT_EQ(a.HomeMobile, b.HomeMobile);
    EXPECT_EQ(a.WorkCompany, b.WorkCompany);
    EXPECT_EQ(a.WorkAddress, b.WorkAddress);
    EXPECT_EQ(a.WorkStateOrProvince, b.WorkStateOrProvince);
    EXPECT_EQ(a.WorkPhone, b.WorkPhone);
    EXPECT_EQ(a.BirthDate, b.BirthDate);
    EXPECT_EQ(a.Anniversary, b.Anniversary);
    EXPECT_EQ(a.Gender, b.Gender);
    EXPECT_EQ(a.Notes, b.Notes);
}

TEST(ContactExchange, ReadsCardsOfAnotherProgram)
{
    std::string text;
    ASSERT_TRUE(ReadWholeFile(kCards, text));
    std::vector<cContact> cs;
    std::string error;
    ASSERT_TRUE(ParseVCards(text, cs, error)) << error;
    ASSERT_EQ(cs.size(), 3u);

    const cContact& simon = cs[0];
    EXPECT_EQ(simon.Name, "Simon Perreault");
    EXPECT_EQ(simon.WorkCompany, "Viagenie");
    // A folded structured value: the fold joins "Laurier;" and "Quebec".
    EXPECT_EQ(simon.WorkAddress, "Suite D2-630, 2875 Laurier, Quebec, G1V 2M2");
    EXPECT_EQ(simon.WorkStateOrProvince, "QC");
    // Text after the number in a phone value is kept as it stands.
    EXPECT_EQ(simon.WorkPhone, "+1-418-656-9254;ext=102");
    EXPECT_EQ(simon.HomeMobile, "+1-418-262-6501");
    EXPECT_EQ(simon.Email, "simon.perreault@viagenie.ca");
    EXPECT_EQ(simon.HomePage, "http://nomis80.org");
    // A birthday without a year stays in its text form, and this card's gender maps to 1.
    EXPECT_EQ(simon.BirthDate, "--0203");
    EXPECT_EQ(simon.Gender, 1);

    const cContact& john = cs[1];
    EXPECT_EQ(john.Name, "Mr. John Q. Public, Esq.");  // escaped comma
    EXPECT_EQ(john.NickName, "Johnny");
    // Grouped properties; the preferred address comes first.
    EXPECT_EQ(john.Email, "john.public@home.example");
    EXPECT_EQ(john.SecondaryEmail, "jqpublic@xyz.example.com");
    EXPECT_EQ(john.HomePhone, "+1-555-555-5555");
    EXPECT_EQ(john.HomeFax, "+1-555-555-5556");
    EXPECT_EQ(john.HomeAddress, "123 Main Street, Apartment 4, Any Town, 91921-1234");
    EXPECT_EQ(john.HomeStateOrProvince, "CA");
    EXPECT_EQ(john.HomeCountry, "U.S.A.");
    EXPECT_EQ(john.Notes, "Mythical Manager\nHyjinx Software Division\nBabsCo, Inc.\nThis note is long enough to be "
                          "folded; it goes on past the seventy-five octets of a line.");

    // No FN: the name is made from N.
    EXPECT_EQ(cs[2].Name, "Jürgen Müller");
    // Non-ASCII letters come through unchanged.
    EXPECT_EQ(cs[2].WorkCompany, "Bäckerei Müller, Söhne");
    EXPECT_EQ(cs[2].HomeMobile, "+49 170 0000000");
}

TEST(ContactExchange, ImportExportRoundTripsInBothFormats)
{
    cTestHome home;
    std::string group = GroupFile(kMainGroup);
    int n = 0;
    std::string error;
    // Import reports through n how many contacts were added.
    ASSERT_TRUE(ImportContacts(kCards, group, n, error)) << error;
    EXPECT_EQ(n, 3);
    auto stored = Group(group);
    ASSERT_EQ(stored.size(), 3u);

    // Each format is exported, then imported into a new group, "Backvcf" or "Backcsv", and
    // compared in order with the stored contacts.
    for (std::string ext : {".vcf", ".csv"}) {
        std::string file = home / ("out" + ext);
        ASSERT_TRUE(ExportContacts(group, file, n, error)) << error;
        EXPECT_EQ(n, 3);
        std::string text;
        ASSERT_TRUE(ReadWholeFile(file, text));
        if (ext == ".vcf") {
            // Each written vCard line stays within 75 characters, and the comma in the name is
            // escaped again.
            for (const auto& line : SplitLines(text)) EXPECT_LE(line.size(), 75u) << line;
            EXPECT_NE(text.find("FN:Mr. John Q. Public\\, Esq.\r\n"), std::string::npos);
        } else {
            EXPECT_TRUE(text.starts_with("Name,Nickname,E-mail,")) << text.substr(0, 80);
        }
        ASSERT_TRUE(AddGroup("Back" + ext.substr(1)));
        std::string back = GroupFile("Back" + ext.substr(1));
        ASSERT_TRUE(ImportContacts(file, back, n, error)) << error;
        auto again = Group(back);
        ASSERT_EQ(again.size(), stored.size());
        for (size_t i = 0; i < stored.size(); ++i) ExpectSame(again[i], stored[i]);
    }
}

TEST(ContactExchange, CsvOfOtherProgramsIsMappedByItsHeader)
{
    std::vector<cContact> cs;
    std::string error;
    // The header row, after its leading bytes, names the columns, here separated by ';'. First and
    // last name are joined, and a quoted field keeps its line break and turns doubled quotes into
    // one. The empty line is skipped, and a row without a name takes its e-mail address as the
    // name.
    ASSERT_TRUE(ParseContactsCsv("\xEF\xBB\xBF" "First Name;Last Name;E-mail Address;Mobile Phone;Notes\r\n"
                                 "Zoë;Adams;zoe@example.org;+1 555;\"two\r\nlines; and \"\"quotes\"\"\"\r\n"
                                 "\r\n"
                                 ";;only@example.org;;\r\n",
                                 cs, error))
        << error;
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0].Name, "Zoë Adams");
    EXPECT_EQ(cs[0].Email, "zoe@example.org");
    EXPECT_EQ(cs[0].HomeMobile, "+1 555");
    EXPECT_EQ(cs[0].Notes, "two\r\nlines; and \"quotes\"");
    EXPECT_EQ(cs[1].Name, "only@example.org");
}

TEST(ContactExchange, BadInputNamesItsLineAndAddsNothing)
{
    cTestHome home;
    std::string group = GroupFile(kMainGroup);
    cContact ann;
    ann.Name = "Ann";
    ann.Email = "ann@example.org";
    ASSERT_TRUE(AddContact(group, ann));
    std::string before = ReadTestFile(group);

    // Each error names the line where the problem begins: the card's BEGIN line when END or a name
    // is missing, or the card or row that repeats an existing name regardless of case. A file
    // fails as a whole, even when cards before the error were complete.
    struct {
        std::string file, text, error;
    } cases[] = {
        {"a.vcf", "BEGIN:VCARD\r\nFN:Bo\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Cy\r\n", "a.vcf, line 4: the card begun here has no END:VCARD"},
        {"b.vcf", "BEGIN:VCARD\r\nFN:Bo\r\nthis is not a property\r\nEND:VCARD\r\n", "b.vcf, line 3: expected a property"},
        {"c.vcf", "FN:Bo\r\n", "c.vcf, line 1: 'FN' outside BEGIN:VCARD"},
        {"d.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nNOTE:nameless\r\nEND:VCARD\r\n", "d.vcf, line 1: the card begun here has no name"},
        {"e.vcf", "BEGIN:VCARD\r\nFN:Bo\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:ann\r\nEND:VCARD\r\n",
         "e.vcf, line 4: a contact named 'Ann' is already"},
        {"f.csv", "Name,E-mail\r\nBo,bo@example.org\r\n\"Cy,cy@example.org\r\n", "f.csv, line 3: the quoted field begun here is never closed"},
        {"g.csv", "Name,E-mail\r\nBo,bo@example.org\r\nCy,cy@example.org,extra\r\n", "g.csv, line 3: 3 fields, but the header row has 2"},
        {"h.csv", "Colour,Size\r\nred,3\r\n", "h.csv, line 1: the header row names no column"},
        {"i.csv", "Name,E-mail\r\nBo,bo@example.org\r\nBO,other@example.org\r\n", "i.csv, line 3: a contact named 'Bo' is already"},
        {"j.txt", "", "neither a vCard"},
    };
    for (const auto& c : cases) {
        WriteTestFile(home / c.file, c.text);
        // Starts at -1 so the check shows that a failed import sets it to 0.
        int n = -1;
        std::string error;
        EXPECT_FALSE(ImportContacts(home / c.file, group, n, error)) << c.file;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.file << ": " << error;
        EXPECT_EQ(n, 0);
        EXPECT_EQ(ReadTestFile(group), before) << c.file;
    }
}

}  // namespace
