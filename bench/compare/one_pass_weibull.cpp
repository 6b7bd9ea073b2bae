// The floor that durvo's ANALYZE is measured against: one pass over a
// lifetimes CSV (hours,status with status 0 censored), reading it once into
// rows of (ln hours, censoring code), then the module's own Weibull fit with
// its summaries, covariance and percentiles, with no host in between. The
// text and the rows live in the host's bulk memory, as durvo's do, so the
// difference is what durvo does besides; with --plain they live in plain
// vectors instead, to show what fresh memory costs on the machine.
// Usage: one_pass_weibull FILE.csv [--plain]
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "frame/context.h"
#include "frame/host/core.h"
#include "host/data/raw_memory.h"
#include "lifedist/dist_fit.h"
#include "support/module_host.h"
#include "../lifedist/weibull_fit_setup.h"

namespace {

template <class T>
using plain_vector = std::vector<T>;

// The whole file; false when it cannot be read.
template <class Text>
bool read_all(const char* path, Text& text) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::fseek(f, 0, SEEK_END);
  const long bytes = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  text.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
  const bool ok = bytes >= 0 && std::fread(text.data(), 1, text.size(), f) == text.size();
  std::fclose(f);
  return ok;
}

double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <template <class> class Vector>
int one_pass(const char* path) {
  const double started = cpu_seconds();
  Vector<char> text;
  if (!read_all(path, text)) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  const char* p = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
  const char* end = text.data() + text.size();
  if (p == nullptr) return 1;
  ++p;  // the header
  Vector<double> rows;
  rows.reserve(static_cast<size_t>(2 * (end - p) / 8));
  double failures = 0;
  while (p < end) {
    double hours = 0, status = 0;
    auto a = std::from_chars(p, end, hours);
    if (a.ec != std::errc() || a.ptr >= end || *a.ptr != ',') return 1;
    auto b = std::from_chars(a.ptr + 1, end, status);
    if (b.ec != std::errc()) return 1;
    p = b.ptr;
    while (p < end && (*p == '\n' || *p == '\r')) ++p;
    const bool censored = status == 0;
    rows.push_back(std::log(hours));
    rows.push_back(censored ? CENSOR_RIGHT : CENSOR_EXACT);
    failures += censored ? 0 : 1;
  }
  const int64_t n = static_cast<int64_t>(rows.size() / 2);
  const double read = cpu_seconds();

  testing_support::part_host host;
  std::unique_ptr<proc_context> owner(new proc_context());
  proc_context& ctx = *owner;
  group_record& g = ctx.all_data;
  ctx.statement_pool = host_pool_create(1 << 20, 1 << 20, 4);
  set_up_weibull_fit(ctx, rows.data(), n, failures);
  double percents[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 99, 99.9};
  ctx.axes.percents = percents;
  ctx.axes.percent_count = static_cast<int32_t>(std::size(percents));
  ctx.fit.count = 2;
  ctx.fit.status[0] = ctx.fit.status[1] = '1';
  // Start where the least-squares line would roughly put it: the mean log lifetime, scale 1.
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += rows[static_cast<size_t>(2 * i)];
  g.parameters[0] = n > 0 ? sum / static_cast<double>(n) : 0;
  g.parameters[1] = 1.0;
  if (fit_and_summarize_distribution(&ctx, &g) != 0) return 1;
  const double fitted = cpu_seconds();
  std::printf("rows %lld, failures %.0f: EV location %.6f, scale %.6f; Weibull scale %.4f, shape %.4f\n",
              static_cast<long long>(n), failures, g.parameters[0], g.parameters[1], std::exp(g.parameters[0]),
              1 / g.parameters[1]);
  std::printf("processor time: reading %.3f s, fit %.3f s\n", read - started, fitted - read);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool plain = argc == 3 && std::strcmp(argv[2], "--plain") == 0;
  if (argc != 2 && !plain) {
    std::fprintf(stderr, "usage: one_pass_weibull FILE.csv [--plain]\n");
    return 2;
  }
  return plain ? one_pass<plain_vector>(argv[1]) : one_pass<host::data::raw_vector>(argv[1]);
}
