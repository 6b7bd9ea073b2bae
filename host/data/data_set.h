// Data sets as the host's own code sees them (the statement parser, the output
// service, the vector routines of host/data).
//
// A data set LIB.MEMBER (or MEMBER, library WORK) is the file member.csv in the
// library's folder (session().settings().libraries), with an optional
// member.schema.json beside it (see host/data/README.md). Opening reads and
// checks the whole file; every error is logged (group kDataGroup) with the file,
// line and column, and open_data_set returns null.
//
// Typical use by the parser:
//
//   host_data_set* ds = host::data::open_data_set(name);   // null: logged, fail the step
//   host::data::data_set& d = host::data::data_set::of(ds);
//   int n = d.find_variable("hours");                       // 1-based, 0 when absent
//   const host::data::variable& v = d.variables()[n - 1];
//   std::string err = d.set_by({{"lot", false}}, false);    // BY lot;  (empty: accepted)
//
// The host_data_set* is what statement slots carry to the module. Data sets
// opened during a step are closed when the step ends.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/by_value.h"
#include "abi/data.h"
#include "host/data/formats.h"
#include "host/data/raw_memory.h"

namespace host::data {

enum class var_type : uint8_t { numeric = 1, character = 2 };

// Why a variable is character, for a message that refuses it in a numeric
// role; the kinds are those of host_character_reason.
struct character_reason {
  int kind = 3;
  int64_t line = 0;  // of the cell that is not a number (kind 1)
  std::string text;  // "line 3 of fans.csv holds '20h'"
};

struct variable {
  std::string name;  // as written in the CSV header
  var_type type = var_type::numeric;
  int length = 8;     // width of the values: 8 for numeric
  std::string label;  // empty: none
  display_format format;  // name empty: BEST12. / $length.
  int offset = 0;      // of its 8-byte slot in the record
  // Of a character variable read from a file; shared by the data sets made from it.
  std::shared_ptr<const character_reason> why_character;
  bool numeric() const { return type == var_type::numeric; }
};

struct by_key {
  std::string name;
  bool descending = false;
};

// The line of its file each observation begins on, kept as runs of
// consecutive lines: a file without blank lines or line breaks inside cells
// is one run however long it is.
class source_lines {
 public:
  void push(int64_t line) {
    if (runs_.empty() || runs_.back().line + (count_ - runs_.back().row) != line) runs_.push_back({count_, line});
    ++count_;
  }
  int64_t size() const { return count_; }
  // The line of observation i (0 <= i < size()).
  int64_t operator[](int64_t i) const;
  size_t bytes() const { return runs_.capacity() * sizeof(run); }

 private:
  struct run {
    int64_t row, line;  // observation row begins on line; the next ones follow line by line
  };
  std::vector<run> runs_;
  int64_t count_ = 0;
};

class data_set {
 public:
  data_set();
  ~data_set();
  data_set(const data_set&) = delete;
  data_set& operator=(const data_set&) = delete;

  // The host object behind a handle; the handle must be live (see is_live).
  static data_set& of(host_data_set* ds);
  static bool is_live(const host_data_set* ds);
  host_data_set* abi() { return &abi_; }

  const std::string& library() const { return library_; }  // upper case
  const std::string& member() const { return member_; }    // as named
  std::string full_name() const { return library_ + "." + member_; }
  const std::string& label() const { return label_; }
  const std::string& path() const { return path_; }  // the CSV file; empty for a temporary data set

  const std::vector<variable>& variables() const { return vars_; }
  // 1-based number of the variable (case-blind), 0 when there is none.
  int find_variable(std::string_view name) const;
  int64_t observations() const { return rows_; }
  int record_length() const { return record_length_; }

  // BY groups: consecutive runs of equal stored values; descending keys and
  // NOTSORTED as the BY statement says. Returns an error text (empty: set).
  // The order is checked by prepare().
  std::string set_by(const std::vector<by_key>& keys, bool notsorted);
  std::string set_by_numbers(const std::vector<std::pair<int, bool>>& numbers, bool notsorted);
  int by_count() const { return static_cast<int>(by_.size()); }

  // Splits the data into BY groups, checking the order; false after a logged
  // error naming the observation (the data set is then not ready).
  bool prepare();

  // Reading, record by record: the record of observation i (0-based).
  const std::byte* record(int64_t i) const { return data_.data() + i * record_length_; }
  double number(const std::byte* rec, int var_index) const;
  // A character value without its trailing blanks (callers pad to the width).
  std::string_view chars(const std::byte* rec, int var_index) const;
  // Stores a character value of this data set's record (cut to the width).
  void set_chars(std::byte* rec, int var_index, std::string_view text);
  // Stores a whole column, text_of(context, r) the value of observation r,
  // in the parts of rows that bounds gives (part k is [bounds[k], bounds[k +
  // 1])) side by side: the same bytes in the same places as set_chars row
  // after row. text_of is asked twice a row, and before the row's slot is
  // written (the slot may hold what it reads).
  using text_source = std::string_view (*)(const void* context, size_t row);
  void set_column_chars(int var_index, const std::vector<size_t>& bounds, text_source text_of, const void* context);
  std::string formatted(const std::byte* rec, int var_index) const;
  // The same for a field of `width` characters (format_number_in_width).
  std::string formatted(const std::byte* rec, int var_index, int width) const;
  // Whether p is the start of one of this data set's records.
  bool owns_record(const void* p) const;
  int64_t source_line(int64_t observation) const;

  // BY-group cursor.
  bool next_group();
  void rewind_group();
  const std::byte* read_next();  // null at the end of the current group
  std::vector<std::string> by_lines() const;  // "name=value" for the current group
  std::vector<by_value> by_values() const;     // the same, typed
  std::vector<host_text>& by_line_texts() { return by_line_texts_; }

  // Building (the CSV reader and temporary data sets).
  void set_identity(std::string library, std::string member, std::string path);
  void set_label(std::string label) { label_ = std::move(label); }
  void add_variable(variable v);  // offsets are assigned here
  void reserve_variables(size_t n) { vars_.reserve(n); }
  std::byte* append_record();  // numerics 0, characters blank
  std::byte* append_records(int64_t n);  // the first of n new records
  // The same, their bytes not set: the caller writes every slot of every record.
  std::byte* append_unset_records(int64_t n);
  // The first n records are `block` as it stands (n * record_length() bytes),
  // in place of records of its own, which it must not have yet; null (and
  // nothing adopted) when it has, or the block is not of that size.
  std::byte* adopt_unset_records(raw_vector<std::byte> block, int64_t n);
  // Gives variable i (0-based) a new type, length, label or format; its offset stays.
  void redefine_variable(int i, variable v);
  void set_source_lines(source_lines lines) { lines_ = std::move(lines); }
  // Bytes held for the observations (records, texts, source lines).
  size_t storage_bytes() const;
  bool temporary = false;
  bool complete = true;  // false while a temporary data set is being written

  host_ds_info_block& info_block();

 private:
  host_data_set abi_{};
  std::string library_, member_, path_, label_;
  std::vector<variable> vars_;
  int record_length_ = 0;
  int64_t rows_ = 0;
  raw_vector<std::byte> data_;
  // Character values, each by its own length: a record's slot holds the
  // offset of a 4-byte length and the bytes here (0: blank), so one wide
  // value does not widen every row.
  raw_vector<char> texts_;  // written before read, like the records
  source_lines lines_;
  std::vector<std::pair<int, bool>> by_;  // (variable index, descending)
  bool notsorted_ = false;
  bool ready_ = false;
  bool prepared_ = false;
  std::vector<int64_t> group_starts_;  // with a final entry = rows_
  int64_t group_ = -1;
  int64_t cursor_ = 0;
  std::vector<host_text> by_line_texts_;
  std::unique_ptr<host_ds_info_block> info_;
  std::string name_text_, library_text_;
  friend struct attr_access;

 public:
  const std::string& name_text();
  const std::string& library_text();
};

// Opens a data set by name for reading: "lib.member", "member" (WORK), or
// "_LAST_" (the data set created last). Null after a logged error.
host_data_set* open_data_set(std::string_view name);

// The files of member `member` in folder `dir`: the CSV file exactly as named,
// else the one regular file whose name matches without regard to case, and
// its schema beside it when there is one. find_member_files reads the folder
// once and asks for a name only where the entries leave it open; nullopt when
// the folder cannot be read. The plain lookup asks the file system for each name.
struct member_files {
  enum outcome_t { found, missing, ambiguous } outcome = missing;
  std::string csv, schema;  // schema empty: none
};
std::optional<member_files> find_member_files(const std::filesystem::path& dir, const std::string& member);
member_files find_member_files_plain(const std::filesystem::path& dir, const std::string& member);
// Closes a data set opened here or made by host_ds_create (the handle dies).
void close_data_set(host_data_set* ds);
// A new empty temporary data set (host_ds_create).
host_data_set* create_temporary();

// Why a character variable is character (one made by a step, without a file, has a reason too).
const character_reason& why_character(const variable& v);

// Orders two character values as if both were padded with blanks to one width.
int compare_blank_padded(std::string_view a, std::string_view b);

// s without leading and trailing blanks.
std::string trimmed(std::string s);

// Whether name can name a library: 1 to 8 letters, digits or underscores, not starting with a digit.
bool valid_library_name(std::string_view name);

// Checks a data set name and splits it into (LIBRARY, member); error set when invalid.
bool split_name(std::string_view name, std::string& library, std::string& member, std::string& error);
// The folder of a library (upper-case name), or nullopt when it is not assigned.
std::optional<std::string> library_folder(const std::string& library);

// The default data set: the one created last. The output service calls
// note_created after it has written a MAKE OUT= data set.
void note_created(const std::string& library, const std::string& member);
// "LIB.MEMBER" of the data set created last, or empty when none was.
std::string last_created();

// Reads member.csv (and member.schema.json) from a folder into d; false after
// a logged error. Exposed for tests and the benchmark.
bool read_csv_data_set(const std::string& csv_path, const std::string& schema_path, data_set& d);
// Large files are read in parts side by side, as many as the machine and the
// file's size make worth it; a test sets the parts of every file, however
// small (1: read in turn), and 0 goes back to the machine's.
void set_csv_read_parts(size_t parts);

}  // namespace host::data
