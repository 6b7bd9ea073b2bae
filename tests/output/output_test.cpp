// The output protocol from the module side through the host's output service:
// the class-record walk, tables, groups, key/value tables, matrices, MAKE data
// sets, and the destinations rendering the recorded document.
#include "abi/output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/output.h"
#include "frame/output_writer.h"
#include "host/core/atomic_file.h"
#include "host/core/interface.h"
#include "host/core/session.h"
#include "host/data/data_set.h"
#include "host/data/formats.h"
#include "host/graphics/service.h"
#include "host/kernel/runner.h"
#include "host/output/document.h"
#include "host/output/render.h"
#include "host/output/service.h"
#include "host/output/templates.h"
#include "host/output/text_spool.h"
#include "support/module_host.h"
#include "support/run_durvo.h"
#include "support/scratch_dir.h"

namespace {

using namespace hostabi;
namespace fs = std::filesystem;
using nlohmann::json;

// ---- the class-record walk, on records made here -------------------------

struct call_log {
  // Holds the arguments of the last call that reached record_call. A later call overwrites them,
  // so they have to be checked before the next dispatch.
  output_object* object = nullptr;
  int32_t operation = 0;
  int32_t which = 0;
};
call_log g_call;

// Each value of Which makes a function of its own with its own address. It returns Which as its
// status, so the status alone tells which descriptor the walk picked.
template <int Which>
int32_t record_call(output_object* o, void*, int32_t op, int32_t, out_arg*) {
  g_call = {o, op, Which};
  return Which;
}

// Builds a child class and its parent by hand, each with four buckets chosen by id & mask, and
// checks which routine a method id leads to and what that routine is given.
TEST(MethodCall, WalksBucketsAndParentsAndSlots) {
  testing_support::module_host h;
  out_method_descriptor d1{record_call<1>, nullptr, 11, 0};
  out_method_descriptor d2{record_call<2>, nullptr, 22, 0};
  out_method_descriptor d3{record_call<3>, nullptr, 33, 0};
  out_method_descriptor slot{record_call<4>, nullptr, 99, 0};
  // Parent: method 300 in bucket 300 & 3 = 0. Child: 329 and 297 share bucket 1.
  out_method_node parent_node{nullptr, nullptr, &d1, 300, 0};
  const out_method_node* parent_buckets[4] = {&parent_node, nullptr, nullptr, nullptr};
  out_method_node child_tail{nullptr, nullptr, &d2, 329, 0};
  // The chain starts at 297 and links on to 329, so finding 329 needs a step past a node whose id
  // does not match.
  out_method_node child_head{&child_tail, nullptr, &d3, 297, 0};
  const out_method_node* child_buckets[4] = {nullptr, &child_head, nullptr, nullptr};
  out_class_record parent{};
  parent.buckets = parent_buckets;
  parent.mask = 3;
  out_class_record child{};
  child.parent = &parent;
  child.buckets = child_buckets;
  child.mask = 3;
  // The three slots share one descriptor whose own operation is 99. No bucket holds it, so it can
  // be reached through the slots alone.
  child.set_attributes = {&slot, nullptr};
  child.get_attribute = {&slot, nullptr};
  child.release = {&slot, nullptr};
  output_object obj{&child};

  // The child's bucket 0 is empty, so the walk goes on to the parent, whose bucket 0 holds 300.
  // The operation 11 comes from the descriptor d1.
  EXPECT_EQ(host_method_call(&obj, nullptr, 300, 0, nullptr), 1);
  EXPECT_EQ(g_call.object, &obj) << "a parent's method gets the child object";
  EXPECT_EQ(g_call.operation, 11);
  EXPECT_EQ(host_method_call(&obj, nullptr, 329, 0, nullptr), 2) << "second node of a shared chain";
  EXPECT_EQ(host_method_call(&obj, nullptr, 297, 0, nullptr), 3);
  // 296 & 3 = 0 leads to the child's empty bucket and then to the parent's node 300. The ids
  // differ, so sharing a bucket is not enough for a match.
  EXPECT_EQ(host_method_call(&obj, nullptr, 296, 0, nullptr), kStatusNoSuchMethod) << "same bucket, other id";
  EXPECT_EQ(host_method_call(&obj, nullptr, 4968, 0, nullptr), kStatusNoSuchMethod);
  EXPECT_EQ(host_method_call(&obj, &parent, 329, 0, nullptr), kStatusNoSuchMethod) << "walk starts at the given class";

  // Captureless lambdas convert to plain function pointers, which lets the three wrappers of
  // different signatures stand in one table.
  struct {
    int32_t (*call)(output_object*);
    int32_t op;
  } slots[] = {{[](output_object* o) { return out_set_attributes(o, 0, nullptr); }, kOutOpSetAttributes},
               {[](output_object* o) { return out_get_attribute(o, 0, nullptr); }, kOutOpGetAttribute},
               {[](output_object* o) { return out_release(o); }, kOutOpRelease}};
  // The routine must see the operation code of the wrapper that was called, not the 99 in the
  // shared descriptor; otherwise one routine could not tell the three slots apart.
  for (const auto& s : slots) {
    EXPECT_EQ(s.call(&obj), 4);
    EXPECT_EQ(g_call.operation, s.op);
    EXPECT_EQ(g_call.object, &obj);
  }
}

// ---- the host's output service -------------------------------------------

// The step's output root and manager, as the module's set-up makes them; null
// when either is refused.
output_object* open_manager(output_object** root) {
  // The root has to exist first, because the manager is created by a call on it. The caller's root
  // pointer is filled in as a side effect.
  if (host_create_root_object(root, 0, nullptr, nullptr) != 0) return nullptr;
  out_args a;
  out_args_reset(&a);
  out_args_chars(&a, OUT_A_FAMILY, "elp", 3);
  out_args_chars(&a, OUT_A_CLASS, "manager", 7);
  // An output argument goes in as null and its index is kept. The call writes the new object into
  // that entry of the list, from where it is read after success.
  int32_t out = out_args_object(&a, OUT_A_OBJECT, nullptr);
  out_args_i32(&a, OUT_A_MESSAGE_GROUP, 510);
  if (output_call(*root, OUT_CREATE_OBJECT, &a) != 0) return nullptr;
  return a.items[out].object;
}

// Gives a test an empty document, a directory of its own that serves as library WORK, and an open
// output manager. Tests write through manager_ and then look at the record, the rendered texts or
// the files in dir_.
class OutputService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The document belongs to the process, not to the fixture, so what an earlier test recorded
    // has to go first.
    host::output::reset_document();
    // Process id and test name together keep test processes running at the same time out of each
    // other's files. A directory left under the same name is removed before use.
    dir_ = fs::temp_directory_path() / ("durvo_output_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // MAKE data sets for WORK are written here and read back from here, which is why tests look
    // for them directly in dir_.
    h_.session().settings().libraries = {{"WORK", dir_.string()}};
    manager_ = open_manager(&root_);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static host_text text(const char* s) { return host_text_from_chars(s, -1); }
  // The record is turned into text and parsed again as plain json, whose objects compare without
  // regard to key order. The dump has no replace handler, so broken UTF-8 in the record would
  // throw here.
  json doc() { return json::parse(host::output::to_json(host::output::current_document(), false).dump()); }
  // The reference points into doc_, which the next call replaces. Take what is needed from one
  // result before asking for another, and call this after the output to be checked.
  const json& step_items() {
    doc_ = doc();
    return doc_["steps"].back()["items"];
  }
  void end_step() { host::output::finish_step_output(); }
  // Reads in binary so that \r\n stays as written. A file that cannot be opened gives an empty
  // string, so a search for text in it fails instead of throwing.
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testing_support::module_host h_;
  fs::path dir_;
  // Plain pointers to objects of the output service; the fixture does not release them.
  output_object* root_ = nullptr;
  output_object* manager_ = nullptr;
  json doc_;
};

// Binds one column of each type and writes the rows given.
struct four_column_table {
  // These members are the buffers the columns are bound to by address. The struct must therefore
  // stay where it is, and outlive the adding of rows, because output_add_row reads the current
  // values from here.
  int32_t n = 0;
  double x = 0;
  // Exactly the column's length, padded with blanks and without a terminator, so it must not be
  // used as a C string.
  char code[8];
  host_text note = nullptr;
  output_object* table = nullptr;

  // Creates the table, binds the columns in order and closes the column list. The result is -1
  // when the table or a column is refused, otherwise the status of output_end_columns.
  int32_t define(output_object* manager, const char* name, const char* label) {
    if (output_create_table(manager, name, host_text_from_chars(label, -1), &table) < 0) return -1;
    // Only the characters column states a length, since its buffer does not tell its size. Note
    // has no label, which lets tests see how a missing one is treated.
    output_column cols[] = {
        {OUT_COL_I32, "N", host_text_from_chars("Count", -1), 0, nullptr, {}, {}, &n},
        {OUT_COL_DOUBLE, "X", host_text_from_chars("Value", -1), 0, nullptr, {}, {}, &x},
        {OUT_COL_CHARS, "Code", host_text_from_chars("Code", -1), 8, nullptr, {}, {}, code},
        {OUT_COL_TEXT, "Note", nullptr, 0, nullptr, {}, {}, &note},
    };
    for (const output_column& c : cols)
      if (output_add_column(table, &c) < 0) return -1;
    return output_end_columns(table);
  }
  // Sets the buffers without adding a row. The code is padded with blanks to 8 bytes and a longer
  // one is cut there: "AB" becomes AB and six blanks.
  void fill(int32_t nv, double xv, const char* c, const char* t) {
    n = nv;
    x = xv;
    std::memset(code, ' ', sizeof code);
    std::memcpy(code, c, std::min(std::strlen(c), sizeof code));
    note = host_text_from_chars(t, -1);
  }
  // The table shown once with the one row given; 0 when every call succeeds.
  int32_t show_one_row(output_object* manager, int32_t nv, double xv, const char* c, const char* t,
                       const char* layout = "jx.durvomatics.ppest") {
    // The handle stands for this one showing of the table and is needed to end it. The table
    // itself stays defined and can be shown again, as tests with several groups do.
    output_object* handle = nullptr;
    if (output_begin_table(manager, table, layout, &handle) != 0) return -1;
    fill(nv, xv, c, t);
    // The 0 says that the table ends with this piece. A 1 would mark it as continued in a later
    // piece.
    if (output_add_row(table) != 0 || output_end_rows(table, 0) != 0) return -1;
    return output_end_table(manager, handle);
  }
  // A whole table of one row, as an analysis writes it; 0 when every call succeeds.
  int32_t write_one_row(output_object* manager, const char* name, const char* label, const char* layout) {
    // Output for tests that need some table but do not care which. A table written this way cannot
    // be shown again through manager and name; it is defined anew on the next call.
    if (define(manager, name, label) != 0) return -1;
    return show_one_row(manager, 1, 2.5, "A", "row", layout);
  }
};

// Follows three rows from the bound buffers to the record and from there to JSON, listing and
// HTML. The record must keep full precision, while listing and HTML show a shortened number.
TEST_F(OutputService, TableReachesJsonListingAndHtml) {
  four_column_table t;
  ASSERT_EQ(t.define(manager_, "Est", "Estimates"), 0);
  const char* names[] = {"title1", "title2"};
  host_text titles[] = {text("Weibull Estimates"), text("Asymptotic Normal")};
  ASSERT_EQ(output_set_dynamics(t.table, 2, names, titles), 0);
  output_object* handle = nullptr;
  // With this layout name the listing keeps all four columns under their own labels, which makes
  // the expected lines depend on the table's data alone.
  ASSERT_EQ(output_begin_table(manager_, t.table, "jx.durvomatics.unknownlayout", &handle), 0);
  const double third = 1.0 / 3.0;
  t.fill(7, third, "AB", "first");
  ASSERT_EQ(output_add_row(t.table), 0);
  // The row was taken when it was added: changing the buffers now touches only the next.
  t.fill(-2, 1e-300, "LONGCODE", "second row");
  ASSERT_EQ(output_add_row(t.table), 0);
  // Only x changes, so the third row repeats -2, LONGCODE and "second row" from the buffers around
  // the missing value.
  t.x = host_missing_value();
  ASSERT_EQ(output_add_row(t.table), 0);
  ASSERT_EQ(output_end_rows(t.table, 0), 0);
  ASSERT_EQ(output_end_table(manager_, handle), 0);

  const json& items = step_items();
  ASSERT_EQ(items.size(), 1u);
  const json& tab = items[0];
  EXPECT_EQ(tab["kind"], "table");
  EXPECT_EQ(tab["name"], "Est");
  EXPECT_EQ(tab["label"], "Estimates");
  EXPECT_EQ(tab["template"], "jx.durvomatics.unknownlayout");
  EXPECT_EQ(tab["dynamics"]["title2"], "Asymptotic Normal");
  // The lengths of N and X are reported as 8 although define passes 0. The length of Note comes
  // from its texts: "second row", the longest, has 10 characters.
  json expected_columns = json::parse(R"([
    {"name":"N","label":"Count","type":"i32","length":8},
    {"name":"X","label":"Value","type":"double","length":8},
    {"name":"Code","label":"Code","type":"characters","length":8},
    {"name":"Note","label":"","type":"text","length":10}])");
  EXPECT_EQ(tab["columns"], expected_columns);
  ASSERT_EQ(tab["rows"].size(), 3u);
  EXPECT_EQ(tab["rows"][0][0], 7);
  // Compared as bits, so that a value off by one unit in the last place, which would print alike
  // in the listing, still fails.
  EXPECT_EQ(std::bit_cast<uint64_t>(tab["rows"][0][1].get<double>()), std::bit_cast<uint64_t>(third));
  EXPECT_EQ(tab["rows"][0][2], "AB");
  EXPECT_EQ(tab["rows"][0][3], "first");
  EXPECT_EQ(tab["rows"][1], json::parse(R"([-2, 1e-300, "LONGCODE", "second row"])"));
  EXPECT_TRUE(tab["rows"][2][1].is_null()) << "missing values are null";

  // The JSON text itself reads back to the same doubles.
  json reread = json::parse(host::output::render_json(host::output::current_document()));
  EXPECT_EQ(std::bit_cast<uint64_t>(reread["steps"][0]["items"][0]["rows"][0][1].get<double>()),
            std::bit_cast<uint64_t>(third));

  std::string listing = host::output::render_listing(host::output::current_document());
  EXPECT_NE(listing.find("Weibull Estimates"), std::string::npos);
  // Numbers stand at the right of their column and texts at the left, with two blanks between
  // columns. X is 10 wide for 0.33333333 and Code is 8 wide for LONGCODE, so "AB" is followed by 6
  // + 2 blanks. Note has no label and is headed by its name.
  EXPECT_NE(listing.find("Count       Value  Code      Note"), std::string::npos) << listing;
  EXPECT_NE(listing.find("    7  0.33333333  AB        first"), std::string::npos) << listing;
  EXPECT_NE(listing.find("   -2      1E-300  LONGCODE  second row"), std::string::npos) << listing;

  std::string html = host::output::render_html(host::output::current_document(), "t");
  // The heading and cells show the label and the shortened number, with a class that tells numbers
  // from texts.
  EXPECT_NE(html.find("<th scope=\"col\">Value</th>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"num\">0.33333333</td>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"text\">LONGCODE</td>"), std::string::npos);
  EXPECT_NE(html.find("<span>Asymptotic Normal</span>"), std::string::npos);
}

// Listing columns are as wide as a terminal shows their texts: a combining mark
// takes no column, an East Asian wide character two, broken UTF-8 a column a lead byte.
TEST_F(OutputService, ListingPadsNonAsciiTextsByTheirColumns) {
  four_column_table t;
  ASSERT_EQ(t.define(manager_, "Levels", "Levels"), 0);
  output_object* handle = nullptr;
  ASSERT_EQ(output_begin_table(manager_, t.table, "jx.durvomatics.unknownlayout", &handle), 0);
  // In columns these take 6, 6, 1, 4 and 2, although they are 7, 8, 2, 6 and 2 bytes long. Padding
  // by bytes would move the Note column from line to line.
  const char* codes[] = {"M\xC3\xBCller", "Mu\xCC\x88ller", "\xC3\xA4", "\xE6\x9D\xB1\xE4\xBA\xAC", "a\xC3"};
  for (const char* c : codes) {
    t.fill(1, 2, c, "x");
    ASSERT_EQ(output_add_row(t.table), 0);
  }
  ASSERT_EQ(output_end_rows(t.table, 0), 0);
  ASSERT_EQ(output_end_table(manager_, handle), 0);
  const std::string listing = host::output::render_listing(host::output::current_document());
  // The Code column is 6 wide, the widest text shown, not the declared 8. So one column of text is
  // followed by 5 + 2 blanks before x, and the two wide characters by 2 + 2.
  for (const char* line : {"  Code    Note\n", "  M\xC3\xBCller  x\n", "  Mu\xCC\x88ller  x\n", "  \xC3\xA4       x\n",
                           "  \xE6\x9D\xB1\xE4\xBA\xAC    x\n", "  a\xC3      x\n"})
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
}

// A later step that brings the process down must not take this step's output with
// it: the documents on disk hold each step once it ends, and a FIFO is left for the end.
TEST_F(OutputService, EachStepsOutputIsOnDiskWhenTheStepEnds) {
  // The settings are changed after the manager is open but before the step ends, when the
  // checkpoint reads the paths.
  auto& rs = h_.session().settings();
  rs.program_path = (dir_ / "prog.durvo").string();
  rs.html_path = (dir_ / "doc.html").string();
  rs.json_path = (dir_ / "doc.json").string();
  rs.listing_path = (dir_ / "fifo.lst").string();
  // Nothing reads from this FIFO. Opening one for writing would wait for a reader, so a checkpoint
  // that tried it would hang the test, and one that renamed a file over it would fail the is_fifo
  // check.
  ASSERT_EQ(::mkfifo(rs.listing_path.c_str(), 0600), 0);
  four_column_table t;
  ASSERT_EQ(t.write_one_row(manager_, "Est", "Checkpointed Estimates", "jx.durvomatics.unknownlayout"), 0);
  ASSERT_NE(host::hooks().after_step, nullptr);
  host::hooks().after_step();  // no after_run: the process is taken to have died here
  EXPECT_NE(slurp(dir_ / "doc.html").find("Checkpointed Estimates"), std::string::npos);
  json d = json::parse(slurp(dir_ / "doc.json"));
  EXPECT_EQ(d["steps"][0]["items"][0]["label"], "Checkpointed Estimates");
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo.lst")) << "the checkpoint neither blocked on nor replaced the FIFO";
  // The log lines that name written documents carry this number. A checkpoint must not log them;
  // they belong to the end of the run.
  for (const auto& line : h_.log_lines()) EXPECT_EQ(line.find("326/"), std::string::npos) << line;
}

// The end of the run does not write a long document again when the checkpoint
// after the last step left it as it is; an error logged after that, or a file
// gone meanwhile, is written.
TEST_F(OutputService, TheEndOfTheRunWritesADocumentAgainOnlyWhenItChanged) {
  // Only the HTML and the listing have a path here, which is why two documents are expected in the
  // log below.
  auto& rs = h_.session().settings();
  rs.program_path = (dir_ / "prog.durvo").string();
  rs.html_path = (dir_ / "doc.html").string();
  rs.listing_path = (dir_ / "doc.lst").string();
  four_column_table t;
  ASSERT_EQ(t.write_one_row(manager_, "Est", "Estimates", "x"), 0);
  host::hooks().after_step();
  // A write replaces the file by a new one: the same inode is the same write.
  auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t html = inode(dir_ / "doc.html"), listing = inode(dir_ / "doc.lst");
  // A failed stat gives 0, so without this check two missing files would compare equal and pass
  // for an unchanged document.
  ASSERT_NE(html, 0u);
  ASSERT_EQ(host::hooks().after_run(), 0);
  EXPECT_EQ(inode(dir_ / "doc.html"), html);
  EXPECT_EQ(inode(dir_ / "doc.lst"), listing);
  int written = 0;
  // rfind with position 0 matches at the start of the line only, so the number appearing within
  // another message does not count.
  for (const auto& line : h_.log_lines()) written += line.rfind("326/10 ", 0) == 0;
  EXPECT_EQ(written, 2) << "the log names both documents all the same";

  // The two changes touch one document each: the logged error appears in the HTML, while the
  // listing is unchanged in content and has merely lost its file.
  h_.session().log(0, 0, host::severity::error, "A failure after the last step");
  fs::remove(dir_ / "doc.lst");
  ASSERT_EQ(host::hooks().after_run(), 0);
  // A new inode shows that the HTML was replaced, not found unchanged as in the first after_run.
  EXPECT_NE(inode(dir_ / "doc.html"), html);
  EXPECT_NE(slurp(dir_ / "doc.html").find("A failure after the last step"), std::string::npos);
  EXPECT_NE(slurp(dir_ / "doc.lst").find("Estimates"), std::string::npos);
}

// Writes one row through a template that has its own title, headings and number forms and shows
// three of four columns, then checks that the record is not reduced by what the listing leaves
// out.
TEST_F(OutputService, TemplateLayoutHidesColumnsAndFormatsNumbers) {
  const host::output::table_template* tt = host::output::find_template("JX.Durvomatics.LAGR");
  ASSERT_NE(tt, nullptr) << "names match without regard to case";
  // Ten characters padded with blanks, plus the terminator, which the column length of 10 leaves
  // out.
  char parm[11] = "Shape     ";
  double chisq = 3.84145882, pval = 0.00001;
  char group[10] = "A        ";
  output_object* table = nullptr;
  ASSERT_EQ(output_create_table(manager_, "Lagrange", text("Lagrange"), &table), 0);
  output_column cols[] = {
      {OUT_COL_CHARS, "Parameter", nullptr, 10, nullptr, {}, {}, parm},
      {OUT_COL_DOUBLE, "Chisq", nullptr, 0, nullptr, {}, {}, &chisq},
      {OUT_COL_DOUBLE, "Pval", nullptr, 0, nullptr, {}, {}, &pval},
      {OUT_COL_CHARS, "Group", nullptr, 10, nullptr, {}, {}, group},
  };
  for (const output_column& c : cols) ASSERT_EQ(output_add_column(table, &c), 0);
  // The columns have to be ended before the table is begun; a column added afterwards is refused.
  ASSERT_EQ(output_end_columns(table), 0);
  output_object* handle = nullptr;
  ASSERT_EQ(output_begin_table(manager_, table, "jx.durvomatics.lagr", &handle), 0);
  ASSERT_EQ(output_add_row(table), 0);
  ASSERT_EQ(output_end_rows(table, 0), 0);
  ASSERT_EQ(output_end_table(manager_, handle), 0);
  std::string listing = host::output::render_listing(host::output::current_document());
  // The title and the headings come from the template: the table's own label is "Lagrange" and the
  // second column's name is Chisq.
  EXPECT_NE(listing.find("Lagrange Multiplier Statistics"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Parameter  Chi-Square  Pr > ChiSq"), std::string::npos) << listing;
  // Both numbers are cut to four decimals: 3.84145882 rounds to 3.8415, and 0.00001 is below what
  // four decimals can show, so it is given as a bound instead of 0.0000.
  EXPECT_NE(listing.find("Shape          3.8415      <.0001"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("Group"), std::string::npos) << "the template hides the Group column";
  // The record keeps every column whatever the template shows.
  EXPECT_EQ(step_items()[0]["columns"].size(), 4u);
}

// One table, defined once, is shown in two output groups. Each showing must be recorded as a piece
// of its own inside the group that was open at the time.
TEST_F(OutputService, TableRepeatedPerGroupContinuesInNextGroup) {
  four_column_table t;
  ASSERT_EQ(t.define(manager_, "ParmEst", "Parameter Estimates"), 0);
  for (int g = 1; g <= 2; ++g) {
    output_object* group = nullptr;
    ASSERT_EQ(output_open_group(manager_, g, text(g == 1 ? "Lot A" : "Lot B"), &group), 0);
    output_object* handle = nullptr;
    ASSERT_EQ(output_begin_table(manager_, t.table, "jx.durvomatics.ppest", &handle), 0);
    t.fill(g, g * 1.5, "G", "x");
    ASSERT_EQ(output_add_row(t.table), 0);
    // The first piece says that more rows follow, the second that none do. This is what the record
    // reports as continued.
    ASSERT_EQ(output_end_rows(t.table, g == 1 ? 1 : 0), 0);
    ASSERT_EQ(output_end_table(manager_, handle), 0);
    ASSERT_EQ(output_close_group(&group), 0);
    // Closing also clears the caller's pointer, so the closed group cannot be passed on by
    // accident.
    EXPECT_EQ(group, nullptr);
  }
  // Set after both groups are closed, so it is the note that carries the by-line.
  host::output::set_by_line("Plant=North");
  ASSERT_EQ(output_put_note(manager_, text("after the groups")), 0);

  const json& items = step_items();
  // The groups and the note stand at the top level; the table pieces are found inside the groups
  // and not a second time here.
  ASSERT_EQ(items.size(), 3u);
  for (int g = 0; g < 2; ++g) {
    EXPECT_EQ(items[g]["kind"], "group");
    EXPECT_EQ(items[g]["name"], "Group" + std::to_string(g + 1));
    ASSERT_EQ(items[g]["items"].size(), 1u);
    const json& piece = items[g]["items"][0];
    EXPECT_EQ(piece["name"], "ParmEst");
    EXPECT_EQ(piece["continued"], g == 0);
    // A piece holds the row added while it was open and not those of the other: [1, 1.5, "G", "x"]
    // for the first group and [2, 3.0, "G", "x"] for the second.
    EXPECT_EQ(piece["rows"], json::array({json::array({g + 1, (g + 1) * 1.5, "G", "x"})}));
  }
  EXPECT_EQ(items[0]["label"], "Lot A");
  EXPECT_EQ(items[2]["kind"], "note");
  EXPECT_EQ(items[2]["by_line"], "Plant=North");
  std::string listing = host::output::render_listing(host::output::current_document());
  EXPECT_LT(listing.find("- Lot A -"), listing.find("- Lot B -"));
  EXPECT_NE(listing.find("Plant=North"), std::string::npos);
}

// Records the other kinds of item: a key/value table built line by line, a matrix given as a
// packed triangle and one whose cells are asked for through a routine.
TEST_F(OutputService, KeyValueTableNoteAndMatrix) {
  output_object* info = nullptr;
  ASSERT_EQ(output_create_factoid(manager_, "jx.durvomatics.infolabel", &info), 0);
  ASSERT_EQ(output_set_factoid_title(info, "durinfo", text("Model Information")), 0);
  ASSERT_EQ(output_add_factoid_text(info, text("Input Data Set"), text("WORK.FANS")), 0);
  // Without a label the text joins the line added just before it, so the order of these calls
  // matters. It is recorded as that line's second text.
  ASSERT_EQ(output_add_factoid_second_line(info, nullptr, text("Fan failures")), 0);
  ASSERT_EQ(output_add_factoid_i32(info, text("Observations Used"), 70), 0);
  ASSERT_EQ(output_add_factoid_double(info, text("Threshold"), 0.25), 0);
  ASSERT_EQ(output_end_factoid(info), 0);

  // Three values describe the 2 by 2 matrix: row 0 is 4.0 and row 1 is 0.5, 9.0. The record
  // mirrors the 0.5 into the upper half.
  double packed[] = {4.0, 0.5, 9.0};  // lower triangle by rows
  // Passed by address like the values and labels, so these have to live until the call has
  // returned.
  int32_t decimals = 5;
  host_text labels[] = {text("Location"), text("Scale")};
  out_args a;
  out_args_reset(&a);
  out_args_cstr(&a, OUT_A_TEMPLATE, "JX.Durvomatics.Covb");
  out_args_cstr(&a, OUT_A_NAME, "Covmat");
  out_args_pointer(&a, OUT_A_ARRAY, OUT_T_ARRAY, packed);
  out_args_i32(&a, OUT_A_ROWS, 2);
  out_args_i32(&a, OUT_A_COLUMNS, 2);
  out_args_chars(&a, OUT_A_STORAGE, "s", 1);
  out_args_pointer(&a, OUT_A_DECIMALS, OUT_T_POINTER_9, &decimals);
  out_args_pointer(&a, OUT_A_ROW_LABELS, OUT_T_OBJECT_SLOT, labels);
  out_args_pointer(&a, OUT_A_COLUMN_LABELS, OUT_T_OBJECT_SLOT, labels);
  out_args_character(&a, OUT_A_SEPARATOR, ';');
  out_args_text(&a, OUT_A_TITLE, text("Weibull Covariance Matrix"));
  out_args_text(&a, OUT_A_LABEL, text("Covariance Matrix"));
  ASSERT_EQ(output_call(manager_, OUT_WRITE_MATRIX, &a), 0);

  // The full form through a cell routine: (state, row, column).
  out_args_reset(&a);
  out_args_cstr(&a, OUT_A_NAME, "GradHess");
  // The lambda captures nothing, as it must to become a plain function pointer; its state comes in
  // through the void pointer. Rows and columns count from 0, so with scale 1 the last cell is 1 *
  // 10 * 2 + 1 = 21.
  out_matrix_cell_fn cell = [](void* s, int32_t r, int32_t c) { return *static_cast<double*>(s) * 10 * r + c; };
  double scale = 1;
  out_args_pointer(&a, OUT_A_CELL_ROUTINE, OUT_T_ROUTINE, reinterpret_cast<void*>(cell));
  out_args_pointer(&a, OUT_A_CELL_STATE, OUT_T_POINTER, &scale);
  out_args_i32(&a, OUT_A_ROWS, 3);
  out_args_i32(&a, OUT_A_COLUMNS, 2);
  out_args_chars(&a, OUT_A_STORAGE, "fb", 2);
  ASSERT_EQ(output_call(manager_, OUT_WRITE_MATRIX, &a), 0);

  const json& items = step_items();
  // One entry for the whole key/value table, however many lines it has, then the two matrices in
  // the order of the calls.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["kind"], "keyvalue");
  EXPECT_EQ(items[0]["name"], "durinfo");
  EXPECT_EQ(items[0]["title"], "Model Information");
  EXPECT_EQ(items[0]["lines"], json::parse(R"([
    {"label":"Input Data Set","value":"WORK.FANS","second":"Fan failures"},
    {"label":"Observations Used","value":70},
    {"label":"Threshold","value":0.25}])"));
  EXPECT_EQ(items[1]["values"], json::parse("[[4.0,0.5],[0.5,9.0]]"));
  EXPECT_EQ(items[1]["row_labels"], json::parse(R"(["Location","Scale"])"));
  EXPECT_EQ(items[2]["values"], json::parse("[[0,1],[10,11],[20,21]]"));
  std::string listing = host::output::render_listing(host::output::current_document());
  // The listing uses the 5 decimals of the call, while the JSON values keep the numbers
  // themselves.
  EXPECT_NE(listing.find("Location   4.00000  0.50000"), std::string::npos) << listing;
  // Values line up behind the longest label: "Observations Used" has 17 characters and "Input Data
  // Set" 14, which gives 3 + 2 blanks.
  EXPECT_NE(listing.find("Input Data Set     WORK.FANS  Fan failures"), std::string::npos) << listing;
}

// Checks the manager's answers to attribute queries and the two collections it can create, a keyed
// one and a list, by storing the list in the keyed one and looking it up again.
TEST_F(OutputService, AttributesCollectionsAndLists) {
  out_args a;
  out_args_reset(&a);
  // The flag starts as -1, which is neither answer, so the 0 checked below must have been written
  // by the query.
  int32_t q = out_args_flag(&a, OUT_A_TEMPLATE_GRAPHICS, -1);
  ASSERT_EQ(out_get_attribute(manager_, a.count, a.items), 0);
  EXPECT_EQ(a.items[q].flag.value, 0) << "template graphics are off by default";
  ASSERT_EQ(h_.session().opts().set("TEMPLATEGRAPHICS"), "");
  // The same argument list is used again; the query overwrites the earlier answer in place.
  ASSERT_EQ(out_get_attribute(manager_, a.count, a.items), 0);
  EXPECT_EQ(a.items[q].flag.value, 1);

  // Asks the manager for a collection of the given class. A failure is reported with EXPECT
  // because ASSERT returns without a value, which a lambda returning a pointer does not allow.
  auto create = [&](const char* cls) {
    out_args c;
    out_args_reset(&c);
    out_args_chars(&c, OUT_A_FAMILY, "collection", 10);
    out_args_chars(&c, OUT_A_CLASS, cls, static_cast<uint16_t>(std::strlen(cls)));
    int32_t out = out_args_object(&c, OUT_A_OBJECT, nullptr);
    EXPECT_EQ(output_call(manager_, OUT_CREATE_OBJECT, &c), 0);
    return c.items[out].object;
  };
  output_object* lists = create("associativearray");
  output_object* list = create("list");
  int entries[2] = {10, 20};
  // The loop variable is a reference because its address is what the list stores. A copy would
  // leave the list with pointers to a variable that is gone.
  for (int& e : entries) {
    out_args_reset(&a);
    out_args_pointer(&a, OUT_A_POSITIONAL, OUT_T_POINTER, &e);
    ASSERT_EQ(out_add_item(list, a.count, a.items), 0);
  }
  out_args_reset(&a);
  // For the keyed collection the first positional argument is the key and the second the object
  // kept under it.
  out_args_text(&a, OUT_A_POSITIONAL, text("HTML"));
  out_args_object(&a, OUT_A_POSITIONAL, list);
  ASSERT_EQ(out_add_item(lists, a.count, a.items), 0);

  out_args_reset(&a);
  out_args_text(&a, OUT_A_POSITIONAL, text("HTML"));
  // In a lookup the second argument goes in empty and receives the object found.
  int32_t found = out_args_object(&a, OUT_A_POSITIONAL, nullptr);
  ASSERT_EQ(out_find_item(lists, a.count, a.items), 0);
  ASSERT_EQ(a.items[found].object, list);
  // Only the key in the old argument list is replaced. A key that is not there has a status of its
  // own, apart from the one for a bad argument.
  a.items[0].text = text("PDF");
  EXPECT_EQ(out_find_item(lists, a.count, a.items), kStatusNameAbsent);

  out_args_reset(&a);
  int32_t count = out_args_i32(&a, OUT_A_ITEM_COUNT, 0);
  ASSERT_EQ(out_get_attribute(list, a.count, a.items), 0);
  EXPECT_EQ(a.items[count].i32, 2);
  out_args_reset(&a);
  // Positions count from 1, so 2 gives the address of entries[1].
  out_args_i32(&a, OUT_A_POSITIONAL, 2);
  int32_t entry = out_args_pointer(&a, OUT_A_POSITIONAL, OUT_T_POINTER, nullptr);
  ASSERT_EQ(out_find_item(list, a.count, a.items), 0);
  EXPECT_EQ(a.items[entry].pointer, &entries[1]);
  // The list holds two entries, so position 3 is just past the end. This is a bad argument, unlike
  // an absent key above.
  a.items[0].i32 = 3;
  EXPECT_EQ(out_find_item(list, a.count, a.items), kStatusInvalidArgument);
}

// Goes through calls the service must turn down: columns that come too late or lack something,
// objects it did not make, methods of another class, and objects already released. At the end the
// record may hold nothing but the one group opened properly.
TEST_F(OutputService, RefusesWhatItCannotTrust) {
  four_column_table t;
  ASSERT_EQ(t.define(manager_, "T", "T"), 0);
  // Table of refused calls: each returns a failing status and records nothing.
  int32_t n = 0;
  out_args a;
  out_args_reset(&a);
  out_args_i32(&a, OUT_A_TYPE, OUT_COL_I32);
  out_args_cstr(&a, OUT_A_NAME, "Late");
  out_args_pointer(&a, OUT_A_BUFFER, OUT_T_ADDRESS, &n);
  EXPECT_EQ(out_add_column(t.table, a.count, a.items), kStatusInvalidArgument) << "column after the columns ended";

  output_object* other = nullptr;
  // A second table whose columns are still open, so that a refusal below is due to the column
  // itself and not to its being late.
  ASSERT_EQ(output_create_table(manager_, "U", text("U"), &other), 0);
  struct {
    const char* why;
    int32_t type, length;
    void* buffer;
  } bad[] = {{"no buffer", OUT_COL_DOUBLE, 0, nullptr},
             {"characters without a length", OUT_COL_CHARS, 0, &n},
             {"unknown type", 42, 0, &n}};
  for (const auto& b : bad) {
    out_args_reset(&a);
    out_args_i32(&a, OUT_A_TYPE, b.type);
    out_args_cstr(&a, OUT_A_NAME, "C");
    // A length of 0 is left out of the arguments altogether, which makes the characters case one
    // of a missing length.
    if (b.length) out_args_i32(&a, OUT_A_LENGTH, b.length);
    out_args_pointer(&a, OUT_A_BUFFER, OUT_T_ADDRESS, b.buffer);
    EXPECT_EQ(out_add_column(other, a.count, a.items), kStatusInvalidArgument) << b.why;
  }

  out_args_reset(&a);
  int32_t out = out_args_object(&a, OUT_A_POSITIONAL, nullptr);
  // It has the class record of a real data object, so calls on it reach the service's own methods,
  // and the refusal has to come from checking the object itself.
  output_object fake{t.table->cls};  // looks like a data object, is none
  out_args_object(&a, OUT_A_POSITIONAL, &fake);
  // The output slot stands first in the list and must still be null after the refusal.
  EXPECT_EQ(out_begin_output(manager_, a.count, a.items), kStatusInvalidArgument) << "not a live object";
  EXPECT_EQ(a.items[out].object, nullptr);
  EXPECT_EQ(out_add_row(&fake), kStatusInvalidArgument);
  EXPECT_EQ(host_method_call(t.table, nullptr, OUT_OPEN_GROUP, 0, nullptr), kStatusNoSuchMethod)
      << "a data object has no manager method";

  output_object* group = nullptr;
  ASSERT_EQ(output_open_group(manager_, 1, text("g"), &group), 0);
  // Keeps the address, because output_close_group clears the pointer it is given. The calls below
  // use it to see how an object that is no longer live is treated.
  output_object* released = group;
  ASSERT_EQ(output_close_group(&group), 0);
  EXPECT_EQ(out_release(released), 0) << "a second release is harmless";
  EXPECT_EQ(out_set_attributes(released, 0, nullptr), kStatusInvalidArgument);

  // After the step's first failure output calls still answer but record nothing.
  host_end_step(1016, 0);
  output_object* handle = nullptr;
  ASSERT_EQ(output_begin_table(manager_, t.table, "x", &handle), 0);
  // The caller still gets a handle after the failure, so module code that goes on using it does
  // not meet a null.
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(output_add_row(t.table), 0);
  // The group from before the failure is kept; the table begun and filled after it has left no
  // trace.
  const json& items = step_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["kind"], "group");
}

// ---- MAKE data sets ------------------------------------------------------

// The OUT= data set comes as the data-set handle the parser stored in the slot.
int32_t make_request(output_object* manager, const char* table, const char* library, const char* member) {
  // The data set serves only to carry the library and member names. It is closed whatever the
  // status is, so the service must have taken the names by the time the call returns.
  host_data_set* ds = host::data::create_temporary();
  host::data::data_set::of(ds).set_identity(library, member, "");
  out_args a;
  out_args_reset(&a);
  out_args_cstr(&a, OUT_A_NAME, table);
  out_args_pointer(&a, OUT_A_OUT_DATA_SET, OUT_T_ADDRESS, ds);
  int32_t status = out_add_make_request(manager, a.count, a.items);
  host::data::close_data_set(ds);
  return status;
}

// Walks the line with one bit of state, inside or outside quotes. There is one field from the
// start, so an empty line gives one empty field and n commas outside quotes give n + 1 fields.
std::vector<std::string> split_csv_line(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one. The line "a,b ""q""" therefore gives the
      // single field a,b "q": the comma does not split, two pairs become quotes and the last quote
      // ends the field.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// Cuts the text at line breaks before it looks at quotes, so it fits files whose fields hold no
// line break. The \r before the \n is taken off so that it does not end up in the last field.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rows.push_back(split_csv_line(line));
  }
  return rows;
}

TEST_F(OutputService, MakeWritesCsvThatRoundTripsAcrossGroups) {
  // An earlier MAKE data set of the name.
  std::ofstream(dir_ / "est.csv") << "old,contents\n1,2\n";
  std::ofstream(dir_ / "est.schema.json") << R"({"made_by": "MAKE"})";
  // The request comes before the table is made and names it in another case than define does. The
  // member "Est" becomes the file est.csv.
  ASSERT_EQ(make_request(manager_, "parmest", "WORK", "Est"), 0);
  four_column_table t;
  ASSERT_EQ(t.define(manager_, "ParmEst", "Parameter Estimates"), 0);
  // Values that show up a loss of digits or range: 0.1 + 0.2 needs 17 digits, 5e-324 is the
  // smallest positive double and the third is the lowest finite one.
  const double values[] = {0.1 + 0.2, 5e-324, -1.7976931348623157e308, 123456789.12345678};
  int g = 0;
  for (double v : values) {
    output_object* group = nullptr;
    ASSERT_EQ(output_open_group(manager_, ++g, text("grp"), &group), 0);
    output_object* handle = nullptr;
    ASSERT_EQ(output_begin_table(manager_, t.table, "jx.durvomatics.ppest", &handle), 0);
    t.fill(g, v, " lead", "a,b \"q\"");
    ASSERT_EQ(output_add_row(t.table), 0);
    // g runs from 1 to 4, so the first three pieces are continued and the fourth ends the table.
    ASSERT_EQ(output_end_rows(t.table, g < 4 ? 1 : 0), 0);
    ASSERT_EQ(output_end_table(manager_, handle), 0);
    ASSERT_EQ(output_close_group(&group), 0);
  }
  end_step();

  auto rows = read_csv(slurp(dir_ / "est.csv"));
  // The heading and four rows: the pieces from the four groups are gathered in one data set with a
  // single heading.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"N", "X", "Code", "Note"}));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i + 1][0], std::to_string(i + 1));
    double back = std::strtod(rows[i + 1][1].c_str(), nullptr);
    EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(values[i])) << rows[i + 1][1];
    // The buffer holds " lead" and three blanks. Only those at the end are padding.
    EXPECT_EQ(rows[i + 1][2], " lead") << "leading blanks kept, trailing padding dropped";
    EXPECT_EQ(rows[i + 1][3], "a,b \"q\"");
  }
  json schema = json::parse(slurp(dir_ / "est.schema.json"));
  // The file's own label is the table's. Code keeps its declared length 8, while Note gets 7, the
  // length of a,b "q", as a text column declares none.
  EXPECT_EQ(schema, json::parse(R"({"label":"Parameter Estimates","made_by":"MAKE","variables":[
    {"name":"N","type":"numeric","length":8,"label":"Count"},
    {"name":"X","type":"numeric","length":8,"label":"Value","format":"10.4"},
    {"name":"Code","type":"character","length":8,"label":"Code"},
    {"name":"Note","type":"character","length":7,"label":""}]})"));
  // The member's file is replaced; no temporary file is left.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_)) files.push_back(e.path().filename().string());
  // The order in which a directory lists its files is not defined, so the names are sorted before
  // they are compared.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"est.csv", "est.schema.json"}));

  // The data-set service reads it back: the same doubles, bit for bit.
  host_data_set* ds = host::data::open_data_set("work.EST");
  ASSERT_NE(ds, nullptr);
  host::data::data_set& d = host::data::data_set::of(ds);
  ASSERT_EQ(d.observations(), 4);
  EXPECT_EQ(d.variables()[2].length, 8);
  EXPECT_EQ(d.variables()[1].label, "Value");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::bit_cast<uint64_t>(d.number(d.record(i), 1)), std::bit_cast<uint64_t>(values[i]));
    EXPECT_EQ(d.chars(d.record(i), 3), "a,b \"q\"");
  }
  host::data::close_data_set(ds);
}

TEST_F(OutputService, MakeMemberFilesAreLowerCaseAndReplaceOtherCasings) {
  // An earlier run's files of the member under other casings are its old
  // version: a second copy would leave the reader to pick one of them.
  std::ofstream(dir_ / "PE.csv") << "old\n1\n2\n";
  std::ofstream(dir_ / "PE.schema.json") << R"({"made_by": "MAKE"})";
  // Begins like the member's name but belongs to another one, so a clean-up that matched by prefix
  // would wrongly remove it.
  std::ofstream(dir_ / "pe_other.csv") << "kept\n";
  ASSERT_EQ(make_request(manager_, "parmest", "WORK", "PE"), 0);
  four_column_table t;
  ASSERT_EQ(t.define(manager_, "ParmEst", "Parameter Estimates"), 0);
  ASSERT_EQ(t.show_one_row(manager_, 7, 0.5, "c", "n"), 0);
  end_step();

  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"pe.csv", "pe.schema.json", "pe_other.csv"}));
  EXPECT_EQ(slurp(dir_ / "pe_other.csv"), "kept\n");
  host_data_set* ds = host::data::open_data_set("work.Pe");
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(host::data::data_set::of(ds).observations(), 1);
  // The label could not come from the old file, whose schema had no variables, so this shows that
  // the new pair is what was opened.
  EXPECT_EQ(host::data::data_set::of(ds).variables()[1].label, "Value");
  host::data::close_data_set(ds);
}

TEST_F(OutputService, MakeWritesAMissingNumberAsAnEmptyCellAndSpecialOnesAsTheirText) {
  ASSERT_EQ(make_request(manager_, "parmest", "WORK", "miss"), 0);
  four_column_table t;
  ASSERT_EQ(t.define(manager_, "ParmEst", "Parameter Estimates"), 0);
  // An ordinary missing value, two special kinds and a number for comparison.
  const double values[] = {host::missing_value(), host::data::missing_of_kind('A'), host::data::missing_of_kind('_'),
                           1.5};
  // The one table is shown four times at the top level, and the rows of all four showings go to
  // the same data set.
  for (double v : values) ASSERT_EQ(t.show_one_row(manager_, 1, v, "c", "n"), 0);
  end_step();
  // The whole file is compared, including the \r\n line ends. The ordinary missing value leaves
  // nothing between its commas, while the special ones are written as .A and ._ so that they can
  // be told apart on reading.
  EXPECT_EQ(slurp(dir_ / "miss.csv"), "N,X,Code,Note\r\n1,,c,n\r\n1,.A,c,n\r\n1,._,c,n\r\n1,1.5,c,n\r\n");
  // The data-set service reads them back as the same kinds of missing value.
  host_data_set* ds = host::data::open_data_set("work.miss");
  ASSERT_NE(ds, nullptr);
  host::data::data_set& d = host::data::data_set::of(ds);
  ASSERT_EQ(d.observations(), 4);
  // Compared as bits, since it is not enough that a value is missing: its kind has to come back
  // too.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(std::bit_cast<uint64_t>(d.number(d.record(i), 1)), std::bit_cast<uint64_t>(values[i])) << i;
  host::data::close_data_set(ds);
}

TEST_F(OutputService, MakeRowsCarryTheirByGroup) {
  // Each BY group's rows lead with its BY values; a BY variable named like a
  // column of the table is the column's.
  ASSERT_EQ(make_request(manager_, "parmest", "WORK", "byest"), 0);
  four_column_table t;
  ASSERT_EQ(t.define(manager_, "ParmEst", "Parameter Estimates"), 0);
  // Two groups with a character variable, a numeric one that is missing in the second group, and
  // "x", which meets the table's column X in another case.
  const std::vector<std::vector<host::by_value>> groups = {
      {{"lot", "Lot", true, 0, "A, first"}, {"temp", "", false, 150, ""}, {"x", "", false, 9, ""}},
      {{"lot", "Lot", true, 0, "B"}, {"temp", "", false, host::missing_value(), ""}, {"x", "", false, 9, ""}},
  };
  for (size_t g = 0; g < groups.size(); ++g) {
    // The BY values are set before the table is begun, because the rows added from here on belong
    // to this group.
    host::session::current().by_values() = groups[g];
    output_object* handle = nullptr;
    ASSERT_EQ(output_begin_table(manager_, t.table, "jx.durvomatics.ppest", &handle), 0);
    t.fill(static_cast<int>(g) + 1, 0.5, "c", "n");
    ASSERT_EQ(output_add_row(t.table), 0);
    ASSERT_EQ(output_end_rows(t.table, 0), 0);
    ASSERT_EQ(output_end_table(manager_, handle), 0);
  }
  end_step();

  auto rows = read_csv(slurp(dir_ / "byest.csv"));
  ASSERT_EQ(rows.size(), 3u);
  // lot and temp come before the table's own columns. The BY variable x gets no column, and X
  // holds the 0.5 of the table, not the 9 of the BY value.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"lot", "temp", "N", "X", "Code", "Note"}));
  // The value "A, first" has a comma and so must have been quoted in the file to come back as one
  // field.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"A, first", "150", "1", "0.5", "c", "n"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"B", "", "2", "0.5", "c", "n"}));
  json schema = json::parse(slurp(dir_ / "byest.schema.json"));
  EXPECT_EQ(schema["variables"][0], json::parse(R"({"name":"lot","type":"character","length":8,"label":"Lot"})"));
  EXPECT_EQ(schema["variables"][1], json::parse(R"({"name":"temp","type":"numeric","length":8,"label":""})"));
}

// A BY group's objects and texts go when the group ends, so that a step with
// many groups holds one group's worth; what the step made before its first
// group stays, every group's rows reach MAKE, and an output group the module
// left open closes with its BY group.
TEST_F(OutputService, AByGroupsObjectsAndTextsGoWhenItEndsAndMakeKeepsItsRows) {
  // Enough groups for anything kept per group to show as a growing count below.
  const int kGroups = 40;
  std::string csv = "lot,hours\n";
  for (int g = 1; g <= kGroups; ++g) csv += std::to_string(g) + "," + std::to_string(10 * g) + "\n";
  std::ofstream(dir_ / "lots.csv") << csv;
  host_data_set* ds = host::data::open_data_set("lots");
  ASSERT_NE(ds, nullptr);
  // The data set must be told its BY variables before it is prepared, and prepared before the
  // first group is asked for.
  ASSERT_EQ(host::data::data_set::of(ds).set_by({{"lot", false}}, false), "");
  ASSERT_EQ(host_ds_prepare(ds), 0);
  ASSERT_EQ(make_request(manager_, "Est", "WORK", "est"), 0);
  // Being older than the first group, this table has to survive the end of each one. The table t
  // in the loop is made within a group and goes with it.
  four_column_table every;  // made before the first group, written in each
  ASSERT_EQ(every.define(manager_, "Every", "Every group"), 0);
  size_t objects = 0, texts = 0;
  int g = 0;
  // Moving to the next group also ends the one before, with the clean-up this test is about. A
  // result of 0 means there are no more groups.
  while (host_ds_next_by_group(ds) != 0) {
    ++g;
    four_column_table t;
    ASSERT_EQ(t.define(manager_, "Est", "Estimates"), 0);
    output_object* handle = nullptr;
    ASSERT_EQ(output_begin_table(manager_, t.table, "x", &handle), 0);
    t.fill(g, g / 4.0, "c", "n");
    ASSERT_EQ(output_add_row(t.table), 0);
    // Here output_end_rows is left out, so ending the table has to be enough for its rows to be
    // recorded.
    ASSERT_EQ(output_end_table(manager_, handle), 0);
    ASSERT_EQ(output_begin_table(manager_, every.table, "x", &handle), 0);
    every.fill(g, 0, "e", "e");
    ASSERT_EQ(output_add_row(every.table), 0);
    ASSERT_EQ(output_end_table(manager_, handle), 0);
    output_object* group = nullptr;
    // Opened and not closed in this loop. If it stayed open, the tables of the next group would be
    // recorded inside it.
    ASSERT_EQ(output_open_group(manager_, g, text("left open"), &group), 0);
    ASSERT_EQ(output_put_note(manager_, text("in the group")), 0);
    // The counts are taken at the same point of each group, with the same things made before it.
    // The second group sets the measure, as it is the first to follow the end of another; from
    // then on the counts must not move.
    if (g == 2) {
      objects = host::output::live_output_objects();
      texts = h_.session().text_count();
    } else if (g > 2) {
      ASSERT_EQ(host::output::live_output_objects(), objects) << "group " << g;
      ASSERT_EQ(h_.session().text_count(), texts) << "group " << g;
    }
  }
  ASSERT_EQ(g, kGroups);
  const json& items = step_items();
  // Group k takes the places 3k for Est, 3k + 1 for Every and 3k + 2 for the output group, so 40
  // groups give 120 items.
  ASSERT_EQ(items.size(), 3u * kGroups) << "each group: its Est and Every pieces, then its output group";
  for (int k = 0; k < kGroups; ++k) {
    const json& own = items[3 * k + 2];
    EXPECT_EQ(own["kind"], "group");
    // The one item is the note put while the group was open.
    EXPECT_EQ(own["items"].size(), 1u) << "the next group's tables are not in this group's output group";
    EXPECT_EQ(items[3 * k]["by_line"], "lot=" + std::to_string(k + 1));
  }
  end_step();
  auto rows = read_csv(slurp(dir_ / "est.csv"));
  // A heading and 40 rows. The rows of Every are not among them, since the request names Est only.
  ASSERT_EQ(rows.size(), kGroups + 1u);
  for (int k = 1; k <= kGroups; ++k) {
    EXPECT_EQ(rows[k][0], std::to_string(k)) << "the BY value leads";
    EXPECT_EQ(rows[k][1], std::to_string(k)) << "N";
  }
}

TEST_F(OutputService, MakeRefusesBadNamesAndKeepsDataAfterFailure) {
  // Names that would leave the library's directory, a library that is not defined, a leading
  // digit, a dot within the member, and a name of 33 characters.
  const char* bad[][2] = {{"WORK", "../etc"}, {"WORK", "a/b"}, {"NOLIB", "x"},
                          {"WORK", "9lives"}, {"WORK", "a.b"}, {"WORK", "x23456789012345678901234567890123"}};
  for (const auto& b : bad) EXPECT_EQ(make_request(manager_, "T", b[0], b[1]), kStatusInvalidArgument) << b[1];
  out_args a;
  out_args_reset(&a);
  out_args_cstr(&a, OUT_A_NAME, "T");
  // An address that is not a data-set handle. The service has to find this out without taking the
  // int for one.
  int stray = 0;
  out_args_pointer(&a, OUT_A_OUT_DATA_SET, OUT_T_ADDRESS, &stray);
  EXPECT_EQ(out_add_make_request(manager_, a.count, a.items), kStatusInvalidArgument) << "not a data set handle";
  // The OUT= name may come as its text too, checked by the same rules.
  for (const char* name : {"../etc", "work.a/b", "nolib.x", "a.b.c"}) {
    out_args_reset(&a);
    // The same argument type as the valid request below, so that a refusal here is due to the name
    // and not to its being given as text.
    out_args_cstr(&a, OUT_A_NAME, "T");
    out_args_chars(&a, OUT_A_OUT_DATA_SET, name, static_cast<uint16_t>(std::strlen(name)));
    EXPECT_EQ(out_add_make_request(manager_, a.count, a.items), kStatusInvalidArgument) << name;
  }
  out_args_reset(&a);
  out_args_cstr(&a, OUT_A_NAME, "T");
  out_args_chars(&a, OUT_A_OUT_DATA_SET, "work.Keep", 9);
  ASSERT_EQ(out_add_make_request(manager_, a.count, a.items), 0);
  // A request for a table that is not made in this step is accepted, as the service cannot know
  // this in advance.
  ASSERT_EQ(make_request(manager_, "NeverMade", "WORK", "other"), 0);
  std::ofstream(dir_ / "keep.csv") << "precious\n";
  four_column_table t;
  ASSERT_EQ(t.define(manager_, "T", "T"), 0);
  t.fill(1, 2, "c", "d");
  ASSERT_EQ(output_add_row(t.table), 0);  // rows with no output open still feed MAKE
  // The row above has already been taken for MAKE when the step fails, so it is the end of the
  // step that must hold back the write.
  host_end_step(1016, 0);
  end_step();
  EXPECT_EQ(slurp(dir_ / "keep.csv"), "precious\n") << "a failed step replaces no data set";
  EXPECT_FALSE(fs::exists(dir_ / "other.csv"));
  // Fetched once, after the step has ended, since the message about the unwritten data set comes
  // from there.
  auto log = h_.log_lines();
  auto has = [&](const char* s) {
    for (const auto& l : log)
      if (l.find(s) != std::string::npos) return true;
    return false;
  };
  // The library appears in upper case and the member as the request spelled it.
  EXPECT_TRUE(has("WORK.Keep was not written because the step ended with errors"));
  EXPECT_TRUE(has("OUT= data set name WORK.../etc is not valid"));
}

TEST_F(OutputService, HostileTextsEscapedInHtmlUnchangedInJsonAndCsv) {
  // Holds the characters HTML must escape, an entity that is already escaped, and printf
  // directives that would show up if a text were used as a format string.
  const std::string hostile = "<script>alert('x')</script> \"q\" %n%s&amp;";
  ASSERT_EQ(make_request(manager_, "Evil", "WORK", "evil"), 0);
  output_object* table = nullptr;
  ASSERT_EQ(output_create_table(manager_, "Evil", host_text_from_chars(hostile.c_str(), -1), &table), 0);
  host_text value = host_text_from_chars(hostile.c_str(), -1);
  // The same text serves as table label, column label, value, group label and note, so each way
  // into a document is tried.
  output_column c{OUT_COL_TEXT, "V", host_text_from_chars(hostile.c_str(), -1), 0, nullptr, {}, {}, &value};
  ASSERT_EQ(output_add_column(table, &c), 0);
  ASSERT_EQ(output_end_columns(table), 0);
  output_object* handle = nullptr;
  ASSERT_EQ(output_begin_table(manager_, table, "none", &handle), 0);
  ASSERT_EQ(output_add_row(table), 0);
  ASSERT_EQ(output_end_rows(table, 0), 0);
  ASSERT_EQ(output_end_table(manager_, handle), 0);
  output_object* group = nullptr;
  ASSERT_EQ(output_open_group(manager_, 1, host_text_from_chars(hostile.c_str(), -1), &group), 0);
  ASSERT_EQ(output_put_note(manager_, host_text_from_chars(hostile.c_str(), -1)), 0);
  ASSERT_EQ(output_close_group(&group), 0);
  end_step();

  // The text is also the document's title. That no "<script" is found at all holds because the
  // page brings no script of its own.
  std::string html = host::output::render_html(host::output::current_document(), hostile);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("'x'"), std::string::npos);
  // The & of the given &amp; is escaped once more to &amp;amp;, so that a browser shows the text
  // as it was given and not a bare &.
  EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &quot;q&quot; %n%s&amp;amp;"),
            std::string::npos);

  json d = json::parse(host::output::render_json(host::output::current_document()));
  const json& items = d["steps"][0]["items"];
  EXPECT_EQ(items[0]["label"], hostile);
  EXPECT_EQ(items[0]["columns"][0]["label"], hostile);
  EXPECT_EQ(items[0]["rows"][0][0], hostile);
  EXPECT_EQ(items[1]["label"], hostile);
  EXPECT_EQ(items[1]["items"][0]["text"], hostile);

  auto rows = read_csv(slurp(dir_ / "evil.csv"));
  ASSERT_EQ(rows.size(), 2u);
  // The quotes were doubled in the file and come back single. Nothing else may change, as CSV
  // knows no HTML escapes.
  EXPECT_EQ(rows[1][0], hostile);
  EXPECT_EQ(json::parse(slurp(dir_ / "evil.schema.json"))["variables"][0]["label"], hostile);
}

// ---- destinations after a run --------------------------------------------

TEST(OutputDestinations, RunWritesDefaultHtmlAndRequestedJson) {
  // This test has no fixture, so it starts from a fresh session and keeps the log from being
  // printed.
  host::session::reset();
  host::session::current().set_log_stream(nullptr);
  fs::path dir = fs::temp_directory_path() / ("durvo_output_run_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A program with a global statement and no step, so the documents are written although nothing
  // was recorded.
  std::ofstream(dir / "fans.durvo") << "TITLE 'Fan <life> test';\n";
  host::run_config config;
  config.program_path = (dir / "fans.durvo").string();
  config.json_path = (dir / "doc.json").string();
  config.listing_path = (dir / "fans.lst").string();
  EXPECT_EQ(host::run_program(config), 0);
  // No HTML path is set: the file goes to the directory out beside the program and takes the
  // program's name.
  EXPECT_TRUE(fs::exists(dir / "out" / "fans.html"));
  EXPECT_TRUE(fs::exists(dir / "fans.lst"));
  std::ifstream in(dir / "doc.json");
  json d = json::parse(in);
  EXPECT_EQ(d["format"], "durvomatics-output");
  EXPECT_TRUE(d["steps"].empty());
  fs::remove_all(dir);
}

// durvo lets go of each item once it is rendered, at the end of its BY group,
// and of the log entries but errors: the documents written from that text are
// byte for byte those of the whole record (tables, key/value tables, notes,
// matrices, output groups, graphs, MAKE under BY, a second step, the log), and
// the JSON is the record's own form.
TEST(OutputDestinations, DocumentsAreTheSameWhenTheRecordLetsGoOfRenderedItems) {
  // The same two steps are run twice, once with the record kept and once with items let go after
  // rendering. Both runs write to the same paths, so each reads its files into memory before it
  // ends.
  const fs::path dir = fs::temp_directory_path() / ("durvo_output_release_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string csv = "lot,hours\n";
  for (int g = 1; g <= 6; ++g) csv += "L" + std::to_string(g) + "," + std::to_string(g) + "\n";
  std::ofstream(dir / "lots.csv") << csv;
  struct documents {
    std::string listing, html, json, make, record_json, rendered_json;
    // Items still in the record and items it has let go. Between them they must account for the
    // same number in both runs.
    size_t held = 0, released = 0;
    size_t notes_logged = 0, errors_logged = 0;  // entries of the BY groups the session's log holds
  };
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // Plays a run by calling the hooks a real one would call, in their order: before_steps, then for
  // each step begin_step, after_step and finish_step, and after_run last.
  auto run = [&](bool keep) {
    testing_support::module_host h;
    // This setting is shared by the process, so it is put back to true further down for the tests
    // that follow.
    host::output::keep_rendered_items(keep);
    auto& rs = h.session().settings();
    rs.libraries = {{"WORK", dir.string()}};
    rs.program_path = (dir / "p.durvo").string();
    rs.out_dir = (dir / "out").string();
    rs.json_path = (dir / "doc.json").string();
    rs.listing_path = (dir / "p.lst").string();
    h.session().titles() = {"Lots <&> \"quoted\""};
    host::hooks().before_steps();
    output_object* root = nullptr;
    h.session().begin_step(host::step_info{1, "", 1, rs.program_path});
    output_object* m = open_manager(&root);
    EXPECT_NE(m, nullptr);
    host_data_set* ds = host::data::open_data_set("lots");
    EXPECT_NE(ds, nullptr);
    EXPECT_EQ(host::data::data_set::of(ds).set_by({{"lot", false}}, false), "");
    EXPECT_EQ(host_ds_prepare(ds), 0);
    EXPECT_EQ(make_request(m, "Est", "WORK", "est"), 0);
    four_column_table every;
    EXPECT_EQ(every.define(m, "Every", "Every group"), 0);
    for (int g = 1; host_ds_next_by_group(ds) != 0; ++g) {
      output_object* group = nullptr;
      EXPECT_EQ(output_open_group(m, g, host_text_from_chars("A <group>", -1), &group), 0);
      four_column_table t;
      EXPECT_EQ(t.define(m, "Est", "Estimates"), 0);
      output_object* handle = nullptr;
      EXPECT_EQ(output_begin_table(m, t.table, "jx.durvomatics.ppest", &handle), 0);
      // Group g writes g rows, so the six groups give 1 + 2 + 3 + 4 + 5 + 6 = 21.
      for (int r = 0; r < g; ++r) {
        t.fill(r, g / 3.0 + r, "c&d", "line\nbreak");
        EXPECT_EQ(output_add_row(t.table), 0);
      }
      // The pieces of odd groups are marked as continued and those of even ones as ended, so both
      // forms are rendered.
      EXPECT_EQ(output_end_rows(t.table, g % 2), 0);
      EXPECT_EQ(output_end_table(m, handle), 0);
      EXPECT_EQ(output_close_group(&group), 0);
      output_object* info = nullptr;
      EXPECT_EQ(output_create_factoid(m, "jx.durvomatics.infolabel", &info), 0);
      EXPECT_EQ(output_set_factoid_title(info, "durinfo", host_text_from_chars("Model Information", -1)), 0);
      EXPECT_EQ(output_add_factoid_double(info, host_text_from_chars("Value", -1), 1.0 / g), 0);
      EXPECT_EQ(output_end_factoid(info), 0);
      // A matrix appears in every second group, which makes the items differ from group to group.
      if (g % 2 == 0) {
        double cov[] = {1.0 / g, 0.25, 2.0};
        host_text labels[] = {host_text_from_chars("Mu", -1), host_text_from_chars("Sigma", -1)};
        EXPECT_EQ(output_write_packed_matrix(m, "jx.durvomatics.cov", "Cov", cov, 2, labels, -1,
                                             host_text_from_chars("Covariance", -1), nullptr),
                  0);
      }
      EXPECT_EQ(output_begin_table(m, every.table, "x", &handle), 0);
      every.fill(g, 0, "e", "e");
      EXPECT_EQ(output_add_row(every.table), 0);
      EXPECT_EQ(output_end_table(m, handle), 0);
      EXPECT_EQ(output_put_note(m, host_text_from_chars("A note < 1", -1)), 0);
      host::output::graph_item graph;
      graph.name = "Plot" + std::to_string(g);
      graph.label = "Probability plot";
      graph.device = "svg";
      graph.files = {(dir / "plot.svg").string()};
      // The text is ready at once, so this test does not depend on when a graph gets finished.
      graph.svg = host::ready_text("<?xml version=\"1.0\"?>\n<svg><text>" + std::to_string(g) +
                                                      "</text></svg>\n");
      host::output::place_graph(std::move(graph));
      // One error among the BY group notes, to see that letting go of log entries spares it.
      if (g == 3) h.session().log(510, 1, host::severity::error, "A failing group");
    }
    host::hooks().after_step();
    h.session().finish_step();
    // A second step shows that text rendered for the first is kept and stays in front.
    h.session().begin_step(host::step_info{2, "", 9, rs.program_path});
    // A new step needs a manager of its own, so the old one is not used again.
    m = open_manager(&root);
    EXPECT_EQ(output_put_note(m, host_text_from_chars("A step without BY groups", -1)), 0);
    host::hooks().after_step();
    h.session().finish_step();
    host::hooks().after_run();
    host::output::keep_rendered_items(true);
    documents d;
    d.listing = slurp(dir / "p.lst");
    d.html = slurp(dir / "out" / "p.html");
    d.json = slurp(dir / "doc.json");
    d.make = slurp(dir / "est.csv");
    // The record is read while h is still alive, and the counts and rendered forms are copied into
    // d before the lambda returns.
    const auto& doc = host::output::current_document();
    d.record_json = host::output::to_json(doc).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    d.rendered_json = host::output::render_json(doc);
    for (const auto& step : doc.steps) {
      d.held += step->items.size();
      d.released += step->released;
    }
    for (const auto& e : h.session().log_entries()) {
      // Counts the log entries that begin with "BY group", of which each group leaves one.
      d.notes_logged += e.text.rfind("BY group", 0) == 0;
      d.errors_logged += e.level == host::severity::error;
    }
    return d;
  };
  const documents kept = run(true), let_go = run(false);
  // The kept run lets go of nothing, the other holds nothing at the end, and what it let go is as
  // many as the first still has. Without these checks, equal documents could also mean that the
  // setting had no effect.
  EXPECT_EQ(kept.released, 0u);
  EXPECT_EQ(let_go.held, 0u);
  EXPECT_EQ(let_go.released, kept.held);
  EXPECT_EQ(kept.rendered_json, kept.record_json);
  EXPECT_EQ(let_go.listing, kept.listing);
  EXPECT_EQ(let_go.html, kept.html);
  EXPECT_EQ(let_go.json, kept.json);
  EXPECT_EQ(let_go.make, kept.make);
  EXPECT_EQ(kept.notes_logged, 6u);
  // The entries are gone from the session but not lost, since the JSON files of the two runs were
  // found equal above.
  EXPECT_EQ(let_go.notes_logged, 0u) << "the JSON document has them, the session's log need not";
  EXPECT_EQ(let_go.errors_logged, 1u) << "errors stay for the step's count and the HTML";
  EXPECT_NE(kept.json.find("A failing group"), std::string::npos);
  EXPECT_NE(kept.html.find("<svg><text>6</text></svg>"), std::string::npos);
  size_t rows = 0;
  // Counts line breaks followed by L, which is how a data row starts here; the heading begins with
  // a lower-case l. read_csv would not do, because the Note texts hold a line break themselves.
  for (size_t at = kept.make.find("\nL"); at != std::string::npos; at = kept.make.find("\nL", at + 1)) ++rows;
  EXPECT_EQ(rows, 21u) << "every group's rows, each led by its BY value";
  fs::remove_all(dir);
}


// The JSON document after a step with the blanks the steps grow into taken out:
// they stand just before the end of the steps' list, where JSON takes them as space.
std::string without_room(const std::string& json_text) {
  // Searches for a real line break followed by two blanks. JSON writes a line break inside a
  // string as \n in letters, so a logged text cannot be taken for this place.
  const size_t log = json_text.rfind(",\n  \"log\": ");
  if (log == std::string::npos || log < 4) return json_text;
  // A list with steps ends in a line break, two blanks and a bracket, four characters. head is
  // where these begin, with the blanks to be removed right before it.
  const size_t head = log - (json_text.compare(log - 4, 4, "\n  ]") == 0 ? 4 : 2);
  size_t blanks = head;
  while (blanks > 0 && json_text[blanks - 1] == ' ') --blanks;
  // Joins what stands before the blanks to the unchanged end of the list and the log.
  return json_text.substr(0, blanks) + json_text.substr(head);
}

// A program p.durvo in `dir` that writes its listing, HTML (out/p.html) and JSON.
void write_every_document(host::run_settings& rs, const fs::path& dir) {
  // Sets the paths only. The html_path is left alone, so the HTML goes to out under the program's
  // name.
  rs.libraries = {{"WORK", dir.string()}};
  rs.program_path = (dir / "p.durvo").string();
  rs.out_dir = (dir / "out").string();
  rs.json_path = (dir / "doc.json").string();
  rs.listing_path = (dir / "p.lst").string();
}

// Step `step` begun (on line 10 * step), its output manager opened.
output_object* begin_test_step(testing_support::module_host& h, int step, output_object*& root) {
  // The settings' program path must be set before, since the step takes its path from there.
  h.session().begin_step(host::step_info{step, "", 10 * step, h.session().settings().program_path});
  return open_manager(&root);
}

// After each step the files on disk are the documents of the steps so far, byte
// for byte as rendered whole (the JSON with blanks before its log, so that the
// log need not be written again after every step), though each write keeps
// what the file already has: also when an error between steps changes the
// HTML's head, when a graph joins a step after its output closed, and when the
// record lets go of items.
TEST(OutputDestinations, TheFilesAfterEachStepAreTheWholeDocumentsSoFar) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    // Declared before the module host and so destroyed after it: the host goes while its directory
    // still exists.
    testing_support::scratch_dir dir;
    testing_support::module_host h;
    host::output::keep_rendered_items(keep);
    auto& rs = h.session().settings();
    write_every_document(rs, dir.path());
    const fs::path html = dir.path() / "out" / "p.html";
    auto slurp = [](const fs::path& p) { return testing_support::read_file(p); };
    // Compares the files with a fresh rendering of the record as it stands now, so it has to be
    // called right after the hook that writes them.
    auto expect_whole = [&](bool with_json) {
      const auto& doc = host::output::current_document();
      EXPECT_EQ(slurp(rs.listing_path), host::output::render_listing(doc));
      EXPECT_EQ(slurp(html), host::output::render_html(doc, "p.durvo", html.parent_path()));
      if (with_json) {
        const std::string text = slurp(rs.json_path);
        // The file differs from the rendered text by the blanks alone, and these are taken out
        // first; the next check makes sure that the file is valid JSON with them in it.
        EXPECT_EQ(without_room(text), host::output::render_json(doc));
        EXPECT_TRUE(json::accept(text));
      }
    };
    host::hooks().before_steps();
    for (int step = 1; step <= 4; ++step) {
      SCOPED_TRACE(step);
      output_object* root = nullptr;
      output_object* m = begin_test_step(h, step, root);
      ASSERT_NE(m, nullptr);
      // Step n writes n tables, so the files grow by a different amount each time.
      for (int t = 0; t < step; ++t) {
        four_column_table table;
        ASSERT_EQ(table.write_one_row(m, "Est", ("Estimates " + std::to_string(t)).c_str(), "jx.durvomatics.ppest"), 0);
      }
      ASSERT_EQ(output_put_note(m, host_text_from_chars("A note & more", -1)), 0);
      // Logged within the step, before its documents are written, so the checkpoint right after
      // must show it.
      if (step == 2) h.session().log(510, 1, host::severity::error, "A failing statement");
      host::hooks().after_step();
      expect_whole(true);
      // The checkpoint of step 3 is done but the step is not finished. The graph must join this
      // step and appear in the files written next, without being taken for part of step 4.
      if (step == 3) {
        host::output::graph_item g;
        g.name = "Late";
        g.label = "A graph ended after the output";
        host::output::place_graph(std::move(g));
      }
      h.session().finish_step();
      // Falls between two steps, where no checkpoint follows at once. The next one has to change
      // the head of an HTML file whose earlier steps are already written.
      if (step == 2) h.session().log(0, 0, host::severity::error, "A statement between steps");
    }
    ASSERT_EQ(host::hooks().after_run(), 0);
    // At the end of the run the JSON is not compared byte for byte; it is parsed below and its
    // steps are counted.
    expect_whole(false);
    EXPECT_NE(slurp(html).find("A statement between steps"), std::string::npos);
    EXPECT_NE(slurp(html).find("A graph ended after the output"), std::string::npos);
    json d = json::parse(slurp(rs.json_path));
    EXPECT_EQ(d["steps"].size(), 4u);
    // Three tables, the note and the graph placed after the checkpoint: 3 + 1 + 1 = 5.
    EXPECT_EQ(d["steps"][2]["items"].size(), 5u) << "step 3's tables, note and late graph";
    // Temporary files have .tmp- in their names. None may be left, neither beside the listing and
    // JSON nor beside the HTML.
    for (const fs::path& folder : {dir.path(), dir.path() / "out"})
      for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    host::output::keep_rendered_items(true);
  }
}

// A document that names a graph file is written once the file is in place:
// the HTML links a PNG graph, and the listing and the JSON name every graph's
// files. An SVG graph that only the HTML shows is inline there, and the HTML
// is written with the graph's text while the file may still be on its way.
TEST(OutputDestinations, ADocumentThatNamesAGraphFileIsWrittenOnceTheFileIsInPlace) {
  // named is the expected answer: true when some document that is written refers to the graph by
  // its file name.
  struct case_row {
    const char* device;
    bool listing, json, named;
  };
  for (const case_row c : {case_row{"png", false, false, true}, case_row{"svg", true, false, true},
                           case_row{"svg", false, true, true}, case_row{"svg", false, false, false}}) {
    SCOPED_TRACE(std::string(c.device) + (c.listing ? " listing" : "") + (c.json ? " json" : ""));
    testing_support::scratch_dir dir;
    testing_support::module_host h;
    auto& rs = h.session().settings();
    write_every_document(rs, dir.path());
    // The listing and JSON are turned off by clearing their paths, which has to happen before
    // before_steps.
    if (!c.listing) rs.listing_path.clear();
    if (!c.json) rs.json_path.clear();
    host::hooks().before_steps();
    output_object* root = nullptr;
    ASSERT_NE(begin_test_step(h, 1, root), nullptr);
    fs::create_directories(dir.path() / "out");
    const fs::path file = dir.path() / "out" / (std::string("G.") + c.device);
    const std::string text = "<?xml version=\"1.0\"?>\n<svg><text>G</text></svg>\n";
    // The file's text is made at once; its writing is held until the step has
    // ended, or for 0.4 s when the step's end waits for it.
    std::promise<void> go;
    std::shared_future<void> may_write = go.get_future().share();
    const bool svg = std::string(c.device) == "svg";
    host::graphics::written_graph w;
    w.device = c.device;
    w.file = file.string();
    std::string error;
    // A promise cannot be copied, so the lambda, which captures by value, shares it through a
    // pointer with the future handed out below.
    auto made = std::make_shared<std::promise<std::shared_ptr<const std::string>>>();
    // A PNG graph has no text to put inline, so its future stays empty and the promise is not
    // used.
    if (svg) w.svg = made->get_future().share();
    ASSERT_TRUE(host::write_file_atomically_behind(
        file,
        [text, made, svg, may_write](std::string&) {
          auto content = std::make_shared<const std::string>(text);
          // The text is handed over before the wait, so the HTML can be written with it while the
          // file itself is still held back.
          if (svg) made->set_value(content);
          // The limit is needed: go is set after after_step returns, so if the step's end waits
          // for this file, an unlimited wait here would block both for good.
          may_write.wait_for(std::chrono::milliseconds(400));
          return content;
        },
        nullptr, error))
        << error;
    ASSERT_NE(host::graphics::hooks().graph_written, nullptr);
    host::graphics::hooks().graph_written("G", "A graph", std::move(w));
    host::hooks().after_step();
    // Has to be read before go is set, or the file could arrive in between and hide that the
    // documents did not wait.
    const bool in_place_with_documents = fs::exists(file);
    go.set_value();
    EXPECT_EQ(in_place_with_documents, c.named)
        << (c.named ? "a document named the file before it was in place" : "the HTML waited for a file it does not name");
    const std::string html = testing_support::read_file(dir.path() / "out" / "p.html");
    EXPECT_NE(html.find(svg ? "<svg><text>G</text></svg>" : "G.png"), std::string::npos) << "inline or linked";
    h.session().finish_step();
    // Even in the case where nothing waited at the step's end, the end of the run must not return
    // before the file is there.
    ASSERT_EQ(host::hooks().after_run(), 0);
    EXPECT_TRUE(fs::exists(file)) << "the end of the run has every file in place";
  }
}

// A checkpoint after a step is whole on disk as soon as its names are
// exchanged; it is synced only once the interval since the last durable write
// has passed, and the end of the run syncs every document: those that hold
// theirs already where they are, the others as they are written.
TEST(OutputDestinations, CheckpointsAreSyncedOnceAnIntervalAndTheEndOfTheRunAlways) {
  // The numbers of documents synced at each step and at the end of the run, for a given interval.
  struct expected {
    std::chrono::nanoseconds interval;
    size_t each_step, at_end;
  };
  // With no interval the three documents are synced at each step and one more sync is left for the
  // end. With an hour no step syncs, and the end has all three to do.
  for (const expected& e : {expected{std::chrono::nanoseconds(0), 3, 1},
                            expected{std::chrono::hours(1), 0, 3}}) {
    SCOPED_TRACE(e.interval.count());
    testing_support::scratch_dir dir;
    testing_support::module_host h;
    auto& rs = h.session().settings();
    write_every_document(rs, dir.path());
    host::output::set_checkpoint_sync_interval(e.interval);
    host::hooks().before_steps();
    for (int step = 1; step <= 3; ++step) {
      SCOPED_TRACE(step);
      output_object* root = nullptr;
      output_object* m = begin_test_step(h, step, root);
      ASSERT_NE(m, nullptr);
      four_column_table table;
      ASSERT_EQ(table.write_one_row(m, "Est", "Estimates", "jx.durvomatics.ppest"), 0);
      // The counter runs on through the process, so a step's share is the difference of two
      // readings.
      const size_t before = host::output::documents_synced();
      host::hooks().after_step();
      EXPECT_EQ(host::output::documents_synced() - before, e.each_step);
      // Holds for both intervals: a listing that is not synced yet can still be read in full.
      EXPECT_EQ(testing_support::read_file(rs.listing_path),
                host::output::render_listing(host::output::current_document()));
      h.session().finish_step();
    }
    const size_t before = host::output::documents_synced();
    ASSERT_EQ(host::hooks().after_run(), 0);
    EXPECT_EQ(host::output::documents_synced() - before, e.at_end);
    EXPECT_EQ(json::parse(testing_support::read_file(rs.json_path))["steps"].size(), 3u);
    // The interval outlives this test, so it is set to one second for those that follow.
    host::output::set_checkpoint_sync_interval(std::chrono::seconds(1));
  }
}

}  // namespace

// OUT= with data-set options, as the parser passes them after the name.
namespace {
// Passes the OUT= value as one text, name and options together, where make_request passes a
// handle. It returns the status unchanged, since some callers expect a refusal.
int32_t make_request_named(output_object* manager, const char* table, const char* out) {
  out_args a;
  out_args_reset(&a);
  out_args_cstr(&a, OUT_A_NAME, table);
  out_args_cstr(&a, OUT_A_OUT_DATA_SET, out);
  return out_add_make_request(manager, a.count, a.items);
}
}  // namespace

TEST_F(OutputService, MakeOutputOptionsKeepDropRenameAndLabel) {
  // An option that is not taken here and one that is malformed refuse the whole request. Had
  // either been recorded, it would compete with the valid request for the same member.
  EXPECT_EQ(make_request_named(manager_, "parmest", "kept (where=(N > 1))"), kStatusInvalidArgument);
  EXPECT_EQ(make_request_named(manager_, "parmest", "kept (keep=N = )"), kStatusInvalidArgument);
  // Dropping X and Note leaves N and Code, and Code is renamed, so the file has the columns N and
  // Kind.
  ASSERT_EQ(make_request_named(manager_, "parmest", "kept (drop=X Note rename=(Code=Kind) label='Kept rows')"), 0);
  four_column_table t;
  ASSERT_EQ(t.define(manager_, "ParmEst", "Parameter Estimates"), 0);
  ASSERT_EQ(t.show_one_row(manager_, 1, 2.5, "c", "n"), 0);
  end_step();
  auto rows = read_csv(slurp(dir_ / "kept.csv"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"N", "Kind"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "c"}));
  json schema = json::parse(slurp(dir_ / "kept.schema.json"));
  // The label in the options wins over the table's own, "Parameter Estimates".
  EXPECT_EQ(schema["label"], "Kept rows");
}

// Texts below and above the size that goes to the file, in any order, come
// back whole and in order: a large text is written as it stands, after what
// was held in memory before it.
TEST(TextSpool, SmallAndLargeTextsComeBackInOrder) {
  host::output::text_spool spool;
  std::string expected;
  // Small texts stand before, between and after large ones, and some sizes lie just below or at a
  // power of two. The 30 bytes after (1 << 20) - 20 bring these two together to 10 bytes past 1 <<
  // 20.
  const size_t sizes[] = {10, 3u << 20, 7, 1u << 20, (1u << 20) - 20, 30, 5u << 20, (1u << 18) - 20, 1u << 18, 1};
  char fill = 'a';
  for (size_t n : sizes) {
    // Each text has its own letter and marked ends, so one that is swapped, cut or repeated
    // changes the result. For the size of 1 both marks fall on the same byte and '>' remains.
    std::string text(n, fill++);
    text.front() = '<';
    text.back() = '>';
    spool.append(text);
    expected += text;
  }
  EXPECT_EQ(spool.size(), expected.size());
  std::string back;
  host::output::string_sink sink(back);
  ASSERT_TRUE(spool.copy_to(sink)) << sink.error();
  // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of text on a
  // failure.
  EXPECT_TRUE(back == expected);
}

// Finished steps' texts move to one shared archive, alone or several in one
// write, and still come back whole, each its own, from any byte on; a spool already in its own file, or empty,
// stays as it is, and text appended after the move follows it.
TEST(TextSpool, ArchivedTextsComeBackEachItsOwn) {
  using host::output::text_spool;
  // Reads a spool from the given byte to its end. A read does not use up the text, as each spool
  // is read twice below.
  auto text_of = [](const text_spool& spool, uint64_t from) {
    std::string back;
    host::output::string_sink sink(back);
    EXPECT_TRUE(spool.copy_to(sink, from)) << sink.error();
    return back;
  };
  std::vector<std::unique_ptr<text_spool>> spools;
  std::vector<std::string> texts;
  // Spools 0 to 4 hold about 1000 * k bytes of their own letter, so text taken from a neighbour in
  // the shared archive would be noticed.
  for (int k = 0; k < 5; ++k) {
    texts.push_back("<step " + std::to_string(k) + ">" + std::string(static_cast<size_t>(1000 * k + 3), 'a' + k));
    spools.push_back(std::make_unique<text_spool>());
    spools.back()->append(texts.back());
  }
  // One already in a file of its own, and one empty.
  texts.push_back(std::string(3u << 20, 'z'));
  spools.push_back(std::make_unique<text_spool>());
  spools.back()->append(texts.back());
  texts.emplace_back();
  spools.push_back(std::make_unique<text_spool>());
  // Some in one write (with one of them twice, and the two that stay as they
  // are), the rest one by one.
  text_spool* const together[] = {spools[3].get(), spools[0].get(), spools[5].get(), spools[3].get(),
                                  spools[6].get(), spools[2].get()};
  // Moves 3, 0 and 2 in one write. The second mention of 3 must not store its text twice or change
  // where it is found.
  text_spool::archive(together);
  // Moves 1 and 4, which were not in the common write, and repeats the call for those that were.
  for (auto& s : spools) s->archive();
  spools[1]->archive();  // twice: nothing more
  // This text is not archived, so reading spool 2 has to go from the archive on to what was
  // appended later.
  spools[2]->append("<after>");
  texts[2] += "<after>";
  for (size_t k = 0; k < spools.size(); ++k) {
    EXPECT_EQ(spools[k]->size(), texts[k].size()) << k;
    EXPECT_TRUE(text_of(*spools[k], 0) == texts[k]) << k;
    // Starting at byte 3 lands inside the opening mark, so the offset must count from the start of
    // this spool's text and not of the archive. The empty spool has no such byte.
    if (texts[k].size() > 3) {
      EXPECT_TRUE(text_of(*spools[k], 3) == texts[k].substr(3)) << k;
    }
  }
}

namespace {

// A sink that keeps what it is given and the size of its largest write.
struct parts_sink : host::output::text_sink {
  std::string text;
  size_t largest = 0;
  // The view may be gone after the call, so its bytes are copied. The largest size tells whether
  // the writer passed its text on in parts or collected it first.
  bool write(std::string_view t) override {
    text.append(t);
    largest = std::max(largest, t.size());
    return true;
  }
};

// Makes a table straight in the record, without the module's calls. With 0 rows it is a table with
// columns and nothing in them.
std::unique_ptr<host::output::item> numbered_table(int rows) {
  using namespace host::output;
  table_item t;
  t.name = "Est";
  t.label = "Estimates";
  t.columns = {{"Time", "", column_type::f64, 8, "", {}},
               {"Unit", "", column_type::chars, 8, "", {}},
               {"N", "", column_type::i32, 8, "", {}}};
  // Sevenths give numbers with many digits, and the texts u0, u1 and so on let a test find a
  // certain row in any of the documents.
  for (int r = 0; r < rows; ++r) t.rows.push_back({r / 7.0, "u" + std::to_string(r), int32_t{r}});
  auto it = std::make_unique<item>();
  it->content = std::move(t);
  return it;
}

}  // namespace

// A long table reaches each document in parts as it is written, also from
// inside an output group, so that its whole text is never held at once; the
// JSON written so is the record's JSON to the byte.
TEST(OutputDestinations, ALongTableGoesToEachDocumentInParts) {
  using namespace host::output;
  host::session::reset();
  document doc;
  auto step = std::make_unique<step_record>();
  step->index = 1;
  // One long table at the top level and one inside a group, with an empty and a short one after it
  // to see that the writer goes on properly once a long one is done.
  step->items.push_back(numbered_table(20000));
  group_item g;
  g.name = "Group";
  g.items.push_back(numbered_table(20000));
  g.items.push_back(numbered_table(0));
  step->items.push_back(std::make_unique<item>());
  step->items.back()->content = std::move(g);
  step->items.push_back(numbered_table(2));
  doc.steps.push_back(std::move(step));

  parts_sink listing, html, json_text;
  ASSERT_TRUE(write_listing(doc, listing));
  ASSERT_TRUE(write_html(doc, "Parts", html));
  ASSERT_TRUE(write_json(doc, json_text));
  // 131072 bytes. Each document must be more than four times as long while no single write reaches
  // this size, so a writer that collected a whole table would fail.
  const size_t bound = size_t{1} << 17;
  for (const parts_sink* s : {&listing, &html, &json_text}) {
    EXPECT_GT(s->text.size(), 4 * bound);
    EXPECT_LT(s->largest, bound);
    size_t last_rows = 0;
    // With 20000 rows the last is number 19999, and the text occurs once in each long table. Two
    // finds show that neither was cut short.
    for (size_t at = s->text.find("u19999"); at != std::string::npos; at = s->text.find("u19999", at + 1)) ++last_rows;
    EXPECT_EQ(last_rows, 2u) << "both long tables end";
  }
  EXPECT_TRUE(json_text.text == to_json(doc).dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

namespace {

// Makes a graph whose length is set by the number of marks, with its text ready from the start.
// The XML declaration stands in front as it would in a file.
std::unique_ptr<host::output::item> svg_graph(size_t marks) {
  using namespace host::output;
  graph_item g;
  g.name = "Plot";
  g.label = "Plot " + std::to_string(marks);
  g.device = "svg";
  g.files = {"plot.svg"};
  std::string svg = "<?xml version=\"1.0\"?>\n<svg>";
  // A mark takes about 20 bytes, so 20000 of them come to some 389 kB and 3 of them to less than
  // 100 bytes.
  for (size_t i = 0; i < marks; ++i) svg += "<circle cx=\"" + std::to_string(i) + "\"/>";
  svg += "</svg>\n";
  g.svg = host::ready_text(std::move(svg));
  auto it = std::make_unique<item>();
  it->content = std::move(g);
  return it;
}

}  // namespace

// A long inline graph goes on to the document past the text around it; the
// document is the one its items make when each is written whole, whether the
// items were rendered to the step's spool first or go straight to the file.
TEST(OutputDestinations, ALongInlineGraphKeepsItsPlaceInTheHtml) {
  using namespace host::output;
  for (const bool rendered_first : {false, true}) {
    host::session::reset();
    document doc;
    auto step = std::make_unique<step_record>();
    step->index = 1;
    step->items.push_back(numbered_table(3));
    step->items.push_back(svg_graph(20000));  // past the size passed on
    step->items.push_back(svg_graph(3));
    group_item g;
    g.name = "Group";
    // A long graph within a group, followed by a table, so that the text after it has to keep its
    // place at an inner level too.
    g.items.push_back(svg_graph(30000));
    g.items.push_back(numbered_table(5000));
    step->items.push_back(std::make_unique<item>());
    step->items.back()->content = std::move(g);
    step->items.push_back(svg_graph(20000));
    doc.steps.push_back(std::move(step));

    // The expected page is put together from head, items and foot by the same functions, but
    // collected in one string, with nothing passed on ahead of the rest.
    std::string want = html_document_head("Graphs") + html_step_head(*doc.steps[0]);
    // by_line and shown carry over from item to item, so they are declared outside the loop;
    // starting afresh for each item could give a different page.
    std::string by_line;
    shown_cache shown;
    for (const auto& it : doc.steps[0]->items) html_item(want, *it, by_line, shown, {});
    want += std::string(kHtmlStepFoot) + kHtmlDocumentFoot;

    // In the second pass the items are rendered to the step's spool before the page is written, so
    // write_html must take them from there in the same order.
    if (rendered_first) render_finished_items(*doc.steps[0], doc.steps[0]->items.size());
    parts_sink html;
    ASSERT_TRUE(write_html(doc, "Graphs", html));
    EXPECT_TRUE(html.text == want) << (rendered_first ? "rendered first" : "written at once");
  }
}

// Long items have their listing and HTML written side by side (a graph's HTML
// waiting for its text, made late on another thread): each document is the
// one its items make written in turn.
TEST(OutputDestinations, LongItemsWrittenSideBySideMakeTheDocumentsOfItemsInTurn) {
  using namespace host::output;
  // The results of both passes are kept so that they can be compared with each other after the
  // loop.
  std::string texts[2][2];  // [rendered first][listing, HTML]
  for (const bool rendered_first : {false, true}) {
    host::session::reset();
    document doc;
    auto step = std::make_unique<step_record>();
    step->index = 1;
    step->items.push_back(numbered_table(9000));
    std::promise<std::shared_ptr<const std::string>> late;
    {
      auto graph = svg_graph(3);
      // Replaces the ready text with one that comes later, so that whoever writes the HTML has to
      // wait for it.
      std::get<graph_item>(graph->content).svg = late.get_future().share();
      step->items.push_back(std::move(graph));
    }
    group_item g;
    g.name = "Group";
    g.items.push_back(numbered_table(10000));
    g.items.back()->by_line = "BY lot=2";
    g.items.push_back(numbered_table(2));
    step->items.push_back(std::make_unique<item>());
    step->items.back()->content = std::move(g);
    step->items.push_back(numbered_table(3));
    doc.steps.push_back(std::move(step));
    // The text is made on another thread after 30 ms, while the documents are being written. The
    // thread uses late by reference, so it has to be joined before this pass of the loop ends.
    std::thread maker([&late] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      late.set_value(std::make_shared<const std::string>("<?xml version=\"1.0\"?>\n<svg><g/></svg>\n"));
    });
    if (rendered_first) render_finished_items(*doc.steps[0], doc.steps[0]->items.size());
    parts_sink listing, html;
    // EXPECT and not ASSERT, since leaving the test before the join would destroy a running thread
    // object, which ends the process.
    EXPECT_TRUE(write_listing(doc, listing));
    EXPECT_TRUE(write_html(doc, "Side by side", html));
    maker.join();
    texts[rendered_first][0] = listing.text;
    texts[rendered_first][1] = html.text;
  }
  // Makes sure that there is something to compare: two empty listings would be equal as well.
  EXPECT_GT(texts[0][0].size(), 100000u);
  // The late text has taken the place of the three circles the graph was made with.
  EXPECT_NE(texts[0][1].find("<svg><g/></svg>"), std::string::npos);
  EXPECT_TRUE(texts[1][0] == texts[0][0]) << "the listing";
  EXPECT_TRUE(texts[1][1] == texts[0][1]) << "the HTML";
}
