#pragma once
// The wildcard language of rule conditions and the find window.
//
//   *  any run of characters          %  any run of at least one
//   ?  exactly one character          _  one character or none
//   #  one decimal digit
//   [count:items]  a character class; items separated by ";", each one
//      character, a two-character range ("az") or "!" + either (excluded);
//      count: none = 1, n, m-n, "%" (1 or more), "*" (0 or more), "" (0 or 1)
//   {alt;alt;...}  the first alternative for which the rest matches
//   \s blank, \t tab, \$hh the character with that code, \c c itself
//
// The whole text must match; matching is case-sensitive.

#include <bitset>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class eWildcardKind : unsigned char { Literal, Single, AnyString, CharClass, Group };

struct WildcardRec;
using aWildcard = std::vector<WildcardRec>;

struct WildcardRec {
    eWildcardKind Kind = eWildcardKind::Literal;
    bool MustConsume = true;
    std::string Literal;         // Literal
    std::bitset<256> Included;   // CharClass (empty: every character not excluded)
    std::bitset<256> Excluded;
    int MinCount = 1;            // CharClass; AnyString: 0 for "*", 1 for "%"
    int MaxCount = 1;            // CharClass; 0 or less: no upper limit
    std::vector<int> Alternatives;  // Group: indexes into cWildcardPattern::Lists
};

// A compiled pattern: Lists[0] is the pattern itself, the other lists are the
// alternatives of its groups.
struct cWildcardPattern {
    std::vector<aWildcard> Lists;
};

std::shared_ptr<const cWildcardPattern> CompileWildcard(std::string_view pattern);

// The compiled form of pattern from a small process-wide cache: rules test
// the same few patterns against every message.
std::shared_ptr<const cWildcardPattern> CachedWildcard(std::string_view pattern);

bool WildcardMatch(std::string_view text, const cWildcardPattern& pattern);
bool WildcardMatch(std::string_view text, std::string_view pattern);
