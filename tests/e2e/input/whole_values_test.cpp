// Group values and unit ids are told apart by their whole formatted values:
// two that differ only past their 16th byte were one group (one fit of two
// populations) or one unit (refused for its two ends of observation). Labels
// are cut to 16 bytes at a character, and shown whole where two would then
// read alike.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../analysis/output_tables.h"

namespace {

using e2e::json;

std::string program(const std::string& data, const std::string& statements) {
  return "durvomatics data=" + data + ";\n  " + statements + "\nrun;\n";
}

// Every item of a run, groups opened, with the label of the group it is in.
void collect(const json& items, const std::string& group, std::vector<std::pair<std::string, const json*>>* out) {
  for (const json& it : items) {
    if (it.value("kind", "") == "group")
      collect(it["items"], it.value("label", ""), out);
    else
      out->emplace_back(group, &it);
  }
}

std::vector<std::pair<std::string, const json*>> tables_named(const e2e::run& r, const std::string& name) {
  std::vector<std::pair<std::string, const json*>> all, out;
  for (const json& step : r.doc["steps"]) collect(step["items"], "", &all);
  for (const auto& [group, item] : all)
    if (item->value("name", "") == name) out.emplace_back(group, item);
  return out;
}

bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Two plants whose names differ at their 18th byte, and very different lives.
const char kNorth[] =
    "10,1,plant_number_0001_north,day\n20,1,plant_number_0001_north,night\n35,0,plant_number_0001_north,day\n"
    "41,1,plant_number_0001_north,night\n52,1,plant_number_0001_north,day\n60,0,plant_number_0001_north,night\n";
const char kSouth[] =
    "500,1,plant_number_0001_south,day\n700,1,plant_number_0001_south,night\n900,0,plant_number_0001_south,day\n"
    "1100,1,plant_number_0001_south,night\n1300,1,plant_number_0001_south,day\n";
const std::string kHeader = "t,c,plant,shift\n";

TEST(WholeGroupValues, PlantsAlikeInSixteenBytesAreFittedApart) {
  const std::string both = kHeader + kNorth + kSouth;
  for (const char* statement : {"analyze t*c(0)", "probplot t*c(0)"}) {
    SCOPED_TRACE(statement);
    e2e::run grouped(program("d", std::string("distribution weibull;\n  ") + statement + " = plant / nopctile;"),
                     {{"d.csv", both}});
    ASSERT_EQ(grouped.result.exit_code, 0) << grouped.result.err;
    const auto fits = tables_named(grouped, "ParmEst");
    ASSERT_EQ(fits.size(), 2u) << grouped.result.out;
    // Each plant's fit is its fit alone; cut to 16 bytes, the names would
    // read alike: they are shown whole.
    const std::pair<const char*, const char*> plants[] = {{"plant_number_0001_north", kNorth},
                                                          {"plant_number_0001_south", kSouth}};
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(fits[k].first, plants[k].first);
      e2e::run alone(program("d", std::string("distribution weibull;\n  ") + statement + " / nopctile;"),
                     {{"d.csv", kHeader + plants[k].second}});
      ASSERT_EQ(alone.result.exit_code, 0) << alone.result.err;
      const auto fit = tables_named(alone, "ParmEst");
      ASSERT_EQ(fit.size(), 1u);
      for (size_t row = 0; row < 2; ++row)
        for (const char* column : {"Estimate", "Stderr"})
          EXPECT_DOUBLE_EQ(e2e::number(*fits[k].second, row, column), e2e::number(*fit[0].second, row, column))
              << plants[k].first << " " << row << " " << column;
    }
    EXPECT_NE(grouped.result.out.find("Algorithm converged for group 2 (plant_number_0001_south)."),
              std::string::npos)
        << grouped.result.out;
  }

  // The second group variable's values are whole too: four cells.
  e2e::run cells(program("d", "distribution weibull;\n  analyze t*c(0) = shift plant / nopctile;"), {{"d.csv", both}});
  ASSERT_EQ(cells.result.exit_code, 0) << cells.result.err;
  std::vector<std::string> labels;
  for (const auto& [group, table] : tables_named(cells, "ParmEst")) labels.push_back(group);
  EXPECT_EQ(labels, (std::vector<std::string>{"day plant_number_0001_north", "day plant_number_0001_south",
                                              "night plant_number_0001_north", "night plant_number_0001_south"}));
}

// A stress of a format wider than 16 was formatted in 16: two stresses
// that differ in their 15th decimal were one level. A number is shown whole:
// cut, it would read as another number.
TEST(WholeGroupValues, StressesOfAWideFormatAreTwoLevelsShownWhole) {
  std::string csv = "t,c,x\n";
  for (const char* row : {"10,1,", "20,1,", "30,0,", "40,1,"}) csv += row + std::string("0.123456789012341\n");
  for (const char* row : {"100,1,", "200,1,", "300,0,", "400,1,"}) csv += row + std::string("0.123456789012344\n");
  e2e::run r(program("d", "distribution weibull;\n  rplot t*c(0) = x / nopctile;"),
             {{"d.csv", csv}, {"d.schema.json", R"({"variables":[{"name":"x","format":"F20.15"}]})"}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  std::vector<std::string> labels;
  for (const auto& [group, table] : tables_named(r, "Datsum")) {
    labels.push_back(group);
    EXPECT_EQ(e2e::number(*table, 0, "Value"), 4) << group;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"0.123456789012341", "0.123456789012344"}));
}

// A label cut inside a character left half of it in the listing, the HTML and
// the JSON (Überlastungspr\xc3). Cut labels end at a character; a value that
// reads as another's cut label is shown whole with it; the template graph's
// groups are the tables' labels.
TEST(WholeGroupValues, LabelsAreCutAtACharacterOrShownWhole) {
  const std::string csv =
      "t,c,test\n10,1,\xC3\x9C" "berlastungspr\xC3\xBC" "fung_A\n20,0,\xC3\x9C" "berlastungspr\xC3\xBC" "fung_A\n"
      "35,1,\xC3\x9C" "berlastungspr\xC3\xBC" "fung_A\n41,1,plant_number_000\n52,1,plant_number_000\n"
      "60,0,plant_number_000\n75,1,plant_number_0001_north\n80,1,plant_number_0001_north\n"
      "93,0,plant_number_0001_north\n";
  e2e::run r("options templategraphics;\n" + program("d", "probplot t*c(0) = test / nopctile overlay;"),
             {{"d.csv", csv}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const std::string cut = "\xC3\x9C" "berlastungspr";  // 15 bytes: the next character would end at 17
  std::vector<std::string> labels;
  for (const auto& [group, table] : tables_named(r, "ParmEst")) labels.push_back(group);
  EXPECT_EQ(labels, (std::vector<std::string>{"plant_number_000", "plant_number_0001_north", cut}));
  const auto phantom = tables_named(r, "Phantom");
  ASSERT_EQ(phantom.size(), 1u);
  std::vector<std::string> graph_groups;
  for (size_t i = 0; i < (*phantom[0].second)["rows"].size(); ++i) {
    const std::string g = e2e::cell(*phantom[0].second, i, "Group").get<std::string>();
    if (graph_groups.empty() || graph_groups.back() != g) graph_groups.push_back(g);
  }
  EXPECT_EQ(graph_groups, labels);
  EXPECT_NE(r.result.out.find("- " + cut + " -"), std::string::npos) << r.result.out;
  for (const std::string& text : {r.result.out, r.result.err, testing_support::read_file(r.dir.path() / "o.json"),
                                  testing_support::read_file(r.dir.path() / "out" / "p.html")})
    EXPECT_TRUE(valid_utf8(text)) << text.substr(0, 2000);
}

// Units whose ids are alike in their first 16 bytes were one unit with two
// ends of observation: the step was refused. They are two units, their ids
// whole, and the MCF is the one of the same data under short ids; long group
// values of an MCF statement are two groups.
TEST(WholeUnitIds, UnitsAlikeInSixteenBytesAreTwoUnits) {
  const char* const long_ids[] = {"Pr\xC3\xBC" "fstand-Nord-0001-A", "Pr\xC3\xBC" "fstand-Nord-0001-B"};
  const char* const short_ids[] = {"A", "B"};
  auto data = [](const char* const* ids, const char* a, const char* b) {
    return std::string("t,c,unit,line\n") + "5,1," + ids[0] + "," + a + "\n12,1," + ids[0] + "," + a + "\n20,0," +
           ids[0] + "," + a + "\n8,1," + ids[1] + "," + b + "\n15,0," + ids[1] + "," + b + "\n";
  };
  e2e::run whole(program("d", "unitid unit;\n  mcfplot t*c(0);"), {{"d.csv", data(long_ids, "x", "x")}});
  e2e::run brief(program("d", "unitid unit;\n  mcfplot t*c(0);"), {{"d.csv", data(short_ids, "x", "x")}});
  ASSERT_EQ(whole.result.exit_code, 0) << whole.result.err;
  ASSERT_EQ(brief.result.exit_code, 0) << brief.result.err;
  const auto a = tables_named(whole, "MCFEst"), b = tables_named(brief, "MCFEst");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ((*a[0].second)["rows"].size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    for (const char* column : {"Age", "Mcf", "Std"})
      EXPECT_EQ(e2e::cell(*a[0].second, i, column), e2e::cell(*b[0].second, i, column)) << i << " " << column;
    const std::string id = e2e::cell(*b[0].second, i, "ID").get<std::string>();
    EXPECT_EQ(e2e::cell(*a[0].second, i, "ID"), long_ids[id == "A" ? 0 : 1]) << i;
  }
  EXPECT_TRUE(valid_utf8(whole.result.out));

  e2e::run groups(program("d", "unitid unit;\n  mcfplot t*c(0) = line;"),
                  {{"d.csv", data(long_ids, "assembly_line_0001_east", "assembly_line_0001_west")}});
  ASSERT_EQ(groups.result.exit_code, 0) << groups.result.err;
  std::vector<std::string> labels;
  for (const auto& [group, table] : tables_named(groups, "MCFEst")) labels.push_back(group);
  EXPECT_EQ(labels, (std::vector<std::string>{"assembly_line_0001_east", "assembly_line_0001_west"}));
}

// Failure modes alike in their first 16 bytes were one mode: KEEP of either
// kept both, with exit 0, and the FMODE statement refused a mode text past 16
// characters. The fits are those of tests/reference/lifedist_failure_modes.R
// and tests/reference/model_failure_modes_reference.R with the modes renamed.
const std::string kInner = "bearing_failure_inner_race", kOuter = "bearing_failure_outer_race";
struct mode_fit {
  double mu, sigma;
};
const mode_fit kFitA{4.7333558003197753, 0.49406435143496935}, kFitB{5.067267457814534, 0.71715032419520597};

// The failures of modes A and B renamed a and b; those of mode `censored`
// written as censored instead.
std::string renamed_modes(const std::string& csv, const std::string& a, const std::string& b,
                          const std::string& censored = "") {
  std::string out;
  for (size_t at = 0; at < csv.size();) {
    size_t end = csv.find('\n', at);
    if (end == std::string::npos) end = csv.size();
    std::string line = csv.substr(at, end - at);
    at = end + 1;
    for (const auto& [from, to] : {std::pair{",1,A", a}, std::pair{",1,B", b}})
      if (line.size() > 4 && line.compare(line.size() - 4, 4, from) == 0) {
        line = line.substr(0, line.size() - 4) + (to == censored ? ",0," : ",1,") + to;
        break;
      }
    out += line + "\n";
  }
  return out;
}

std::string modes_data() { return e2e::source_file("tests/e2e/analysis/data/modes.csv"); }

void expect_fit(const json& table, size_t first_row, const mode_fit& f, const std::string& what) {
  EXPECT_NEAR(e2e::number(table, first_row, "Estimate"), f.mu, 1e-8) << what;
  EXPECT_NEAR(e2e::number(table, first_row + 1, "Estimate"), f.sigma, 1e-8) << what;
}

TEST(WholeFailureModes, KeepAndEliminateTellModesAlikeInSixteenBytesApart) {
  struct mode_case {
    std::string fmode, censored;
    const mode_fit* fit;
  };
  const mode_case cases[] = {
      {"keep=mode('" + kInner + "')", kOuter, &kFitA},
      {"eliminate=mode('" + kInner + "')", kInner, &kFitB},
      {"keep=mode('" + kOuter + "')", kInner, &kFitB},
  };
  const std::string named = renamed_modes(modes_data(), kInner, kOuter);
  // Their first 16 bytes name neither mode (they kept both): the statement is told so.
  e2e::run prefix(
      program("d", "distribution weibull;\n  fmode keep=mode('bearing_failure_');\n  analyze hours*status(0);"),
      {{"d.csv", named}});
  EXPECT_NE(prefix.result.err.find("the failure mode 'bearing_failure_' of the FMODE statement matches no observation"),
            std::string::npos)
      << prefix.result.err;
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.fmode);
    e2e::run r(program("d", "distribution weibull;\n  fmode " + c.fmode + ";\n  analyze hours*status(0) / nopctile;"),
               {{"d.csv", named}});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    // The same as the fit without FMODE of the other mode's failures censored.
    e2e::run censored(program("d", "distribution weibull;\n  analyze hours*status(0) / nopctile;"),
                      {{"d.csv", renamed_modes(modes_data(), kInner, kOuter, c.censored)}});
    ASSERT_EQ(censored.result.exit_code, 0) << censored.result.err;
    const json* est = e2e::find_item(r.items(), "ParmEst");
    const json* alone = e2e::find_item(censored.items(), "ParmEst");
    ASSERT_TRUE(est != nullptr && alone != nullptr);
    expect_fit(*est, 0, *c.fit, c.fmode);
    ASSERT_EQ((*est)["rows"].size(), (*alone)["rows"].size());
    for (size_t row = 0; row < (*est)["rows"].size(); ++row)
      for (const char* column : {"Estimate", "Stderr", "Lower", "Upper"})
        EXPECT_DOUBLE_EQ(e2e::number(*est, row, column), e2e::number(*alone, row, column)) << row << " " << column;
  }
}

// Combined, the two modes are fitted apart, each named whole (cut to 16
// bytes they would read alike); a long mode beside a short one is cut.
TEST(WholeFailureModes, CombinedModesAreFittedApartAndNamedByTheLabelRule) {
  struct combine_case {
    std::string a, b, label_a, label_b;
  };
  const combine_case cases[] = {
      {kInner, kOuter, kInner, kOuter},
      {kInner, "seal", "bearing_failure_", "seal"},
  };
  for (const combine_case& c : cases) {
    SCOPED_TRACE(c.a + " " + c.b);
    e2e::run r(program("d", "distribution weibull;\n  fmode combine=mode('" + c.a + "' '" + c.b +
                                "');\n  analyze hours*status(0);"),
               {{"d.csv", renamed_modes(modes_data(), c.a, c.b)}});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    const json* est = e2e::find_item(r.items(), "ParmEst");
    ASSERT_NE(est, nullptr);
    ASSERT_EQ((*est)["rows"].size(), 10u);
    expect_fit(*est, 0, kFitA, c.a);
    expect_fit(*est, 5, kFitB, c.b);
    for (size_t row = 0; row < 4; ++row) {
      EXPECT_EQ(e2e::cell(*est, row, "Mode"), c.label_a) << row;
      EXPECT_EQ(e2e::cell(*est, row + 5, "Mode"), c.label_b) << row;
    }
    const auto status = e2e::find_items(r.items(), "ConvergenceStatus");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(e2e::cell(*status[0], 0, "Reason"), "Algorithm converged for failure mode " + c.label_a + ".");
    EXPECT_EQ(e2e::cell(*status[1], 0, "Reason"), "Algorithm converged for failure mode " + c.label_b + ".");
  }
}

// MODEL reads the failure modes through the same binding.
TEST(WholeFailureModes, ModelKeepsOneOfTwoModesAlikeInSixteenBytes) {
  e2e::run r(program("d", "distribution weibull;\n  fmode keep=mode('" + kInner +
                              "');\n  model time*status(0) = volt / relation=pow converge=1e-10;"),
             {{"d.csv", renamed_modes(e2e::source_file("tests/regression/mode_data.csv"), kInner, kOuter)}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const json* est = e2e::find_item(r.items(), "Modprmest");
  ASSERT_NE(est, nullptr);
  const double estimate[] = {7.121400818, -0.799803589, 0.4607268322};  // mode A alone
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(e2e::number(*est, i, "Estimate"), estimate[i], 1e-6 * std::fabs(estimate[i])) << i;
}

}  // namespace
