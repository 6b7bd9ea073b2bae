// The per-unit estimator's work memory: linear in the units, from requests no
// larger than a few vectors of N doubles, and no utility store. One vector per
// risk set took N(N+1)/2 doubles, or a store when the pool refused them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "abi/ufile.h"
#include "frame/host/core.h"
#include "frame/host/trees.h"
#include "mcf/mcf.h"
#include "support/module_host.h"
#include "util/text.h"
#include "util/ztre.h"

namespace {

// Serves both as the length of each blank-padded id buffer and as the key length passed to
// ztrebld, so the two must change together.
constexpr int32_t kIdWidth = 16;

// 60 units with up to four events each, all records in the memory block.
struct unit_group {
  proc_context ctx{};
  mcf_statement m{};
  mcf_group g{};
  // Sized once and never resized: records hold addresses inside units, and unit_id points at the
  // characters of ids. For the same reason the fixture must not be copied.
  std::vector<mcf_unit> units = std::vector<mcf_unit>(60);
  std::vector<std::string> ids = std::vector<std::string>(60, std::string(kIdWidth, ' '));

  explicit unit_group(int32_t method) {
    ctx.statement_pool = host_pool_create(1 << 16, 1 << 16, 4);
    m.response_form = 1;
    m.limits = 1;
    m.alpha = 0.05;
    m.indinc = method == MCF_INDINC;
    m.lawless = method == MCF_LAWLESS;
    // The loop below writes at most 60 * (4 + 1) = 300 rows, up to four events and an end for each
    // unit, and this one block has to hold them.
    g.records = static_cast<mcf_estimate*>(pool_allocate(ctx.statement_pool, kMcfRowsPerBlock * sizeof(mcf_estimate), 0));
    // The fixed seed gives both fixtures of a method identical rows, without which their standard
    // errors could not be compared.
    std::mt19937 rng(60);
    for (size_t u = 0; u < units.size(); ++u) {
      mcf_unit& unit = units[u];
      char id[8];
      unit.id_length = std::snprintf(id, sizeof id, "w%zu", u);
      // Replaces as many blanks as the id has characters, so the length stays 16: "w7" is followed
      // by 14 blanks.
      ids[u].replace(0, static_cast<size_t>(unit.id_length), id);
      unit.unit_id = ids[u].data();
      unit.end_seen = 1;
      unit.weight = 1;
      unit.end_time = 20 + static_cast<double>(rng() % 30);
      ztrebld(&g.unit_tree, &unit.tree, kIdWidth, kMcfUnitKeyOffset, &ztre_pointed_compare);
      mcf_estimate r{};
      r.unit = &unit;
      // Draws 0 to 4 events at whole times from 1 to end_time, in no order; one can fall on the
      // end time itself.
      for (unsigned e = rng() % 5; e > 0; --e) {
        r.time = 1 + static_cast<double>(rng() % static_cast<unsigned>(unit.end_time));
        r.value = 0.5 + static_cast<double>(rng() % 7);
        g.records[g.row_count++] = r;
      }
      r.time = unit.end_time;
      r.value = host_missing_value();
      g.records[g.row_count++] = r;
    }
    g.rows_in_memory = g.row_count;
    g.unit_count = static_cast<int32_t>(units.size());
    g.unit_total = g.unit_count;
  }
  ~unit_group() { host_pool_free(ctx.statement_pool); }

  std::vector<double> standard_errors() const {
    std::vector<double> se;
    for (int32_t i = 0; i < g.row_count; ++i)
      if (!is_missing_value(g.records[i].value)) se.push_back(g.records[i].se);
    return se;
  }
};

TEST(McfWorkMemory, SmallRequestsAndNoStoreGiveTheSameStandardErrors) {
  for (int32_t method : {MCF_NELSON, MCF_INDINC, MCF_LAWLESS}) {
    SCOPED_TRACE(method);
    std::vector<double> unlimited;
    {
      testing_support::module_host host;
      unit_group data(method);
      ASSERT_LE(data.g.row_count, kMcfRowsPerBlock);
      ASSERT_EQ(mcf_order_unit_events(&data.ctx, &data.m, &data.g), 0);
      ASSERT_EQ(mcf_estimate_unit_data(&data.ctx, &data.m, &data.g), 0);
      unlimited = data.standard_errors();
    }
    testing_support::module_host host;
    unit_group data(method);
    // Ordering runs before the limit is set, so the limit applies to the estimator alone. A vector
    // of 60 doubles takes 480 bytes, so 2000 bytes hold four.
    ASSERT_EQ(mcf_order_unit_events(&data.ctx, &data.m, &data.g), 0);
    // 60 units: one vector per risk set would ask for 14640 bytes at once.
    host.session().opts().set("MEMMAXREQUEST=2000");
    host.iface()->vectors[hostabi::HV_UFILE][hostabi::UFILE_CREATE] =
        reinterpret_cast<void*>(+[](host_utility_file* h, const host_ufile_attributes*) -> int32_t {
          *h = nullptr;
          return hostabi::kStatusUfileIo;
        });
    ASSERT_EQ(mcf_estimate_unit_data(&data.ctx, &data.m, &data.g), 0);
    // The comparison is exact, with no tolerance for a different order of summation.
    EXPECT_EQ(data.standard_errors(), unlimited);
    for (const std::string& line : host.log_lines()) ADD_FAILURE() << line;
  }
}

}  // namespace
