/*
 * Tests the wildcard matcher. Patterns support: * for any run and % for a non-empty run, ? for
 * exactly one character and _ for at most one, # for a digit, bracket classes with optional
 * counts, brace groups of alternatives split by ";", and backslash escapes. A table fixes the
 * result for each construct. Randomly built patterns are compared with Naive, a reference matcher
 * that walks the same compiled element lists without caching failed states. A long-text test makes
 * sure the real matcher's memo keeps many stars from blowing up. CachedWildcard must return one
 * shared compiled object per pattern text.
 */
#include "rules/Wildcard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct cCase {
    const char* Pattern;
    const char* Text;
    bool Want;
};

// A straight transcription of the matching steps with no memory of earlier
// states: exponential, but the yardstick for the remembering matcher.
int64_t Naive(const cWildcardPattern& p, int list, size_t i, std::string_view t, size_t pos, bool prefixOk)
{
    // List 0 is the whole pattern; groups refer to other lists by index in Alternatives.
    const aWildcard& els = p.Lists[list];
    // Returns the end position of the match, or -1. prefixOk lets a group's alternative stop
    // before the end of the text; the top level must reach the end.
    if (i >= els.size()) return (prefixOk || pos == t.size()) ? (int64_t)pos : -1;
    const WildcardRec& e = els[i];
    // At the end of the text, an element that may match nothing is skipped, and one that must
    // consume fails.
    if (pos >= t.size()) return e.MustConsume ? -1 : Naive(p, list, i + 1, t, pos, prefixOk);
    // Excluded characters always lose. An empty Included set admits every character not excluded,
    // which is why "[za]" (whose falling range adds nothing) matches "q".
    auto member = [&](unsigned char c) { return !e.Excluded.test(c) && (e.Included.none() || e.Included.test(c)); };
    switch (e.Kind) {
    case eWildcardKind::Literal:
        return t.substr(pos).starts_with(e.Literal) ? Naive(p, list, i + 1, t, pos + e.Literal.size(), prefixOk) : -1;
    case eWildcardKind::Single: {
        // Consuming one character is tried first. The zero-width choice is tried only when the
        // element need not consume.
        int64_t r = Naive(p, list, i + 1, t, pos + 1, prefixOk);
        return (r >= 0 || e.MustConsume) ? r : Naive(p, list, i + 1, t, pos, prefixOk);
    }
    case eWildcardKind::AnyString:
        // End positions are tried from the shortest up, starting one later when at least one
        // character is required.
        for (size_t k = pos + (e.MustConsume ? 1 : 0); k <= t.size(); ++k) {
            int64_t r = Naive(p, list, i + 1, t, k, prefixOk);
            if (r >= 0) return r;
        }
        return -1;
    case eWildcardKind::CharClass: {
        // The class takes its whole run of members and never gives characters back, capped at
        // MaxCount when there is one. For "[*:az]c" on "abc" the run is all 3 letters, so nothing
        // is left for "c". The zero-width retry then meets "a" where "c" is needed, so there is no
        // match.
        if (e.MustConsume && t.size() - pos < (size_t)e.MinCount) return -1;
        size_t run = 0;
        while (pos + run < t.size() && member((unsigned char)t[pos + run])) ++run;
        if (e.MaxCount > 0) {
            size_t took = std::min(run, (size_t)e.MaxCount);
            if (took == (size_t)e.MaxCount || took >= (size_t)e.MinCount) {
                int64_t r = Naive(p, list, i + 1, t, pos + took, prefixOk);
                if (r >= 0) return r;
            }
        } else if (!e.MustConsume || run > 0) {
            int64_t r = Naive(p, list, i + 1, t, pos + run, prefixOk);
            if (r >= 0) return r;
        }
        return e.MustConsume ? -1 : Naive(p, list, i + 1, t, pos, prefixOk);
    }
    case eWildcardKind::Group:
        for (int alt : e.Alternatives) {
            // Only the first end each alternative finds is kept. For "{a*}c" on "axc", a* ends
            // after "a", then "c" meets "x", and there is no second alternative, so there is no
            // match.
            int64_t end = Naive(p, alt, 0, t, pos, i + 1 < els.size());
            if (end < 0) continue;
            int64_t r = Naive(p, list, i + 1, t, (size_t)end, prefixOk);
            if (r >= 0) return r;
        }
        return -1;
    }
    return -1;
}

}  // namespace

TEST(Wildcard, PatternTable)
{
    const cCase cases[] = {
        // literals and the empty pattern
        {"", "", true}, {"", "a", false}, {"abc", "abc", true}, {"abc", "abcd", false}, {"abc", "ABC", false},
        {"a]b}", "a]b}", true},
        // any string
        {"a*c", "ac", true}, {"a*c", "abbbc", true}, {"a*c", "abcd", false}, {"*", "", true},
        {"a%c", "ac", false}, {"a%c", "abc", true}, {"%", "", false},
        // single characters
        {"a?c", "abc", true}, {"a?c", "ac", false}, {"a_c", "abc", true}, {"a_c", "ac", true}, {"a_c", "abbc", false},
        {"ab_", "ab", true},
        // digit and classes
        {"#x", "7x", true}, {"#x", "ax", false},
        {"[3:09]", "123", true}, {"[3:09]", "12", false}, {"[3:09]", "12a", false}, {"[3:09]", "1234", false},
        {"[!a]", "b", true}, {"[!a]", "a", false}, {"[!a]", "", false},
        {"[*:ab]c", "ababc", true}, {"[*:ab]c", "c", true}, {"[*:ab]c", "abxc", false},
        {"[%:ab]c", "c", false}, {"[%:ab]c", "bac", true},
        {"[:a]b", "b", true}, {"[:a]b", "ab", true}, {"[:a]b", "aab", false},
        {"[2-3:a]b", "ab", false}, {"[2-3:a]b", "aab", true}, {"[2-3:a]b", "aaab", true}, {"[2-3:a]b", "aaaab", false},
        {"[0:x]", "xxxx", true}, {"[0:x]", "", true},
        {"[a;c;e]", "c", true}, {"[a;c;e]", "b", false},
        {"[az;!m]", "q", true}, {"[az;!m]", "m", false}, {"[az;!m]", "A", false},
        {"[za]", "q", true},                // a falling range adds nothing: the empty set takes all
        {"[;a]", "q", true},                // the first empty item ends the list
        {"[*:ac]x", "abcx", true}, {"[*:az]x", "abcx", false},  // the run is never shortened:
        {"[*:az]c", "abc", false},          // it takes "abc" and nothing is left for "c"
        {"[a", "[a", false}, {"x[a", "x", true},  // an unfinished class is dropped
        // groups
        {"{foo;bar}.txt", "bar.txt", true}, {"{foo;bar}.txt", "baz.txt", false},
        {"{a*;ab}c", "abc", true}, {"{a*}c", "axc", false}, {"x{a;b}", "xb", true},
        {"{;a}b", "ab", false},             // no alternatives left: never matches
        {"{a;;b}", "b", false},             // the list ends at the first empty one
        {"{a{b;c}d", "a", false}, {"x{a", "x", true},
        {"{a[b;c]d;e}", "acd", true}, {"{a[b;c]d;e}", "e", true},  // ";" inside a class in a group separates nothing
        // escapes
        {"a\\*c", "a*c", true}, {"a\\*c", "abc", false}, {"\\\\", "\\", true},
        {"a\\sb", "a b", true}, {"a\\tb", "a\tb", true}, {"\\$41", "A", true}, {"\\$4", "\x04", true},
        {"\\$4x", "$4x", true}, {"\\$", "$", true}, {"ab\\", "ab", true}, {"\\?", "?", true}, {"\\?", "x", false},
        {"[\\;;a]", ";", true}, {"[\\!]", "!", true}, {"[!\\!]", "!", false}, {"[!\\!]", "a", true}, {"[\\!;a]", "!", true}, {"[\\]]", "]", true},
        {"{a\\;b}", "a;b", true}, {"[\\$30\\$39]", "5", true}, {"\\#", "#", true},
    };
    // The argument order is text first, then pattern.
    for (const cCase& c : cases) EXPECT_EQ(WildcardMatch(c.Text, c.Pattern), c.Want) << c.Pattern << " vs " << c.Text;
}

// A fixed seed makes every run draw the same 4000 cases: 1 to 5 atoms, and texts of up to 7
// characters over "ab1". Both matchers use the same compiled pattern, so only the matching steps
// are compared.
TEST(Wildcard, RememberingMatcherAgreesWithNaiveMatcher)
{
    std::mt19937 rng(12345);
    const std::string atoms[] = {"a", "b", "ab", "*", "%", "?", "_", "#", "[ab]", "[*:a]", "[%:ab]", "[:b]",
                                 "[2-3:ab]", "[!a]", "{a;b}", "{a*;ab}", "{b%;a}", "1"};
    const char letters[] = "ab1";
    int matches = 0;
    for (int n = 0; n < 4000; ++n) {
        std::string pattern;
        int atomsN = 1 + (int)(rng() % 5);
        for (int k = 0; k < atomsN; ++k) pattern += atoms[rng() % std::size(atoms)];
        std::string text;
        int len = (int)(rng() % 8);
        for (int k = 0; k < len; ++k) text += letters[rng() % 3];
        auto compiled = CompileWildcard(pattern);
        bool want = Naive(*compiled, 0, 0, text, 0, false) >= 0;
        ASSERT_EQ(WildcardMatch(text, *compiled), want) << pattern << " vs " << text;
        matches += want;
    }
    // Guards against a generator that makes only misses, which would let both matchers agree
    // trivially.
    EXPECT_GT(matches, 200);  // the random cases must not all be misses
}

TEST(Wildcard, ManyStarsOnLongTextFinishes)
{
    // Without remembering failed states this is exponential in the stars.
    std::string text(20000, 'a');
    // 20000 characters and five stars; without cached failures the search grows with text length
    // to the power of the stars.
    EXPECT_FALSE(WildcardMatch(text, "*a*a*a*a*b"));
    EXPECT_TRUE(WildcardMatch(text + "b", "*a*a*a*a*b"));
    EXPECT_FALSE(WildcardMatch(text, "*[*:a]*[%:a]*b"));
}

TEST(Wildcard, CacheGivesTheSameCompiledPattern)
{
    // Equal pattern text must give the same shared object, so the pattern is compiled once.
    auto a = CachedWildcard("x*y");
    auto b = CachedWildcard("x*y");
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), CachedWildcard("x*z").get());
}
