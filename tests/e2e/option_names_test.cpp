// Option names as users type them: a keyword the grammar also spells with a
// trailing $ means the same without it, in the listing, the log and the graphs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_durvo.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_durvo;
using testing_support::scratch_dir;

// Twelve units, four at each of temp 150, 170 and 190, so the same rows serve the plots of hours
// alone and the RPLOT and MODEL steps that read temp. The four rows with status 0 are the ones
// hours*status(0) takes as censored.
const char* const kLife =
    "hours,status,temp\n450,1,150\n460,0,150\n1150,1,150\n1560,0,170\n1600,1,170\n1660,1,170\n1850,0,190\n"
    "2030,1,190\n2070,1,190\n2200,0,190\n3000,1,170\n3100,1,150\n";
// Five units, and the last row of each has value 0, which age*value(0) takes as the end of its
// observation. Unit 330 has that row alone. These five rows are what NOCENPRINT acts on.
const char* const kRepairs =
    "id,age,value,batch\n251,98,1,early\n251,667,0,early\n252,326,1,early\n252,653,1,early\n252,761,0,early\n"
    "327,84,1,late\n327,667,0,late\n328,87,1,late\n328,653,0,late\n330,759,0,late\n";
// Only the step with anno=anno reads this table.
const char* const kAnno = "function,x,y,xsys,ysys,text\nlabel,50,50,1,1,note\n";

// With folder "/tmp/a", the text "/tmp/a/out" becomes "DIR/out". The folder must not be empty: an
// empty one would be found again at the same place and the loop would not end.
std::string without(std::string text, const std::string& folder) {
  for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
    text.replace(at, folder.size(), "DIR");
  return text;
}

// The run's log, listing and graph files, the run's folder left out.
struct outcome {
  int exit_code = -1;
  std::string log, listing;
  // The text of the SVG files in path order, so two runs compare equal only with the same number
  // of graphs and the same bytes in each.
  std::vector<std::string> graphs;
};

// Runs one step in a scratch folder of its own, so two calls share no output. The closing "run;"
// is added here, and callers leave it out.
outcome run_step(const std::string& statements) {
  scratch_dir dir;
  dir.write("life.csv", kLife);
  dir.write("repairs.csv", kRepairs);
  dir.write("anno.csv", kAnno);
  auto p = dir.write("p.durvo", statements + "run;\n");
  auto r = run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string()});
  // The two runs of a pair have different folders, and a path printed in the log or listing would
  // make them differ for that reason alone.
  outcome o{r.exit_code, without(r.err, dir.path().string()), without(r.out, dir.path().string()), {}};
  std::vector<fs::path> files;
  // The directory iterator throws on a folder that does not exist, and a run that writes no output
  // may not make one.
  if (fs::exists(dir.path() / "out"))
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / "out"))
      if (e.path().extension() == ".svg") files.push_back(e.path());
  // Directory iteration has no defined order; without the sort, equal runs could list their graphs
  // differently.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) o.graphs.push_back(read_file(f));
  return o;
}

TEST(OptionNames, TheBareNameOfEveryDollarKeywordMeansTheSame) {
  // Each pair differs only in the spelling of the keywords.
  const struct {
    const char* bare;
    // The last pair has no dollar sign: it checks that exp, an INSET keyword in another pair,
    // still names the exponential distribution.
    const char* dollar;
  } cases[] = {
      {"durvomatics data=life;\n  probplot hours*status(0);\n  inset n / pos=ne cfr=red ct=blue ch=green;\n",
       "durvomatics data=life;\n  probplot hours*status(0);\n  inset n / pos$=ne cfr$=red ct$=blue ch$=green;\n"},
      {"durvomatics data=life;\n  probplot hours*status(0);\n  inset n / pos=(20, 80) percent rp=tl;\n",
       "durvomatics data=life;\n  probplot hours*status(0);\n  inset n / pos$=(20, 80) percent rp$=tl;\n"},
      {"durvomatics data=life;\n  distribution exponential;\n  probplot hours*status(0);\n  inset exp(scale) n;\n",
       "durvomatics data=life;\n  distribution exponential;\n  probplot hours*status(0);\n  inset exp$(scale) n;\n"},
      {"durvomatics data=life;\n  probplot hours*status(0) / des='d' anno=anno ct=red href=2000 lh=2 ch=blue "
       "vref=50 lv=3 cv=green ca=black caxes=gray turnvlabel down=1 across=1 noexclude defpctlist=(10 50 90);\n",
       "durvomatics data=life;\n  probplot hours*status(0) / des$='d' anno$=anno ct$=red href=2000 lh$=2 ch$=blue "
       "vref=50 lv$=3 cv$=green ca$=black caxes$=gray turnvlabel$ down$=1 across$=1 noexclude$ "
       "defpctlist$=(10 50 90);\n"},
      {"durvomatics data=life;\n  rplot hours*status(0)=temp / des='r' type=boxes boxwidth=2 boxwidthscale=1 "
       "cbox=red cb=blue sref=160 cs=green sreflabel='s' sreflab='t';\n",
       "durvomatics data=life;\n  rplot hours*status(0)=temp / des='r' type$=boxes boxwidth$=2 boxwidthscale$=1 "
       "cbox$=red cb$=blue sref=160 cs$=green sreflabel$='s' sreflab$='t';\n"},
      {"durvomatics data=repairs;\n  unitid id;\n  mcfplot age*value(0) / nocenprint des='m';\n",
       "durvomatics data=repairs;\n  unitid id;\n  mcfplot age*value(0) / nocenprint$ des$='m';\n"},
      {"durvomatics data=life;\n  distribution weibull;\n  model hours*status(0)=temp / nocs xcenter debug;\n",
       "durvomatics data=life;\n  distribution weibull;\n  model hours*status(0)=temp / nocs$ xcenter$ debug$;\n"},
      {"durvomatics data=life;\n  distribution exp;\n  analyze hours*status(0);\n",
       "durvomatics data=life;\n  distribution exponential;\n  analyze hours*status(0);\n"},
  };
  for (const auto& c : cases) {
    const outcome bare = run_step(c.bare), dollar = run_step(c.dollar);
    EXPECT_EQ(bare.exit_code, 0) << c.bare << bare.log;
    // Equal results alone would also come from two runs refused in the same way, so the bare
    // spelling must first succeed without an error in its log.
    EXPECT_EQ(bare.log.find("ERROR"), std::string::npos) << c.bare << bare.log;
    EXPECT_EQ(bare.log, dollar.log) << c.bare;
    EXPECT_EQ(bare.listing, dollar.listing) << c.bare;
    EXPECT_EQ(bare.graphs, dollar.graphs) << c.bare;
  }
}

// The option changes what is written: NOCENPRINT leaves the censoring rows out.
TEST(OptionNames, NocenprintWithoutItsDollarLeavesOutTheCensoringRows) {
  const outcome with = run_step("durvomatics data=repairs;\n  unitid id;\n  mcfplot age*value(0) / nocenprint;\n");
  const outcome without = run_step("durvomatics data=repairs;\n  unitid id;\n  mcfplot age*value(0);\n");
  ASSERT_EQ(with.exit_code, 0) << with.log;
  // Both runs read the same data, so a shorter listing can only come from the option.
  EXPECT_LT(with.listing.size(), without.listing.size());
}

}  // namespace
