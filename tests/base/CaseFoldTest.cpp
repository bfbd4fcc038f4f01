#include "base/CaseFold.h"

#include <gtest/gtest.h>

TEST(CaseFold, FoldsLettersOfEveryScript)
{
    struct {
        std::string a, b;
    } same[] = {
        {"Hello World", "HELLO WORLD"},
        {"café", "CAFÉ"},
        {"straße", "STRASSE"},
        {"ẞ", "ss"},
        {"привет, ёжик", "ПРИВЕТ, ЁЖИК"},
        {"οδος", "ΟΔΟΣ"},
        {"οδος", "οδος"},
        {"ŁÓDŹ", "łódź"},
        {"ＡＢＣ", "ａｂｃ"},  // three-byte sequences
    };
    for (const auto& c : same) EXPECT_EQ(FoldCase(c.a), FoldCase(c.b)) << c.a << " / " << c.b;
    EXPECT_NE(FoldCase("é"), FoldCase("e"));
    EXPECT_EQ(FoldCase("MiXeD 123 [@]"), "mixed 123 [@]");
}

TEST(CaseFold, KeepsBytesThatAreNotUtf8)
{
    // A Latin-1 byte, a cut sequence, an overlong form and a surrogate stay as they are.
    for (std::string s : {"caf\xC9", "ab\xD0", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) EXPECT_EQ(FoldCase(s), s);
    EXPECT_EQ(FoldCase("A\xC9\xD0\x9F"), "a\xC9\xD0\xBF");  // the broken byte does not swallow the next letter
    std::string buf = "left over from before";
    FoldCase("Ok", buf);
    EXPECT_EQ(buf, "ok");
}

TEST(CaseFold, ContainsFoldedFindsTheNeedleAnywhere)
{
    std::string scratch;
    // Every position around the eight-byte steps, short texts, the end.
    std::string filler = "abcdefghijklmnopqrstuvwx";
    for (size_t at = 0; at <= filler.size(); ++at) {
        std::string text = filler.substr(0, at) + "ZanZIBar" + filler.substr(at);
        EXPECT_TRUE(ContainsFolded(text, "zanzibar", scratch)) << text;
        EXPECT_FALSE(ContainsFolded(text, "zanzibas", scratch)) << text;
        EXPECT_TRUE(ContainsFolded(text, "bar" + filler.substr(at, 2), scratch) || at + 2 > filler.size()) << text;
    }
    struct {
        std::string text, needle;
        bool found;
    } cases[] = {
        {"", "a", false},
        {"abc", "", false},
        {"ab", "abc", false},
        {"x@y", "x`y", false},       // '@' is no capital of '`'
        {"[Z]", "[z]", true},
        {"café AU LAIT", "au lait", true},  // not ASCII: folded first
        {"Straße", "strasse", true},
        {"\xE2\x84\xAA" "elvin", "kelvin", true},  // the Kelvin sign folds to "k"
    };
    for (const auto& c : cases) EXPECT_EQ(ContainsFolded(c.text, c.needle, scratch), c.found) << c.text << " / " << c.needle;
}
