// Random whole programs through durvo: steps of every statement of the
// grammar, with options drawn from the grammar's own tables (a keyword with a
// trailing $ as often bare as with it) and values from a pool that holds the
// edge values (zero, negatives, huge and tiny numbers, long texts, unknown
// names), on data sets whose columns are numbers or, in one of them, text
// where statements read numbers. No run may end by a signal, hang, leave a
// sanitizer report, log a raw status code, or log an ERROR line and still
// exit 0.
//
// The count and the seed are fixed; DURVO_FUZZ_PROGRAMS and DURVO_FUZZ_SEED
// run more of them (DURVO_FUZZ_KEEP=DIR keeps every failing program there,
// with the data sets and a trace of every program with its log).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/step/grammar.h"
#include "support/run_durvo.h"
#include "support/scratch_dir.h"

namespace {

using namespace hostabi;

// Both data sets have every variable a statement can name: lifetimes sorted
// by lot, and recurrences per unit (value 0 ends a unit) with grouped-interval
// columns beside them.
const char* const kColumns =
    "id,hours,status,lot,temp,volt,mode,freq,nenter,lower,upper,events,trials,age,value,batch,cost,start,end,recur,"
    "removed\n";
// Thirteen fields, id to trials; life_csv() adds the other eight. Rows with status 0 have no mode
// and no upper bound, and some failures have no lower bound, so the interval form meets ends
// missing on either side.
const char* const kLifeRows[] = {
    "1,450,1,A,150,10,wear,1,20,,450,1,10", "2,460,0,A,150,10,,2,20,400,,0,12",
    "3,1150,1,A,170,20,crack,1,18,1000,1150,2,9", "4,1150,1,A,170,20,wear,3,18,1100,1200,1,11",
    "5,1560,0,A,190,30,,1,15,1500,,0,10", "6,1600,1,A,190,30,crack,1,15,1550,1600,3,14",
    "7,1660,1,B,150,10,wear,2,20,1600,1700,1,8", "8,1850,0,B,150,10,,1,20,1800,,0,10",
    "9,1850,1,B,170,20,wear,1,18,,1850,2,13", "10,1850,1,B,170,20,crack,1,18,1800,1900,1,10",
    "11,2030,0,B,190,30,,2,15,2000,,0,7", "12,2030,1,B,190,30,wear,1,15,2000,2100,4,10",
    "13,2070,1,C,150,10,crack,1,20,2050,2100,1,10", "14,2080,1,C,150,10,wear,1,20,2050,2100,0,12",
    "15,2200,0,C,170,20,,3,18,2150,,2,10", "16,3000,1,C,170,20,crack,1,18,2900,3100,1,9",
    "17,3000,1,C,190,30,wear,1,15,2900,3100,1,10", "18,3100,0,C,190,30,,1,15,3000,,0,10"};
// Nine fields: unit, age, value, batch, cost, start, end, recur, removed. Rows are sorted by
// batch, then unit, then age, and each unit closes with value 0. Unit 330 has that closing row
// alone, so a unit without any recurrence is covered too.
const char* const kRepairRows[] = {
    "251,98,1,early,2,0,100,3,0", "251,667,0,early,0,100,200,2,1", "252,326,1,early,1,200,300,1,0",
    "252,653,1,early,3,300,400,0,2", "252,761,0,early,0,400,500,2,0", "327,84,1,late,1,500,600,1,1",
    "327,667,0,late,0,600,700,0,3", "328,87,1,late,2,700,800,2,0", "328,653,0,late,0,800,900,1,1",
    "330,759,0,late,0,900,1000,0,2"};

std::string life_csv() {
  std::string csv = kColumns;
  int k = 0;
  // The age is 100 plus (37 * k) % 900, so the 18 rows run from 100 to 729 without wrapping. The
  // constant tail gives value 1 and batch x throughout: on this data no unit is ever ended by a 0,
  // and batch has a single level.
  for (const char* row : kLifeRows) csv += std::string(row) + "," + std::to_string(100 + 37 * k++ % 900) + ",1,x,1,0,0,0,0\n";
  return csv;
}
std::string repairs_csv() {
  // A recurrence row's unit, age, value and batch stand also under the lifetime columns' names.
  std::string csv = kColumns;
  for (const char* row : kRepairRows) {
    std::string r(row);
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      size_t comma = r.find(',', at);
      // On the last field comma is npos, and substr cuts the huge length down to what is left, so
      // the field is stored before the loop ends. Empty fields are kept, which holds the later
      // ones at their positions.
      f.push_back(r.substr(at, comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // The order here must follow kColumns, 21 values in all. The first row, 251,98,1,early, gives
    // hours 98, status 1 and lot early, and the same three again as age, value and batch.
    csv += f[0] + "," + f[1] + "," + f[2] + "," + f[3] + ",150,10,wear,1,10," + f[5] + "," + f[6] + "," + f[7] +
           ",10," + f[1] + "," + f[2] + "," + f[3] + "," + f[4] + "," + f[5] + "," + f[6] + "," + f[7] + "," + f[8] +
           "\n";
  }
  return csv;
}

// The columns of the lifetime data, some of them text where statements read
// numbers: a unit's hours, a stress, a frequency, an interval end, trials, an
// age; the rest as in the lifetime data.
std::string mixed_csv() {
  std::string csv = kColumns;
  const char* const texts[] = {"12h", "n/a", "hot", "x", "1,5", "-"};
  int k = 0;
  for (const char* row : kLifeRows) {
    std::vector<std::string> f;
    std::string r(row);
    for (size_t at = 0;;) {
      size_t comma = r.find(',', at);
      f.push_back(r.substr(at, comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // The text goes in quotes below because one of them, 1,5, holds a comma and would otherwise
    // shift every later column.
    const std::string t = texts[k % 6];
    // hours, temp, freq, lower and trials hold a text in every third row.
    for (size_t c : {1u, 4u, 7u, 9u, 12u})
      if (k % 3 == static_cast<int>(c % 3) && c < f.size()) f[c] = "\"" + t + "\"";
    std::string line;
    // Columns 1, 4 and 7 leave 1 on division by 3, columns 9 and 12 leave 0. So row 1 has n/a for
    // hours, temp and freq, row 0 has 12h for lower and trials, and row 2 keeps its numbers. Age
    // is text in every odd row.
    for (size_t c = 0; c < f.size(); ++c) line += (c ? "," : "") + f[c];
    csv += line + "," + (k % 2 ? "\"" + t + "\"" : std::to_string(100 + k)) + ",1,x,1,0,0,0,0\n";
    ++k;
  }
  return csv;
}

const char* const kAnno =
    "function,x,y,xsys,ysys,text,color,size\n"
    "move,10,10,1,1,,red,1\n"
    "draw,90,90,1,1,,blue,2\n"
    "label,50,50,1,1,note,black,1\n";

// The same 21 names as kColumns in another order; a column added there is not drawn by variable()
// until it is added here.
const char* const kVariables[] = {"hours", "status", "lot", "temp",  "volt",  "mode", "freq",
                                  "nenter", "lower", "upper", "events", "trials", "id", "age",
                                  "value", "batch", "cost", "start", "end", "recur", "removed"};

class generator {
 public:
  // The generator must not start from a zero state, which would yield zeros for ever; the added 1
  // gives seed 0 the state 1.
  explicit generator(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

  // The random state carries on from one program to the next, so a program depends on all draws
  // before it, those of options() included. To get program 5 of a seed again, the first five must
  // be generated too, and a draw added anywhere changes everything after it.
  std::string program() {
    out_.str("");
    if (chance(15)) out_ << "options " << pick({"validvarname=v7", "debug='syn'", "gstyle", "threads cpucount=2"})
                         << ";\n";
    if (chance(30)) out_ << "title '" << text() << "';\n";
    const int steps = chance(20) ? 2 : 1;
    for (int s = 0; s < steps; ++s) step();
    return out_.str();
  }

  // Extra command-line options of the run.
  std::vector<std::string> options() {
    std::vector<std::string> o;
    if (chance(25)) o.insert(o.end(), {"--option", "TEMPLATEGRAPHICS"});
    if (chance(10)) o.insert(o.end(), {"--option", "NOGRAPHICS"});
    if (chance(10)) o.insert(o.end(), {"--device", "png"});
    return o;
  }

 private:
  uint64_t state_;
  std::ostringstream out_;
  bool repairs_ = false;

  uint64_t next() {
    // xorshift64*: the same programs for a seed on every platform.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ull;
  }
  // An empty range gives 0 without a draw. A caller that uses the result as an index must
  // therefore make sure that there is something to index.
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  // Returning the pointer is fine although the list is a temporary: the strings themselves are
  // literals.
  const char* pick(std::initializer_list<const char*> list) { return list.begin()[below(static_cast<int>(list.size()))]; }

  std::string variable() {
    if (chance(2)) return pick({"nosuch", "_numeric_", "_all_", "x1-x3"});
    return kVariables[below(static_cast<int>(sizeof kVariables / sizeof kVariables[0]))];
  }
  // One draw in five is an edge value. Of the others, five in six are 1 to 10, which options are
  // likelier to accept, and the rest run from 0 to 999.
  std::string number() {
    if (chance(20))
      return pick({"0", "-1", "-1e10", "1e10", "1e300", "-1e300", "1e-300", "0.5", "1e-7", "99.999999", "100",
                   "2147483648", "-0", "3.5", "1e15", "7"});
    return std::to_string(below(6) == 0 ? below(1000) : below(10) + 1);
  }
  std::string numbers() {
    switch (below(5)) {
      case 0:
        return "(" + number() + " " + number() + ")";
      case 1:
        // The three numbers are independent, so the range may run backwards, have a zero or
        // negative step, or ask for a vast count, such as 1 to 1e300 by 1e-7. This is where a
        // reader without a bound on its list would hang.
        return number() + " to " + number() + " by " + number();
      case 2:
        return pick({"(1 10 50 90 99)", "(10 5)", "5 50 95", "(50)", "1 to 99 by 7"});
      default:
        return number();
    }
  }
  std::string name() {
    if (chance(15)) return pick({"ltgray", "nosuchnm", "cxff0000", "toolongname9", "none"});
    return pick({"red", "blue", "black", "green", "plus", "circle", "star", "ne", "sw", "simplex", "square"});
  }
  std::string text() {
    // Lengths run from 200 to 319, so texts fall on both sides of 256.
    if (chance(10)) return std::string(static_cast<size_t>(200 + below(120)), 'q');
    // The quote in x''y is doubled because quoted() wraps the text in single quotes; a lone one
    // would end the literal early and turn the rest of the program into text.
    return pick({"Fans", "a b", "", "x''y", "Units"});
  }
  std::string quoted() { return "'" + text() + "'"; }

  std::string data_set() {
    // The second draw is made only when the first fails, so about 5% of the names are odd ones,
    // 11% are mixed, and the rest follow repairs_. Mixed has lifetime rows even in a step written
    // for repairs.
    if (chance(5)) return pick({"nosuch", "work.anno", "a/b", "life/b", "_last_"});
    if (chance(12)) return "mixed";
    return repairs_ ? "repairs" : "life";
  }

  void step() {
    // Must be drawn before anything is written: data_set(), the small statements and response()
    // all read it to choose names that suit the data.
    repairs_ = chance(25);
    out_ << "durvomatics data=" << data_set();
    if (chance(10)) out_ << " namelen=" << pick({"20", "40", "200", "19", "25.5"});
    if (chance(10)) out_ << " gout=work.cat";
    out_ << ";\n";
    const grammar_descriptor* g = grammar_template();
    // The small statements first, then the analyses, as users write them.
    if (chance(15)) out_ << "  by " << (repairs_ ? "batch" : "lot") << (chance(20) ? " notsorted" : "") << ";\n";
    if (chance(40)) {
      out_ << "  class " << (chance(60) ? (repairs_ ? "batch" : "lot") : variable());
      if (chance(50)) out_ << " / truncate" << (chance(70) ? "=" + number() : "");
      out_ << ";\n";
    }
    if (chance(10)) out_ << "  freq freq;\n";
    if (chance(8)) out_ << "  nenter nenter;\n";
    if (chance(8)) out_ << "  exposure trials;\n";
    // Mostly given with recurrence data and seldom without, so both a missing unit statement and a
    // needless one occur.
    if (repairs_ ? chance(85) : chance(5)) out_ << "  unitid id;\n";
    if (chance(45))
      out_ << "  distribution "
           << pick({"weibull", "lognormal", "normal", "ev", "exponential", "exp", "logistic", "llogistic", "lnorm10",
                    "gamma", "poisson", "binomial"})
           << ";\n";
    if (chance(10)) out_ << "  fmode " << pick({"keep", "eliminate", "combine"}) << "=mode('wear' 'crack')"
                         << (chance(50) ? " / plotmodes parm cov" : "") << ";\n";
    const int analyses = 1 + below(3);
    for (int i = 0; i < analyses; ++i) {
      const grammar_statement* s = analysis_statement(*g);
      statement(*s);
    }
    if (chance(20)) out_ << "  make '" << pick({"ParmEst", "PctEst", "Datsum", "NoSuch", "McfEst"})
                         << "' out=work.made" << (chance(40) ? "(label=" + quoted() + ")" : "")
                         << (chance(20) ? " / noprint" : "") << ";\n";
    out_ << "run;\n";
  }

  const grammar_statement* analysis_statement(const grammar_descriptor& g) {
    // The candidates come from the grammar's table, so a new analysis statement is drawn without a
    // change here. Insets are left out, since statement() writes them after the analysis they
    // follow.
    std::vector<const grammar_statement*> candidates;
    for (uint16_t i = 0; i < g.statement_count; ++i)
      if (g.statements[i].body == BODY_RESPONSE || g.statements[i].body == BODY_EFFECTS)
        candidates.push_back(&g.statements[i]);
    return candidates[static_cast<size_t>(below(static_cast<int>(candidates.size())))];
  }

  static std::vector<std::string> words(const char* names) {
    std::vector<std::string> out;
    std::istringstream in(names == nullptr ? "" : names);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
  }
  // Names are separated by blanks, and a null or blank list gives an empty string. For the names
  // AB$ CD the loop settles on AB$ or AB in a quarter of the draws each; the other half picks
  // evenly from the list, so overall AB$ comes in 50%, AB in 25% and CD in 25%.
  std::string alias(const char* names) {
    std::vector<std::string> w = words(names);
    if (w.empty()) return std::string();
    // A keyword with a trailing $: half the time it or its bare name.
    for (const std::string& k : w)
      if (k.back() == '$' && chance(50)) return chance(50) ? k : k.substr(0, k.size() - 1);
    return w[static_cast<size_t>(below(static_cast<int>(w.size())))];
  }

  void statement(const grammar_statement& s) {
    // Drawn once and kept, because the test for MODEL at the end must see the spelling that was
    // written.
    const std::string keyword = alias(s.names);
    out_ << "  ";
    if ((s.response_forms & RF_LABEL) != 0 && chance(10)) out_ << pick({"lbl", "lbl2", "averylonglabel"}) << ": ";
    out_ << keyword << " ";
    if (s.body == BODY_EFFECTS) {
      out_ << variable() << (chance(30) ? " " + variable() : "");
    } else {
      response(s);
    }
    // Zero to four options. The slash is written before they are drawn, so a statement without
    // options in its tables can end in a bare slash. The covariate below adds a slash of its own
    // only when none was written.
    const int count = below(5);
    if (count > 0) out_ << " /";
    for (int i = 0; i < count; ++i) {
      const grammar_option* o = some_option(s);
      if (o != nullptr) option(*o, 0);
    }
    if ((s.response_forms & RF_COVARIATE) != 0 && chance(15)) out_ << (count > 0 ? "" : " /") << " volt=" << number();
    out_ << ";\n";
    if ((s.response_forms & RF_LABEL) != 0 && chance(25)) inset();
    if (keyword == "MODEL" && chance(20)) out_ << "  logscale " << variable() << ";\n";
  }

  void response(const grammar_statement& s) {
    const uint16_t f = s.response_forms;
    if ((f & RF_MCF) != 0) {
      // Of these statements 68% get the usable form id*age(0), 12% a product of random variables,
      // and 20% the grouped-interval form.
      if (chance(80))
        out_ << (chance(85) ? "id*age(0)" : variable() + "*" + variable() + "(" + number() + ")");
      else
        out_ << "(start, end, " << (chance(50) ? "recurrences=" : "") << "recur, removed)";
    } else if ((f & RF_OPTIONAL) != 0 && chance(10)) {
      return;
    } else {
      // Cases 0 to 2 fall through to the next form the statement allows. With neither intervals
      // nor trials all three end at the plain variable, so half the responses are plain and half
      // censored; with both, each of the three forms gets a sixth.
      switch (below(6)) {
        case 0:
          if ((f & RF_INTERVAL) != 0) {
            out_ << "(lower, upper)";
            break;
          }
          [[fallthrough]];
        case 1:
          if ((f & RF_TRIALS) != 0) {
            out_ << "events(trials)";
            break;
          }
          [[fallthrough]];
        case 2:
          out_ << (repairs_ ? "age" : "hours");
          break;
        default:
          out_ << (repairs_ ? "age*value(0)" : "hours*status(0)");
          // Puts a second variable or a second value list after a complete response, as in
          // hours*status(0)(0 1); the empty choice leaves it whole.
          if (chance(10)) out_ << " " << pick({"*status", "(0 1)", ""});
      }
    }
    if (chance(60)) {
      out_ << " = ";
      if ((f & RF_EFFECTS) != 0) {
        out_ << pick({"temp", "lot", "temp volt", "lot*temp", "temp lot(volt)", "temp|volt @2"});
      } else if ((f & RF_MCF) != 0 && chance(40)) {
        out_ << "(" << (repairs_ ? "batch" : "lot") << (chance(30) ? " " + variable() : "") << ")";
      } else {
        out_ << (chance(80) ? (repairs_ ? "batch" : pick({"lot", "temp", "volt"})) : variable());
        if (chance(15)) out_ << " " << variable();
      }
    }
  }

  const grammar_option* some_option(const grammar_statement& s) {
    // All lists are pooled before the draw, so each option is equally likely and a long list gets
    // its proportional share. A statement without options gives null, which callers must test.
    std::vector<const grammar_option*> all;
    for (const grammar_option_list& l : s.option_lists)
      for (uint16_t i = 0; i < l.count; ++i) all.push_back(&l.options[i]);
    if (all.empty()) return nullptr;
    return all[static_cast<size_t>(below(static_cast<int>(all.size())))];
  }

  // The first value-storing action decides how a value is written.
  static const grammar_action* store(const grammar_option& o) {
    for (uint8_t i = 0; i < o.action_count; ++i)
      if (o.actions[i].code == ACT_STORE_VALUE || o.actions[i].code == ACT_STORE_LIST ||
          o.actions[i].code == ACT_APPEND_TEXT || o.actions[i].code == ACT_DATA_SET ||
          o.actions[i].code == ACT_CATALOGUE || o.actions[i].code == ACT_OUT_DATA_SET)
        return &o.actions[i];
    return nullptr;
  }

  std::string value_of(const grammar_option& o) {
    // An option with choices but no storing action takes one of its choices every time; with both,
    // half the draws skip the choices and write a free value instead.
    if (o.choice_count != 0 && (store(o) == nullptr || chance(50))) {
      const grammar_option& c = o.choices[below(o.choice_count)];
      std::string v = alias(c.names);
      if (c.sub_count != 0 && chance(40)) v += "(" + sub_options(c) + ")";
      return v;
    }
    const grammar_action* a = store(o);
    if (a == nullptr) return number();
    switch (a->code) {
      case ACT_STORE_VALUE:
        // For the two store codes op[1] holds the kind of value expected. Kinds not tested here
        // fall to the last return of their case: a text or a name for a single value, a variable
        // for a list.
        if (a->op[1] == SK_NUMBER) return number();
        if (a->op[1] == SK_NAME) return name();
        return chance(50) ? quoted() : name();
      case ACT_STORE_LIST:
        if (a->op[1] == SK_NUMBERS) return numbers();
        if (a->op[1] == SK_NAMES) return chance(50) ? name() : "(" + name() + " " + name() + ")";
        return variable();
      case ACT_APPEND_TEXT:
        return chance(60) ? quoted() : "(" + quoted() + " " + quoted() + ")";
      case ACT_DATA_SET:
        // In three draws out of ten an ordinary data set is named, one that lacks the columns of
        // anno.
        return chance(70) ? "anno" : data_set();
      case ACT_CATALOGUE:
        return "work.cat";
      default:
        // Every output option names the same data set, so two of them in one program write to one
        // target.
        return "work.o";
    }
  }

  std::string sub_options(const grammar_option& o) {
    std::string s;
    const int n = 1 + below(2);
    for (int i = 0; i < n; ++i) {
      // The caller must have checked that sub_count is not zero. Sub-options of forms other than
      // these two are written bare, even where the grammar wants a value, which gives the parser
      // incomplete input.
      const grammar_option& sub = o.sub[below(o.sub_count)];
      s += (i ? " " : "") + alias(sub.names);
      if (sub.form == VF_EQUALS || sub.form == VF_OPT_VALUE) s += "=" + value_of(sub);
    }
    return s;
  }

  // The depth keeps modifiers to one level: an option written as a modifier has depth 1 and draws
  // none of its own, so the recursion ends even if the tables refer to each other.
  void option(const grammar_option& o, int depth) {
    out_ << " " << alias(o.names);
    switch (o.form) {
      case VF_NONE:
        break;
      case VF_EQUALS:
      case VF_OPT_EQUALS:
        out_ << "=" << value_of(o);
        break;
      case VF_OPT_VALUE:
        if (chance(60)) out_ << "=" << value_of(o);
        break;
      case VF_TRAILING:
        if (chance(60)) out_ << " " << number() << (chance(50) ? " " + number() : "");
        break;
      case VF_PAREN:
        out_ << "(" << number() << ")";
        break;
      case VF_OPT_PAREN:
        if (chance(50)) out_ << "(" << (chance(50) ? name() : number() + ", " + number()) << ")";
        break;
      case VF_PAIR_SLASH:
        out_ << "=" << number() << (chance(50) ? "/" + number() : "");
        break;
      case VF_RELATIONS:
        if (chance(40)) {
          out_ << "=" << alias(o.choices[below(o.choice_count)].names);
        } else {
          out_ << "=(";
          const int n = 1 + below(3);
          for (int i = 0; i < n; ++i) {
            // The separator is drawn anew for each relation, so commas and blanks can be mixed
            // within one list.
            out_ << (i ? pick({", ", " "}) : "") << alias(o.choices[below(o.choice_count)].names);
            if (chance(60)) out_ << (chance(50) ? " " + variable() : "(" + variable() + ")");
          }
          out_ << ")";
        }
        break;
    }
    if (o.sub_count != 0 && chance(40)) out_ << "(" << sub_options(o) << ")";
    if (o.modifier_count != 0 && chance(40) && depth == 0) option(o.modifiers[below(o.modifier_count)], 1);
  }

  void inset() {
    const grammar_descriptor* g = grammar_template();
    // Finds the inset by its body kind rather than its name, and writes one for each such
    // statement in the table.
    for (uint16_t i = 0; i < g->statement_count; ++i) {
      const grammar_statement& s = g->statements[i];
      if (s.body != BODY_INSET) continue;
      out_ << "  inset";
      const int items = 1 + below(4);
      for (int k = 0; k < items; ++k) {
        // The items shown in an inset have a table of their own, apart from the options after the
        // slash that some_option() draws from.
        const grammar_option& item = s.items.options[below(s.items.count)];
        out_ << " " << alias(item.names);
        if (item.sub_count != 0) out_ << "(" << alias(item.sub[below(item.sub_count)].names) << ")";
        if (chance(15)) out_ << "=" << quoted();
      }
      const int count = below(3);
      if (count > 0) out_ << " /";
      for (int k = 0; k < count; ++k) {
        const grammar_option* o = some_option(s);
        if (o != nullptr) option(*o, 0);
      }
      out_ << ";\n";
    }
  }
};

// An unset or empty variable gives the fallback. Text that is not a number becomes 0 through atoi,
// and a count of 0 runs no program at all.
int env_number(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

bool has_error_line(const std::string& log) {
  // Only an ERROR: at the start of a line counts, so one quoted in the middle of a message or in
  // an echoed title does not.
  return log.rfind("ERROR:", 0) == 0 || log.find("\nERROR:") != std::string::npos;
}

// What is wrong with a run, or empty. A hang ends by SIGALRM.
std::string fault_of(const testing_support::durvo_result& r) {
  // Exit codes from 128 up stand for 128 plus the signal, so 139 reads as signal 11 and a run
  // stopped by SIGALRM gives 142. The checks go from the gravest fault down, and only the first
  // that applies is reported.
  if (r.exit_code >= 128) return "ended by signal " + std::to_string(r.exit_code - 128);
  if (r.exit_code == 127) return "durvo could not be started";
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"})
    if (r.err.find(report) != std::string::npos) return std::string("sanitizer report: ") + report;
  if (has_error_line(r.err) && r.exit_code == 0) return "an ERROR line with exit status 0";
  if (r.err.find("status 0x") != std::string::npos) return "a raw status code in the log";
  return std::string();
}

TEST(ProgramFuzz, RandomProgramsNeitherCrashNorHideTheirErrors) {
  const int count = env_number("DURVO_FUZZ_PROGRAMS", 8);
  const int seed = env_number("DURVO_FUZZ_SEED", 37);
  const char* keep = std::getenv("DURVO_FUZZ_KEEP");
  std::ofstream trace;
  // The directory must exist already. Nothing here creates it: the trace would stay closed, and
  // copy_file throws on a missing target directory.
  if (keep != nullptr) trace.open(std::string(keep) + "/trace_" + std::to_string(seed) + ".log");
  testing_support::scratch_dir dir;
  dir.write("life.csv", life_csv());
  dir.write("repairs.csv", repairs_csv());
  dir.write("mixed.csv", mixed_csv());
  dir.write("anno.csv", kAnno);
  if (keep != nullptr)
    for (const char* name : {"life.csv", "repairs.csv", "mixed.csv", "anno.csv"})
      std::filesystem::copy_file(dir.path() / name, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing);
  generator gen(static_cast<uint64_t>(seed));
  int with_errors = 0, faults = 0;
  for (int i = 0; i < count; ++i) {
    const std::string program = gen.program();
    // Drawn after the program and from the same state, so swapping these two lines would change
    // every program of a seed.
    std::vector<std::string> args = gen.options();
    // Each program overwrites the last one's file and all runs share one output directory, so a
    // run can find what earlier runs left there.
    const auto path = dir.write("p.durvo", program);
    args.insert(args.begin(), {path.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string()});
    const testing_support::durvo_result r = testing_support::run_durvo(args, 60);
    with_errors += has_error_line(r.err);
    if (trace.is_open()) trace << "=== " << i << " exit " << r.exit_code << "\n" << program << r.err;
    const std::string fault = fault_of(r);
    if (fault.empty()) continue;
    // A fault is recorded without ending the loop, so one run reports every failing program. Only
    // the last 4000 characters of its log are shown.
    ++faults;
    ADD_FAILURE() << "program " << i << " (seed " << seed << "): " << fault << "\n"
                  << program << "--- log ---\n"
                  << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    if (keep != nullptr) {
      // The seed and the index make the name, as in fault_37_5.durvo, so runs with different seeds
      // can keep their programs in one directory.
      std::ofstream f(std::string(keep) + "/fault_" + std::to_string(seed) + "_" + std::to_string(i) + ".durvo");
      f << program;
    }
  }
  // The pool is meant to reach the refusals as well as the analyses.
  RecordProperty("programs_with_errors", with_errors);
  std::printf("%d programs, %d with ERROR lines, %d faults\n", count, with_errors, faults);
}

}  // namespace
