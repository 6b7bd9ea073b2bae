// The inset's dynamic variables from its contents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/host/core.h"
#include "statgraph/inset_variables.h"
#include "support/module_host.h"

namespace {

// One case of the table-driven test: the header, frame flag, position and line count fill an
// inset_contents, and the name=value pairs built from it must equal expected in both content and
// order.
struct pairs_case {
  const char* what;
  int lines;
  const char* header;
  bool no_frame;
  uint8_t position_kind;
  const char* position;
  std::vector<std::string> expected;  // name=value in order
  const char* message;                // the position that message 657 names, or null
};

// Gives an empty string for a text without characters or with a null pointer, so a blank value
// compares as "name=".
std::string text_of(host_text t) {
  const char* c = nullptr;
  int32_t n = host_text_chars(t, &c);
  return n > 0 && c != nullptr ? std::string(c, size_t(n)) : std::string();
}

TEST(InsetVariables, PairsByContents) {
  const std::string autos = "topleft topright bottomright bottomleft right left top bottom";
  const pairs_case cases[] = {
      {"no lines", 0, "", false, 0, "        ", {"_INrow=0", "_IFrame=1", "_AutoAlign=" + autos}, nullptr},
      {"header and a line", 1, "Fleet", true, 0, "        ",
       {"_IHead=Fleet", "_ILabel1=Units", "_IValue1=41", "_INrow=1", "_IFrame=0", "_AutoAlign=" + autos}, nullptr},
      {"NE", 1, "", false, 1, "NE      ",
       {"_ILabel1=Units", "_IValue1=41", "_INrow=1", "_IFrame=1", "_HAlign=right", "_VAlign=top", "_AutoAlign=none"},
       nullptr},
      {"margin", 1, "", false, 1, "TM      ",
       {"_ILabel1=Units", "_IValue1=41", "_INrow=1", "_IFrame=1", "_AutoAlign=" + autos}, "TM"},
      {"coordinates", 0, "", false, 2, "USER    ", {"_INrow=0", "_IFrame=1", "_AutoAlign=" + autos}, "(x, y)"},
  };
  for (const pairs_case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::module_host host;
    proc_context ctx{};
    ctx.analysis_pool = host_pool_create(8192, 8192, 4);
    inset_line line{};
    line.label_length = 5;
    std::memcpy(line.label, "Units", 5);
    line.value_length = 2;
    std::memcpy(line.value, "41", 2);
    inset_contents in{};
    in.header_length = static_cast<int32_t>(std::strlen(c.header));
    std::memcpy(in.header, c.header, size_t(in.header_length));
    in.no_frame = c.no_frame;
    in.position_kind = c.position_kind;
    // The copy takes eight bytes whatever the text, so each case pads its position with blanks:
    // "NE" is followed by six.
    std::memcpy(in.position, c.position, 8);
    in.line_count = c.lines;
    // There is a single inset_line to point at, so a case may ask for 0 or 1 lines, not more.
    in.lines = c.lines > 0 ? &line : nullptr;
    out_arg* array = nullptr;
    int32_t count = 0;
    build_inset_graph_variables(&ctx, &in, &array, &count);
    ASSERT_NE(array, nullptr);
    // Names and values alternate, so the NE case's seven pairs make a count of 14; an odd count
    // would send array[i + 1] past the end.
    ASSERT_EQ(count % 2, 0);
    std::vector<std::string> got;
    for (int32_t i = 0; i < count; i += 2) {
      // Integers become decimal text, so the comparison does not tell the number 1 from the text
      // "1".
      std::string v = array[i + 1].type == hostabi::OUT_T_I32 ? std::to_string(array[i + 1].i32) : text_of(array[i + 1].text);
      got.push_back(text_of(array[i].text) + "=" + v);
    }
    EXPECT_EQ(got, c.expected);
    std::vector<std::string> logged;
    for (const std::string& l : host.log_lines())
      if (l.rfind("510/657 ", 0) == 0) logged.push_back(l);
    if (c.message == nullptr) {
      EXPECT_TRUE(logged.empty());
    } else {
      ASSERT_EQ(logged.size(), 1u);
      // Matching the words on both sides shows that the name is logged without its padding: "TM",
      // not "TM" and six blanks.
      EXPECT_NE(logged[0].find(std::string("position ") + c.message + " cannot"), std::string::npos) << logged[0];
    }
    host_pool_free(ctx.analysis_pool);
  }
}

}  // namespace
