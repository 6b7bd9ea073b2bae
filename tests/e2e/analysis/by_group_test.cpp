// ANALYZE and PROBPLOT (no device graphs) by one group variable and by one
// BY variable: the motor insulation data by temperature, every table of each
// group with its columns, the values against survreg and survfit
// (tests/reference/lifedist_analysis_e2e.R), and the MAKE data set of the
// parameter estimates read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "output_tables.h"

namespace {

using e2e::json;
using strings = std::vector<std::string>;

struct group_reference {
  const char* temp;
  // Location and scale: estimate, standard error, 95% Wald limits.
  double mu, sigma, se_mu, se_sigma, mu_lo, mu_hi, sigma_lo, sigma_hi, cov, log_likelihood;
  double other[4];       // mean, mode, median, standard deviation
  double pct[2][4];      // 10% and 50%: estimate, standard error of the log percentile, limits
  double survival[2][3];  // at 1000 and 3000: estimate, lower, upper
};

const group_reference kGroups[] = {
    {"170",
     8.5304266485753928, 0.34745562977120492, 0.13198688276889395, 0.11485175411643127, 8.2717371119166501,
     8.7891161852341355, 0.1817749184057077, 0.6641478137828386, 0.0015152137817555792, -7.4042470911631924,
     {4516.4389348145278, 4368.1992398818411, 4460.7833603961672, 1703.6710690232951},
     {{2318.147957441262, 0.27821184019662581, 1343.775763849542, 3999.0377093828774},
      {4460.7833603961672, 0.13446860629625709, 3427.2931021465133, 5805.9195975753682}},
     {{0.99067294493997349, 0.82164707294298245, 0.99955309105844259},
      {0.80148333796997051, 0.49094538515335162, 0.93348201841592149}}},
    {"190",
     7.6530541840711077, 0.59270614498803331, 0.29671944327582955, 0.24699294735703861, 7.0714947617377062,
     8.2346136064045083, 0.26189432461688072, 1.341382921605824, 0.032936593487506237, -10.084193959922445,
     {1881.0133500452157, 1237.2834164819985, 1695.647111792174, 1146.7891215377595},
     {{555.15515913976094, 0.49874325456423024, 208.87350389618337, 1475.5210448936448},
      {1695.6471117921735, 0.26850331437346325, 1001.8092536690415, 2870.0265217144815}},
     {{0.75248215485307512, 0.44209067851013334, 0.90567273693703598},
      {0.16283298981240066, 0.0014967196415275037, 0.60261806132211471}}},
    {"220",
     6.3091804144396368, 0.11116498392828932, 0.055582727086580692, 0.046083802116037791, 6.20024027118742,
     6.4181205576918536, 0.049328699777597448, 0.25051650879695458, 0.0011455406377506654, -1.7133191345857028,
     {520.43534460253375, 542.44154453649173, 527.65201900201112, 69.178180109611816},
     {{427.95513557571076, 0.093212081969717656, 356.49707786247598, 513.73660385591177},
      {527.65201900201123, 0.050348894682163421, 478.06896067261368, 582.37759833891687}},
     {{2.0766641814851728e-95, 0, 0.19479843498088975}, {0, 0, 1.7369345189681915e-05}}},
};

// Product-limit F and its Greenwood standard error at the failures of 170 C.
const double kProductLimit170[][3] = {
    {1764, 0.1, 0.094868329805051374}, {2772, 0.2, 0.12649110640673517}, {3444, 0.3, 0.14491376746189435},
    {3542, 0.4, 0.15491933384829665}, {3780, 0.5, 0.15811388300841897}, {4860, 0.6, 0.1549193338482967},
    {5196, 0.7, 0.14491376746189441}};

// Relative agreement for fitted quantities, whose last digits depend on
// where each optimizer stopped.
void expect_close(double got, double want, const std::string& what) {
  EXPECT_NEAR(got, want, 1e-8 * std::fmax(1.0, std::fabs(want))) << what;
}

const strings kParmEstColumns{"Parameter", "Estimate", "Stderr", "Lower", "Upper"};

// The columns of a table, with the Group column last when the groups are
// levels of a group variable.
strings with_group(strings columns, bool grouped) {
  if (grouped) columns.push_back("Group");
  return columns;
}

// One group's items: its output group's, or a BY group's own (without the
// step's information tables).
void expect_group_tables(const json& items, const group_reference& ref, bool grouped) {
  strings names;
  for (const json& it : items)
    if (it.value("name", "") != "durinfo" && it.value("name", "") != "NObs") names.push_back(it.value("name", ""));
  EXPECT_EQ(names, (strings{"ProbabilityEstimates", "ConvergenceStatus", "Datsum", "ParmEst", "ParmOther", "Covmat",
                            "Corrmat", "WCovmat", "WCorrmat", "PctEst", "SurvEst"}));
  const json* datsum = e2e::find_item(items, "Datsum");
  const json* est = e2e::find_item(items, "ParmEst");
  const json* other = e2e::find_item(items, "ParmOther");
  const json* pct = e2e::find_item(items, "PctEst");
  const json* surv = e2e::find_item(items, "SurvEst");
  const json* cov = e2e::find_item(items, "Covmat");
  const json* wcov = e2e::find_item(items, "WCovmat");
  ASSERT_TRUE(datsum && est && other && pct && surv && cov && wcov);
  EXPECT_EQ(e2e::column_names(*datsum), with_group({"Description", "Value"}, grouped));
  EXPECT_EQ(e2e::column_names(*est), with_group(kParmEstColumns, grouped));
  EXPECT_EQ(e2e::column_names(*other), with_group({"Parameter", "Value"}, grouped));
  EXPECT_EQ(e2e::column_names(*pct), with_group({"Pct", "Estimate", "Stderr", "Lower", "Upper"}, grouped));
  EXPECT_EQ(e2e::column_names(*surv),
            with_group({"Life", "CDF", "Clower", "Cupper", "Durvom", "Rlower", "Rupper"}, grouped));
  if (grouped) {
    EXPECT_EQ(e2e::cell(*est, 0, "Group"), ref.temp);
  }

  const std::string t = ref.temp;
  expect_close(e2e::number(*datsum, 3, "Value"), ref.log_likelihood, t + " log-likelihood");
  const double location[] = {ref.mu, ref.se_mu, ref.mu_lo, ref.mu_hi};
  const double scale[] = {ref.sigma, ref.se_sigma, ref.sigma_lo, ref.sigma_hi};
  const char* columns[] = {"Estimate", "Stderr", "Lower", "Upper"};
  for (int k = 0; k < 4; ++k) {
    expect_close(e2e::number(*est, 0, columns[k]), location[k], t + " location " + columns[k]);
    expect_close(e2e::number(*est, 1, columns[k]), scale[k], t + " scale " + columns[k]);
  }
  // The Weibull rows: exp of the location row, the inverse of the scale row
  // with its limits exchanged.
  expect_close(e2e::number(*est, 2, "Estimate"), std::exp(ref.mu), t + " Weibull scale");
  expect_close(e2e::number(*est, 2, "Lower"), std::exp(ref.mu_lo), t + " Weibull scale lower");
  expect_close(e2e::number(*est, 3, "Estimate"), 1 / ref.sigma, t + " Weibull shape");
  expect_close(e2e::number(*est, 3, "Lower"), 1 / ref.sigma_hi, t + " Weibull shape lower");
  expect_close(e2e::number(*est, 3, "Upper"), 1 / ref.sigma_lo, t + " Weibull shape upper");
  // Their covariance by the delta method.
  const double a = std::exp(ref.mu), b = 1 / ref.sigma;
  expect_close((*cov)["values"][0][1].get<double>(), ref.cov, t + " cov");
  expect_close((*wcov)["values"][0][0].get<double>(), a * a * ref.se_mu * ref.se_mu, t + " var(Weibull scale)");
  expect_close((*wcov)["values"][1][1].get<double>(), std::pow(b, 4) * ref.se_sigma * ref.se_sigma, t + " var(shape)");
  EXPECT_EQ((*cov)["row_labels"], (strings{"EV Location", "EV Scale"}));
  for (int k = 0; k < 4; ++k) expect_close(e2e::number(*other, static_cast<size_t>(k), "Value"), ref.other[k], t + " other");
  for (size_t i = 0; i < 2; ++i) {
    const double* p = ref.pct[i];
    expect_close(e2e::number(*pct, i, "Estimate"), p[0], t + " percentile");
    // The standard error of the percentile itself: x_p times that of ln x_p.
    expect_close(e2e::number(*pct, i, "Stderr"), p[0] * p[1], t + " percentile se");
    expect_close(e2e::number(*pct, i, "Lower"), p[2], t + " percentile lower");
    expect_close(e2e::number(*pct, i, "Upper"), p[3], t + " percentile upper");
    const double* s = ref.survival[i];
    EXPECT_NEAR(e2e::number(*surv, i, "Durvom"), s[0], 1e-8) << t;
    EXPECT_NEAR(e2e::number(*surv, i, "Rlower"), s[1], 1e-8) << t;
    EXPECT_NEAR(e2e::number(*surv, i, "Rupper"), s[2], 1e-8) << t;
    EXPECT_NEAR(e2e::number(*surv, i, "CDF"), 1 - s[0], 1e-8) << t;
    EXPECT_NEAR(e2e::number(*surv, i, "Clower"), 1 - s[2], 1e-8) << t;
    EXPECT_NEAR(e2e::number(*surv, i, "Cupper"), 1 - s[1], 1e-8) << t;
  }
}

std::vector<strings> read_csv(const std::string& text) {
  std::vector<strings> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // CSV lines end in CRLF
    strings cells;
    std::stringstream cut(line);
    std::string c;
    while (std::getline(cut, c, ',')) cells.push_back(c);
    rows.push_back(cells);
  }
  return rows;
}

// The MAKE data set holds the ParmEst rows of every fitted group, as shown;
// under a BY statement each row leads with its BY group's temperature. OUT=pe
// is the file pe.csv, as the program names it, on a file system that minds case.
void expect_make_rows(const e2e::run& r, const std::vector<const json*>& fitted, bool grouped) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(r.dir.path())) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (strings{"motor.csv", "o.json", "out", "p.durvo", "pe.csv", "pe.schema.json"}));
  const auto rows = read_csv(testing_support::read_file(r.dir.path() / "pe.csv"));
  ASSERT_EQ(rows.size(), 13u);
  strings columns = with_group(kParmEstColumns, grouped);
  if (!grouped) columns.insert(columns.begin(), "temp");
  const size_t first = grouped ? 0 : 1;
  EXPECT_EQ(rows[0], columns);
  const char* const fitted_temps[] = {"170", "190", "220"};
  for (size_t i = 0; i < 12; ++i) {
    const json& shown = (*fitted[i / 4])["rows"][i % 4];
    ASSERT_EQ(rows[i + 1].size(), columns.size());
    if (!grouped) {
      EXPECT_EQ(rows[i + 1][0], fitted_temps[i / 4]) << i;
    }
    EXPECT_EQ(rows[i + 1][first], shown[0].get<std::string>());
    for (size_t k = 1; k < 5; ++k)
      EXPECT_EQ(std::strtod(rows[i + 1][first + k].c_str(), nullptr), shown[k].get<double>()) << i;
    if (grouped) {
      EXPECT_EQ(rows[i + 1][5], shown[5].get<std::string>());
    }
  }
}

struct form {
  const char* statement;
  bool by_statement;  // BY temp, or temp as the group variable
};

class ByGroupThroughDurvo : public testing::TestWithParam<form> {};

TEST_P(ByGroupThroughDurvo, EveryGroupHasItsTablesWithTheReferenceValues) {
  const form f = GetParam();
  const bool grouped = !f.by_statement;
  const std::string program = std::string("durvomatics data=motor;\n") + (f.by_statement ? "  by temp;\n" : "") +
                              "  distribution weibull;\n  " + f.statement + " time*status(0)" +
                              (grouped ? "=temp" : "") +
                              " / pctlist=(10 50) survtime=(1000 3000) covb corrb ppout;\n"
                              "  make 'ParmEst' out=pe;\nrun;\n";
  e2e::run r(program, {{"motor.csv", e2e::source_file("examples/data/motor_insulation.csv")}},
             {"--option", "NOGRAPHICS"});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const json& items = r.items();
  EXPECT_NE(r.result.err.find("no failures: "), std::string::npos);

  // The items of each temperature: its output group's, or those of its BY group.
  const char* const temps[] = {"150", "170", "190", "220"};
  std::vector<json> groups;
  for (int k = 0; k < 4; ++k) {
    if (grouped) {
      const json* g = e2e::find_item(items, "Group" + std::to_string(k + 1));
      ASSERT_NE(g, nullptr);
      EXPECT_EQ((*g)["label"], temps[k]);
      groups.push_back((*g)["items"]);
    } else {
      json own = json::array();
      for (const json& it : items)
        if (it.value("by_line", "") == std::string("temp=") + temps[k]) own.push_back(it);
      groups.push_back(own);
    }
  }
  // No motor failed at 150 C: that group has its data summary only.
  EXPECT_EQ(e2e::find_item(groups[0], "ParmEst"), nullptr);
  const json* summary = e2e::find_item(groups[0], "Datsum");
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(e2e::number(*summary, 1, "Value"), 0);

  std::vector<const json*> fitted;
  for (int k = 0; k < 3; ++k) {
    const json& g = groups[static_cast<size_t>(k) + 1];
    SCOPED_TRACE(kGroups[k].temp);
    expect_group_tables(g, kGroups[k], grouped);
    const json* status = e2e::find_item(g, "ConvergenceStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(e2e::cell(*status, 0, "Reason"),
              grouped ? "Algorithm converged for group " + std::to_string(k + 2) + " (" + kGroups[k].temp + ")."
                      : std::string("Algorithm converged."));
    fitted.push_back(e2e::find_item(g, "ParmEst"));
  }
  // The last group of a group variable closes its data summary with the
  // total log-likelihood; a BY group is an analysis of its own.
  const json* last = e2e::find_item(groups[3], "Datsum");
  ASSERT_EQ((*last)["rows"].size(), grouped ? 5u : 4u);
  if (grouped) {
    EXPECT_EQ(e2e::cell(*last, 4, "Group"), "All groups");
    expect_close(e2e::number(*last, 4, "Value"),
                 kGroups[0].log_likelihood + kGroups[1].log_likelihood + kGroups[2].log_likelihood, "total");
  }

  const json* points = e2e::find_item(groups[1], "ProbabilityEstimates");
  ASSERT_NE(points, nullptr);
  ASSERT_EQ((*points)["rows"].size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_NEAR(e2e::number(*points, i, "Lifetime"), kProductLimit170[i][0], 1e-9);
    EXPECT_NEAR(e2e::number(*points, i, "KM"), kProductLimit170[i][1], 1e-12);
    EXPECT_NEAR(e2e::number(*points, i, "SeKM"), kProductLimit170[i][2], 1e-12);
  }
  expect_make_rows(r, fitted, grouped);
}

INSTANTIATE_TEST_SUITE_P(Statements, ByGroupThroughDurvo,
                         testing::Values(form{"analyze", false}, form{"probplot", false}, form{"analyze", true},
                                         form{"probplot", true}));

}  // namespace
