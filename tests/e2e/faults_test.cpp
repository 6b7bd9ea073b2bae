// Whole programs that once crashed, hung, hid an error behind exit status 0,
// or logged a message that did not say what it was about.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/output_tables.h"

namespace {

using e2e::json;

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

std::string first_error(const std::string& log) {
  const size_t at = log.rfind("ERROR:", 0) == 0 ? 0 : log.find("\nERROR:");
  if (at == std::string::npos) return std::string();
  const size_t from = at == 0 ? 0 : at + 1;
  return log.substr(from, log.find('\n', from) - from);
}

std::vector<std::pair<std::string, std::string>> example(const std::string& name) {
  return {{name + ".csv", e2e::source_file("examples/data/" + name + ".csv")}};
}

size_t graph_files(const e2e::run& r) {
  size_t n = 0;
  if (!std::filesystem::exists(r.dir.path() / "out")) return 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(r.dir.path() / "out"))
    n += e.path().extension() == ".svg";
  return n;
}

// TRUNCATE= on a numeric CLASS variable: each value is formatted at the
// shorter width (150, not the blanks that lead it at 12), so the four
// temperatures stay four levels and the estimate table shows them; the
// threaded levelization formats the same way.
TEST(StepFaults, NumericClassLevelsSurviveTruncate) {
  const std::string program =
      "durvomatics data=motor_insulation;\n  class temp / truncate=3;\n  model time*status(0)=temp;\nrun;\n";
  const std::vector<std::vector<std::string>> ways = {
      {}, {"--option", "_TESTTHREAD=2", "--option", "THREADS", "--option", "CPUCOUNT=2"}};
  for (const auto& extra : ways) {
    e2e::run r(program, example("motor_insulation"), extra);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(count_of(r.result.err, "only one level"), 0) << r.result.err;
    const json* est = e2e::find_item(r.items(), "Modprmest");
    ASSERT_NE(est, nullptr) << r.result.err;
    std::vector<std::string> levels;
    for (size_t row = 0; row < (*est)["rows"].size(); ++row)
      if (e2e::cell(*est, row, "Parm") == "temp") levels.push_back(e2e::cell(*est, row, "Level1").get<std::string>());
    EXPECT_EQ(levels, (std::vector<std::string>{"150", "170", "190", "220"})) << extra.size();
  }
}

// A text height the layout cannot divide by is refused where it is written;
// it used to end the process with SIGFPE (NORMAL, EV) or hang (RPLOT).
TEST(StepFaults, TextHeightsAtOrBelowZeroAreRefused) {
  const struct {
    const char* statements;
    const char* option;
  } cases[] = {
      {"distribution normal;\n  probplot hours*status(0) / height=-1e10;", "HEIGHT"},
      {"distribution ev;\n  probplot hours*status(0) / height=-1e10;", "HEIGHT"},
      {"probplot hours*status(0) / inheight=0;", "INHEIGHT"},
      {"probplot hours*status(0);\n  inset n / height=0;", "HEIGHT"},
      {"rplot hours*status(0)=lot / height=-1e10 pplot;", "HEIGHT"},
      {"unitid lot;\n  mcfplot lot*status(0) / height=-2;", "HEIGHT"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> data = example("fans");
    data.emplace_back("lots.csv", "hours,status,lot\n10,1,1\n20,1,1\n30,0,1\n15,1,2\n25,1,2\n35,0,2\n");
    const std::string ds = std::string(c.statements).find("lot") != std::string::npos ? "lots" : "fans";
    e2e::run r("durvomatics data=" + ds + ";\n  " + c.statements + "\nrun;\n", data);
    EXPECT_EQ(r.result.exit_code, 1) << c.statements << "\n" << r.result.err;
    EXPECT_NE(r.result.err.find(std::string("of ") + c.option + " is not valid: it must be greater than 0"),
              std::string::npos)
        << c.statements << "\n" << r.result.err;
  }
}

// Two BY groups: the second's ANALYZE read the parameter labels that the
// first group's RPLOT had made in its BY-group pool, since freed; and a
// likelihood that failed numerically ended the step in order, after which the
// step ran on against its closed output.
TEST(StepFaults, ByGroupsReadNothingFreedAndStopWhenTheStepHasEnded) {
  const std::string data =
      "lot,volt,lower,upper,hours,status\nA,10,,450,450,1\nA,10,400,,460,0\nA,20,1000,1150,1150,1\n"
      "A,20,1100,1200,1150,1\nA,30,1500,,1560,0\nA,30,1550,1600,1600,1\nB,10,1600,1700,1660,1\n"
      "B,10,1800,,1850,0\nB,20,,1850,1850,1\nB,20,1800,1900,1850,1\n";
  e2e::run labels("durvomatics data=small;\n  by lot;\n  analyze hours*status(0) / corrb;\n"
                  "  rplot hours*status(0) = volt;\nrun;\n",
                  {{"small.csv", data}});
  EXPECT_EQ(labels.result.exit_code, 0) << labels.result.err;
  std::vector<json> row_labels;
  for (const json& x : labels.items())
    if (x.value("name", "") == "Corrmat") row_labels.push_back(x["row_labels"]);
  EXPECT_EQ(row_labels, std::vector<json>(2, json({"Location", "Scale"}))) << labels.result.err;

  e2e::run ended("durvomatics data=small;\n  by lot;\n  probplot (lower, upper) = volt / location=3.5;\n"
                 "  analyze hours*status(0);\nrun;\n",
                 {{"small.csv", data}});
  EXPECT_EQ(ended.result.exit_code, 1) << ended.result.err;
  EXPECT_NE(ended.result.err.find("The derivatives of the log-likelihood could not be computed"), std::string::npos)
      << ended.result.err;
  EXPECT_EQ(count_of(ended.result.err, "BY group lot=B"), 0) << ended.result.err;
  EXPECT_EQ(count_of(ended.result.err, "no such method"), 0) << ended.result.err;
}

// Statements that fail with an ERROR while the step ends well: the host
// counts the step's errors, says so, and the run fails. The statements after
// the failing one still run.
TEST(ExitStatus, AStepThatLoggedAnErrorFailsTheRun) {
  const std::string repairs = "id,time,status\n1,10,1\n1,20,0\n2,5,1\n2,7,1\n";
  const struct {
    const char* data;
    const char* statements;
    const char* message;
    bool analyze_runs;  // the ANALYZE statement after them can run
  } cases[] = {
      {"fans", "mcfplot hours*status(0);", "Recurrence data need a UNITID statement", true},
      {"fans", "probplot hours*status(0) / pctlist=(10 5);", "The PCTLIST= values must be strictly increasing", true},
      {"fans", "distribution gamma;\n  probplot hours*status(0);", "generalized gamma distribution", false},
      {"fans", "distribution gamma;\n  analyze hours*status(0);", "generalized gamma distribution", false},
      {"repairs", "unitid id;\n  mcfplot time*status(0);", "has no end-of-observation record", true},
      {"fans", "probplot hours / readout;", "READOUT needs both a FREQ variable and an NENTER variable", true},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> data = example("fans");
    data.emplace_back("repairs.csv", repairs);
    e2e::run r(std::string("durvomatics data=") + c.data + ";\n  " + c.statements +
                   "\n  analyze " + (std::string(c.data) == "fans" ? "hours" : "time") + ";\nrun;\n",
               data);
    EXPECT_EQ(r.result.exit_code, 1) << c.statements << "\n" << r.result.err;
    EXPECT_NE(r.result.err.find(c.message), std::string::npos) << c.statements << "\n" << r.result.err;
    EXPECT_EQ(count_of(r.result.err, "The procedure step that begins on line 1 ended with errors."), 1)
        << c.statements << "\n" << r.result.err;
    // The ANALYZE statement after the failing one wrote its estimates.
    if (c.analyze_runs) {
      EXPECT_NE(e2e::find_item(r.items(), "ParmEst"), nullptr) << c.statements << "\n" << r.result.err;
    }
  }
  // Warnings alone keep the status 0.
  e2e::run ok("durvomatics data=fans;\n  probplot hours*status(0) / nrows=3;\nrun;\n", example("fans"));
  EXPECT_EQ(ok.result.exit_code, 0) << ok.result.err;
}

// Each option is read once per statement, so each of its messages is logged once.
TEST(StepMessages, PlotOptionsAreReadAndReportedOnce) {
  const struct {
    const char* statements;
    const char* message;
  } cases[] = {
      {"probplot hours*status(0) / nrows=3;", "NROWS= is ignored"},
      {"probplot hours*status(0) / overlay;\n  inset n;", "The INSET statement is not drawn on overlaid groups."},
      {"probplot hours*status(0) / lifelower=2000 lifeupper=1000;", "The upper axis bound must be above the lower bound"},
  };
  for (const auto& c : cases) {
    e2e::run r(std::string("durvomatics data=fans;\n  ") + c.statements + "\nrun;\n", example("fans"));
    EXPECT_EQ(count_of(r.result.err, c.message), 1) << c.statements << "\n" << r.result.err;
  }
}

// Refusals say which option or statement they are about.
TEST(StepMessages, RefusalsNameTheirOptionOrStatement) {
  const struct {
    const char* statement;
    const char* message;
  } cases[] = {
      {"probplot hours*status(0) / pctlist=(5);", "PCTLIST= needs at least two values."},
      {"probplot hours*status(0) / defpctlist$=(20 10);",
       "The DEFPCTLIST$= values must be strictly increasing and lie between 1e-10 and 99.999999."},
      {"analyze hours*status(0) / pctlist=(50 10);",
       "The PCTLIST= values must be strictly increasing and lie between 1e-06 and 99.999999."},
      {"mcfplot hours*status(0);", "Recurrence data need a UNITID statement that names the unit variable."},
      // It read the layout a statement before had left in a pool since freed.
      {"probplot hours*status(0);\n  analyze / count=3;",
       "ANALYZE names no response variable: a lifetime distribution needs one."},
  };
  for (const auto& c : cases) {
    e2e::run r(std::string("durvomatics data=fans;\n  ") + c.statement + "\nrun;\n", example("fans"));
    EXPECT_NE(r.result.err.find(c.message), std::string::npos) << c.statement << "\n" << r.result.err;
  }
}

// Recurrence data without a recurrence: the tables, a warning, no graph.
TEST(StepMessages, McfPlotWithoutEventsDrawsNoGraph) {
  const std::vector<std::vector<std::string>> ways = {{}, {"--option", "TEMPLATEGRAPHICS"}};
  for (const auto& extra : ways) {
    e2e::run r("durvomatics data=quiet;\n  unitid id;\n  mcfplot time*status(0);\nrun;\n",
               {{"quiet.csv", "id,time,status\n1,100,0\n2,150,0\n3,200,0\n"}}, extra);
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(count_of(r.result.err, "There are no events to plot: the MCF plot is not drawn."), 1) << r.result.err;
    EXPECT_EQ(count_of(r.result.err, "MCF axis"), 0) << r.result.err;
    EXPECT_EQ(graph_files(r), 0u);
    EXPECT_NE(r.result.out.find("MCF Summary"), std::string::npos) << r.result.out;
  }
}

// LABEL= on MAKE's OUT= takes 256 characters; a longer label is refused by a
// message about the label, with the host status logged once.
TEST(StepMessages, MakeLabelsUpTo256CharactersAreKept) {
  for (size_t length : {200u, 256u, 257u}) {
    const std::string label(length, 'x');
    e2e::run r("durvomatics data=fans;\n  analyze hours*status(0);\n  make 'ParmEst' out=work.pe(label='" + label +
                   "');\nrun;\n",
               example("fans"));
    if (length <= 256) {
      EXPECT_EQ(r.result.exit_code, 0) << length << r.result.err;
      std::string schema;
      for (const auto& e : std::filesystem::directory_iterator(r.dir.path()))
        if (e.path().extension() == ".json" && e.path().stem().string().size() > 3 &&
            (e.path().stem() == "pe.schema" || e.path().stem() == "PE.schema"))
          schema = testing_support::read_file(e.path());
      EXPECT_NE(schema.find("\"" + label + "\""), std::string::npos) << length << schema;
      continue;
    }
    EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
    EXPECT_EQ(count_of(r.result.err, "LABEL= is longer than 256 characters"), 1) << r.result.err;
    EXPECT_EQ(count_of(r.result.err, "member name"), 0) << r.result.err;
    EXPECT_LE(count_of(r.result.err, "An argument passed to the host is not valid"), 1) << r.result.err;
  }
}

// What follows a data set's name is read before the data set is looked for.
TEST(StepMessages, ASlashAfterADataSetIsTheSameSyntaxErrorWhetherOrNotItExists) {
  e2e::run missing("durvomatics data=a/b;\n  analyze hours;\nrun;\n", example("fans"));
  e2e::run present("durvomatics data=fans/b;\n  analyze hours;\nrun;\n", example("fans"));
  EXPECT_EQ(first_error(missing.result.err), "ERROR: Line 1, column 19: syntax error at /; expected an option name.")
      << missing.result.err;
  EXPECT_EQ(first_error(present.result.err), "ERROR: Line 1, column 22: syntax error at /; expected an option name.")
      << present.result.err;
  EXPECT_EQ(count_of(missing.result.err, "does not exist"), 0) << missing.result.err;
  EXPECT_NE(missing.result.exit_code, 0);
  EXPECT_NE(present.result.exit_code, 0);
}

// Label positions reach the reader, which keeps 1 to 6 (HREFLABPOS=) and
// 1 to 2 (VREFLABPOS=) and warns on the rest; RPLEGEND=NONE is taken by
// PROBPLOT as NORPLEGEND is; an unknown colour name warns once.
TEST(StepMessages, OptionsWrittenAsDocumented) {
  const struct {
    const char* options;
    const char* message;  // expected once; null: no warning at all
  } cases[] = {
      {"href=1000 hreflabpos=5 vreflabpos=2", nullptr},
      {"href=1000 hreflabpos=7", "HREFLABPOS= must be 1 to 6; 1 is used."},
      {"vref=50 vreflabpos=3", "VREFLABPOS= must be 1 or 2; 1 is used."},
      {"rplegend=none", nullptr},
      {"cframe=ltgray", "The colour ltgray is not known; the default colour is used."},
  };
  for (const auto& c : cases) {
    e2e::run r(std::string("durvomatics data=fans;\n  probplot hours*status(0) / ") + c.options + ";\nrun;\n",
               example("fans"));
    EXPECT_EQ(r.result.exit_code, 0) << c.options << "\n" << r.result.err;
    if (c.message == nullptr)
      EXPECT_EQ(count_of(r.result.err, "WARNING"), 0) << c.options << "\n" << r.result.err;
    else
      EXPECT_EQ(count_of(r.result.err, c.message), 1) << c.options << "\n" << r.result.err;
  }
}

// MCFPLOT's group variables may be parenthesised; MODEL's relation list names
// its covariates bare or in parentheses, with or without commas.
TEST(StepMessages, StatementFormsOfTheDocumentationRun) {
  const std::string mcf = e2e::source_file("examples/data/valve_seat_batches.csv");
  const std::vector<std::string> no_graphs = {"--option", "NOGRAPHICS"};
  e2e::run bare("durvomatics data=b;\n  unitid id;\n  mcfplot time*status(0) = batch;\nrun;\n", {{"b.csv", mcf}},
                no_graphs);
  e2e::run listed("durvomatics data=b;\n  unitid id;\n  mcfplot time*status(0) = (batch);\nrun;\n", {{"b.csv", mcf}},
                  no_graphs);
  EXPECT_EQ(listed.result.exit_code, 0) << listed.result.err;
  EXPECT_EQ(listed.result.out, bare.result.out);

  const std::string data = "time,status,temp,volt\n10,1,150,10\n12,1,150,20\n9,1,170,10\n7,1,170,20\n"
                           "6,1,190,10\n4,1,190,20\n11,0,150,10\n5,1,190,20\n8,1,170,10\n";
  std::string listing;
  for (const char* relation : {"(arr temp, pow volt)", "(arr(temp), pow(volt))", "(arr temp pow volt)"}) {
    e2e::run r(std::string("durvomatics data=s;\n  distribution lognormal;\n  model time*status(0) = temp volt / relation=") +
                   relation + ";\nrun;\n",
               {{"s.csv", data}});
    EXPECT_EQ(r.result.exit_code, 0) << relation << "\n" << r.result.err;
    if (listing.empty()) listing = r.result.out;
    EXPECT_EQ(r.result.out, listing) << relation;
  }
}

}  // namespace
