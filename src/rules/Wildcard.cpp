#include "rules/Wildcard.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace {

// One pattern character after the escapes were resolved. An escaped
// character is never special.
struct cTok {
    unsigned char Ch;
    bool Escaped;
};
using cToks = std::vector<cTok>;

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

cToks ResolveEscapes(std::string_view p)
{
    cToks out;
    out.reserve(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        unsigned char c = (unsigned char)p[i];
        if (c != '\\') {
            out.push_back({c, false});
            continue;
        }
        if (i + 1 >= p.size()) break;  // a lone backslash at the end stands for nothing
        char e = p[++i];
        if (e == 's') {
            out.push_back({' ', true});
        } else if (e == 't') {
            out.push_back({'\t', true});
        } else if (e == '$') {
            int h1 = i + 1 < p.size() ? HexValue(p[i + 1]) : -1;
            int h2 = i + 2 < p.size() ? HexValue(p[i + 2]) : -1;
            if (h1 >= 0 && h2 >= 0) {
                out.push_back({(unsigned char)(h1 * 16 + h2), true});
                i += 2;
            } else if (h1 >= 0 && i + 2 == p.size()) {
                out.push_back({(unsigned char)h1, true});
                i += 1;
            } else {
                out.push_back({'$', true});
            }
        } else {
            out.push_back({(unsigned char)e, true});
        }
    }
    return out;
}

bool Is(const cTok& t, char c) { return !t.Escaped && t.Ch == (unsigned char)c; }

// Splits at ";" outside brackets and braces.
std::vector<cToks> SplitTopLevel(const cToks& toks)
{
    std::vector<cToks> parts(1);
    int depth = 0;
    for (const cTok& t : toks) {
        if (Is(t, '[') || Is(t, '{')) ++depth;
        else if ((Is(t, ']') || Is(t, '}')) && depth > 0) --depth;
        if (Is(t, ';') && depth == 0) {
            parts.emplace_back();
            continue;
        }
        parts.back().push_back(t);
    }
    return parts;
}

int CountNumber(const cToks& toks, size_t from, size_t to)
{
    if (from >= to) return 1;
    int v = 0;
    for (size_t i = from; i < to; ++i) {
        if (toks[i].Ch < '0' || toks[i].Ch > '9') return 1;
        v = v * 10 + (toks[i].Ch - '0');
        if (v > 100000000) return 100000000;
    }
    return v;
}

void ParseCount(const cToks& c, WildcardRec& r)
{
    if (c.empty()) {
        r.MinCount = 0;
        r.MaxCount = 1;
    } else if (c.size() == 1 && Is(c[0], '%')) {
        r.MinCount = 1;
        r.MaxCount = 0;
    } else if (c.size() == 1 && Is(c[0], '*')) {
        r.MinCount = 0;
        r.MaxCount = 0;
    } else {
        size_t dash = c.size();
        for (size_t i = 0; i < c.size(); ++i)
            if (Is(c[i], '-')) { dash = i; break; }
        if (dash < c.size()) {
            r.MinCount = CountNumber(c, 0, dash);
            r.MaxCount = CountNumber(c, dash + 1, c.size());
        } else {
            r.MinCount = r.MaxCount = CountNumber(c, 0, c.size());
        }
    }
    r.MustConsume = r.MinCount > 0;
}

void AddItem(const cTok* t, size_t n, std::bitset<256>& set)
{
    if (n == 1) set.set(t[0].Ch);
    else if (n == 2 && t[0].Ch < t[1].Ch)
        for (int c = t[0].Ch; c <= t[1].Ch; ++c) set.set(c);
}

WildcardRec MakeClass(const cToks& content)
{
    WildcardRec r;
    r.Kind = eWildcardKind::CharClass;
    size_t colon = content.size();
    for (size_t i = 0; i < content.size(); ++i)
        if (Is(content[i], ':')) { colon = i; break; }
    cToks items;
    if (colon < content.size()) {
        ParseCount(cToks(content.begin(), content.begin() + colon), r);
        items.assign(content.begin() + colon + 1, content.end());
    } else {
        r.MinCount = r.MaxCount = 1;
        r.MustConsume = true;
        items = content;
    }
    for (const cToks& item : SplitTopLevel(items)) {
        if (item.empty()) break;
        if (Is(item[0], '!')) AddItem(item.data() + 1, item.size() - 1, r.Excluded);
        else AddItem(item.data(), item.size(), r.Included);
    }
    return r;
}

void CompileList(const cToks& toks, cWildcardPattern& pat, int listIndex)
{
    aWildcard list;
    size_t i = 0;
    auto simple = [&](eWildcardKind k, bool must, int min) {
        WildcardRec r;
        r.Kind = k;
        r.MustConsume = must;
        r.MinCount = min;
        list.push_back(std::move(r));
    };
    while (i < toks.size()) {
        const cTok& t = toks[i];
        if (Is(t, '*')) { simple(eWildcardKind::AnyString, false, 0); ++i; continue; }
        if (Is(t, '%')) { simple(eWildcardKind::AnyString, true, 1); ++i; continue; }
        if (Is(t, '?')) { simple(eWildcardKind::Single, true, 1); ++i; continue; }
        if (Is(t, '_')) { simple(eWildcardKind::Single, false, 0); ++i; continue; }
        if (Is(t, '#')) {
            WildcardRec r;
            r.Kind = eWildcardKind::CharClass;
            for (int c = '0'; c <= '9'; ++c) r.Included.set(c);
            list.push_back(std::move(r));
            ++i;
            continue;
        }
        if (Is(t, '[') || Is(t, '{')) {
            char close = Is(t, '[') ? ']' : '}';
            size_t end = i + 1;
            while (end < toks.size() && !Is(toks[end], close)) ++end;
            if (end >= toks.size()) break;  // never closed: dropped with the rest
            cToks content(toks.begin() + i + 1, toks.begin() + end);
            if (close == ']') {
                list.push_back(MakeClass(content));
            } else {
                WildcardRec r;
                r.Kind = eWildcardKind::Group;
                for (const cToks& alt : SplitTopLevel(content)) {
                    if (alt.empty()) break;
                    int idx = (int)pat.Lists.size();
                    pat.Lists.emplace_back();
                    r.Alternatives.push_back(idx);
                    CompileList(alt, pat, idx);
                }
                list.push_back(std::move(r));
            }
            i = end + 1;
            continue;
        }
        // A run of ordinary characters.
        WildcardRec r;
        while (i < toks.size()) {
            const cTok& o = toks[i];
            if (!o.Escaped && (o.Ch == '*' || o.Ch == '%' || o.Ch == '?' || o.Ch == '_' || o.Ch == '#' ||
                               o.Ch == '[' || o.Ch == '{'))
                break;
            r.Literal.push_back((char)o.Ch);
            ++i;
        }
        list.push_back(std::move(r));
    }
    pat.Lists[listIndex] = std::move(list);
}

// One matching run. Every state (list, element, position) has one answer, so
// a state that failed once is remembered and never explored again; an "any
// string" element remembers instead that no later start position works for
// the rest, which keeps a row of stars linear in the text length.
class cMatcher {
public:
    cMatcher(std::string_view text, const cWildcardPattern& pat) : text_(text), pat_(pat)
    {
        failed_.resize(pat.Lists.size());
        tailFrom_.resize(pat.Lists.size());
        runs_.resize(pat.Lists.size());
    }

    // End position of the first successful way of matching list from element
    // i at pos, or -1.
    int64_t Match(int list, size_t i, size_t pos, bool prefixOk)
    {
        const aWildcard& els = pat_.Lists[list];
        if (i >= els.size()) return (prefixOk || pos == text_.size()) ? (int64_t)pos : -1;
        if (Failed(list, i, pos)) return -1;
        int64_t r = Step(list, i, pos, prefixOk);
        if (r < 0) MarkFailed(list, i, pos);
        return r;
    }

private:
    int64_t Step(int list, size_t i, size_t pos, bool prefixOk)
    {
        const WildcardRec& e = pat_.Lists[list][i];
        const size_t len = text_.size();
        if (pos >= len) {
            if (e.MustConsume) return -1;
            return Match(list, i + 1, pos, prefixOk);
        }
        switch (e.Kind) {
        case eWildcardKind::Literal:
            if (text_.substr(pos).starts_with(e.Literal)) return Match(list, i + 1, pos + e.Literal.size(), prefixOk);
            return -1;
        case eWildcardKind::Single: {
            int64_t r = Match(list, i + 1, pos + 1, prefixOk);
            if (r >= 0 || e.MustConsume) return r;
            return Match(list, i + 1, pos, prefixOk);
        }
        case eWildcardKind::AnyString:
            return Tail(list, i, pos + (e.MustConsume ? 1 : 0), prefixOk);
        case eWildcardKind::CharClass: {
            if (e.MustConsume && len - pos < (size_t)e.MinCount) return -1;
            size_t run = Run(list, i, pos);
            if (e.MaxCount > 0) {
                size_t took = run < (size_t)e.MaxCount ? run : (size_t)e.MaxCount;
                if (took == (size_t)e.MaxCount || took >= (size_t)e.MinCount) {
                    int64_t r = Match(list, i + 1, pos + took, prefixOk);
                    if (r >= 0) return r;
                }
            } else if (!e.MustConsume || run > 0) {
                int64_t r = Match(list, i + 1, pos + run, prefixOk);
                if (r >= 0) return r;
            }
            if (e.MustConsume) return -1;
            return Match(list, i + 1, pos, prefixOk);
        }
        case eWildcardKind::Group: {
            bool altPrefix = i + 1 < pat_.Lists[list].size();
            for (int alt : e.Alternatives) {
                int64_t end = Match(alt, 0, pos, altPrefix);
                if (end < 0) continue;
                int64_t r = Match(list, i + 1, (size_t)end, prefixOk);
                if (r >= 0) return r;
            }
            return -1;
        }
        }
        return -1;
    }

    // The rest of the list (after the any-string element i) tried at start,
    // start + 1, ... up to the end of the text: the shortest run first.
    //
    // The failed starts always form a final segment of the text (TailFrom).
    // When the rest begins with an any-string element, or a literal and then
    // one, whether it matches only gets worse as the start moves right (a
    // later start has fewer choices), so there the first failure ends the
    // search. A literal next is looked for directly.
    int64_t Tail(int list, size_t i, size_t start, bool prefixOk)
    {
        const size_t len = text_.size();
        if (start > len) return -1;
        if (TailFailed(list, i, start)) return -1;
        const aWildcard& els = pat_.Lists[list];
        const WildcardRec* next = i + 1 < els.size() ? &els[i + 1] : nullptr;
        const bool literalNext = next && next->Kind == eWildcardKind::Literal;
        const bool monotone = next && (next->Kind == eWildcardKind::AnyString ||
                                       (literalNext && i + 2 < els.size() && els[i + 2].Kind == eWildcardKind::AnyString));
        size_t k = start;
        while (k <= len) {
            if (literalNext) {
                // Only where the literal occurs can the rest match.
                size_t at = text_.find(next->Literal, k);
                if (at == std::string_view::npos) break;
                k = at;
            }
            if (k > start && TailFailed(list, i, k)) break;
            int64_t r = Match(list, i + 1, k, prefixOk);
            if (r >= 0) return r;
            if (monotone) break;
            ++k;
        }
        MarkTailFailed(list, i, start);
        return -1;
    }

    bool Member(const WildcardRec& e, unsigned char c) const
    {
        return !e.Excluded.test(c) && (e.Included.none() || e.Included.test(c));
    }

    // Length of the run of class members starting at pos, each position
    // computed once per element.
    size_t Run(int list, size_t i, size_t pos)
    {
        auto& byElement = runs_[list];
        if (byElement.empty()) byElement.resize(pat_.Lists[list].size());
        auto& runs = byElement[i];
        const size_t len = text_.size();
        if (runs.empty()) runs.assign(len + 1, -1);
        if (runs[pos] >= 0) return (size_t)runs[pos];
        const WildcardRec& e = pat_.Lists[list][i];
        size_t end = pos;
        while (end < len && runs[end] < 0 && Member(e, (unsigned char)text_[end])) ++end;
        int32_t after = 0;
        if (end < len) {
            if (runs[end] < 0) runs[end] = 0;  // stopped at a non-member
            after = runs[end];
        }
        for (size_t j = end; j-- > pos;) runs[j] = ++after;
        return (size_t)runs[pos];
    }

    // One failure bit per (element, position).
    std::vector<uint64_t>& Bits(int list)
    {
        auto& b = failed_[list];
        if (b.empty()) b.assign((pat_.Lists[list].size() * (text_.size() + 1) + 63) / 64, 0);
        return b;
    }
    bool Failed(int list, size_t i, size_t pos)
    {
        size_t idx = i * (text_.size() + 1) + pos;
        return (Bits(list)[idx >> 6] >> (idx & 63)) & 1;
    }
    void MarkFailed(int list, size_t i, size_t pos)
    {
        size_t idx = i * (text_.size() + 1) + pos;
        Bits(list)[idx >> 6] |= uint64_t{1} << (idx & 63);
    }
    // The failed starts of the rest after an any-string element form a final
    // segment of the text (a later start has fewer choices), so its first
    // position says it all.
    size_t& TailFrom(int list, size_t i)
    {
        auto& t = tailFrom_[list];
        if (t.empty()) t.assign(pat_.Lists[list].size(), text_.size() + 1);
        return t[i];
    }
    bool TailFailed(int list, size_t i, size_t pos) { return pos >= TailFrom(list, i); }
    void MarkTailFailed(int list, size_t i, size_t pos)
    {
        size_t& from = TailFrom(list, i);
        if (pos < from) from = pos;
    }

    std::string_view text_;
    const cWildcardPattern& pat_;
    std::vector<std::vector<uint64_t>> failed_;
    std::vector<std::vector<size_t>> tailFrom_;
    std::vector<std::vector<std::vector<int32_t>>> runs_;
};

}  // namespace

std::shared_ptr<const cWildcardPattern> CompileWildcard(std::string_view pattern)
{
    auto pat = std::make_shared<cWildcardPattern>();
    pat->Lists.emplace_back();
    CompileList(ResolveEscapes(pattern), *pat, 0);
    return pat;
}

std::shared_ptr<const cWildcardPattern> CachedWildcard(std::string_view pattern)
{
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const cWildcardPattern>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(std::string(pattern));
    if (it != cache.end()) return it->second;
    // Patterns come from rule files and the find window: a handful. A cache
    // that somehow grows large is simply started afresh.
    if (cache.size() >= 512) cache.clear();
    auto pat = CompileWildcard(pattern);
    cache.emplace(std::string(pattern), pat);
    return pat;
}

bool WildcardMatch(std::string_view text, const cWildcardPattern& pattern)
{
    cMatcher m(text, pattern);
    return m.Match(0, 0, 0, false) >= 0;
}

bool WildcardMatch(std::string_view text, std::string_view pattern)
{
    return WildcardMatch(text, *CachedWildcard(pattern));
}
