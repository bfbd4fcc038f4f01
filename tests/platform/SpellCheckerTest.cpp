/*
 * Checks the spell checker against an installed en_US dictionary and against a private dictionary
 * folder. Activation drops names that have no dictionary. Quoted lines are skipped whatever their
 * indent. Misspellings come back with their line, offset and length. The active list survives a
 * save and a load of the settings file.
 */
#include "platform/SpellChecker.h"

#include "base/Files.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

// Keeps only the words, in the order reported, so that a whole result list can be compared in one
// expectation.
std::vector<std::string> Words(const std::vector<cMisspelling>& m)
{
    std::vector<std::string> out;
    for (const auto& x : m) out.push_back(x.Word);
    return out;
}

}  // namespace

// The real Debian en_US dictionary (hunspell-en-us).
TEST(SpellChecker, EnglishDictionaryFindsMisspeltWordsAndSkipsQuotes)
{
    cSpellChecker sc;
    ASSERT_EQ(sc.ActiveCount(), 0);
    EXPECT_TRUE(sc.Check("wrnog"));  // nothing active: nothing is wrong
    sc.SetActive({"en_US", "xx_NOPE"});
    // xx_NOPE is dropped because no dictionary of that name exists; the known name keeps its
    // place.
    ASSERT_EQ(sc.Active(), std::vector<std::string>{"en_US"});

    sc.SetQuoteMarker("> ");
    const std::vector<std::string> lines = {
        "Thsi is a tset of the speling.",
        "> Qoted linne is left alone",
        "  >> deeper qoute too",
        "Mail ann@exmaple.org or see http://exmpl.org/pathh, version 3rd isn't wrnog; naïvvé!",
    };
    auto found = sc.CheckLines(lines);
    EXPECT_EQ(Words(found), (std::vector<std::string>{"Thsi", "tset", "speling", "wrnog", "naïvvé"}));
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[1].Line, 0u);
    EXPECT_EQ(found[1].Offset, 10u);
    EXPECT_EQ(found[3].Line, 3u);
    // Offset and length together cut the exact word back out of its line. The address, the link,
    // "3rd" and "isn't" on this line are not reported.
    EXPECT_EQ(lines[3].substr(found[3].Offset, found[3].Length), "wrnog");

    auto suggestions = sc.Suggest("speling");
    EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "spelling"), suggestions.end());
    sc.Ignore("wrnog");
    EXPECT_TRUE(sc.Check("wrnog"));
}

TEST(SpellChecker, SettingsFileKeepsActiveDictionariesAndFoldersAreSearched)
{
    cTempDir dir;
    {
        cSpellChecker sc;
        sc.SetActive({"en_US"});
        ASSERT_TRUE(sc.SaveSettings(dir / "Spelling.ini"));
    }
    cSpellChecker again;
    again.LoadSettings(dir / "Spelling.ini");
    EXPECT_EQ(again.Active(), std::vector<std::string>{"en_US"});

    // A folder with a private dictionary; a .dic without its .aff is not one.
    CreateDirs(dir / "dicts");
    WriteTestFile(dir / "dicts/xx_TEST.aff", "SET UTF-8\n");
    WriteTestFile(dir / "dicts/xx_TEST.dic", "2\nquillmoor\nhallo\n");
    WriteTestFile(dir / "dicts/yy_HALF.dic", "1\nx\n");
    cSpellChecker own({dir / "dicts"});
    // yy_HALF has only its .dic, so only xx_TEST counts as available.
    ASSERT_EQ(own.Available().size(), 1u);
    own.SetActive({"xx_TEST"});
    EXPECT_TRUE(own.Check("quillmoor"));
    // Only xx_TEST is active, and its word list holds "hallo", not "hello".
    EXPECT_FALSE(own.Check("hello"));
}
