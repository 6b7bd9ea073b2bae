/*
 * Turns stresses into the scale of a relation plot and sorts that plot's row store. A relation
 * code selects a function and its label message from one table, and the two reciprocal transforms
 * share a helper. The sort runs apart from the transforms: it builds a request in the statement
 * pool, sorts, and then swaps the context's store for the output.
 */
#include "plots/draw/relation_transforms.h"

#include <cmath>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/sort.h"
#include "frame/host/ufile.h"
#include <cstring>
#include "util/sort_driver.h"

namespace {

constexpr double kEpsilon = 1.110223024625157e-16;

bool missing(double x) { return std::isnan(x) || std::isinf(x); }

// Guards the zero denominator at -273.15. With x = 26.85 the sum is 300, so a numerator of 1000
// gives 3.333.
double kelvin_reciprocal(double numerator, double x) {
  if (missing(x) || std::fabs(x + 273.15) <= kEpsilon) return host_missing_value();
  return numerator / (x + 273.15);
}

}  // namespace

double relation_arrhenius(double x) { return kelvin_reciprocal(1000.0, x); }
double relation_arrhenius2(double x) { return kelvin_reciprocal(11605.0, x); }
double relation_linear(double x) { return x; }

double relation_power(double x) {
  if (missing(x) || x <= kEpsilon) return host_missing_value();
  return std::log(x);
}

double relation_logistic(double x) {
  // Both ends are excluded, since 0 would take the log of zero and 1 would divide by zero. A
  // stress of 0.8 gives ln 4 = 1.386.
  if (missing(x) || !(x > kEpsilon && 1 - x > kEpsilon)) return host_missing_value();
  return std::log(x / (1 - x));
}

relation_transform_fn relation_transform_of(int32_t relation_code, uint32_t* label_message) {
  struct entry {
    relation_transform_fn fn;
    uint32_t message;
  };
  // Indexed by code minus 1, so the row order fixes the meaning of the codes.
  static const entry table[] = {{relation_arrhenius, 97}, {relation_linear, 98}, {relation_power, 99},
                                {relation_arrhenius2, 686}, {relation_logistic, 57}};
  if (relation_code < 1 || relation_code > 5) {
    if (label_message != nullptr) *label_message = 0;
    return nullptr;
  }
  if (label_message != nullptr) *label_message = table[relation_code - 1].message;
  return table[relation_code - 1].fn;
}

int32_t sort_relation_plot_store(proc_context* ctx) {
  host_utility_file store = ctx->relation.row_store;
  host_ufile_rewind(store, 0);
  constexpr uint64_t kBytes = sizeof(host_sort_request) + 2 * sizeof(sort_key_field);
  auto* request = static_cast<host_sort_request*>(pool_allocate(ctx->statement_pool, kBytes, 0x2004));
  if (request == nullptr) {
    host_report_no_memory(kBytes);
    return 1;
  }
  std::memset(request, 0, kBytes);
  auto* keys = reinterpret_cast<sort_key_field*>(request + 1);
  for (int k = 0; k < 2; ++k) {
    keys[k].offset = 8 * k;
    keys[k].length = 8;
    keys[k].type = hostabi::kSortKeyDouble;
    keys[k].order = hostabi::kSortAscending;
  }
  const int32_t record_length = (ctx->freq_count + 3) * 8;
  void* buffer = pool_allocate(ctx->statement_pool, static_cast<uint64_t>(record_length), 0x2004);
  if (buffer == nullptr) {
    host_report_no_memory(static_cast<uint64_t>(record_length));
    return 1;
  }
  prepare_host_sort(request, store, keys, 2, record_length, buffer, ctx->statement_pool);
  int32_t status = run_host_sort(request);
  if (status != 0) {
    host_log_status(nullptr, status);
    return 1;
  }
  host_ufile_rewind(request->output_store, 0);
  // The input is closed and replaced past the last failure exit, so an early return leaves the
  // context's store pointer as it was.
  host_ufile_close(store, 1);
  ctx->relation.row_store = request->output_store;
  return 0;
}
