// Data sets through the module's wrappers: CSV and schema reading, errors with
// file, line and column, views, the read loop, BY groups, temporary data sets.
#include "host/data/data_set.h"
#include "host/data/data_set_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "frame/host/core.h"
#include "frame/host/data.h"
#include "support/module_host.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own behind the libraries WORK and LIFE, so a test writes member
// files and opens them by name. The pieces depend on order: the libraries are assigned in SetUp
// before a test opens anything, and the whole folder goes in TearDown, so a schema left by one
// test cannot apply to a file of the same name in the next.
class DataSets : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders;
    // within one process the tests run one after another and may reuse the name.
    dir_ = fs::temp_directory_path() / ("durvo-data-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // LIFE is a subfolder of WORK's folder, so the one remove_all in TearDown clears both.
    host_.session().settings().libraries = {{"WORK", dir_.string()}, {"LIFE", (dir_ / "life").string()}};
    fs::create_directories(dir_ / "life");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps CRLF, lone carriage returns and NUL bytes just as the test spells them. The
  // temporary stream closes at the end of the statement, so the file is complete on disk before
  // the test opens it.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  host_data_set* open(const std::string& name) { return host::data::open_data_set(name); }
  // Searches the log from its end for the newest error and gives an empty string when there is
  // none. Earlier errors stay in the log, so the text belongs to the last call only if that call
  // logged an error; tests that must be sure compare the log's size before and after.
  std::string last_error() const {
    for (auto it = host::session::current().log_entries().rbegin(); it != host::session::current().log_entries().rend();
         ++it)
      if (it->level == host::severity::error) return it->text;
    return "";
  }

  // The read loop every reader of the procedure uses, fetching one view.
  std::vector<std::vector<std::string>> read_group(host_data_set* ds, host_view* view, char* buffer, int width,
                                                   int fields) {
    // Starts from the top of the current group, so the caller must have moved to a group first,
    // and can call this again on the same group to read the same rows.
    std::vector<std::vector<std::string>> rows;
    host_ds_rewind_group(ds, hostabi::kDsRewindGroup);
    host_ds_request req{};
    req.data_set = ds;
    req.flags = hostabi::kDsRequestBase;
    for (;;) {
      // Two read paths. With the flag set, host_ds_read_next does the whole step. Without it the
      // loop calls the data set's read routine itself and must then keep the books by hand:
      // status, records read and current record.
      if (ds->flags & hostabi::kDsReadThroughHost) {
        host_ds_read_next(&req);
      } else {
        req.operation = hostabi::kDsOpRead;
        req.flags |= hostabi::kDsRequestCount;
        int32_t st = ds->routines[hostabi::kDsRoutineRead](&req);
        ds->status = st;
        // The attention flag sends even a read with status 0 through host_ds_io_status, so the
        // direct path may count a record and take it as current only when both are clear.
        if (st != 0 || (ds->flags & hostabi::kDsAttention)) {
          host_ds_io_status(&req, st, hostabi::kDsIoRead);
        } else {
          ++ds->records_read;
          ds->current_record = req.record;
        }
      }
      // The only way out of the loop: whichever path ran, it must leave the current record null at
      // the end of the group.
      if (ds->current_record == nullptr) break;
      // With bit 0 set the view's own fetch routine is called, and it takes its record from the
      // view, so both record fields must be filled before the call. With the bit clear
      // host_view_fetch is called on the view and no record is passed.
      if ((view->flags & 1u) != 0) {
        view->record_2 = nullptr;
        view->record = ds->current_record;
        view->fetcher.routine(&view->fetcher);
      } else {
        host_view_fetch(view, 0);
      }
      std::vector<std::string> row;
      // Every fetch writes over the same buffer, so the fields are copied out here, each by its
      // full width, since blank-padded fields have no terminator to stop at.
      for (int f = 0; f < fields; ++f) row.emplace_back(buffer + f * width, static_cast<size_t>(width));
      rows.push_back(row);
    }
    return rows;
  }

  testing_support::part_host host_;
  fs::path dir_;
};

// Shows every missing value as ".", so .A and a plain missing look the same here and a test that
// cares must ask missing_letter as well. %g keeps six significant digits, enough for values such
// as 120.5 but not for comparing long numbers.
std::string num_text(double d) {
  if (host::is_missing(d)) return ".";
  char b[40];
  std::snprintf(b, sizeof b, "%g", d);
  return b;
}

TEST_F(DataSets, ReadsQuotedCellsLineBreaksCrlfAndBom) {
  write("parts.csv",
        "\xEF\xBB\xBFid,name,hours\r\n"
        "1,\"bearing, outer\",120.5\r\n"
        "2,\"say \"\"hi\"\"\nnext line\",.\r\n"
        "3,,\r\n"
        "4,seal,.A\r\n");
  host_data_set* ds = open("parts");
  ASSERT_NE(ds, nullptr) << last_error();
  host::data::data_set& d = host::data::data_set::of(ds);
  ASSERT_EQ(d.variables().size(), 3u);
  EXPECT_TRUE(d.variables()[0].numeric());
  EXPECT_FALSE(d.variables()[1].numeric());
  EXPECT_TRUE(d.variables()[2].numeric());
  EXPECT_EQ(d.variables()[1].length, 18);  // the widest value
  EXPECT_EQ(d.observations(), 4);
  EXPECT_EQ(d.source_line(3), 6) << "the embedded line break counts";

  int32_t n = 0;
  // The name is matched without regard to case or trailing blanks, and the number handed back
  // counts from 1: hours is variables()[2] and comes back as 3.
  EXPECT_EQ(host_ds_find_var(ds, "HOURS   ", 8, &n, 0), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(host_ds_find_var(ds, "nope", -1, &n, 0), hostabi::kStatusNameAbsent);
  host_variable_info info;
  ASSERT_EQ(host_get_variable_info(ds, 2, &info), 0);
  // Reads the type from byte 48 of the block instead of through a field name, so a change of the
  // structure's layout fails here as well as a wrong type.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&info)[48], hostabi::kVarCharacter);
  ASSERT_EQ(host_get_variable_info(ds, 3, &info), 0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&info)[48], hostabi::kVarNumeric);
  EXPECT_EQ(std::string(info.name, 5), "hours");

  std::vector<std::string> names, hours;
  for (int64_t i = 0; i < d.observations(); ++i) {
    names.emplace_back(host::data::trimmed(std::string(d.chars(d.record(i), 1))));
    hours.push_back(num_text(d.number(d.record(i), 2)));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"bearing, outer", "say \"hi\"\nnext line", "", "seal"}));
  EXPECT_EQ(hours, (std::vector<std::string>{"120.5", ".", ".", "."}));
  // num_text showed this value as a plain dot; the letter is stored with the value and has to be
  // asked for separately.
  EXPECT_EQ(host::data::missing_letter(d.number(d.record(3), 2)), 'A');
  // The letter stands at the right of a field 12 wide: 11 blanks and then A.
  EXPECT_EQ(d.formatted(d.record(3), 2), "           A");
}

// The numbers of a column are read in place of its cells; a column whose text
// shows only below numbers (here after a quoted number, past a quoted line
// break) is still read as text, every value as written.
TEST_F(DataSets, AColumnThatHoldsTextBelowNumbersIsText) {
  write("mixed.csv", "n,code,x\n1,\"7\",2.5\n2,\"a\nb\",3\n3,08,.\n4,5,1e-400\n");
  host_data_set* ds = open("mixed");
  ASSERT_NE(ds, nullptr) << last_error();
  host::data::data_set& d = host::data::data_set::of(ds);
  ASSERT_EQ(d.variables().size(), 3u);
  EXPECT_TRUE(d.variables()[0].numeric());
  EXPECT_FALSE(d.variables()[1].numeric());
  EXPECT_TRUE(d.variables()[2].numeric());
  // The widest value is the letter a, a line break and the letter b: 3 bytes.
  EXPECT_EQ(d.variables()[1].length, 3);
  std::vector<std::string> codes, xs, ns;
  for (int64_t i = 0; i < d.observations(); ++i) {
    ns.push_back(num_text(d.number(d.record(i), 0)));
    codes.emplace_back(std::string(d.chars(d.record(i), 1)));
    xs.push_back(num_text(d.number(d.record(i), 2)));
  }
  EXPECT_EQ(ns, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(codes, (std::vector<std::string>{"7", "a\nb", "08", "5"}));
  // 1e-400 lies below the smallest positive double, about 4.9e-324, so it becomes 0 and the column
  // stays numeric.
  EXPECT_EQ(xs, (std::vector<std::string>{"2.5", "3", ".", "0"}));
  EXPECT_EQ(d.source_line(3), 6) << "the line break in the quoted cell counts";
  const auto& log = host::session::current().log_entries();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const auto& e) { return e.text == "1 values of x are too small to hold and are read as 0."; }),
            1)
      << "noted once, not once a read";
}

// The scans for a cell's end and for line breaks go sixteen or eight bytes at
// a time: cells of every length up to 40 starting at every offset, LF and CRLF
// rows, end where a byte loop ends them; and a NUL byte is placed on its line
// past many rounds of the line count, whose sums per lane are a byte wide.
TEST_F(DataSets, CellsAndLineBreaksAreFoundWhereverTheyFall) {
  // Runs through the alphabet from a start that moves with the row, so neighbouring cells differ
  // and an end found one byte off shows as a wrong text. letters(3, 25) gives zab.
  auto letters = [](size_t n, size_t from) {
    std::string t;
    for (size_t k = 0; k < n; ++k) t += static_cast<char>('a' + (from + k) % 26);
    return t;
  };
  const int kRows = 500;
  std::string csv = "a,b,c\n";
  std::vector<std::string> as, cs;
  for (int i = 0; i < kRows; ++i) {
    // The lengths run from 0 to 40 and start over. Row 0 therefore has an empty first cell and
    // begins with a comma.
    as.push_back(letters(static_cast<size_t>(i % 41), static_cast<size_t>(i)));
    // The length is 1 plus the remainder of i * 7 by 23, so from 1 to 23: row 4 gives 28 % 23 + 1
    // = 6. As the cell is not empty, a lost byte at the row's end shows up.
    cs.push_back(letters(static_cast<size_t>(1 + i * 7 % 23), static_cast<size_t>(i + 3)));
    csv += as.back() + "," + std::to_string(i) + "," + cs.back() + (i % 3 == 0 ? "\r\n" : "\n");
  }
  write("scan.csv", csv);
  host_data_set* ds = open("scan");
  ASSERT_NE(ds, nullptr) << last_error();
  host::data::data_set& d = host::data::data_set::of(ds);
  ASSERT_EQ(d.observations(), kRows);
  for (int i = 0; i < kRows; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.chars(d.record(i), 0), as[static_cast<size_t>(i)]);
    EXPECT_EQ(d.number(d.record(i), 1), i);
    EXPECT_EQ(d.chars(d.record(i), 2), cs[static_cast<size_t>(i)]);
  }
  host::data::close_data_set(ds);
  // One file for each place of the NUL, from the first data row to the last. The rest of the text
  // is unchanged, so only the count of line breaks before the NUL differs from one file to the
  // next.
  for (const int row : {0, 7, 116, 117, 400, kRows - 1}) {
    std::string with_nul = csv;
    size_t at = 0;
    for (int k = 0; k <= row; ++k) at = with_nul.find('\n', at) + 1;
    with_nul[at + 2] = '\0';  // a letter, a comma or a digit of the row
    write("nul.csv", with_nul);
    EXPECT_EQ(open("nul"), nullptr);
    EXPECT_NE(last_error().find("line " + std::to_string(row + 2) + " holds a NUL byte"), std::string::npos)
        << row << ": " << last_error();
  }
  // Rows of sixteen bytes put every line break in one lane: 300 of them pass the 255 it holds.
  std::string even = "a,b,c\n";
  // Eight bytes up to the first comma, four digits, then a comma, two letters and the line break
  // make 16. The numbers start at 1000 so that they have four digits in all 300 rows.
  for (int i = 0; i < 300; ++i) even += "abcdefg," + std::to_string(1000 + i) + ",xy\n";
  even += std::string("ab\0", 3);
  write("nul.csv", even);
  EXPECT_EQ(open("nul"), nullptr);
  EXPECT_NE(last_error().find("line 302 holds a NUL byte"), std::string::npos) << last_error();
}

TEST_F(DataSets, MalformedFilesNameFileLineAndColumn) {
  struct bad_case {
    const char* csv;
    const char* schema;  // null: none
    const char* where;
    const char* why;
  };
  const bad_case cases[] = {
      {"a,b\n1,2\n3,\"open\n4,5\n", nullptr, "line 3, column 2", "never closed"},
      {"a,b\n1,2\n3,4,5\n", nullptr, "line 3, column 3", "more than the 2"},
      {"a,b\n1,2\n3\n", nullptr, "line 3, column 1", "fewer than the 2"},
      {"a,b\n1,\"x\"y\n", nullptr, "line 2, column 2", "follows the closing quote"},
      {"a,A\n1,2\n", nullptr, "line 1, column 2", "named twice"},
      {"x,a.b,a_b\n1,2,3\n", nullptr, "line 1, column 3",
       "the header cells \"a.b\" (column 2) and \"a_b\" (column 3) would both be read as the variable a_b"},
      {"VAR2,\n1,2\n", nullptr, "line 1, column 2", "and \"\" (column 2) would both be read as the variable VAR2"},
      {"t,x\n1,2\n2,\"\nabc\"\n", R"({"variables":[{"name":"x","type":"numeric"}]})", "line 3, column 2",
       "is not a number"},
      {"", nullptr, "line 1, column 1", "empty"},
      // Line breaks in quoted cells before the bad one, whose columns are read first.
      {"n,t,x\n1,\"a\nb\",2\n2,\"c\nd\ne\",zz\n", R"({"variables":[{"name":"x","type":"numeric"}]})",
       "line 6, column 3", "is not a number"},
      {"t,n,c\n\"a\nb\",1,abc\n", R"({"variables":[{"name":"c","type":"character","length":2}]})",
       "line 3, column 3", "longer than the length 2"},
  };
  for (const bad_case& c : cases) {
    write("bad.csv", c.csv);
    // The cases share one file name, so the schema of the case before must go or it would be
    // applied to this case's file too.
    fs::remove(dir_ / "bad.schema.json");
    if (c.schema != nullptr) write("bad.schema.json", c.schema);
    size_t before = host_.session().log_entries().size();
    EXPECT_EQ(open("work.bad"), nullptr) << c.csv;
    // Without a new log entry last_error would answer with the message of an earlier case, so the
    // growth of the log is checked before the text is.
    ASSERT_GT(host_.session().log_entries().size(), before);
    std::string msg = last_error();
    EXPECT_NE(msg.find((dir_ / "bad.csv").string()), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.where), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.why), std::string::npos) << msg;
  }
}

// One very wide text must not widen every row: memory stays near the file's size.
TEST_F(DataSets, WideTextKeepsStorageNearTheFileSize) {
  // One note of 32000 bytes among 150000 short ones makes the column 32000 wide while the file
  // stays at some 2.6 million bytes.
  std::string csv = "unit,hours,note\n";
  const std::string wide(32000, 'w');
  for (int i = 0; i < 150000; ++i)
    csv += "u" + std::to_string(i) + "," + std::to_string(i % 977) + "," + (i == 5 ? wide : "short") + "\n";
  write("wide.csv", csv);
  host_data_set* ds = open("WIDE");
  ASSERT_NE(ds, nullptr) << last_error();
  host::data::data_set& d = host::data::data_set::of(ds);
  ASSERT_EQ(d.observations(), 150000);
  EXPECT_EQ(d.variables()[2].length, 32000);
  // Rows as wide as the column's length would take 32000 * 150000 bytes, 4.8 billion; the limit of
  // four times the file is near 10 million. The check therefore fails as soon as texts are stored
  // at full length.
  EXPECT_LT(d.storage_bytes(), 4 * csv.size()) << "file " << csv.size() << " bytes";
  EXPECT_EQ(d.chars(d.record(5), 2), wide);
  EXPECT_EQ(d.chars(d.record(6), 2), "short");
  // Only the formatted value is filled up to the column's length; chars gives the 5 bytes that
  // were written. The search from position 5 on shows that the other 31995 bytes are blanks.
  std::string shown = d.formatted(d.record(6), 2);
  EXPECT_EQ(shown.size(), 32000u);
  EXPECT_EQ(shown.substr(0, 6), "short ");
  EXPECT_EQ(shown.find_first_not_of(' ', 5), std::string::npos);
}

// A file large enough to have its read's memory made ready ahead reads as a
// small one does, also when its first rows are no guide to the rest.
TEST_F(DataSets, ALargeFileReadsAsASmallOne) {
  for (const bool misleading_start : {false, true}) {
    SCOPED_TRACE(misleading_start);
    std::string csv = "hours,status,unit\n";
    // A first record of 3000 line breaks in one quoted cell: judged by its beginning the file
    // would seem to have thousands of tiny rows, while the record is a single observation.
    if (misleading_start) csv += "1,0,\"" + std::string(3000, '\n') + "\"\n";
    constexpr int kRows = 400000;
    for (int i = 0; i < kRows; ++i)
      csv += std::to_string(i % 9973) + "." + std::to_string(i % 10) + "," + std::to_string(i % 2) + ",u\n";
    // The rows come to about 4.36 million bytes, only a little over 4 MiB (4194304). Shortening
    // them or lowering kRows fails here, rather than leaving a test that reads a small file.
    ASSERT_GT(csv.size(), size_t{4} << 20);
    write("big.csv", csv);
    host_data_set* ds = open("BIG");
    ASSERT_NE(ds, nullptr) << last_error();
    host::data::data_set& d = host::data::data_set::of(ds);
    // The misleading record is observation 0, so the plain rows move up by one in that round and
    // every index below adds this.
    const int first = misleading_start ? 1 : 0;
    ASSERT_EQ(d.observations(), kRows + first);
    for (int i : {0, 1, 12345, kRows - 1}) {
      EXPECT_EQ(d.number(d.record(i + first), 0), std::stod(std::to_string(i % 9973) + "." + std::to_string(i % 10)))
          << i;
      EXPECT_EQ(d.number(d.record(i + first), 1), i % 2) << i;
    }
    EXPECT_EQ(d.chars(d.record(kRows + first - 1), 2), "u");
    host::data::close_data_set(ds);
  }
}

TEST(CharacterOrder, ComparesAsIfBlankPadded) {
  struct row {
    std::string a, b;
    int sign;
  };
  // The shorter text counts as filled with blanks (0x20). So a comes after a followed by 0x01,
  // because 0x20 is greater than 0x01, and before a followed by 0xff, which holds only if bytes
  // compare as unsigned: as a signed char 0xff is -1.
  for (const row& r : std::vector<row>{{"a", "a  ", 0}, {"", " ", 0}, {"a", "b", -1}, {"a", std::string("a\x01"), 1},
                                       {"ab", "a", 1}, {"a", "a\xff", -1}}) {
    int c = host::data::compare_blank_padded(r.a, r.b);
    // Only the sign of the result is compared, so the function is free to return any size of
    // difference.
    EXPECT_EQ((c > 0) - (c < 0), r.sign) << r.a << " vs " << r.b;
  }
}

TEST_F(DataSets, SchemaGivesTypesLabelsAndFormats) {
  // The start values are days counted from 1 January 1960. As 1960 had 366 days, 0 and 366 show as
  // the first of January of two years in a row.
  write("units.csv", "unit,start,code,note\nA1,0,7,x\nB2,366,08,y\n");
  // The unit column has no entry, and note gives a format without a type: a schema need not cover
  // every column or every property, and the rest comes from the data.
  write("units.schema.json", R"({"label":"Field units",
    "variables":[{"name":"start","type":"numeric","label":"Start date","format":"date9."},
                 {"name":"code","type":"character","length":4},
                 {"name":"note","format":"$1."}]})");
  host_data_set* ds = open("UNITS");
  ASSERT_NE(ds, nullptr) << last_error();
  host::data::data_set& d = host::data::data_set::of(ds);
  EXPECT_FALSE(d.variables()[2].numeric()) << "the schema keeps 08 a text";
  // The schema's length wins over the widest value, which has only 2 bytes, and the formatted text
  // is padded to it.
  EXPECT_EQ(d.variables()[2].length, 4);
  EXPECT_EQ(d.formatted(d.record(1), 2), "08  ");
  EXPECT_EQ(d.formatted(d.record(0), 1), "01JAN1960");
  EXPECT_EQ(d.formatted(d.record(1), 1), "01JAN1961");

  host_ds_attr_value a;
  ASSERT_EQ(host_ds_get_attr(ds, hostabi::kDsAttrInfo, &a), 0);
  // The label lies in the block as a 16-bit length at byte 136 with the text right behind it at
  // 138. The length is copied out with memcpy because the block is only a run of bytes here, and
  // the text is cut by that length.
  auto* block = static_cast<const unsigned char*>(a.block);
  int16_t label_length;
  std::memcpy(&label_length, block + 136, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block) + 138, static_cast<size_t>(label_length)), "Field units");
  ASSERT_EQ(host_ds_get_attr(ds, hostabi::kDsAttrName, &a), 0);
  // The member's name is shown as the caller spelled it: the file is units.csv, but the data set
  // was opened as UNITS.
  EXPECT_EQ(std::string(a.text, static_cast<size_t>(a.text_length)), "WORK.UNITS");
  ASSERT_EQ(host_ds_get_attr(ds, hostabi::kDsAttrReady, &a), 0);
  EXPECT_EQ(a.number, 1);
  ASSERT_EQ(host_ds_get_attr(ds, hostabi::kDsAttrObservations, &a), 0);
  EXPECT_EQ(a.number, 2);
  ASSERT_EQ(host_ds_get_attr(ds, hostabi::kDsAttrVariables, &a), 0);
  EXPECT_EQ(a.number, 4);
  host_variable_info info;
  ASSERT_EQ(host_get_variable_info(ds, 2, &info), 0);
  EXPECT_EQ(std::string(info.label, 10), "Start date");
  // The format date9. is held in two pieces, the name in capitals and the width as a number.
  EXPECT_EQ(std::string(info.format_name, 4), "DATE");
  EXPECT_EQ(info.format_width, 9);

  // The CSV file stays well formed throughout, so each refusal comes from the schema alone. The
  // key lable is misspelt on purpose: an unknown key must be an error, or a typing slip would
  // silently lose a label. Length 1 is refused because the code column holds 08.
  const std::pair<const char*, const char*> bad_schemas[] = {
      {R"({"variables":[{"name":"start","format":"WEIRD8."}]})", "is not known"},
      {R"({"variables":[{"name":"gone"}]})", "not a column"},
      {R"({"variables":[{"name":"unit","type":"numeric","format":"$4."}]})", "does not fit"},
      {R"({"variables":[{"name":"unit","lable":"x"}]})", "unknown key"},
      {R"({"variables":[{"name":"code","type":"character","length":1}]})", "longer than the length 1"},
      {"{not json", "not valid JSON"},
  };
  for (auto [schema, why] : bad_schemas) {
    write("units.schema.json", schema);
    EXPECT_EQ(open("units"), nullptr) << schema;
    EXPECT_NE(last_error().find(why), std::string::npos) << last_error();
  }
}

TEST_F(DataSets, NamesAreCheckedAndLibrariesResolved) {
  write("life/Bearings.csv", "x\n1\n");
  EXPECT_NE(open("life.bearings"), nullptr) << "found without regard to case";
  // Each name breaks a different rule: path separators, a leading digit, a library name of 14
  // characters, three parts, no name at all, and a member name of 33 characters where 32 are
  // allowed. With separators refused, a name cannot lead out of its library's folder.
  const char* bad[] = {
      "../etc", "work.a/b", "9lives", "toolonglibname.x", "a.b.c", "", "abcdefghijklmnopqrstuvwxyzabcdefg"};
  for (const char* name : bad) {
    EXPECT_EQ(open(name), nullptr) << name;
    EXPECT_NE(last_error().find("is not valid"), std::string::npos) << name << ": " << last_error();
  }
  // A library nobody assigned and a member without a file get different messages, so a user can
  // tell which half of the name is wrong.
  EXPECT_EQ(open("nolib.x"), nullptr);
  EXPECT_NE(last_error().find("not assigned"), std::string::npos);
  EXPECT_EQ(open("absent"), nullptr);
  EXPECT_NE(last_error().find("does not exist"), std::string::npos);

  // _last_ stands for the data set most recently noted as created. The library's name comes back
  // in capitals, the member's as it was given.
  host::data::note_created("life", "Bearings");
  host_data_set* last = open("_last_");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(host::data::data_set::of(last).full_name(), "LIFE.Bearings");
}

TEST_F(DataSets, ViewsFetchStoredAndFormattedValuesOnBothReadPaths) {
  write("t.csv", "time,mode,freq\n10.5,A,2\n20,BB,1\n.,C,3\n");
  host_data_set* ds = open("t");
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(host_ds_prepare(ds), 0);
  // No BY variables are set, so the whole data set is a single group and all three rows belong to
  // it.
  ASSERT_EQ(host_ds_next_by_group(ds), 1);
  constexpr int kW = 16;
  char buf[4 * kW];
  double time = 0;
  // The 3 matches the three bindings that succeed below; the refused one is not among them.
  host_view* view = host_ds_new_view(ds, 3);
  ASSERT_NE(view, nullptr);
  const int32_t vars[] = {1, 2};
  // Variable numbers count from 1, so 1 and 2 are time and mode, and 9 lies past the last of the
  // three variables.
  ASSERT_EQ(host_check_variables(ds, hostabi::kDsCheckFormats, vars, 2), 0);
  const int32_t wrong[] = {9};
  EXPECT_NE(host_check_variables(ds, hostabi::kDsCheckFormats, wrong, 1), 0);
  ASSERT_EQ(host_view_bind_var(view, 1, buf, kW, hostabi::kViewFormatted), 0);
  ASSERT_EQ(host_view_bind_var(view, 2, buf + kW, kW, hostabi::kViewStored), 0);
  // One variable may be bound more than once. Mode goes stored into the second slot of 16 bytes
  // and formatted into the third, and for a plain text both must read the same.
  ASSERT_EQ(host_view_bind_var(view, 2, buf + 2 * kW, kW, hostabi::kViewFormatted), 0);
  // A stored number is a double of 8 bytes, so a target of 4 would be overrun by each fetch.
  EXPECT_NE(host_view_bind_var(view, 3, &time, 4, hostabi::kViewStored), 0) << "a short numeric binding is refused";
  ASSERT_EQ(host_view_finish(view), 0);
  EXPECT_EQ(view->data_set, ds);

  auto rows = read_group(ds, view, buf, kW, 3);
  ASSERT_EQ(rows.size(), 3u);
  // The number is set to the right in 12 columns, its default width, and the slot of 16 is then
  // filled with 4 blanks behind it.
  EXPECT_EQ(rows[0][0], "        10.5    ");
  EXPECT_EQ(rows[1][1], "BB              ");
  EXPECT_EQ(rows[2][0], "           .    ");
  EXPECT_EQ(rows[2][2], "C               ");
  // The loop ran four times for three rows; the last read, which found the end of the group, must
  // not be counted.
  EXPECT_EQ(ds->records_read, 3u);

  // The host's own read and fetch path gives the same.
  ds->flags |= hostabi::kDsReadThroughHost;
  // Clearing the bit sends read_group through host_view_fetch, as the flag set just above sends it
  // through host_ds_read_next. Both are needed to leave the direct path entirely.
  view->flags &= ~1u;
  EXPECT_EQ(read_group(ds, view, buf, kW, 3), rows);

  double v = 0;
  // The read loop has run past the last row, so there is no record to take a value from and the
  // call must fail rather than give an old one.
  EXPECT_NE(host_ds_get_num(ds, 1, &v), 0) << "no current record after the group's end";
  host_view_free(view);
}

TEST_F(DataSets, ByGroupsAscendingDescendingNotsortedAndUnsorted) {
  write("g.csv", "lot,t\nA,1\nA,2\nB,3\nC,4\nC,5\nC,6\n");
  write("d.csv", "lot,t\n3,1\n2,2\n2,3\n1,4\n");
  // Equal values stand together but the order is A, C, B: fine for a BY that does not ask for
  // sorted data, an error for one that does.
  write("u.csv", "lot,t\nA,1\nC,2\nB,3\nB,4\n");

  // Walks all groups and gives each as its BY line and number of rows, such as lot=A:2. A data set
  // that cannot be prepared gives an empty list. Every group is rewound before counting, and the
  // end of a group is a read with status 0 that leaves next_record null.
  auto groups = [&](host_data_set* ds) {
    std::vector<std::string> out;
    if (host_ds_prepare(ds) != 0) return out;
    while (host_ds_next_by_group(ds)) {
      const host_text* lines = nullptr;
      int32_t n = host_ds_get_by_lines(ds, &lines);
      std::string g = n == 1 ? lines[0]->text : "?";
      host_ds_request req{};
      req.data_set = ds;
      host_ds_rewind_group(ds, hostabi::kDsRewindGroup);
      int rows = 0;
      while (host_ds_read_next(&req) == 0 && ds->next_record != nullptr) ++rows;
      out.push_back(g + ":" + std::to_string(rows));
    }
    return out;
  };

  host_data_set* g = open("g");
  // set_by returns the error text, so empty means accepted. The flag beside the name asks for
  // descending order, the last argument for groups in the order they come, sorted or not.
  ASSERT_TRUE(host::data::data_set::of(g).set_by({{"lot", false}}, false).empty());
  EXPECT_EQ(groups(g), (std::vector<std::string>{"lot=A:2", "lot=B:1", "lot=C:3"}));

  host_data_set* d = open("d");
  // The variable is found without regard to case, and the BY line shows the name as the column has
  // it, not as the caller wrote it.
  ASSERT_TRUE(host::data::data_set::of(d).set_by({{"LOT", true}}, false).empty());
  EXPECT_EQ(groups(d), (std::vector<std::string>{"lot=3:1", "lot=2:2", "lot=1:1"}));

  host_data_set* u = open("u");
  ASSERT_TRUE(host::data::data_set::of(u).set_by({{"lot", false}}, true).empty());
  EXPECT_EQ(groups(u), (std::vector<std::string>{"lot=A:1", "lot=C:1", "lot=B:2"}));

  host_data_set* u2 = open("u");
  // The same file opened again is a data set of its own and does not take over the BY settings of
  // u. The order is not checked by set_by, which accepts it, but by the prepare call that follows.
  ASSERT_TRUE(host::data::data_set::of(u2).set_by({{"lot", false}}, false).empty());
  EXPECT_NE(host_ds_prepare(u2), 0);
  host_ds_attr_value a;
  host_ds_get_attr(u2, hostabi::kDsAttrReady, &a);
  EXPECT_EQ(a.number, 0);
  EXPECT_EQ(host_ds_next_by_group(u2), 0);
  std::string msg = last_error();
  EXPECT_NE(msg.find("WORK.u is not sorted"), std::string::npos) << msg;
  EXPECT_NE(msg.find("observation 3 (line 4)"), std::string::npos) << msg;
  EXPECT_NE(msg.find("lot = B after C"), std::string::npos) << msg;

  EXPECT_FALSE(host::data::data_set::of(g).set_by({{"nolot", false}}, false).empty());
  EXPECT_EQ(host_ds_next_by_group(nullptr), 0) << "no data set, no group";
}

TEST_F(DataSets, EmptyDataSetHasOneEmptyGroup) {
  write("e.csv", "a,b\n");
  host_data_set* ds = open("e");
  ASSERT_NE(ds, nullptr);
  // The group is given although it has no rows, so a caller that works group by group still gets
  // one pass, whose first read finds the end. The second request for a group then ends the walk.
  EXPECT_EQ(host_ds_next_by_group(ds), 1);
  host_ds_request req{};
  req.data_set = ds;
  EXPECT_EQ(host_ds_read_next(&req), 0);
  EXPECT_EQ(ds->next_record, nullptr);
  EXPECT_EQ(host_ds_next_by_group(ds), 0);
}

TEST_F(DataSets, TemporaryDataSetWrittenThroughWriteViewReadsBack) {
  // The test makes a data set with kind copied and x multiplied by ten, in the order the calls
  // need: create, open a write view, bind its variables, finish the view, put and write each row,
  // close the view, close the data set.
  write("src.csv", "x,y,kind\n1,2,p\n3,4,q\n");
  host_data_set* src = open("src");
  ASSERT_NE(src, nullptr);
  unsigned char attrs[840] = {};
  host_data_set* copy = nullptr;
  ASSERT_EQ(host_ds_create(attrs, &copy), 0);
  host_view* wv = nullptr;
  ASSERT_EQ(host_ds_new_write_view(copy, 2, 32, &wv), 0);
  // Variable numbers count from 1, so 3 is kind. It is bound before x and becomes the first
  // variable of the new data set, whatever its place in the source.
  const int32_t kinds[] = {3};
  ASSERT_EQ(host_write_view_copy_vars(wv, src, kinds, 1, 0), 0);
  host_variable_info xi;
  ASSERT_EQ(host_get_variable_info(src, 1, &xi), 0);
  double xval = 0;
  // The description taken from the source gives the new variable its name and type. The view is
  // tied to the address of xval, so xval must outlive it, and each put takes the value found there
  // at that moment.
  ASSERT_EQ(host_write_view_bind_var(wv, &xi, 0, &xval, 8, 0, 0), 0);
  ASSERT_EQ(host_write_view_finish(wv), 0);

  ASSERT_EQ(host_ds_next_by_group(src), 1);
  host_ds_request req{};
  req.data_set = src;
  while (host_ds_read_next(&req) == 0 && src->next_record != nullptr) {
    // The number is read into the bound variable and changed there before the put. Kind needs no
    // such step, because the view copies it from the source's current record.
    ASSERT_EQ(host_ds_get_num(src, 1, &xval), 0);
    xval *= 10;
    ASSERT_EQ(host_write_view_put(wv, 0), 0);
    host_ds_request out{};
    out.data_set = copy;
    out.flags = hostabi::kDsRequestBase;
    // The put only gathers the row; this call through the data set's table of routines adds it.
    ASSERT_EQ(copy->routines[hostabi::kDsRoutineWrite](&out), 0);
  }
  ASSERT_EQ(host_write_view_close(wv), 0);
  ASSERT_EQ(host_ds_close_new(copy, 0x1000001), 0);

  host::data::data_set& c = host::data::data_set::of(copy);
  ASSERT_EQ(c.observations(), 2);
  EXPECT_EQ(c.variables()[0].name, "kind");
  EXPECT_EQ(std::string(c.chars(c.record(1), 0)), "q");
  // The second row had x = 3, and it went through the bound variable times ten.
  EXPECT_EQ(c.number(c.record(1), 1), 30);

  EXPECT_NE(host_ds_delete(src, 1), 0) << "a user's data set is never deleted";
  EXPECT_TRUE(fs::exists(dir_ / "src.csv"));
  EXPECT_EQ(host_ds_delete(copy, 1), 0);
  // The delete ends the life of the handle, so from here on it may be asked about but not used.
  EXPECT_FALSE(host::data::data_set::is_live(copy));
}

TEST_F(DataSets, AnUnderflowReadsAsZeroWithANote) {
  // Both signs of an underflow count, so the note says 2 values. 1e400 is beyond the largest
  // double, about 1.8e308; instead of becoming infinite it turns its column into text.
  write("u.csv", "x,big\n1e-400,1e400\n-1e-400,1\n2,2\n");
  host_data_set* ds = open("u");
  ASSERT_NE(ds, nullptr) << last_error();
  host_variable_info info{};
  ASSERT_EQ(host_get_variable_info(ds, 1, &info), 0);
  EXPECT_EQ(info.type, hostabi::kVarNumeric);
  ASSERT_EQ(host_get_variable_info(ds, 2, &info), 0);
  EXPECT_NE(info.type, hostabi::kVarNumeric);  // an overflow is no number
  const auto& log = host::session::current().log_entries();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().text, "2 values of x are too small to hold and are read as 0.");
}

// Every number the reader stores is the double nearest its text, as strtod
// gives it: short decimals, long ones, signs, zeros, exponents and the edges of
// exactness (2^53, 22 places).
TEST_F(DataSets, NumbersReadAsTheNearestDouble) {
  // The cases sit on both sides of the limits. 9007199254740993 is 2^53 + 1 and lies halfway
  // between two doubles, so it must round to the even one, 9007199254740992. Powers of ten are
  // exact doubles up to 10^22, so 22 decimal places can still be divided in one exact step and 23
  // cannot. The others vary the digits before and after the point around seven, eight and nine.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "+7",
                                    "42284.6538",
                                    "0.1",
                                    "-0.3",
                                    "007.250",
                                    ".5",
                                    "5.",
                                    "1e3",
                                    "2.5E-3",
                                    "9007199254740991",
                                    "9007199254740992",
                                    "9007199254740993",
                                    "900719925474099.3",
                                    "1234567890123456789",
                                    "12345678901234567890123",
                                    "0.0000000000000000000001",
                                    "0.00000000000000000000001",
                                    "1.7976931348623157e308",
                                    "3.14159265358979323846264338327950288",
                                    "1234567.",
                                    "12345678.",
                                    "1234567.8",
                                    "12345678.9",
                                    "123456789",
                                    "99999999",
                                    "1.2345678",
                                    "0000000.1"};
  // The fixed seed makes a failure repeat. The engine's numbers are set by the C++ standard, and
  // taking remainders avoids the library's distributions, whose results may differ between
  // systems.
  std::mt19937_64 gen(20261216);
  for (int i = 0; i < 3000; ++i) {
    // Up to 19 digits with the point anywhere among them.
    const int digits = 1 + static_cast<int>(gen() % 19);
    std::string t = gen() % 4 == 0 ? "-" : "";
    // Any place from 0 to digits may be drawn, but a point is only written between two digits.
    // With 3 digits, places 1 and 2 give a point, while 0 and 3 give a whole number.
    const int point = static_cast<int>(gen() % static_cast<uint64_t>(digits + 1));
    for (int k = 0; k < digits; ++k) {
      if (k == point && k > 0) t += '.';
      t += static_cast<char>('0' + gen() % 10);
    }
    texts.push_back(t);
  }
  // Each text twice: before a comma and the next number, and last on its line;
  // the file's last cell ends without a line break.
  const size_t n = texts.size();
  std::string csv = "x,y\n";
  // Row i holds text i and then text i + 1, and the last row wraps round to the first text, so the
  // check below finds its expected text by the same sum.
  for (size_t i = 0; i < n; ++i) csv += texts[i] + "," + texts[(i + 1) % n] + (i + 1 < n ? "\n" : "");
  write("n.csv", csv);
  host_data_set* ds = open("n");
  ASSERT_NE(ds, nullptr) << last_error();
  const host::data::data_set& d = host::data::data_set::of(ds);
  ASSERT_EQ(d.observations(), static_cast<int64_t>(n));
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 2; ++c) {
      const std::string& t = texts[(i + static_cast<size_t>(c)) % n];
      const double want = std::strtod(t.c_str(), nullptr), got = d.number(d.record(static_cast<int64_t>(i)), c);
      // Compares the bytes and not the values because -0 and 0 are equal as numbers, and a lost
      // sign would go unnoticed.
      EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << t << ": " << got;
    }
}

// Short cells that look nearly like numbers are text, and so is their column.
TEST_F(DataSets, NearNumbersMakeTextColumns) {
  int k = 0;
  // Each cell begins like a number and goes wrong late: a letter behind seven or eight digits, a
  // second point, an exponent without digits, a blank in the middle. A reader that stopped at the
  // last good digit would take 12a for 12.
  for (const char* bad : {"1234.567x", "1234567a", "12345678a", "12.34.5", "1..2", "123 456", "1.2.", "9.9e", "12a"}) {
    const std::string name = "near" + std::to_string(k++);
    // The bad cell stands between 1 and 2.5, so it alone decides the type of the column.
    write(name + ".csv", std::string("x\n1\n") + bad + "\n2.5\n");
    host_data_set* ds = open(name);
    ASSERT_NE(ds, nullptr) << last_error();
    const host::data::data_set& d = host::data::data_set::of(ds);
    EXPECT_FALSE(d.variables()[0].numeric()) << bad;
    EXPECT_EQ(std::string(d.chars(d.record(1), 0)), bad);
  }
}

// A character value fetched formatted shows as many bytes as its format (or
// length) allows, blank-padded or cut to the buffer's width.
TEST_F(DataSets, FormattedTextIsCutByTheFormatAndTheBuffer) {
  write("c.csv", "name,code\nabcdef,xy\nab,wxyz\n");
  write("c.schema.json", R"({"variables":[{"name":"name","format":"$4."}]})");
  host_data_set* ds = open("c");
  ASSERT_NE(ds, nullptr) << last_error();
  ASSERT_EQ(host_ds_prepare(ds), 0);
  ASSERT_EQ(host_ds_next_by_group(ds), 1);
  // Four slots side by side of 2, 6, 3 and 6 bytes, 17 in all: each variable is bound once to a
  // slot too short for it and once to one with room to spare.
  char buf[2 + 6 + 3 + 6];
  host_view* view = host_ds_new_view(ds, 4);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(host_view_bind_var(view, 1, buf, 2, hostabi::kViewFormatted), 0);
  ASSERT_EQ(host_view_bind_var(view, 1, buf + 2, 6, hostabi::kViewFormatted), 0);
  ASSERT_EQ(host_view_bind_var(view, 2, buf + 8, 3, hostabi::kViewFormatted), 0);
  ASSERT_EQ(host_view_bind_var(view, 2, buf + 11, 6, hostabi::kViewFormatted), 0);
  ASSERT_EQ(host_view_finish(view), 0);
  std::vector<std::string> rows;
  // The whole buffer is read as a single field, so a slot that writes into its neighbour shows in
  // the row's text.
  for (const auto& row : read_group(ds, view, buf, sizeof buf, 1)) rows.push_back(row[0]);
  // The name abcdef is cut to abcd by its format, then to ab in the slot of 2 and padded to 6 in
  // the next. The code wxyz has no format and shows its full length of 4, cut to wxy in the slot
  // of 3.
  EXPECT_EQ(rows, (std::vector<std::string>{"ababcd  xy xy    ", "abab    wxywxyz  "}));
  host_view_free(view);
}

TEST_F(DataSets, MembersThatDifferOnlyInCaseAreAmbiguous) {
  write("fans.csv", "y\n1\n");
  // This needs a file system that tells case apart; on one that does not, the second write would
  // replace the first file and nothing would be ambiguous.
  write("FANS.csv", "y\n2\n");
  EXPECT_EQ(open("fans"), nullptr);
  EXPECT_EQ(last_error(),
            "The data set WORK.fans is ambiguous: its folder has more than one file named fans.csv without regard to "
            "case.");
  // A single file in another case is no conflict: what is refused is the choice between two.
  write("Other.csv", "y\n1\n");
  EXPECT_NE(open("other"), nullptr);
}

}  // namespace

namespace {

std::vector<std::string> names_of(host_data_set* ds) {
  std::vector<std::string> out;
  for (const host::data::variable& v : host::data::data_set::of(ds).variables()) out.push_back(v.name);
  return out;
}

// Builds the text by its stored length and does not count on a terminator.
std::string reason_text(const host_character_reason& r) {
  return std::string(r.text, static_cast<size_t>(r.text_length));
}

}  // namespace

// Header cells that are not names (as R and pandas write them) are read under
// the names the name rule makes of them, listed in one note; a schema names
// the new names. Only two columns under one name are refused (above).
TEST_F(DataSets, HeaderCellsThatAreNotNamesAreRenamed) {
  const std::string forty(40, 'x');
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, the b and e of ber would become part of \x9C. The two bytes are one letter in UTF-8,
  // and the name gets one underscore for it.
  const std::string uber = "\xC3\x9C" "ber-last";
  write("iris.csv", "Sepal.Length,time to failure,2nd,\"\",  ," + uber + "," + forty + ",ok_1\n1,2,3,4,5,6,7,8\n");
  write("iris.schema.json", R"({"variables":[{"name":"Sepal_Length","label":"Sepal length"}]})");
  // Marks the end of the log before the open, so that only the notes this open adds are counted.
  const size_t before = host_.session().log_entries().size();
  host_data_set* ds = open("iris");
  ASSERT_NE(ds, nullptr) << last_error();
  // Characters a name cannot hold become underscores, a leading digit gets one in front, an empty
  // or blank cell is named after its column number, and 40 letters are cut to 32. Only ok_1 stays
  // as it was, which makes 7 of 8 renamed.
  EXPECT_EQ(names_of(ds), (std::vector<std::string>{"Sepal_Length", "time_to_failure", "_2nd", "VAR4", "VAR5",
                                                    "_ber_last", std::string(32, 'x'), "ok_1"}));
  EXPECT_EQ(host::data::data_set::of(ds).variables()[0].label, "Sepal length");
  std::vector<std::string> notes;
  const auto& log = host_.session().log_entries();
  for (size_t i = before; i < log.size(); ++i)
    if (log[i].level == host::severity::note) notes.push_back(log[i].text);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "The header of " + (dir_ / "iris.csv").string() +
                          " is read with 7 of its columns renamed: \"Sepal.Length\" as "
                          "Sepal_Length, \"time to failure\" as time_to_failure, \"2nd\" as _2nd, the empty cell of "
                          "column 4 as VAR4, the empty cell of column 5 as VAR5, \"" + uber + "\" as _ber_last, \"" +
                          forty + "\" as " + std::string(32, 'x') + ".");

  // A long list ends in a count; a schema that names a column by its header cell is told the new name.
  std::string header, row;
  // All 12 cells, c.1 to c.12, need a new name. The note spells out the first ten and counts the
  // other two.
  for (int i = 1; i <= 12; ++i) {
    header += (i > 1 ? "," : "") + std::string("c.") + std::to_string(i);
    row += (i > 1 ? ",1" : "1");
  }
  write("wide.csv", header + "\n" + row + "\n");
  ASSERT_NE(open("wide"), nullptr) << last_error();
  EXPECT_NE(host_.session().log_entries().back().text.find("\"c.10\" as c_10, and 2 more."), std::string::npos)
      << host_.session().log_entries().back().text;
  write("iris.schema.json", R"({"variables":[{"name":"Sepal.Length","label":"Sepal length"}]})");
  EXPECT_EQ(open("iris"), nullptr);
  EXPECT_NE(last_error().find("variable Sepal.Length is not a column of " + (dir_ / "iris.csv").string() +
                              " (its header cell is read as the variable Sepal_Length)"),
            std::string::npos)
      << last_error();
}

// NA, as R and pandas write a missing value, is a missing number in a column
// of numbers, blanks around it or not; a column of text keeps it as text, and
// so does a character schema.
TEST_F(DataSets, NaIsAMissingNumberInAColumnOfNumbers) {
  // The four columns part the cases: x has NA among numbers, only has nothing but NA and empty
  // cells, text has letters around an NA, and kept would be numeric if the schema did not make it
  // character.
  write("na.csv", "x,only,text,kept\n1,NA,a,NA\n NA ,,NA,2\n3,NA,b,3\n");
  write("na.schema.json", R"({"variables":[{"name":"kept","type":"character"}]})");
  host_data_set* ds = open("na");
  ASSERT_NE(ds, nullptr) << last_error();
  host::data::data_set& d = host::data::data_set::of(ds);
  ASSERT_TRUE(d.variables()[0].numeric());
  ASSERT_TRUE(d.variables()[1].numeric()) << "only NA and empty cells";
  ASSERT_FALSE(d.variables()[2].numeric());
  ASSERT_FALSE(d.variables()[3].numeric());
  std::vector<std::string> x, only, text, kept;
  for (int64_t i = 0; i < d.observations(); ++i) {
    x.push_back(num_text(d.number(d.record(i), 0)));
    only.push_back(num_text(d.number(d.record(i), 1)));
    text.emplace_back(d.chars(d.record(i), 2));
    kept.emplace_back(d.chars(d.record(i), 3));
  }
  EXPECT_EQ(x, (std::vector<std::string>{"1", ".", "3"}));
  EXPECT_EQ(only, (std::vector<std::string>{".", ".", "."}));
  EXPECT_EQ(text, (std::vector<std::string>{"a", "NA", "b"}));
  EXPECT_EQ(kept, (std::vector<std::string>{"NA", "2", "3"}));
}

// Why a variable is character, as the module asks it: the first cell that is
// not a number (an NA above it is a missing number, a line break in it shows
// as a blank), or the schema; a variable a data-set option keeps keeps its
// reason, and one a step made without a file has one too.
TEST_F(DataSets, CharacterReasonsNameTheCellOrTheSchema) {
  write("why.csv", "n,t,s\n1,NA,1\n2,\"20 h\nx\",2\n3,x,3\n");
  write("why.schema.json", R"({"variables":[{"name":"s","type":"character"}]})");
  host_data_set* ds = open("why");
  ASSERT_NE(ds, nullptr) << last_error();
  host_character_reason r{};
  ASSERT_EQ(host_ds_character_reason(ds, 1, &r), 0);
  EXPECT_EQ(r.kind, hostabi::kReasonNumeric);
  ASSERT_EQ(host_ds_character_reason(ds, 2, &r), 0);
  EXPECT_EQ(r.kind, hostabi::kReasonCell);
  EXPECT_EQ(r.line, 3);
  EXPECT_EQ(reason_text(r), "line 3 of " + (dir_ / "why.csv").string() + " holds '20 h x'");
  ASSERT_EQ(host_ds_character_reason(ds, 3, &r), 0);
  EXPECT_EQ(r.kind, hostabi::kReasonSchema);
  EXPECT_EQ(reason_text(r), "the schema " + (dir_ / "why.schema.json").string() + " gives it the type character");
  // The file has three variables, so number 4 is refused rather than answered.
  EXPECT_EQ(host_ds_character_reason(ds, 4, &r), hostabi::kStatusInvalidArgument);

  host::data::data_set_options options;
  std::string error;
  ASSERT_TRUE(host::data::parse_data_set_options("keep=t", options, error)) << error;
  host_data_set* kept = host::data::apply_input_options(ds, options, error);
  ASSERT_NE(kept, nullptr) << error;
  ASSERT_EQ(host_ds_character_reason(kept, 1, &r), 0);
  EXPECT_EQ(r.line, 3);

  unsigned char attrs[840] = {};
  host_data_set* made = nullptr;
  ASSERT_EQ(host_ds_create(attrs, &made), 0);
  host_view* wv = nullptr;
  ASSERT_EQ(host_ds_new_write_view(made, 1, 32, &wv), 0);
  host_variable_info info{};
  // Variable 3 is character by the schema of its file, yet the variable made from this description
  // must not claim that schema: its reason is that a step made it.
  ASSERT_EQ(host_get_variable_info(ds, 3, &info), 0);
  char value[8] = {};
  ASSERT_EQ(host_write_view_bind_var(wv, &info, 0, value, 1, 0, 0), 0);
  ASSERT_EQ(host_write_view_finish(wv), 0);
  ASSERT_EQ(host_ds_character_reason(made, 1, &r), 0);
  EXPECT_EQ(r.kind, hostabi::kReasonMade);
  EXPECT_GT(r.text_length, 0);
}

// The member's files found from one reading of the folder against asking the
// file system for each name, on folders that hold every kind of entry the
// lookup tells apart.
TEST(MemberFiles, ReadingTheFolderOnceFindsWhatAskingForEachNameFinds) {
  struct folder_case {
    const char* what;
    std::vector<std::string> files, folders;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
  };
  // The cases cover names that match exactly or only without regard to case, folders that bear a
  // file's name, and links to a file, to a folder and to nothing. The two lookups must agree on
  // the outcome and on both paths. A few cases need a file system that tells case apart.
  const std::vector<folder_case> cases = {
      {"lower case file", {"small.csv"}, {}, {}},
      {"file as named", {"SMALL.csv"}, {}, {}},
      {"mixed case, with schema", {"Small.CSV", "Small.schema.json"}, {}, {}},
      {"schema of another case", {"small.csv", "SMALL.schema.json"}, {}, {}},
      {"schema a folder", {"small.csv"}, {"small.schema.json"}, {}},
      {"two of a name", {"small.csv", "Small.csv"}, {}, {}},
      {"as named and another", {"SMALL.csv", "small.csv"}, {}, {}},
      {"a folder of the name", {}, {"small.csv"}, {}},
      {"a folder as named, a file besides", {"small.csv"}, {"SMALL.csv"}, {}},
      {"none", {"other.csv", "small.txt", "smallcsv"}, {}, {}},
      {"a link to a file", {"data.txt", "schema.txt"}, {}, {{"small.csv", "data.txt"}, {"small.schema.json", "schema.txt"}}},
      {"a dangling link", {}, {}, {{"small.csv", "nowhere"}}},
      {"a link to a folder", {}, {"d"}, {{"small.csv", "d"}}},
      {"empty", {}, {}, {}},
  };
  for (const folder_case& c : cases) {
    // A new folder for each case, so no entry of one case is found in the next.
    testing_support::scratch_dir dir;
    for (const std::string& f : c.files) dir.write(f, "a\n1\n");
    for (const std::string& f : c.folders) fs::create_directory(dir.path() / f);
    for (const auto& [name, target] : c.links) fs::create_symlink(target, dir.path() / name);
    // The same folder is asked for in three spellings, since a file named exactly as asked and one
    // that matches only without regard to case may lead to different outcomes. The member other
    // has a file in just one of the cases.
    for (const char* member : {"SMALL", "small", "Small", "other"}) {
      const host::data::member_files plain = host::data::find_member_files_plain(dir.path(), member);
      const std::optional<host::data::member_files> listed = host::data::find_member_files(dir.path(), member);
      ASSERT_TRUE(listed.has_value()) << c.what;
      EXPECT_EQ(listed->outcome, plain.outcome) << c.what << ", member " << member;
      EXPECT_EQ(listed->csv, plain.csv) << c.what << ", member " << member;
      EXPECT_EQ(listed->schema, plain.schema) << c.what << ", member " << member;
    }
  }
  // A folder that cannot be read gives no value at all, which is not the same as a folder read and
  // found to lack the member.
  EXPECT_FALSE(host::data::find_member_files("/nonexistent-durvo-folder", "small").has_value());
}

namespace {

// All that reading a file leaves: its values (numbers to the bit), types,
// lengths, why a column is text, each observation's line, and the messages.
std::string read_whole(const std::string& name, host::session& session) {
  // Only messages logged from here on go into the text, so two reads of one file in the same
  // session can be compared. A file that is refused still gives its messages, and those must match
  // as well.
  const size_t before = session.log_entries().size();
  host_data_set* ds = host::data::open_data_set(name);
  std::string out;
  for (size_t i = before; i < session.log_entries().size(); ++i) out += "log: " + session.log_entries()[i].text + "\n";
  if (ds == nullptr) return out + "(not opened)\n";
  const host::data::data_set& d = host::data::data_set::of(ds);
  for (const host::data::variable& v : d.variables())
    out += v.name + " " + std::to_string(static_cast<int>(v.type)) + " " + std::to_string(v.length) + " " +
           (v.numeric() ? "" : host::data::why_character(v).text) + "\n";
  for (int64_t i = 0; i < d.observations(); ++i) {
    out += std::to_string(d.source_line(i)) + ":";
    for (size_t c = 0; c < d.variables().size(); ++c) {
      if (d.variables()[c].numeric()) {
        // The bits are written as a whole number, so values that would print alike, or that
        // compare equal like 0 and -0, still differ in the text.
        uint64_t bits;
        const double x = d.number(d.record(i), static_cast<int>(c));
        std::memcpy(&bits, &x, sizeof bits);
        out += " " + std::to_string(bits);
      } else {
        out += " [" + std::string(d.chars(d.record(i), static_cast<int>(c))) + "]";
      }
    }
    out += "\n";
  }
  host::data::close_data_set(ds);
  return out;
}

}  // namespace

// A file read in parts side by side reads as when read in turn: every value,
// type, line and message, whether its rows are all plain or the parts meet
// what only the reading in turn takes (quotes, carriage returns, blank lines)
// or refuses (rows of too few or too many cells).
// A whole column stored in parts is stored as set_chars stores it row after
// row: the same values, the same offsets in the records (so the same bytes in
// the same places), whatever the parts; texts cut to the length, blanks after
// them dropped, blank texts and a column of nothing but blanks.
TEST(DataSetTexts, AColumnStoredInPartsIsStoredAsRowByRow) {
  const std::vector<std::string> texts = {"", " ", "ab", "abcd", "abcdefgh", "x   ", " y", "\xC3\xA9t\xC3\xA9", "z"};
  constexpr int64_t kRows = 37;
  auto text_of = [&](int column, int64_t r) -> std::string_view {
    if (column == 2) return "  ";  // a column of blanks only
    // Column 0 moves through the nine texts in steps of 2 and meets them all; column 1 moves in
    // steps of 3 and meets only numbers 0, 3 and 6. In column 0, of length 4, abcdefgh is cut to
    // abcd, and the accented text of 5 bytes is cut in the middle of its last letter.
    return texts[static_cast<size_t>(r * (column + 2) % static_cast<int64_t>(texts.size()))];
  };
  auto make = [](host::data::data_set& ds) {
    for (const auto& [name, length] : {std::pair<const char*, int>{"A", 4}, {"B", 6}, {"C", 3}}) {
      host::data::variable v;
      v.name = name;
      v.type = host::data::var_type::character;
      v.length = length;
      ds.add_variable(v);
    }
    // All records exist before a text is stored, as a part writes into the middle of the column
    // while the rows before it may still be empty.
    ds.append_records(kRows);
  };
  host::data::data_set in_turn;
  make(in_turn);
  // Filled column by column, in the order the stored-in-parts data set is filled below, because
  // the offsets of the texts are compared as well as their values.
  for (int c = 0; c < 3; ++c)
    for (int64_t r = 0; r < kRows; ++r)
      in_turn.set_chars(const_cast<std::byte*>(in_turn.record(r)), c, text_of(c, r));
  // Part k takes the rows from bound k up to but not including bound k + 1. The lists hold a
  // single part, parts of one row beside one of 35, a part with no rows (10 to 10), and eight
  // parts of nearly even size.
  for (const std::vector<size_t>& bounds :
       {std::vector<size_t>{0, 37}, {0, 1, 2, 37}, {0, 10, 10, 20, 30, 37}, {0, 5, 9, 13, 17, 21, 25, 29, 37}}) {
    SCOPED_TRACE(std::to_string(bounds.size() - 1) + " parts");
    host::data::data_set in_parts;
    make(in_parts);
    struct source {
      // set_column_chars takes a plain function and a context pointer, and a plain function cannot
      // capture, so what it needs, the text source and the column, travels in this structure. It
      // lives on the stack of this loop and has to last until the call returns.
      decltype(text_of)* of;
      int column;
    };
    for (int c = 0; c < 3; ++c) {
      const source src{&text_of, c};
      in_parts.set_column_chars(
          c, bounds,
          [](const void* context, size_t row) {
            const auto* s = static_cast<const source*>(context);
            return (*s->of)(s->column, static_cast<int64_t>(row));
          },
          &src);
    }
    for (int64_t r = 0; r < kRows; ++r) {
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(in_parts.chars(in_parts.record(r), c), in_turn.chars(in_turn.record(r), c)) << r << " " << c;
      // Equal texts could still lie at different places; equal record bytes show that the offsets
      // agree too.
      EXPECT_EQ(std::memcmp(in_parts.record(r), in_turn.record(r), static_cast<size_t>(in_turn.record_length())), 0)
          << "the offsets of row " << r;
    }
  }
}

TEST_F(DataSets, AFileReadInPartsReadsAsInTurn) {
  std::string rows;
  // Row 2 reads 74.2,L2,0: one number with a decimal place, one text and one whole number, without
  // quotes or blanks.
  for (int i = 0; i < 60; ++i) rows += std::to_string(i * 37 % 1000) + "." + std::to_string(i % 7) + ",L" +
                                       std::to_string(i % 5) + "," + std::to_string(i % 2) + "\n";
  const std::string head = "hours,lot,status\n";
  struct file_case {
    const char* name;
    std::string csv;
  };
  // Where a case has an odd row, plain rows mostly stand on both sides of it, so that it falls
  // into different parts as the number of parts changes, and the line numbers behind it depend on
  // what came before.
  const std::vector<file_case> cases = {
      {"plain rows", head + rows},
      {"no line break at the end", head + rows + "5,L1,0"},
      {"an empty last cell at the end", head + rows + "5,L1,"},
      {"a number column that holds texts", head + rows + "7h,L2,1\n" + rows + "8h,L2,1\n" + rows},
      {"values too small to hold", head + rows + "1e-400,L1,0\n" + rows + "-1e-400,L2,1\n"},
      {"missing values", head + rows + ".,,NA\n" + rows},
      {"texts with blanks after them, and blank texts", head + rows + "3,L1   ,1\n4,   ,0\n5, L2 ,1\n" + rows},
      {"a blank line", head + rows + "\n" + rows},
      {"a quoted cell", head + rows + "3,\"L,\n9\",1\n" + rows},
      {"a quoted comma", head + rows + "3,\"L,1\"\n" + rows},
      {"carriage returns", head + "1,L1,0\r\n" + rows},
      {"a lone carriage return", head + rows + "1,L1,0\r2,L2,1\n" + rows},
      {"a row of too few cells", head + rows + "1,L1\n" + rows},
      {"a row of too many cells", head + rows + "1,L1,0,4\n" + rows},
      {"a header only", head},
      {"one column with empty cells", "x\n1\n\n2\n\n3\n"},
      {"a byte-order mark", "\xEF\xBB\xBF" + head + rows},
      {"a quoted header over lines", "\"ho\nurs\",lot,status\n" + rows},
  };
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.name);
    write("parts.csv", c.csv);
    // One part means the file is read in turn, and that text is the measure for all the other
    // reads of this case.
    host::data::set_csv_read_parts(1);
    const std::string in_turn = read_whole("PARTS", host_.session());
    // 64 parts are more than the 60 plain rows or the few lines of the shortest files can fill, so
    // parts without a row of their own are tried too.
    for (size_t parts : {2, 3, 7, 64}) {
      host::data::set_csv_read_parts(parts);
      EXPECT_EQ(read_whole("PARTS", host_.session()), in_turn) << parts << " parts";
    }
  }
  // The number of parts is not tied to a data set and would stay in force for the tests that run
  // later, so it is put to 0 before leaving.
  host::data::set_csv_read_parts(0);
}
