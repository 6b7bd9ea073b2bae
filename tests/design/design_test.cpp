#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "design_fixture.h"
#include "design_reference.h"
#include "design_sscp_reference.h"
#include "host/data/callables.h"

namespace {

using design_testing::model_fixture;

const char kData[] =
    "a,b,x,y,w\n"
    "p,1,0.5,3.1,1\np,2,1.5,4.0,2\np,3,2.0,5.2,1\nq,1,2.5,2.2,1\nq,2,3.0,6.1,3\nq,3,3.5,7.3,1\n"
    "r,1,4.0,1.9,2\nr,2,4.5,8.8,1\n,2,1.0,3.0,1\np,1,5.0,3.9,1\nq,2,5.5,6.6,1\nr,1,6.0,2.5,1\n"
    "r,2,6.5,9.4,2\np,3,7.0,5.0,1\nq,3,7.5,7.9,1\n";

class Design : public model_fixture {
 protected:
  void model_form(const std::string& form) {
    if (form == "a b a*b") {
      effect("a", {}, {0});
      effect("b", {}, {1});
      effect("a*b", {}, {0, 1});
    } else if (form == "a b(a)") {
      effect("a", {}, {0});
      effect("b(a)", {}, {1}, {0});
    } else if (form == "x a a*x") {
      effect("x", {0}, {});
      effect("a", {}, {0});
      effect("a*x", {0}, {0});
    } else if (form == "a a*x") {
      effect("a", {}, {0});
      effect("a*x", {0}, {0});
    }
    setup({"a", "b"}, {"x"});
  }

  // The R name of a column, its parts sorted: "ap:b1", "ap:x".
  std::string canonical_name(int32_t column) {
    for (int32_t k = 0; k < model.effect_count; ++k) {
      const lev_effect& e = model.effects[k];
      if (column < e.first_column || column >= e.first_column + e.column_count) continue;
      if (e.class_count == 0 && e.cont_count == 0) return "(Intercept)";
      std::vector<std::string> parts;
      const int32_t* tuple = e.column_levels + static_cast<size_t>(column - e.first_column) * e.column_level_length;
      for (int32_t t = 0; t < e.class_count; ++t) {
        const lev_class_var& cv = model.class_vars[e.class_members[t]];
        const char* level = cv.level_texts[tuple[t]];
        parts.push_back(std::string(cv.info.name, static_cast<size_t>(trimmed_length(cv.info.name, 32))) +
                        std::string(level, static_cast<size_t>(trimmed_length(level, cv.formatted_width))));
      }
      for (int32_t i = 0; i < e.cont_count; ++i) {
        const host_variable_info& info = model.cont_vars[e.cont_members[i]].info;
        parts.emplace_back(info.name, static_cast<size_t>(trimmed_length(info.name, 32)));
      }
      std::sort(parts.begin(), parts.end());
      std::string out;
      for (const std::string& p : parts) out += (out.empty() ? "" : ":") + p;
      return out;
    }
    return "?";
  }
};

struct model_case {
  const char* form;
  const design_column* columns;
  size_t count;
};

class DesignForms : public Design, public ::testing::WithParamInterface<model_case> {};

TEST_P(DesignForms, RowsMatchTheModelMatrix) {
  const model_case& c = GetParam();
  open(kData);
  model_form(c.form);
  ASSERT_EQ(lev_prepare_design(&ctx), 0);
  ASSERT_EQ(model.column_count, static_cast<int32_t>(c.count));
  const auto rows = design_rows();
  ASSERT_EQ(rows.size(), c.columns[0].values.size());  // the row with a blank a is left out
  for (int32_t j = 0; j < model.column_count; ++j) {
    EXPECT_EQ(canonical_name(j), c.columns[j].name) << "column " << j;
    for (size_t r = 0; r < rows.size(); ++r)
      EXPECT_DOUBLE_EQ(rows[r][static_cast<size_t>(j)], c.columns[j].values[r]) << "column " << j << " row " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, DesignForms,
                         ::testing::Values(model_case{"a b a*b", kCrossed, std::size(kCrossed)},
                                           model_case{"a b(a)", kNested, std::size(kNested)},
                                           model_case{"x a a*x", kContinuousByClass, std::size(kContinuousByClass)},
                                           model_case{"a a*x", kClassSlopes, std::size(kClassSlopes)}));

TEST_F(Design, NestedCombinationsHoldTheEffectLevelFirst) {
  open(kData);
  model_form("a b(a)");
  ASSERT_EQ(lev_prepare_design(&ctx), 0);
  const lev_effect& e = model.effects[2];
  // r has no level 3: 8 pairs, sorted by a, then b; each row b's level, then a's.
  ASSERT_EQ(e.combination_count, 8);
  const std::vector<int32_t> expected = {0, 0, 1, 0, 2, 0, 0, 1, 1, 1, 2, 1, 0, 2, 1, 2};
  EXPECT_EQ(std::vector<int32_t>(e.combinations, e.combinations + 16), expected);
}

struct fit_case {
  const char* form;
  const double* sscp;
  size_t sscp_count;
  const double* coefficients;
  double rss;
};

class DesignFits : public Design, public ::testing::WithParamInterface<fit_case> {};

TEST_P(DesignFits, CrossproductsSweepToTheLeastSquaresFit) {
  const fit_case& c = GetParam();
  {
    open(kData);
    model_form(c.form);
    with_response("y");
    with_weight("w");
    ASSERT_EQ(lev_prepare_design(&ctx), 0);
    const int32_t p = model.column_count;
    ASSERT_EQ(static_cast<size_t>((p + 1) * (p + 2) / 2), c.sscp_count);
    // Through the accumulate method the host was given.
    void* out = nullptr;
    ASSERT_EQ(host::data::call_callable(ctx.sscp.methods[0], &ctx, &out, nullptr, nullptr), 0);
    const auto* S = static_cast<const double*>(out);
    ASSERT_NE(S, nullptr);
    for (size_t i = 0; i < c.sscp_count; ++i) EXPECT_NEAR(S[i], c.sscp[i], 1e-13 * (1 + std::fabs(c.sscp[i]))) << i;
    EXPECT_EQ(sscp_get(&ctx, SSCP_CROSSPRODUCTS, -1), out);  // cached
    const auto* B = static_cast<const double*>(sscp_get(&ctx, SSCP_COEFFICIENTS, -1));
    ASSERT_NE(B, nullptr);
    for (int32_t k = 0; k < p; ++k) EXPECT_NEAR(B[k], c.coefficients[k], 1e-10) << k;
    const auto* residual = static_cast<const double*>(sscp_get(&ctx, SSCP_RESIDUAL, -1));
    EXPECT_NEAR(residual[0], c.rss, 1e-10);
    const auto* raw = static_cast<const double*>(sscp_get(&ctx, SSCP_RAW, -1));
    const auto* model_ss = static_cast<const double*>(sscp_get(&ctx, SSCP_RAW_MINUS_RESIDUAL, -1));
    EXPECT_NEAR(raw[0], c.sscp[c.sscp_count - 1], 1e-12);
    EXPECT_NEAR(model_ss[0], raw[0] - c.rss, 1e-10);
    // The aliased columns are recorded as unswept.
    const auto* record = static_cast<const sscp_sweep_record*>(sscp_get(&ctx, SSCP_SWEEP_RECORD, -1));
    for (int32_t k = 0; k < p; ++k) EXPECT_EQ(record->swept[k] == 1, c.coefficients[k] != 0.0) << k;
    sscp_get(&ctx, SSCP_CLEAR, -1);
    EXPECT_EQ(ctx.sscp.cache, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Fits, DesignFits,
                         ::testing::Values(fit_case{"a b a*b", kCrossedSscp, std::size(kCrossedSscp), kCrossedFit,
                                                    kCrossedRss},
                                           fit_case{"x a a*x", kContinuousByClassSscp,
                                                    std::size(kContinuousByClassSscp), kContinuousByClassFit,
                                                    kContinuousByClassRss}));

TEST_F(Design, HypothesisOfOneCoefficientIsItsSquareOverItsVariance) {
  open(kData);
  model_form("x a a*x");
  with_response("y");
  ASSERT_EQ(lev_prepare_design(&ctx), 0);
  const int32_t p = model.column_count;
  std::vector<double> L(static_cast<size_t>(p), 0.0);
  L[1] = 1.0;  // the slope of x
  sscp_hypothesis* h = sscp_test_hypothesis(&ctx, L.data(), 1, -1, "vdes");
  ASSERT_NE(h, nullptr);
  const auto* A = static_cast<const double*>(sscp_get(&ctx, SSCP_SWEPT, -1));
  const auto* B = static_cast<const double*>(sscp_get(&ctx, SSCP_COEFFICIENTS, -1));
  EXPECT_EQ(h->rank, 1);
  EXPECT_DOUBLE_EQ(h->variance[0], A[2]);  // element (1, 1) of the inverse block
  EXPECT_DOUBLE_EQ(h->estimates[0], B[1]);
  EXPECT_NEAR(h->sscp[0], B[1] * B[1] / A[2], 1e-12);
}

TEST_F(Design, ObservationsOutsideTheObservedCombinationsWriteNothing) {
  open(kData);
  model_form("a b a*b");
  ASSERT_EQ(lev_prepare_design(&ctx), 0);
  // The cell (r, 3) was never observed: its tuple finds no row.
  lev_effect& e = model.effects[3];
  const int32_t tuple[] = {2, 2};
  EXPECT_EQ(lev_find_combination(&e, tuple), e.combination_count);
  model.effect_work[3].row = e.combination_count;
  model.effect_work[3].product = 1.0;
  model.effect_work[0] = {1.0, 0, 0};
  model.effect_work[1] = {1.0, 2, 0};
  model.effect_work[2] = {1.0, 2, 0};
  std::vector<double> row(static_cast<size_t>(model.column_count) + 1, -7.0);
  ctx.level_index[0] = 2;
  ctx.level_index[1] = 2;
  lev_build_design_row(&ctx, nullptr, nullptr, row.data());
  EXPECT_EQ(row.back(), -7.0);  // nothing past the design
  EXPECT_EQ(std::count(row.begin(), row.end() - 1, 1.0), 3);
}

TEST_F(Design, ColumnNamesAndLabels) {
  open("Group,lv,x,Dose\nA,-1.5,1,2\nB,2,2,3\nA,2,3,4\n");
  effect("Group", {}, {0});
  effect("lv", {}, {1});
  effect("Group*x", {0}, {0});
  effect("Dose", {1}, {});
  effect("Dose", {1}, {});
  setup({"Group", "lv"}, {"x", "Dose"});
  struct rule_case {
    const char* rule;
    std::vector<std::string> names;
  };
  const rule_case cases[] = {
      {"V7", {"Intercept", "GroupA", "GroupB", "lvN1D5", "lv2", "GroupAx", "GroupBx", "Dose", "Dose2"}},
      {"ANY", {"Intercept", "GroupA", "GroupB", "lv-1.5", "lv2", "GroupAx", "GroupBx", "Dose", "Dose2"}},
  };
  for (const rule_case& c : cases) {
    SCOPED_TRACE(c.rule);
    ASSERT_EQ(host.session().opts().set("VALIDVARNAME", c.rule), "");
    lev_end_by_group(&ctx);
    new_group_pool();
    ASSERT_EQ(lev_prepare_design(&ctx), 0);
    ASSERT_EQ(model.column_count, static_cast<int32_t>(c.names.size()));
    for (int32_t j = 0; j < model.column_count; ++j) EXPECT_EQ(model.column_names[j], c.names[j]) << j;
    EXPECT_NE(model.flags2 & kLevNamesRenumbered, 0);
  }
  const std::vector<std::string> labels = {"Intercept", "Group A",     "Group B",     "lv -1.5", "lv 2",
                                           "Group A * x", "Group B * x", "",            ""};
  for (int32_t j = 0; j < model.column_count; ++j) EXPECT_EQ(model.column_labels[j], labels[j]) << j;
}

TEST_F(Design, ClassLevelCodings) {
  lev_class_var cv{};
  cv.level_count = 3;
  cv.ref_index = 2;
  struct coding_case {
    int32_t param;
    int32_t level;
    std::vector<double> expected;
  };
  const coding_case cases[] = {
      {0, 0, {2, 0}}, {0, 1, {0, 2}}, {0, 2, {-2, -2}}, {2, 2, {0, 0}}, {2, 1, {0, 2}},
      {7, 2, {2, 2}}, {7, 0, {0, 0}},
  };
  for (const coding_case& c : cases) {
    cv.param = c.param;
    std::vector<double> out(2, 9.0);
    lev_code_class_level(&cv, out.data(), c.level, 2, 2.0);
    EXPECT_EQ(out, c.expected) << "code " << c.param << " level " << c.level;
  }
  cv.param = 9;
  cv.level_count = 2;
  double one[1];
  lev_code_class_level(&cv, one, 0, 1, 3.0);
  EXPECT_DOUBLE_EQ(one[0], -3.0);
  lev_code_class_level(&cv, one, 1, 1, 3.0);
  EXPECT_DOUBLE_EQ(one[0], 3.0);

  double v[4] = {2, 3, 0, 0};
  const double f[2] = {5, 7};
  lev_expand_product(v, 2, f, 2);
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{10, 14, 15, 21}));
  double u[4] = {2, 3, 0, 0};
  lev_expand_by_factor(u, 2, f, 2);
  EXPECT_EQ(std::vector<double>(u, u + 4), (std::vector<double>{10, 15, 14, 21}));
}

TEST_F(Design, FullRankRowsUseTheReferenceCoding) {
  // Code 2 with the last level as reference: R's treatment coding of a*b.
  open(kData);
  effect("a", {}, {0});
  effect("b", {}, {1});
  effect("a*b", {}, {0, 1});
  setup({"a", "b"}, {"x"});
  model.flags |= kLevFullRank;
  for (int32_t v = 0; v < 2; ++v) model.class_vars[v].param = 2;
  ASSERT_EQ(lev_prepare_design(&ctx), 0);
  ASSERT_EQ(model.column_count, 1 + 2 + 2 + 4);
  ctx.pass_start(&ctx);
  ASSERT_EQ(ctx.read_next(&ctx), 1);
  ASSERT_EQ(lev_classify_observation(&ctx, nullptr, nullptr, nullptr), 0);  // p, 1
  std::vector<double> row(9);
  lev_build_design_row(&ctx, nullptr, nullptr, row.data());
  EXPECT_EQ(row, (std::vector<double>{1, 1, 0, 1, 0, 1, 0, 0, 0}));
  EXPECT_STREQ(model.column_names[5], "apb1");
  EXPECT_STREQ(model.column_names[6], "apb2");
  EXPECT_STREQ(model.column_names[7], "aqb1");
}

TEST_F(Design, EachByGroupLevelizesAgainInItsOwnPool) {
  open("g,a,x\n1,u,1\n1,v,2\n2,w,3\n2,u,4\n2,z,5\n", "", {{"g", false}});
  effect("a", {}, {0});
  effect("x", {0}, {});
  setup({"a"}, {"x"});
  ASSERT_EQ(lev_prepare_design(&ctx), 0);
  EXPECT_EQ(levels(0), (std::vector<std::string>{"u", "v"}));
  EXPECT_EQ(design_rows().size(), 2u);
  lev_end_by_group(&ctx);
  new_group_pool();  // the first group's pool, views' buffers with it, is gone
  ASSERT_EQ(host_ds_next_by_group(ds), 1);
  ASSERT_EQ(lev_prepare_design(&ctx), 0);
  EXPECT_EQ(levels(0), (std::vector<std::string>{"u", "w", "z"}));
  EXPECT_EQ(model.column_count, 1 + 3 + 1);
  EXPECT_EQ(design_rows().size(), 3u);
}

TEST_F(Design, PreparationRefusesVariablesWithoutValues) {
  // The range state says so: a midrange never written is no missing value.
  open("x,y\n.,1\n.,2\n");
  effect("x", {0}, {});
  setup({}, {"x"});
  EXPECT_EQ(lev_prepare_design(&ctx), 1);
  EXPECT_EQ(model.cont_vars[0].range_state, 0);
}

void* refuse(host_pool*, uint64_t, uint32_t) { return nullptr; }
void keep_nothing(host_pool*, void*, int32_t, int32_t) {}

TEST_F(Design, PoolsWithoutMemoryFailTheModelNotTheProcess) {
  open(kData);
  host_pool empty{&refuse, &keep_nothing};
  host_pool* saved = g_module.host->allocator_98;
  g_module.host->allocator_98 = &empty;
  effect("a", {}, {0});
  model_statement.slots[15].given = 1;
  model_statement.slots[15].list = &effects.front();
  proc.variables(2, {var("a")});
  EXPECT_EQ(lev_setup_model_effects(&model, ds, 1, 2, &model_statement.node, 15, 0, 0), kLevRcError);
  EXPECT_EQ(model.rc, kLevRcError);
  g_module.host->allocator_98 = saved;

  lev_model second{};
  model = second;
  ASSERT_EQ(lev_setup_model_effects(&model, ds, 1, 2, &model_statement.node, 15, 0, 0), 0);
  ctx.data_access = &access;
  ctx.model = &model;
  access.data_set = ds;
  access.pool = &empty;  // the BY group's pool is exhausted
  EXPECT_EQ(lev_prepare_design(&ctx), kLevRcError);
}

TEST_F(Design, CentringMapsTheRangeOntoMinusOneToOne) {
  open("x,c\n2,5\n4,5\n10,5\n");
  effect("x", {0}, {});
  effect("c", {1}, {});
  setup({}, {"x", "c"});
  model.flags &= static_cast<uint8_t>(~kLevNoCentring);
  ASSERT_EQ(lev_prepare_design(&ctx), 0);
  EXPECT_EQ(model.cont_vars[0].range_state, 2);
  EXPECT_EQ(model.cont_vars[1].range_state, 1);
  const auto rows = design_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<double>{1, -1, 0}));
  EXPECT_EQ(rows[1], (std::vector<double>{1, -0.5, 0}));
  EXPECT_EQ(rows[2], (std::vector<double>{1, 1, 0}));
}

}  // namespace
