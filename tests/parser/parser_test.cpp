// The parser's behaviour beyond single statement forms: places of errors and
// recovery, the per-statement callback, traces, the default data set, BY
// order, the lexer's faults, and the handle's lifetime.
#include "frame/host/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "design/effect_parse.h"
#include "host/parser/parse_state.h"
#include "host/parser/parser_messages.h"
#include "support.h"

namespace {

using parser_test::parse_result;
using parser_test::parser_host;

// A line that holds the part twice still counts once. An empty part is found at position 0 of
// every line, so callers that use "" for "nothing expected" must test for it before they call.
int count_containing(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

TEST(Parser, ErrorsCarryLineAndColumnAndTheParseGoesOn) {
  parser_host host;
  parse_result r = host.parse(
      "DURVOMATICS data=life\n"
      "   namelen=19;\n"
      "ANALYZE y / conf=1;\n"
      "PROBPLOT y;\n"
      "  ANALYZE y / nosuch\n"
      "    ;\n"
      "run;\n");
  EXPECT_EQ(r.errors, (std::vector<std::string>{"22/4 2:12", "22/4 3:18", "22/3 5:15"}));
  EXPECT_EQ(r.error_count, 3);
  // A refused statement leaves no node, not even the opening one, while the valid PROBPLOT between
  // two refused ANALYZE statements keeps its own.
  EXPECT_EQ(r.nodes, (std::vector<std::string>{"PROBPLOT 1:vars(1)=[1] 4:num=0"}));
  EXPECT_EQ(count_containing(r.log, "have 3 errors"), 1);
  // The refused line is echoed under its message.
  EXPECT_EQ(count_containing(r.log, "  ANALYZE y / nosuch"), 1);
}

TEST(Parser, LogControlMinusTwoStopsTheSourceEcho) {
  parser_host host;
  // The level is only stored here; parse() applies it once the parse state has been made.
  host.set_log_level(-2);
  parse_result r = host.parse("DURVOMATICS data=life; ANALYZE y / conf=2; run;");
  EXPECT_EQ(r.errors.size(), 1u);
  // The two leading blanks pick out an echoed source line, so a message that merely names the
  // statement would not count.
  EXPECT_EQ(count_containing(r.log, "  DURVOMATICS"), 0);
  EXPECT_EQ(count_containing(r.log, "have 1 error;"), 1);
}

TEST(Parser, LexicalFaultsAreErrorsOfTheirStatement) {
  struct fault_case {
    const char* text;
    std::vector<std::string> errors;
  };
  // An unclosed quote is placed where it opens, column 42, and not at the end of the text where it
  // is noticed. 1e999 is beyond the range of a double and is refused at its first digit. Both
  // comment forms pass without error. In the last case the early ANALYZE and the late DURVOMATICS
  // are each reported, at the columns of their keywords.
  const fault_case cases[] = {
      {"DURVOMATICS data=life; ANALYZE y / conf=\x01; ANALYZE y;", {"22/8 1:41"}},
      {"DURVOMATICS data=life; PROBPLOT y / name='open;", {"22/7 1:42"}},
      {"DURVOMATICS data=life; PROBPLOT y / lhref=1e999; ANALYZE y;", {"22/4 1:43"}},
      {"DURVOMATICS data=life; * a comment statement; /* a comment */ ANALYZE y; run;", {}},
      {"ANALYZE y; DURVOMATICS data=life;", {"22/23 1:1", "22/2 1:12"}},
  };
  parser_host host;
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.text);
    parse_result r = host.parse(c.text);
    EXPECT_EQ(r.errors, c.errors);
    // The record's own count must agree with the positioned messages in the log, so an error that
    // reached only one of the two would show here.
    EXPECT_EQ(r.error_count, static_cast<int>(c.errors.size()));
  }
}

TEST(Parser, NumberFaultsAreNamedAsWritten) {
  struct number_case {
    const char* text;
    const char* logged;  // a part of the error's text, or "" for none
    const char* node;    // a part of the PROBPLOT node, or ""
  };
  const number_case cases[] = {
      {"PROBPLOT y / href=1 to 5 by -1;", "the step -1 of a TO list", ""},
      // The span overflows though each end and the step are finite.
      {"PROBPLOT y / href=-1e308 to 1e308 by 1e308;", "", "=[-1e+308,0,1e+308]"},
      {"ANALYZE y / maxiter=1e308;", "the value 1e308 of MAXITER is not valid: it must be a whole number from 0 to 2147483647", ""},
      {"ANALYZE y / maxiter=2.5;", "of MAXITER is not valid: it must be a whole number", ""},
  };
  parser_host host;
  for (const number_case& c : cases) {
    SCOPED_TRACE(c.text);
    parse_result r = host.parse(std::string("DURVOMATICS data=life; ") + c.text + " run;");
    EXPECT_EQ(r.error_count, *c.logged != '\0' ? 1 : 0);
    // Both guards are needed because an empty part would match every line and give the size of the
    // whole list.
    if (*c.logged != '\0') {
      EXPECT_EQ(count_containing(r.log, c.logged), 1) << ::testing::PrintToString(r.log);
    }
    if (*c.node != '\0') {
      EXPECT_EQ(count_containing(r.nodes, c.node), 1) << ::testing::PrintToString(r.nodes);
    }
  }
  // A mode value names a data value whole: up to 256 characters.
  for (const size_t n : {17u, 256u, 257u}) {
    // 17 shows that a longer name passes, and 256 and 257 lie on either side of the limit. Text at
    // the limit must come back uncut in slot 12, while one character more gives an error rather
    // than a shortened value.
    const std::string mode(n, 'a');
    parse_result r = host.parse("DURVOMATICS data=life; PROBPLOT y; FMODE keep=fm('" + mode + "'); run;");
    EXPECT_EQ(r.error_count, n > 256 ? 1 : 0) << n;
    EXPECT_EQ(count_containing(r.log, "the text of FMODE is longer than 256 characters"), n > 256 ? 1 : 0) << n;
    if (n <= 256) {
      EXPECT_EQ(count_containing(r.nodes, "12:texts(1)=['" + mode + "']"), 1) << n;
    }
  }
  // NAMELEN= is a whole number within its bounds.
  for (const char* v : {"20.5", "19", "201"}) {
    // The values fail for different reasons: 20.5 is in range but not whole, and 19 and 201 are
    // whole but one step outside the bounds.
    parse_result r = host.parse(std::string("DURVOMATICS data=life namelen=") + v + "; PROBPLOT y; run;");
    EXPECT_EQ(count_containing(r.log, "of NAMELEN is not valid: it must be a whole number from 20 to 200"), 1)
        << ::testing::PrintToString(r.log);
  }
}

// Nodes in the order the callback met them. They are borrowed pointers, so they are read while the
// host that ran the parse is still alive.
statement_node* g_seen[8];
int g_calls = 0;
// Ignores its arguments and asks the handle for the current statement's node, which tests that the
// record can be reached from inside the callback. When MODEL arrives it sets the effect name
// length to 5, in the middle of the parse. It returns 0, and the parse carries on to the later
// statements.
int32_t record_statement(void*, void*, void*, void*) {
  statement_node* n = host_get_statement_record(host_get_parse_handle());
  // The bound protects the array, while the counter goes on past it, so surplus calls still show
  // up in the test's count.
  if (g_calls < 8) g_seen[g_calls] = n;
  ++g_calls;
  if (n != nullptr && std::string(n->keyword).rfind("MODEL", 0) == 0) lev_set_effect_name_length(5, 1);
  return 0;
}

TEST(Parser, CallbackSeesEachNodeAndSetsTheEffectNameLength) {
  parser_host host;
  // The counter is global and is not reset by parse(), so it must be cleared before the run.
  g_calls = 0;
  parse_result r = host.parse("DURVOMATICS data=life; CLASS a b; MODEL y = a*b temp*volt; FREQ freq; PROBPLOT y; run;",
                              0, record_statement);
  ASSERT_EQ(r.error_count, 0);
  ASSERT_EQ(g_calls, 3);  // CLASS and FREQ fill the procedure statement and have no node
  EXPECT_STREQ(g_seen[0]->keyword, "DURVOMATICS");
  EXPECT_STREQ(g_seen[1]->keyword, "MODEL");
  EXPECT_STREQ(g_seen[2]->keyword, "PROBPLOT");
  ASSERT_NE(host.record().effect, nullptr);
  EXPECT_EQ(lev_effect_name_length(), 5);
  // The length set in the callback already applies to this node: temp*volt is cut to its first
  // five characters, temp*, and a*b fits whole. The numbers in braces are positions from 0 in the
  // lists of slots 2 and 1 of the procedure statement, so c=0,1 means variables 13 and 14, temp
  // and volt.
  EXPECT_EQ(r.nodes[1], "MODEL 1:vars(1)=[1] 4:num=0 15:effects(2)=[a*b{ x=0,1 };temp*{ c=0,1 }]");
  // The continuous members went into the procedure statement's slot 1.
  EXPECT_EQ(r.nodes[0], "DURVOMATICS 1:vars(2)=[13,14] 2:vars(2)=[6,7] 3:data=WORK.LIFE 6:vars(1)=[18]");
}

TEST(Parser, TracesFollowTheTraceMode) {
  parser_host host;
  const std::string step = "DURVOMATICS data=life; ANALYZE y / conf=0.9; run;";
  // Mode 2 writes only the SYN lines, mode 1 only the SEM lines and mode 0 neither. One host
  // serves all three runs because parse() returns just the log lines added by its own run.
  parse_result syn = host.parse(step, 2);
  EXPECT_GT(count_containing(syn.log, "SYN: line 1, column 36: NAME conf"), 0);
  EXPECT_EQ(count_containing(syn.log, "SEM: "), 0);
  parse_result sem = host.parse(step, 1);
  EXPECT_EQ(count_containing(sem.log, "SYN: "), 0);
  EXPECT_EQ(count_containing(sem.log, "SEM: slot 16 number 0.9"), 1);
  EXPECT_EQ(count_containing(sem.log, "SEM: end ANALYZE 1:vars(1)=[1] 4:num=0 16:num=0.9"), 1);
  parse_result none = host.parse(step, 0);
  EXPECT_EQ(count_containing(none.log, "SYN: ") + count_containing(none.log, "SEM: "), 0);
}

TEST(Parser, WithoutDataTheDefaultDataSetIsUsedWhenThereIsOne) {
  parser_host host;
  parse_result none = host.parse("DURVOMATICS; DIST poisson; ANALYZE y; run;");
  EXPECT_EQ(none.nodes.size(), 1u);
  EXPECT_EQ(none.errors, (std::vector<std::string>{"22/15 1:36"}));  // no data set to find y in
  // DIST makes no node of its own; its choice is stored in slot 9 of the procedure statement,
  // which stands even though ANALYZE was refused.
  EXPECT_EQ(none.nodes[0], "DURVOMATICS 9:num=9");
  // From here the resolver offers LIFE as the default input, so y is found, and the node records
  // the data set as _LAST_.
  host.resolver().set_default(true);
  parse_result last = host.parse("DURVOMATICS; ANALYZE y; run;");
  EXPECT_EQ(last.error_count, 0);
  EXPECT_EQ(last.nodes[0], "DURVOMATICS 3:data=_LAST_");
}

TEST(Parser, ByOrderIsKeptForTheDataSets) {
  parser_host host;
  parse_result r = host.parse("DURVOMATICS data=life; BY a DESCENDING x1-x2 NOTSORTED; run;");
  ASSERT_EQ(r.error_count, 0);
  // The step's parse stays current after parse() returns, so its BY list can be read here
  // directly.
  const host::parser::step_parse* p = host::parser::current_parse(false);
  ASSERT_NE(p, nullptr);
  // The range x1-x2 expands to two entries, which makes three with a. DESCENDING holds for the
  // first variable after it, x1, and not for the rest of the range; x2 is variable 11 and
  // ascending.
  ASSERT_EQ(p->by.size(), 3u);
  EXPECT_FALSE(p->by[0].descending);
  EXPECT_TRUE(p->by[1].descending);
  EXPECT_FALSE(p->by[2].descending);
  EXPECT_EQ(p->by[2].number, 11u);
  EXPECT_TRUE(p->by_notsorted);
}

TEST(Parser, ReleasedHandleIsNoLongerServed) {
  parser_host host;
  host.parse("DURVOMATICS data=life; ANALYZE y; run;");
  // The handle remains valid after parse() has returned, and the check below proves that it served
  // a record before its release.
  void* handle = host_get_parse_handle();
  ASSERT_NE(host_get_statement_record(handle), nullptr);
  host_release_parse(handle, 24, 0);
  EXPECT_EQ(host_get_statement_record(handle), nullptr);
  EXPECT_EQ(host_get_statement_record(host_get_parse_handle()), nullptr);  // a fresh parse state
  // A foreign handle is refused rather than used.
  int not_a_parse = 0;
  EXPECT_EQ(host_get_statement_record(&not_a_parse), nullptr);
  EXPECT_EQ(host_release_parse(&not_a_parse, 24, 0), 0);
}

TEST(Parser, RunWithoutGrammarIsRefused) {
  // The host is needed even though nothing is parsed, because the wrapper calls through the
  // interface that its constructor puts into g_module.
  parser_host host;
  parse_record record{};
  EXPECT_EQ(host_run_statement_parser(nullptr, &record, 0, nullptr, nullptr, nullptr), hostabi::kStatusInvalidArgument);
}

}  // namespace
