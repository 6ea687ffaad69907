// Where a screen's text may break, as the views ask for it on every binding:
// a text of a page, segmented by the dictionary with the screens' rules on
// top. Beside it what an iterator costs: made from the rules and the
// dictionary, or cloned from one made before (what each thread does once).
// Target: a text in well under a millisecond, so a page of them stays far
// below a frame.
#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <memory>
#include <string>

#include "ui/common/LineBreaks.h"

namespace {

using namespace tabloom;

const std::string text = "遇到识别不准、没有建议等问题时，写一句发生了什么、出现过程和大概时间";

void wrappedText(benchmark::State& bench) {
    for (auto _ : bench) benchmark::DoNotOptimize(LineBreaks::wrapped(text));
}
BENCHMARK(wrappedText);

void iteratorMade(benchmark::State& bench) {
    for (auto _ : bench) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createWordInstance(icu::Locale::getChinese(), status));
        benchmark::DoNotOptimize(made.get());
    }
}
BENCHMARK(iteratorMade);

void iteratorCloned(benchmark::State& bench) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> prototype(icu::BreakIterator::createWordInstance(icu::Locale::getChinese(), status));
    for (auto _ : bench) {
        std::unique_ptr<icu::BreakIterator> clone(prototype->clone());
        benchmark::DoNotOptimize(clone.get());
    }
}
BENCHMARK(iteratorCloned);

}  // namespace

BENCHMARK_MAIN();
