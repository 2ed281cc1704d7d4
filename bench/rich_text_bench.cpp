// Rich-text parsing time against the length of the markup, for real labels and for markup
// built to make a scanning parser go back over the rest of the text at every character.
#include <benchmark/benchmark.h>

#include <string>

#include "uikit/rich_text.h"

namespace {

std::string Repeated(std::string_view piece, std::size_t length) {
  std::string text;
  while (text.size() < length) text += piece;
  return text;
}

void Parse(benchmark::State& state, const std::string& markup) {
  for (auto _ : state) benchmark::DoNotOptimize(uikit::ParseRichText(markup));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * markup.size()));
}

const auto kLength = static_cast<std::size_t>(1) << 20;

// The segment tips as the rating code writes them.
void BM_ReportTips(benchmark::State& state) {
  Parse(state, Repeated("<f 9><c #7FFF2400>校园内网较拥堵,丢包率40%,时延12毫秒<n>运营商网络质量一般</c></f>",
                        static_cast<std::size_t>(state.range(0))));
}

// A "<" never closed, a million times: the case the fuzzer found.
void BM_OpenAngles(benchmark::State& state) { Parse(state, std::string(static_cast<std::size_t>(state.range(0)), '<')); }

// Links that open and never end.
void BM_UnendedLinks(benchmark::State& state) { Parse(state, Repeated("{a u}x", static_cast<std::size_t>(state.range(0)))); }

// Font tags that all end at one far '>' after a long run of blanks.
void BM_TagsSharingOneEnd(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  Parse(state, Repeated("<f ", length / 2) + std::string(length / 2, ' ') + ">");
}

// Text character by character inside a link with a long address.
void BM_TextInALongLink(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  Parse(state, "{a " + std::string(length / 2, 'u') + "}" + std::string(length / 2, '<') + "{/a}");
}

BENCHMARK(BM_ReportTips)->Range(1 << 10, kLength)->RangeMultiplier(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAngles)->Range(1 << 10, kLength)->RangeMultiplier(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnendedLinks)->Range(1 << 10, kLength)->RangeMultiplier(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagsSharingOneEnd)->Range(1 << 10, kLength)->RangeMultiplier(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextInALongLink)->Range(1 << 10, kLength)->RangeMultiplier(32)->Unit(benchmark::kMillisecond);

}  // namespace
