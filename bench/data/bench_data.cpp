// Reading a 10^6-row, 3-column CSV data set and fetching every row through a
// view with the procedure's inline read loop (target: under 0.5 s); reading
// a header of 10^6 columns (target: a few seconds); and the
// host sort of 10^6 rows of (log lifetime, censoring code), as ANALYZE sorts
// a large group's rows, from one utility file into another; and the order of
// 1.1x10^6 recurrence records of 48 bytes by time, event before end and unit,
// as the MCF step sorts them, through key images and through comparisons.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/module_host.h"
#include "frame/host/data.h"
#include "frame/host/sort.h"
#include "frame/host/ufile.h"
#include "host/data/data_set.h"
#include "host/data/formats.h"
#include "host/data/sort_algorithms.h"
#include "util/sort_driver.h"

namespace fs = std::filesystem;

namespace {

struct generated_folder {
  fs::path dir;
  ~generated_folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const fs::path& data_folder() {
  static generated_folder folder{[] {
    fs::path d = fs::temp_directory_path() / ("durvo-bench-data-" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::FILE* f = std::fopen((d / "life.csv").c_str(), "wb");
    std::fputs("hours,censor,lot\n", f);
    std::mt19937_64 gen(20240601);
    std::weibull_distribution<double> life(1.7, 2500.0);
    for (int i = 0; i < 1000000; ++i)
      std::fprintf(f, "%.4f,%d,%d\n", life(gen), static_cast<int>(gen() % 4 == 0), static_cast<int>(gen() % 12));
    std::fclose(f);
    return d;
  }()};
  return folder.dir;
}

void BM_ReadCsvAndFetchAllRows(benchmark::State& state) {
  const fs::path& dir = data_folder();
  for (auto _ : state) {
    testing_support::part_host host;
    host.session().settings().libraries = {{"WORK", dir.string()}};
    host_data_set* ds = host::data::open_data_set("life");
    if (ds == nullptr) {
      state.SkipWithError("the data set did not open");
      return;
    }
    double values[3];
    host_view* view = host_ds_new_view(ds, 3);
    for (int v = 0; v < 3; ++v) host_view_bind_var(view, v + 1, &values[v], 8, hostabi::kViewStored);
    host_view_finish(view);
    host_ds_prepare(ds);
    double sum = 0;
    int64_t rows = 0;
    while (host_ds_next_by_group(ds)) {
      host_ds_rewind_group(ds, hostabi::kDsRewindGroup);
      host_ds_request req{};
      req.data_set = ds;
      req.flags = hostabi::kDsRequestBase;
      for (;;) {
        req.operation = hostabi::kDsOpRead;
        req.flags |= hostabi::kDsRequestCount;
        int32_t st = ds->routines[hostabi::kDsRoutineRead](&req);
        ds->status = st;
        if (st != 0 || (ds->flags & hostabi::kDsAttention) != 0) {
          host_ds_io_status(&req, st, hostabi::kDsIoRead);
        } else {
          ++ds->records_read;
          ds->current_record = req.record;
        }
        if (ds->current_record == nullptr) break;
        view->record_2 = nullptr;
        view->record = ds->current_record;
        view->fetcher.routine(&view->fetcher);
        sum += values[0] + values[1] + values[2];
        ++rows;
      }
    }
    benchmark::DoNotOptimize(sum);
    if (rows != 1000000) state.SkipWithError("not every row was fetched");
  }
}
BENCHMARK(BM_ReadCsvAndFetchAllRows)->Unit(benchmark::kMillisecond)->Iterations(5);

// A header of 10^6 names (a wide export) with one row: the names are checked
// for repeats in time linear in their number (target: a few seconds).
void BM_ReadCsvOfAMillionColumns(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("durvo-bench-wide-" + std::to_string(::getpid()));
  generated_folder folder{dir};
  fs::create_directories(dir);
  {
    std::string header, row;
    for (int i = 1; i <= 1000000; ++i) {
      header += (i > 1 ? ",c" : "c") + std::to_string(i);
      row += i > 1 ? ",1" : "1";
    }
    std::FILE* f = std::fopen((dir / "wide.csv").c_str(), "wb");
    std::fprintf(f, "%s\n%s\n", header.c_str(), row.c_str());
    std::fclose(f);
  }
  for (auto _ : state) {
    testing_support::part_host host;
    host.session().settings().libraries = {{"WORK", dir.string()}};
    host_data_set* ds = host::data::open_data_set("wide");
    if (ds == nullptr || host::data::data_set::of(ds).variables().size() != 1000000) {
      state.SkipWithError("the data set did not open with every column");
      return;
    }
  }
}
BENCHMARK(BM_ReadCsvOfAMillionColumns)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SortLifetimeRows(benchmark::State& state) {
  testing_support::part_host host;
  std::mt19937_64 gen(20240601);
  std::weibull_distribution<double> life(1.7, 2500.0);
  std::vector<double> rows;
  for (int i = 0; i < 1000000; ++i) {
    rows.push_back(std::log(std::round(life(gen) * 1e4) / 1e4));
    rows.push_back(gen() % 4 == 0 ? -1.0 : 0.0);
  }
  host_ufile_attributes attrs{};
  attrs.kind = hostabi::kUfileTemporary;
  for (auto _ : state) {
    host_utility_file in = nullptr, out = nullptr;
    host_ufile_create(&in, &attrs);
    host_ufile_create(&out, &attrs);
    host_ufile_write(in, rows.data(), static_cast<int64_t>(rows.size() * 8));
    host_ufile_rewind(in, 0);
    sort_key_field keys[2] = {{0, 8, hostabi::kSortKeyDouble, hostabi::kSortAscending, {0, 0}},
                             {8, 8, hostabi::kSortKeyDouble, hostabi::kSortDescending, {0, 0}}};
    double buffer[2];
    host_sort_request request{};
    prepare_host_sort(&request, in, keys, 2, 16, buffer, host.iface()->pool);
    request.output_store = out;
    if (run_host_sort(&request) != 0) state.SkipWithError("the sort failed");
    host_ufile_close(in, 1);
    host_ufile_close(out, 1);
  }
}
BENCHMARK(BM_SortLifetimeRows)->Unit(benchmark::kMillisecond)->Iterations(10);

// Arg 0: through key images; 1: through comparisons.
void BM_OrderEventRecords(benchmark::State& state) {
  constexpr size_t kRecords = 1100000, kLength = 48;
  std::mt19937_64 gen(20261215);
  std::vector<std::byte> records(kRecords * kLength);
  for (size_t i = 0; i < kRecords; ++i) {
    // About ten events a unit and its end (a missing value), times of four decimals.
    const double unit = static_cast<double>(gen() % 100000);
    const double fields[6] = {std::round(std::uniform_real_distribution<double>(0, 1000)(gen) * 1e4) / 1e4,
                              gen() % 11 == 0 ? host::data::missing_of_kind('.') : 1.0, 0, 0, 0, unit};
    std::memcpy(records.data() + i * kLength, fields, sizeof fields);
  }
  const sort_key_field keys[3] = {{0, 8, hostabi::kSortKeyDouble, hostabi::kSortAscending, {0, 0}},
                                 {8, 8, hostabi::kSortKeyDouble, hostabi::kSortDescending, {0, 0}},
                                 {40, 8, hostabi::kSortKeyDouble, hostabi::kSortDescending, {0, 0}}};
  std::vector<uint32_t> order(kRecords);
  for (auto _ : state) {
    if (state.range(0) == 0)
      host::data::order_by_images(records.data(), kRecords, kLength, keys, 3, order.data());
    else
      host::data::order_by_comparison(records.data(), kRecords, kLength, keys, 3, order.data());
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_OrderEventRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
