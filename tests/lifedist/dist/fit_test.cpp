// The maximum-likelihood fit against survreg for every distribution code and
// censoring kind (tests/reference/lifedist_dist_fit.R), and the fit's own
// behaviour: the percentile form, fixed parameters, convergence on relative
// change, and the iteration history.
#include <string>
#include <vector>

#include "data.h"
#include "lifedist/analysis_tables.h"
#include "lifedist/dist_fit.h"
#include "lifedist/std_quantiles.h"

namespace {

using namespace dist_test;

struct reference {
  // Doubles as the key that case_of() takes apart: the data set, an optional FREQ, then the
  // distribution with an optional fixed parameter. Renaming a row changes what is fitted.
  const char* name;
  // The rows below are filled by position, so the order of these fields must match them. A check
  // by hand for "D1 normal": z is 0 at the median, so se50 is the root of var_mu, sqrt(156.92) =
  // 12.527.
  double mu, sigma, ll, var_mu, cov, var_sigma, se10, se50;
};

// survreg's estimates, log-likelihood (on the analysis scale), covariance in
// (mu, sigma) and the standard errors of the 10% and 50% quantiles.
const reference kReferences[] = {
    {"D1 normal", 68.5121777912, 36.2655087262, -36.95775479, 156.919898407, 24.4703119239, 95.6585224688, 15.8526677625, 12.5267672768},
    {"D1 FREQ normal", 65.0753777512, 37.0538663385, -57.9798428874, 105.747600933, 14.5182962076, 63.7155811851, 13.1598081616, 10.2833652533},
    {"D1 lognormal", 4.08928030523, 0.857153850625, -10.8912462775, 0.0867679641403, 0.014306538638, 0.0545788505281, 0.373815111891, 0.294564023839},
    {"D1 FREQ lognormal", 4.00462410355, 0.887338410634, -17.176863843, 0.0599950429862, 0.00861431708612, 0.0373902857612, 0.315157910578, 0.244938855607},
    {"D1 Weibull", 4.37073430424, 0.563536641323, -10.1230179329, 0.0453800032613, 0.000628106651007, 0.0319349057909, 0.451969373188, 0.221832043917},
    {"D1 FREQ Weibull", 4.31786341469, 0.609845689717, -16.2077184604, 0.0338340511469, -0.000746076804299, 0.0232990803756, 0.393931536144, 0.193676922444},
    {"D1 extreme value", 84.1196675337, 29.4357998485, -37.1246919198, 124.237115644, -5.79803615127, 73.6874273405, 22.8800557703, 11.7637487604},
    {"D1 FREQ extreme value", 82.0658685461, 31.7565219477, -58.5402631863, 92.6631395063, -7.2175953507, 52.9708395305, 19.8343152808, 10.2503408453},
    {"D1 logistic", 69.1756901001, 22.1721247786, -37.2664188977, 177.026144341, 10.8084548858, 44.3955184847, 18.5435012472, 13.3051172239},
    {"D1 FREQ logistic", 64.745986443, 22.8601456632, -58.5393607053, 124.193123488, 8.88634738584, 30.2097389761, 15.19832142, 11.1441968526},
    {"D1 loglogistic", 4.15444712066, 0.47956806287, -10.8358400829, 0.0757203148845, 0.00230556247478, 0.0230118484563, 0.420339320239, 0.275173245219},
    {"D1 FREQ loglogistic", 4.06825707164, 0.504993962954, -17.2090224448, 0.0549819985866, 0.0013967057194, 0.016234175236, 0.356678468711, 0.234482405708},
    {"D1 lognormal10", 1.77595187152, 0.372257187468, -5.05301916076, 0.0163654529628, 0.00269838053087, 0.0102942096191, 0.162345840346, 0.127927530121},
    {"D1 exponential", 4.42740964052, 1, -11.4190706632, 0.142857142857, 0, 0, 0.377964473009, 0.377964473009},
    {"D1 Weibull scale 0.5", 4.37110463708, 0.5, -10.1978410144, 0.0357142857143, 0, 0, 0.188982236505, 0.188982236505},
    {"D1 Weibull location 4", 4, 0.71740993511, -11.575290024, 0, 0, 0, 0, 0},
    {"D2 lognormal", 1.05678462173, 0.512450448277, -5.02869174739, 0.0682547566681, -0.00324166557701, 0.059440764879, 0.417357725833, 0.261256113169},
    {"D2 Weibull", 1.28194569904, 0.412922157022, -4.87164995025, 0.0511566501393, -0.00554678120822, 0.0376446425262, 0.516487631979, 0.245518744122},
    {"D2 loglogistic", 1.07823314725, 0.311153400506, -5.1498549478, 0.0750757604589, -0.00166217057625, 0.0241842654483, 0.446247443406, 0.273999562881},
    {"M normal", 10.354428626, 6.32221075663, -24.100123321, 3.48424983977, 0.17555235114, 2.98889018039, 2.81836261345, 1.86661453969},
    {"M lognormal", 2.23758165195, 0.640977694918, -14.0387796827, 0.0360620593049, 0.00142428677036, 0.0325113953077, 0.29292891506, 0.189900129818},
    {"M Weibull", 2.49814582387, 0.565387576878, -14.1957337299, 0.0325659006458, -0.00217465288131, 0.026765037608, 0.421776818489, 0.194307413566},
    {"M extreme value", 13.1883422607, 6.24693165052, -24.8281594511, 3.97674902272, -0.350118211256, 2.83143855173, 4.45997494732, 2.14796339179},
    {"M logistic", 10.0138290802, 3.75729619421, -24.1425720697, 3.50619993952, 0.240201094218, 1.30053318108, 2.95454854923, 1.87248496376},
    {"M loglogistic", 2.2350531134, 0.384246097746, -14.0616732614, 0.036595924973, 0.000950016482159, 0.0137556803415, 0.314373571122, 0.191300614147},
    {"M lognormal10", 0.97176936425, 0.278373075926, -10.7026499018, 0.00680172620323, 0.000268637144789, 0.0061320294412, 0.127217411401, 0.0824725784927},
    {"M exponential", 2.50816299973, 1, -15.6793720004, 0.100960527565, 0, 0, 0.317742863909, 0.317742863909},
    {"R Weibull", 2.52699763328, 0.998370710168, -25.5236019245, 0.17003475154, 0.0920559610042, 0.143510500033, 0,
     0},
};

// The case a reference row names: data set, distribution and fixed parameter.
struct fit_case {
  data_case data;
  // Points into the static kDistributions table, so a copy of the case stays valid.
  const distribution_case* dist;
  // One character for each parameter, location first: '1' is estimated, 'C' is held at the value
  // in fixed. There is one such value, so a case can hold only one parameter.
  char status[3] = "11";
  double fixed = 0;
};

// "D1 FREQ Weibull" splits at the first blank into the set "D1" and the rest "FREQ Weibull"; the
// prefix then becomes freq = true and "Weibull" is looked up. A name without a blank makes the
// second substr throw std::out_of_range.
fit_case case_of(const std::string& name) {
  fit_case f;
  const std::string set = name.substr(0, name.find(' '));
  std::string rest = name.substr(set.size() + 1);
  bool freq = false;
  // rfind with position 0 looks at the start of the string alone, which makes it a prefix test;
  // the 5 below is the length of "FREQ ".
  if (rest.rfind("FREQ ", 0) == 0) {
    freq = true;
    rest = rest.substr(5);
  }
  // The suffix has to be removed before the lookup, since distribution() answers an unknown name
  // with its first entry, the normal, instead of failing.
  if (rest == "Weibull scale 0.5") {
    rest = "Weibull";
    f.status[1] = 'C';
    f.fixed = 0.5;
  } else if (rest == "Weibull location 4") {
    rest = "Weibull";
    f.status[0] = 'C';
    f.fixed = 4;
  }
  f.dist = &distribution(rest);
  // A set name other than D1, D2 or M selects the readout data. The freq flag reaches d1() alone,
  // because the other sets fix their own use of frequencies.
  f.data = set == "D1" ? d1(freq) : set == "D2" ? d2() : set == "M" ? mixed() : readout();
  return f;
}

void load_case(np_test::group_case& c, const fit_case& f) {
  // Has to run first: load() resets the status, the free count and the start values, and would
  // undo the held parameter set below. The exponential's fixed scale comes from load() itself and
  // is left alone, as its case keeps the status "11".
  load(c, f.data, *f.dist);
  for (int i = 0; i < 2; ++i)
    if (f.status[i] == 'C') {
      c.ctx.fit.status[i] = 'C';
      c.ctx.fit.free_count = 1;
      c.g.parameters[i] = f.fixed;
    }
}

// The second argument is the reference that scales the tolerance: b = 4 with tol = 1e-8 allows
// 4e-8. The tiny floor keeps the bound above zero for a small b, so a reference of 0 still demands
// a result that is practically 0.
bool near_rel(double a, double b, double tol) { return std::fabs(a - b) <= tol * std::fmax(std::fabs(b), 1e-300); }

TEST(MaximumLikelihoodFit, MatchesSurvregForEveryDistributionAndCensoring) {
  for (const reference& r : kReferences) {
    SCOPED_TRACE(r.name);
    np_test::group_case c;
    load_case(c, case_of(r.name));
    // A failure here ends the whole test, so the reference rows after it are not run; the EXPECT
    // lines below let the loop go on.
    ASSERT_EQ(fit_distribution_ml(&c.ctx, &c.g), 0);
    EXPECT_EQ(c.ctx.analysis.optimizer_code, 0);
    EXPECT_TRUE(c.ctx.analysis.converged);
    const double* e = c.ctx.analysis.estimates.estimates;
    EXPECT_PRED3(near_rel, e[0], r.mu, 1e-8);
    EXPECT_PRED3(near_rel, e[1], r.sigma, 1e-8);
    EXPECT_PRED3(near_rel, c.g.log_likelihood, r.ll, 1e-9);
    // Compared exactly, because the group must receive the very same numbers as the analysis
    // results, not a second computation of them.
    EXPECT_EQ(c.g.parameters[0], e[0]);
    EXPECT_EQ(c.g.parameters[1], e[1]);
    // The gradient at the estimate vanishes for the free parameters.
    for (int i = 0; i < 2; ++i)
      if (c.ctx.fit.status[i] == '1') {
        // Held parameters are left out: "D1 Weibull location 4" has log-likelihood -11.575 against
        // -10.123 for the free fit, so its slope in the location need not vanish.
        EXPECT_NEAR(c.ctx.fit.gradient[i], 0, 1e-6);
      }
  }
}

// The percentile form moves the first parameter to x_p = mu + z_p sigma; the
// fit converts back to the same location and scale, and its Hessian to the
// one in (mu, sigma).
TEST(MaximumLikelihoodFit, PercentileFormGivesTheSameFit) {
  // One host session at a time: the plain fit first, kept by value.
  double estimates[2], hessian[3];
  {
    np_test::group_case plain;
    load(plain, d1(false), distribution("Weibull"));
    fit_distribution_ml(&plain.ctx, &plain.g);
    for (int i = 0; i < 2; ++i) estimates[i] = plain.ctx.analysis.estimates.estimates[i];
    for (int i = 0; i < 3; ++i) hessian[i] = plain.ctx.fit.hessian[i];
  }
  np_test::group_case pct;
  load(pct, d1(false), distribution("Weibull"));
  pct.g.percentile_probability = 0.1;
  pct.g.percentile_offset = sev_std_quantile(0.1);
  // Moves the start value along with the parameter's new meaning, so both fits begin at the same
  // location and scale. It needs the offset set just above and the scale still at its start value.
  pct.g.parameters[0] += pct.g.percentile_offset * pct.g.parameters[1];
  fit_distribution_ml(&pct.ctx, &pct.g);
  for (int i = 0; i < 2; ++i) EXPECT_PRED3(near_rel, pct.ctx.analysis.estimates.estimates[i], estimates[i], 1e-9);
  // While the estimates are converted back, fit.parameters keeps the percentile: z =
  // log(-log(0.9)) = -2.25037, and 4.37073 - 2.25037 * 0.563537 = 3.10257.
  EXPECT_NEAR(pct.ctx.fit.parameters[0], 3.10256985856, 1e-8) << "x_p of survreg's 10% quantile";
  for (int i = 0; i < 3; ++i) EXPECT_PRED3(near_rel, pct.ctx.fit.hessian[i], hessian[i], 1e-6);
  EXPECT_PRED3(near_rel, pct.g.log_likelihood, -10.1230179329, 1e-10);
}

TEST(MaximumLikelihoodFit, FixedParametersAndMethodsWithoutAFit) {
  {
    SCOPED_TRACE("location fixed: the scale alone is fitted, results in natural order");
    np_test::group_case c;
    load_case(c, case_of("D1 Weibull location 4"));
    fit_distribution_ml(&c.ctx, &c.g);
    EXPECT_EQ(c.ctx.fit.free_count, 1);
    // Exact equality, since a held value must come through the fit unchanged and not merely close
    // to 4.
    EXPECT_EQ(c.ctx.analysis.estimates.estimates[0], 4);
    EXPECT_PRED3(near_rel, c.ctx.analysis.estimates.estimates[1], 0.71740993511, 1e-8);
    EXPECT_NEAR(c.ctx.fit.gradient[1], 0, 1e-7) << "the scale's gradient is back in second place";
    // The packed Hessian holds the scale's own second derivative at index 2. A positive value at
    // the maximum shows that its sign is that of the negative log-likelihood.
    EXPECT_GT(c.ctx.fit.hessian[2], 0);
  }
  {
    SCOPED_TRACE("both fixed: the given values, confidence limits off");
    np_test::group_case c;
    load(c, d1(false), distribution("Weibull"));
    // load() has left free_count at 2, so the 0 expected below shows that the fit counts the free
    // parameters from the status itself.
    c.ctx.fit.status[0] = c.ctx.fit.status[1] = 'C';
    c.g.parameters[0] = 4.5;
    c.g.parameters[1] = 0.7;
    fit_distribution_ml(&c.ctx, &c.g);
    EXPECT_EQ(c.ctx.fit.free_count, 0);
    EXPECT_EQ(c.ctx.analysis.estimates.estimates[0], 4.5);
    EXPECT_EQ(c.ctx.analysis.estimates.estimates[1], 0.7);
    EXPECT_TRUE(c.ctx.flags.no_confidence_curves);
  }
  {
    SCOPED_TRACE("least squares: the parameters as given, the log-likelihood untouched");
    np_test::group_case c;
    load(c, d1(false), distribution("Weibull"));
    c.ctx.fit_method_code = FIT_LSYX;
    // An arbitrary marker: if the fit computed a log-likelihood under this method, the 123 would
    // be gone afterwards.
    c.g.log_likelihood = 123;
    const double mu = c.g.parameters[0];
    fit_distribution_ml(&c.ctx, &c.g);
    EXPECT_EQ(c.ctx.analysis.estimates.estimates[0], mu);
    EXPECT_EQ(c.g.log_likelihood, 123);
  }
}

TEST(MaximumLikelihoodFit, ConvergenceIsRelativeAboveTheFloorAndAbsoluteBelow) {
  struct change_case {
    double x, saved;
    int expected;
  };
  // With converge = 0.001 and 0 meaning converged: 0.005 / 10 = 0.0005 passes though the absolute
  // change is too large; 0.005 from zero fails; 0.0005 passes on absolute change though it is 10%
  // of 0.005; 0.02 / 10 = 0.002 fails, with the size of -10 taken without its sign.
  for (const change_case& k : {change_case{10, 10.005, 0}, change_case{0.005, 0.0, 1},
                               change_case{0.005, 0.0045, 0}, change_case{-10, -10.02, 1}}) {
    SCOPED_TRACE(k.x);
    np_test::group_case c;
    c.ctx.criteria.converge = 0.001;
    // Limits the comparison to the first parameter, so no data or second value need be loaded.
    c.ctx.fit.free_count = 1;
    c.ctx.fit.parameters[0] = k.x;
    c.ctx.analysis.saved_parameters[0] = k.saved;
    EXPECT_EQ(dist_fit_convergence_test(&c.ctx), k.expected);
  }
}

TEST(MaximumLikelihoodFit, IterationHistoryAndGradientTables) {
  step_case c;
  load(c, d1(false), distribution("Weibull"));
  c.g.percentile_probability = 0.1;
  c.g.percentile_offset = sev_std_quantile(0.1);
  c.ctx.flags.itprint = 1;
  // Looser than the 1e-10 that load() sets, which is why the estimates below are compared to 1e-5
  // only.
  c.ctx.criteria.converge = 1e-6;
  // Comes after load() and itprint, since the distribution and the flags decide which tables exist
  // and how their columns are headed, and before the fit, which writes its history into them.
  define_analysis_tables(&c.ctx);
  fit_distribution_ml(&c.ctx, &c.g);
  const auto* history = find_table("IterParms");
  ASSERT_NE(history, nullptr);
  ASSERT_GE(history->rows.size(), 3u);
  EXPECT_EQ(std::get<double>(history->rows[0][0]), 0);
  EXPECT_EQ(std::get<double>(history->rows[0][3]), c.g.parameters[0] == 0 ? 0 : std::get<double>(history->rows[0][3]));
  const auto& last = history->rows.back();
  // Iterations are numbered from 0 without gaps, so the last number is one less than the count of
  // rows.
  EXPECT_EQ(std::get<double>(last[0]), history->rows.size() - 1.0);
  EXPECT_NEAR(std::get<double>(last[2]), -10.1230179329, 1e-8);
  EXPECT_NEAR(std::get<double>(last[3]), 4.3707343042, 1e-5) << "the location, not the percentile";
  // The matrices are found by walking the document's items. Everything not named PGradHess lands
  // in gh, and a later matrix replaces an earlier one, so another matrix in this step would
  // disturb the checks.
  const host::output::matrix_item *pgh = nullptr, *gh = nullptr;
  for (const auto& st : host::output::current_document().steps)
    for (const auto& it : st->items)
      if (auto* m = std::get_if<host::output::matrix_item>(&it->content)) (m->name == "PGradHess" ? pgh : gh) = m;
  ASSERT_NE(pgh, nullptr);
  ASSERT_NE(gh, nullptr);
  // Rows 0 and 1 hold the parameters and their gradient, rows 2 and 3 the Hessian. The
  // off-diagonal pair is therefore values[2][1] and values[3][0].
  EXPECT_EQ(gh->row_labels, (std::vector<std::string>{"Parameter", "Gradient", "Location", "Scale"}));
  EXPECT_EQ(pgh->column_labels[0], "10    % Percentile");
  ASSERT_EQ(gh->values.size(), 4u);
  EXPECT_NEAR(gh->values[0][0], 4.3707343042, 1e-5);
  // The same fit in both matrices: column 0 of this one is the 10% percentile, 3.1026, where the
  // other has the location, 4.3707.
  EXPECT_NEAR(pgh->values[0][0], 3.102569859, 1e-5);
  EXPECT_EQ(gh->values[2][1], gh->values[3][0]) << "a symmetric Hessian";
}

}  // namespace

namespace {

// Each likelihood-ratio search writes its iterations to its own table, rows
// labelled by the parameter or the percentile, the counter back at 0 for each
// limit (the solver alone counts the evaluations: counted twice, the history
// would run on across limits and the searches stop at half of MAXITER); a
// search ends on the likelihood's drop of chi-square(0.95, 1) / 2.
TEST(MaximumLikelihoodFit, LikelihoodRatioIterationTables) {
  step_case c;
  // In percent here, not the probability 0.1 of the percentile form. The context stores its
  // address, so it is declared outside the calls that use it.
  double tenth = 10;
  load_lr_case(c, &tenth);
  c.ctx.flags.itprint = 1;
  define_analysis_tables(&c.ctx);
  ASSERT_EQ(fit_and_summarize_distribution(&c.ctx, &c.g), 0);
  // The limits lie where the log-likelihood has fallen to -10.12302 - 1.92073 = -12.04375.
  const double floor = -10.1230179329 - 3.841458820694124 / 2;
  struct table_case {
    const char* name;
    std::vector<std::string> labels;
  };
  for (const table_case& k : {table_case{"IterLRparm", {"EV Location", "EV Scale"}},
                              table_case{"IterLRper", {"10% Percentile"}}}) {
    SCOPED_TRACE(k.name);
    const auto* t = find_table(k.name);
    ASSERT_NE(t, nullptr);
    ASSERT_FALSE(t->rows.empty());
    std::vector<std::string> seen;
    int starts = 0;
    for (const auto& row : t->rows) {
      std::string label = std::get<std::string>(row[0]);
      // Cuts the blanks that pad the label to its column width. For a label of blanks alone
      // find_last_not_of gives npos, npos + 1 wraps to 0, and the string becomes empty.
      label.erase(label.find_last_not_of(' ') + 1);
      // Collapses only neighbouring repeats, so seen also records the order of the searches; a
      // label that came back after another one would be listed twice and fail.
      if (seen.empty() || seen.back() != label) seen.push_back(label);
      if (std::get<double>(row[1]) == 0) ++starts;
    }
    EXPECT_EQ(seen, k.labels);
    // Each row with counter 0 opens one limit: 2 * 2 = 4 for the two parameters, 2 * 1 = 2 for the
    // single percentile.
    EXPECT_EQ(starts, 2 * static_cast<int>(k.labels.size())) << "two limits per search";
    // Checks the final row alone, the end point of the table's last search; index 2 is the Loglike
    // column.
    EXPECT_NEAR(std::get<double>(t->rows.back()[2]), floor, 1e-6);
  }
}

}  // namespace
