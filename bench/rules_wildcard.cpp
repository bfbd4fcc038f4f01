// Wildcard matching on large texts: patterns whose naive backtracking is
// exponential must stay linear-ish. Run: build/bench/rules_wildcard
#include "rules/Wildcard.h"

#include <benchmark/benchmark.h>

#include <string>

// The text is all 'a' and the pattern ends in 'b', so every call fails, but only after every way
// of splitting the text among the stars has been ruled out.
static void BM_StarsNoMatch(benchmark::State& state)
{
    std::string text((size_t)state.range(0), 'a');
    for (auto _ : state) benchmark::DoNotOptimize(WildcardMatch(text, "*a*a*a*a*b"));
    // Throughput is iterations times text length; if it holds steady from 1 KiB to 1 MiB, time
    // grows about linearly with the text.
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_StarsNoMatch)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

static void BM_ClassesAndGroupNoMatch(benchmark::State& state)
{
    std::string text((size_t)state.range(0), 'a');
    for (auto _ : state) benchmark::DoNotOptimize(WildcardMatch(text, "*[*:a]*{a*;aa}*[%:ab]*b"));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_ClassesAndGroupNoMatch)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

static void BM_TypicalRuleCondition(benchmark::State& state)
{
    std::string body;
    while (body.size() < 20000) body += "some ordinary line of a message body\r\n";
    // The only line with the sought word comes after about 20000 bytes of filler, so a match needs
    // a scan of the whole body.
    body += "unsubscribe here\r\n";
    for (auto _ : state) benchmark::DoNotOptimize(WildcardMatch(body, "*unsubscribe*"));
}
BENCHMARK(BM_TypicalRuleCondition)->Unit(benchmark::kMicrosecond);

static void BM_CompileOnly(benchmark::State& state)
{
    // Times CompileWildcard on its own, with no text matched.
    for (auto _ : state) benchmark::DoNotOptimize(CompileWildcard("{foo;bar;b[2-3:az]z}*[%:09;!5]\\s#?_"));
}
BENCHMARK(BM_CompileOnly);

BENCHMARK_MAIN();
