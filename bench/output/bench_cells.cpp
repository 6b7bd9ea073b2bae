// Numeric cells of a long listing table (10^5 rows of 6 cells, as an MCF
// estimate table has) through the per-cell formatting of the shown tables,
// once for each format a template gives a column and once for the mix of an
// estimate table's columns. The values are those such tables hold: estimates
// and limits of a few digits, tiny and huge ones, negatives, missing values.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "host/core/interface.h"
#include "host/output/templates.h"

namespace {

constexpr size_t kRows = 100000;
constexpr size_t kColumns = 6;

const std::vector<double>& cell_values() {
  static const std::vector<double> values = [] {
    const double named[] = {0.0148, 1.1873, -0.0001, 12345.678, 1e-9, 3.5e12, host::missing_value(), 0, 17, 250.5};
    std::mt19937_64 rng(4021);
    std::uniform_real_distribution<double> exponent(-4, 5);
    std::vector<double> v(kRows * kColumns);
    for (double& x : v) {
      const uint64_t pick = rng() % 10;
      if (pick < 3)
        x = named[rng() % std::size(named)];
      else
        x = std::pow(10.0, exponent(rng)) * (pick == 3 ? -1 : 1);
    }
    return v;
  }();
  return values;
}

void format_all(benchmark::State& state, const std::vector<host::output::cell_format>& formats) {
  const std::vector<double>& values = cell_values();
  std::string out;
  out.reserve(values.size() * 16);
  for (auto _ : state) {
    out.clear();
    for (size_t i = 0; i < values.size(); ++i)
      host::output::append_cell_text(out, values[i], host::output::column_type::f64, formats[i % formats.size()]);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["per_cell"] = benchmark::Counter(static_cast<double>(values.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

const char* const kFormats[] = {"10.4", "12.6", "BEST10.", "BEST12.", "E10.", "PVALUE6.4", ""};

void BM_CellsOfOneFormat(benchmark::State& state) {
  const char* f = kFormats[state.range(0)];
  state.SetLabel(*f ? f : "(none)");
  format_all(state, {host::output::read_cell_format(f)});
}
BENCHMARK(BM_CellsOfOneFormat)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// Time, estimate, standard error, limits and count, as the MCF table lays them out.
void BM_CellsOfAnEstimateTable(benchmark::State& state) {
  std::vector<host::output::cell_format> formats;
  for (const char* f : {"BEST12.", "10.4", "10.4", "10.4", "10.4", "BEST8."})
    formats.push_back(host::output::read_cell_format(f));
  format_all(state, formats);
}
BENCHMARK(BM_CellsOfAnEstimateTable)->Unit(benchmark::kMillisecond);

}  // namespace
