// The MODEL design rows when they cannot all be kept in memory, and when the
// store they are kept in cannot be read back: a step run in this process,
// with the host's store read counted or failed on request.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "abi/ufile.h"
#include "support/step_in_process.h"

namespace {

// Weibull lifetimes on two covariates and a three-level CLASS variable, some
// right-censored, with frequencies: 300 rows span several blocks of the store
// and leave the last one partly filled.
std::string lifetimes() {
  std::ostringstream csv;
  csv.precision(17);
  csv << "t,status,x1,x2,g,f\n";
  uint64_t seed = 12345;
  auto uniform = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(seed >> 11) + 0.5) / 9007199254740992.0;
  };
  for (int i = 0; i < 300; ++i) {
    const double x1 = 20 + 60 * uniform(), x2 = uniform();
    const int g = i % 3;
    const double t = std::exp(3 - 0.02 * x1 + 0.8 * x2 + 0.3 * g +
                              0.6 * std::log(-std::log(uniform())));
    const bool censored = t > 40;
    csv << (censored ? 40.0 : t) << ',' << (censored ? 0 : 1) << ',' << x1
        << ',' << x2 << ",g" << g << ',' << 1 + i % 4 << '\n';
  }
  return csv.str();
}

int g_fail_at = 0; // the read (counted from 1) that fails; 0: none
int g_reads = 0;
hostabi::fn_ufile_read g_read = nullptr;

int32_t counted_read(host_utility_file h, void *buffer, int64_t bytes) {
  if (++g_reads == g_fail_at)
    return hostabi::kStatusUfileIo;
  return g_read(h, buffer, bytes);
}

struct step_run {
  int32_t status = 0;
  int reads = 0;
  std::string output; // every table of the step
  std::vector<std::string> log;
  int logged(const std::string &code) const {
    int n = 0;
    for (const std::string &l : log)
      n += l.rfind(code + " ", 0) == 0 ? 1 : 0;
    return n;
  }
};

// `limit`: the largest memory request the host grants (0: the default).
step_run run_step(const std::string &statements, int limit, int fail_at) {
  step_run r;
  testing_support::step_setup setup;
  if (limit > 0)
    setup.options = {"MEMMAXREQUEST=" + std::to_string(limit)};
  setup.patch = [&](host_interface *iface) {
    void *&slot = iface->vectors[hostabi::HV_UFILE][hostabi::UFILE_READ];
    g_read = reinterpret_cast<hostabi::fn_ufile_read>(slot);
    slot = reinterpret_cast<void *>(counted_read);
    g_reads = 0;
    g_fail_at = fail_at;
  };
  setup.before_end = [&](testing_support::step_result &step) {
    r.status = step.status;
    r.reads = g_reads;
    r.log = step.log;
    r.output =
        host::output::to_json(host::output::current_document(), false).dump();
  };
  testing_support::run_step_in_process(
      {{"life", lifetimes()}},
      "durvomatics data=life;\n  class g;\n  freq f;\n" + statements +
          "\nrun;\n",
      setup);
  return r;
}

// 300 rows of 8 cells (9 with LOGSCALE) need 38400 bytes or more in one piece;
// a block needs 4096.
constexpr int kTooSmallForAllRows = 20000;

const char *const kModels[] = {
    "  model t*status(0) = x1 x2 g / itprint covb corrb;",
    "  model t*status(0) = x1 x2 g / itprint covb;\n  logscale x2;",
    // The normal family's value passes carry the derivatives along.
    "  distribution lognormal;\n  model t*status(0) = x1 x2 g / itprint covb corrb;",
};

TEST(ModelDesignStore, RowsReadBackFromTheStoreFitAsInMemory) {
  for (const char *model : kModels) {
    SCOPED_TRACE(model);
    const step_run memory = run_step(model, 0, 0);
    const step_run spilled = run_step(model, kTooSmallForAllRows, 0);
    ASSERT_EQ(memory.status, 0);
    ASSERT_EQ(spilled.status, 0);
    EXPECT_EQ(memory.reads, 0);   // rows kept in memory never go to the store
    EXPECT_GT(spilled.reads, 20); // block by block, on every pass of the fit
    ASSERT_NE(memory.output.find("Modprmest"), std::string::npos);
    // Every table to the last bit: the rows and their order are the same.
    EXPECT_EQ(spilled.output, memory.output);
  }
}

// A read that fails, from centring the stored blocks to the passes of the
// fit over the store: the statement ends at once with 1020, and no estimate
// is reported from the rows that were read.
TEST(ModelDesignStore, UnreadableStoreEndsTheStatement) {
  const step_run whole = run_step(kModels[0], kTooSmallForAllRows, 0);
  ASSERT_EQ(whole.status, 0);
  const struct {
    const char *what;
    int limit;
    int fail_at;
  } cases[] = {
      {"centring the stored blocks", kTooSmallForAllRows, 2},
      {"the first pass of the fit", kTooSmallForAllRows, 20},
      {"the last pass of the fit", kTooSmallForAllRows, whole.reads},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const step_run r = run_step(kModels[0], c.limit, c.fail_at);
    EXPECT_EQ(r.status, 1020);
    EXPECT_EQ(r.logged("510/22"), 1);
    EXPECT_EQ(r.output.find("Modprmest"), std::string::npos);
    EXPECT_EQ(r.output.find("MConvergenceStatus"), std::string::npos);
  }
}

} // namespace
