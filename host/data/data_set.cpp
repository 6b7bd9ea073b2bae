/*
 * Holds rows of numeric and character variables in memory behind host_data_set handles, read from
 * CSV files or built up by callers. A record is a run of 8-byte slots: a double, or an offset into
 * one shared heap of texts. open_data_set turns a name into a folder and file, loads it and gives
 * it to a registry, which owns it until close_data_set or the step's end. Readers set BY keys,
 * then alternate next_group and read_next; prepare checks the order and finds the group bounds on
 * first need. New rows or new keys make it do so again.
 */
#include "host/data/data_set.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <unordered_map>

#include "host/core/interface.h"
#include "host/core/options.h"
#include "host/core/parts.h"
#include "host/core/session.h"
#include "host/data/data_messages.h"
#include "host/data/data_routines.h"

namespace host::data {
namespace {

constexpr uint32_t kDataSetMagic = 0x44534554;  // "DSET"

// Owns the open data sets, keyed by handle: erasing an entry destroys the data set.
std::unordered_map<const host_data_set*, std::unique_ptr<data_set>>& registry() {
  static std::unordered_map<const host_data_set*, std::unique_ptr<data_set>> r;
  return r;
}

// Data sets closed so far: a thread's memory of the last handle found live
// holds only while no data set has been closed since.
std::atomic<uint64_t> g_closed{0};

std::string& last_created_name() {
  static std::string s;
  return s;
}

// Compares without regard to case, one byte at a time. The casts matter: toupper is undefined for
// a negative char.
bool equal_names(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Accepts 1 to max letters, digits or underscores with no digit in front: "_a1" passes, "1a" and
// "" do not.
bool valid_name_part(std::string_view s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  if (std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

void log_data(uint32_t number, std::string text) {
  session::current().log(kDataGroup, number, message_severity(kDataGroup, number), std::move(text));
}

// Hands ownership to the registry and returns the handle. The handle is taken before d is moved
// from; the object itself stays where it is, so the handle remains good.
host_data_set* adopt(std::unique_ptr<data_set> d) {
  host_data_set* h = d->abi();
  registry().emplace(h, std::move(d));
  // Whatever a step opened is closed with it.
  session::current().on_step_end([h] { close_data_set(h); });
  return h;
}

}  // namespace

// Links the block callers hold back to this object, which is how of() finds its way from a handle
// to the C++ side.
data_set::data_set() {
  abi_.magic = kDataSetMagic;
  abi_.host_object = this;
  abi_.routines = read_routine_table();
}

data_set::~data_set() { abi_.magic = 0; }

// Follows host_object without any check, so the handle must be live; is_live answers that for a
// handle of unknown state.
data_set& data_set::of(host_data_set* ds) { return *static_cast<data_set*>(ds->host_object); }

bool data_set::is_live(const host_data_set* ds) {
  // Every read of a row asks this of the same handle: the last answer is kept.
  thread_local const host_data_set* last_live = nullptr;
  // Value of g_closed when last_live was found; a different count now means the remembered handle
  // may be gone.
  thread_local uint64_t closed_then = 0;
  if (ds == nullptr) return false;
  // Read before the registry is asked: a close that comes after this leaves an older count in
  // closed_then, so the next call looks again instead of trusting the memory.
  const uint64_t closed = g_closed.load(std::memory_order_acquire);
  if (ds == last_live && closed == closed_then) return true;
  if (registry().count(ds) == 0) return false;
  last_live = ds;
  closed_then = closed;
  return true;
}

// Returns a 1-based number, with 0 for not found, whereas number, chars and set_chars take a
// 0-based index. Trailing blanks in the name asked for are ignored, and the first match wins.
int data_set::find_variable(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (size_t i = 0; i < vars_.size(); ++i)
    if (equal_names(vars_[i].name, name)) return static_cast<int>(i) + 1;
  return 0;
}

void data_set::set_identity(std::string library, std::string member, std::string path) {
  library_ = std::move(library);
  member_ = std::move(member);
  path_ = std::move(path);
}

// Gives the variable the next 8-byte slot, so the third one lies at offset 16. A character
// variable also takes 8 bytes whatever its length, as the slot holds only a heap offset. Variables
// must be in place before rows are: a longer record would shift where existing rows are looked
// for.
void data_set::add_variable(variable v) {
  v.offset = record_length_;
  if (v.numeric()) v.length = 8;
  record_length_ += 8;
  vars_.push_back(std::move(v));
}

// Replaces the description at 0-based index i but keeps its slot. Stored rows are not converted,
// so after a change between numeric and character the caller must rewrite that slot in each row.
void data_set::redefine_variable(int i, variable v) {
  variable& old = vars_[static_cast<size_t>(i)];
  v.offset = old.offset;
  if (v.numeric()) v.length = 8;
  old = std::move(v);
}


std::byte* data_set::append_record() { return append_records(1); }

std::byte* data_set::append_records(int64_t n) {
  std::byte* first = append_unset_records(n);
  // All zero: numerics 0, character slots blank. Records of no variables
  // have no bytes, and then no block either.
  if (n > 0 && record_length_ > 0) std::memset(first, 0, static_cast<size_t>(n * record_length_));
  return first;
}

// Grows the block by n records and leaves their slots for the caller to fill. A character slot
// must get 0 or a valid heap offset before chars reads it. The pointer holds only until the block
// grows again, since a resize may move it.
std::byte* data_set::append_unset_records(int64_t n) {
  size_t at = data_.size();
  data_.resize(at + static_cast<size_t>(n * record_length_));
  std::byte* first = data_.data() + at;
  rows_ += n;
  prepared_ = false;
  return first;
}

// Takes over a block filled elsewhere instead of copying it. It must match the record layout
// exactly (3 variables and 10 rows need 240 bytes), and no rows may exist yet; otherwise the
// result is null and nothing here changes.
std::byte* data_set::adopt_unset_records(raw_vector<std::byte> block, int64_t n) {
  if (rows_ != 0 || n < 0 || block.size() != static_cast<size_t>(n * record_length_)) return nullptr;
  data_ = std::move(block);
  rows_ = n;
  prepared_ = false;
  return data_.data();
}

double data_set::number(const std::byte* rec, int var_index) const {
  double d;
  std::memcpy(&d, rec + vars_[static_cast<size_t>(var_index)].offset, sizeof d);
  return d;
}

// Reads the slot's offset, then the 4-byte length stored there, then that many characters. The
// view points into the heap, so it must not be kept across a call that adds texts.
std::string_view data_set::chars(const std::byte* rec, int var_index) const {
  uint64_t at;
  std::memcpy(&at, rec + vars_[static_cast<size_t>(var_index)].offset, sizeof at);
  if (at == 0) return std::string_view();
  uint32_t n;
  std::memcpy(&n, texts_.data() + at, sizeof n);
  return std::string_view(texts_.data() + at + sizeof n, n);
}

namespace {

// A character value as it is kept: cut to the variable's length, without the
// blanks after it (empty: blank, kept as offset 0).
std::string_view kept_text(std::string_view text, int length) {
  // The cut comes first, as it can expose new trailing blanks: with length 3, "ab  c" becomes "ab
  // " and then "ab".
  text = text.substr(0, static_cast<size_t>(length));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Writes a kept text at `to` among the texts, its length word first; the
// bytes it took.
size_t put_kept_text(char* to, std::string_view text) {
  const auto n = static_cast<uint32_t>(text.size());
  std::memcpy(to, &n, sizeof n);
  std::memcpy(to + sizeof n, text.data(), n);
  return sizeof n + n;
}

}  // namespace

// Appends the text to the heap and points the slot at it. In an empty heap "ab" goes to offset 1
// and takes 6 bytes, so the next text starts at 7. A replaced text keeps its space, and text must
// not be a view into this same heap, which the resize may move.
void data_set::set_chars(std::byte* rec, int var_index, std::string_view text) {
  const variable& v = vars_[static_cast<size_t>(var_index)];
  text = kept_text(text, v.length);
  uint64_t at = 0;
  if (!text.empty()) {
    // Offset 0 stays free to mean blank.
    if (texts_.empty()) texts_.push_back('\0');
    at = texts_.size();
    texts_.resize(at + sizeof(uint32_t) + text.size());
    put_kept_text(texts_.data() + at, text);
  }
  // Written for a blank value too, so that offset 0 replaces whatever the slot held.
  std::memcpy(rec + v.offset, &at, sizeof at);
}

// Fills one character variable for many rows in two parallel passes: the first measures each part,
// the second writes into ranges that do not overlap. Part k covers rows bounds[k] up to but not
// including bounds[k + 1], and those rows must already exist. text_of is called more than once per
// row and from several parts, so it must give the same text each time and bear concurrent calls.
void data_set::set_column_chars(int var_index, const std::vector<size_t>& bounds, text_source text_of,
                                const void* context) {
  if (bounds.size() < 2) return;
  const size_t parts = bounds.size() - 1;
  const variable& v = vars_[static_cast<size_t>(var_index)];
  auto stored = [&](size_t r) { return kept_text(text_of(context, r), v.length); };
  // Each part's bytes, then where each begins: the texts lie in row order.
  std::vector<size_t> from(parts + 1, 0);
  host::run_in_parts(parts, [&](size_t k) {
    size_t bytes = 0;
    for (size_t r = bounds[k]; r < bounds[k + 1]; ++r)
      if (const size_t n = stored(r).size(); n > 0) bytes += sizeof(uint32_t) + n;
    // Stored one place ahead, so that the running sum below turns sizes into starting offsets.
    from[k + 1] = bytes;
  });
  // Offset 0 stays free to mean blank.
  if (texts_.empty() && std::any_of(from.begin() + 1, from.end(), [](size_t b) { return b > 0; }))
    texts_.push_back('\0');
  from[0] = texts_.size();
  // With a heap of 1 byte and parts of 9, 0 and 6 bytes, from becomes 1, 10, 10, 16: part 2 writes
  // at 10 and the heap ends at 16.
  for (size_t k = 1; k <= parts; ++k) from[k] += from[k - 1];
  // The heap reaches its final size before the second pass, because a resize during it would move
  // the bytes under the other parts.
  texts_.resize(from[parts]);
  char* const heap = texts_.data();
  host::run_in_parts(parts, [&](size_t k) {
    size_t at = from[k];
    for (size_t r = bounds[k]; r < bounds[k + 1]; ++r) {
      const std::string_view t = stored(r);
      uint64_t slot = 0;
      if (!t.empty()) {
        slot = at;
        at += put_kept_text(heap + at, t);
      }
      std::memcpy(data_.data() + r * record_length_ + v.offset, &slot, sizeof slot);
    }
  });
}

// Counts what the row and text blocks have reserved, not just what they use, so spare room left by
// growth is included.
size_t data_set::storage_bytes() const {
  return data_.capacity() + texts_.capacity() + lines_.bytes();
}

// Falls back to a shared static reason when the variable carries none, so the reference returned
// is never to a temporary.
const character_reason& why_character(const variable& v) {
  static const character_reason made{hostabi::kReasonMade, 0, "the data set that holds it was made with it as text"};
  return v.why_character != nullptr ? *v.why_character : made;
}

// Compares as if the shorter text were filled up with blanks: "a" equals "a  ", while "a" followed
// by a tab sorts before "a", a tab being less than a blank. Bytes are taken as unsigned, so those
// above 127 sort after ASCII.
int compare_blank_padded(std::string_view a, std::string_view b) {
  size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string data_set::formatted(const std::byte* rec, int var_index) const {
  const variable& v = vars_[static_cast<size_t>(var_index)];
  if (v.numeric()) return format_number(number(rec, var_index), v.format);
  return format_chars(chars(rec, var_index), v.format, v.length);
}

// The width applies to numeric values only; character values come out as in the overload without
// it.
std::string data_set::formatted(const std::byte* rec, int var_index, int width) const {
  const variable& v = vars_[static_cast<size_t>(var_index)];
  if (v.numeric()) return format_number_in_width(number(rec, var_index), v.format, width);
  return format_chars(chars(rec, var_index), v.format, v.length);
}

// True only for a pointer to the start of a record, not into the middle of one. With 16-byte
// records, offset 32 passes (32 & 15 is 0) and offset 40 does not (40 & 15 is 8).
bool data_set::owns_record(const void* p) const {
  if (record_length_ == 0 || rows_ == 0) return false;
  auto* b = static_cast<const std::byte*>(p);
  if (b < data_.data() || b >= data_.data() + data_.size()) return false;
  // Asked for every row read: a power-of-two length (the common short
  // records) is checked without a division.
  const auto at = static_cast<uint64_t>(b - data_.data()), length = static_cast<uint64_t>(record_length_);
  return (length & (length - 1)) == 0 ? (at & (length - 1)) == 0 : at % length == 0;
}

int64_t source_lines::operator[](int64_t i) const {
  auto it = std::upper_bound(runs_.begin(), runs_.end(), i, [](int64_t at, const run& r) { return at < r.row; });
  --it;
  return it->line + (i - it->row);
}

// Takes a 0-based row; 0 means that no line is known for it.
int64_t data_set::source_line(int64_t observation) const {
  if (observation >= 0 && observation < lines_.size()) return lines_[observation];
  return 0;
}

// Looks up all names before any key is changed, so an unknown name leaves the earlier BY keys in
// force. Returns the message to show, or an empty string on success.
std::string data_set::set_by(const std::vector<by_key>& keys, bool notsorted) {
  std::vector<std::pair<int, bool>> numbers;
  for (const by_key& k : keys) {
    int n = find_variable(k.name);
    if (n == 0) {
      std::string full = full_name();
      std::string msg = format_message(kDataGroup, kMsgNoByVariable, static_cast<int>(k.name.size()), k.name.data(),
                                       static_cast<int>(full.size()), full.data());
      return msg;
    }
    numbers.emplace_back(n, k.descending);
  }
  return set_by_numbers(numbers, notsorted);
}

// Takes 1-based numbers, as find_variable gives them, and keeps them 0-based. The bool of each
// pair marks a descending key.
std::string data_set::set_by_numbers(const std::vector<std::pair<int, bool>>& numbers, bool notsorted) {
  by_.clear();
  for (auto [n, desc] : numbers) {
    if (n < 1 || n > static_cast<int>(vars_.size())) return "a BY variable number is out of range";
    by_.emplace_back(n - 1, desc);
  }
  notsorted_ = notsorted;
  // Makes the next prepare work out the groups anew; until then read_next yields nothing, as
  // ready_ is off.
  prepared_ = false;
  ready_ = false;
  return std::string();
}

// Checks the rows against the BY keys and records where each group starts, closed by rows_ as an
// end mark: keys 1 1 2 2 3 give 0, 2, 4, 5. The answer, a failure included, is kept until rows or
// keys change, so a sorting error is logged once and not at every call.
bool data_set::prepare() {
  if (prepared_) return ready_;
  prepared_ = true;
  ready_ = false;
  group_starts_.clear();
  group_ = -1;
  cursor_ = 0;
  if (!complete) return false;
  group_starts_.push_back(0);
  // Without BY variables the rows are one group: nothing to compare.
  for (int64_t i = by_.empty() ? rows_ : 1; i < rows_; ++i) {
    const std::byte* a = record(i - 1);
    const std::byte* b = record(i);
    int order = 0;  // first differing key, signed by the order it asks
    size_t k = 0;
    for (; k < by_.size(); ++k) {
      auto [vi, desc] = by_[k];
      int c = vars_[static_cast<size_t>(vi)].numeric() ? compare_doubles(number(a, vi), number(b, vi))
                                                       : compare_blank_padded(chars(a, vi), chars(b, vi));
      if (c != 0) {
        // Going from 5 to 3 gives c > 0: out of order when ascending (-1), in order when
        // descending (1). Later keys do not count once one differs.
        order = (c < 0) != desc ? 1 : -1;  // 1 in order, -1 out of order
        break;
      }
    }
    // All keys are equal, so the row stays in the current group.
    if (k == by_.size()) continue;
    // Under NOTSORTED any change of key simply starts a new group, so the same value may come back
    // later as a group of its own.
    if (order < 0 && !notsorted_) {
      const variable& v = vars_[static_cast<size_t>(by_[k].first)];
      std::string why = "has " + v.name + " = " + trimmed(formatted(b, by_[k].first)) + " after " +
                        trimmed(formatted(a, by_[k].first)) + (by_[k].second ? " (BY DESCENDING)" : "") +
                        "; sort the data or use NOTSORTED";
      std::string full = full_name();
      // The message counts observations from 1, while source_line takes the 0-based row.
      log_data(kMsgNotSorted,
               format_message(kDataGroup, kMsgNotSorted, static_cast<int>(full.size()), full.data(),
                              static_cast<long long>(i + 1), static_cast<long long>(source_line(i)), why.c_str()));
      group_starts_.clear();
      return false;
    }
    group_starts_.push_back(i);
  }
  group_starts_.push_back(rows_);
  ready_ = true;
  return true;
}

std::string trimmed(std::string s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// Moves to the next group and sets the cursor on its first row; the first call goes from -1 to
// group 0. False means that there are no more groups or that prepare failed.
bool data_set::next_group() {
  if (!prepare()) return false;
  // An empty data set still has its one (empty) group, so the reader reports it.
  int64_t groups = static_cast<int64_t>(group_starts_.size()) - 1;
  // With BY variables and no observations there is no group to name: none is run.
  if (!by_.empty() && rows_ == 0) {
    // group_ is below 0 only on the first call, since the exit below sets it to 0: the note
    // appears once.
    if (group_ < 0) {
      std::string full = full_name();
      session::current().log(kDataGroup, kMsgNoByGroups, severity::note,
                             format_message(kDataGroup, kMsgNoByGroups, static_cast<int>(full.size()), full.data()));
    }
    groups = 0;
  }
  if (group_ + 1 >= groups) {
    // Parks past the last group, so further calls keep returning false.
    group_ = groups;
    abi_.current_record = nullptr;
    return false;
  }
  ++group_;
  cursor_ = group_starts_[static_cast<size_t>(group_)];
  // The record of the previous group no longer counts as current.
  abi_.current_record = nullptr;
  return true;
}

// Puts the cursor back on the first row of the current group so it can be read again. Before any
// next_group this enters group 0; after the last group the index lands on the end mark, and
// read_next returns null.
void data_set::rewind_group() {
  if (!prepare()) return;
  if (group_ < 0) group_ = 0;
  size_t g = static_cast<size_t>(std::min<int64_t>(group_, static_cast<int64_t>(group_starts_.size()) - 1));
  cursor_ = group_starts_[g];
  abi_.current_record = nullptr;
}

// Returns the next row of the current group, or null at its end. It does not cross into the next
// group: next_group must be called for that, and next_group or rewind_group must have come first.
const std::byte* data_set::read_next() {
  if (!ready_ || group_ < 0 || group_ + 1 >= static_cast<int64_t>(group_starts_.size())) return nullptr;
  if (cursor_ >= group_starts_[static_cast<size_t>(group_) + 1]) return nullptr;
  return record(cursor_++);
}

// Gives one "name=value" text per BY key, formatted from the group's first row, which serves for
// the whole group since its keys are equal.
std::vector<std::string> data_set::by_lines() const {
  std::vector<std::string> out;
  if (!ready_ || group_ < 0 || group_ + 1 >= static_cast<int64_t>(group_starts_.size())) return out;
  const std::byte* rec = record(group_starts_[static_cast<size_t>(group_)]);
  if (rec == nullptr) return out;
  for (auto [vi, desc] : by_) out.push_back(vars_[static_cast<size_t>(vi)].name + "=" + trimmed(formatted(rec, vi)));
  return out;
}

// Like by_lines, but with the values themselves: numbers unformatted, texts without trailing
// blanks, in the order of the keys.
std::vector<by_value> data_set::by_values() const {
  std::vector<by_value> out;
  if (!ready_ || group_ < 0 || group_ + 1 >= static_cast<int64_t>(group_starts_.size())) return out;
  const std::byte* rec = record(group_starts_[static_cast<size_t>(group_)]);
  if (rec == nullptr) return out;
  for (auto [vi, desc] : by_) {
    const variable& v = vars_[static_cast<size_t>(vi)];
    by_value b;
    b.name = v.name;
    b.label = v.label;
    b.character = !v.numeric();
    if (b.character) {
      std::string_view t = chars(rec, vi);
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      b.text = std::string(t);
    } else {
      b.number = number(rec, vi);
    }
    out.push_back(std::move(b));
  }
  return out;
}

// Allocates the block on first use and refills the same one at each call. Its address therefore
// lasts as long as the data set, but its contents are as of the latest call.
host_ds_info_block& data_set::info_block() {
  if (!info_) info_ = std::make_unique<host_ds_info_block>();
  host_ds_info_block& b = *info_;
  std::memset(&b, 0, sizeof b);
  // Fields are padded with blanks and have no terminating null; text too long for its field is
  // cut.
  auto put = [](char* field, size_t width, std::string_view text) {
    std::memset(field, ' ', width);
    if (!text.empty()) std::memcpy(field, text.data(), std::min(width, text.size()));
  };
  put(b.library, sizeof b.library, library_);
  put(b.member, sizeof b.member, member_);
  b.observations = rows_;
  b.variables = static_cast<int32_t>(vars_.size());
  b.by_variables = static_cast<int32_t>(by_.size());
  // Capped at the field's size, so the length never exceeds the label text actually copied.
  b.label_length = static_cast<int16_t>(std::min<size_t>(label_.size(), sizeof b.label));
  put(b.label, sizeof b.label, label_);
  return b;
}

// Kept in a member so that the returned reference outlives the call; the next call overwrites it.
const std::string& data_set::name_text() {
  name_text_ = full_name();
  return name_text_;
}

// Brings the name to exactly 8 characters: "WORK" gets four blanks after it.
const std::string& data_set::library_text() {
  library_text_ = library_;
  library_text_.resize(8, ' ');
  return library_text_;
}

bool valid_library_name(std::string_view name) { return valid_name_part(name, 8); }

// Splits at the first dot, with WORK as the library when there is none: " sales " gives WORK and
// sales. In "a.b.c" the member would be "b.c", which its dot rules out. The library is put in
// upper case, the member keeps its case, and both outputs are left alone on failure.
bool split_name(std::string_view name, std::string& library, std::string& member, std::string& error) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  size_t dot = name.find('.');
  std::string_view lib = dot == std::string_view::npos ? std::string_view("WORK") : name.substr(0, dot);
  std::string_view mem = dot == std::string_view::npos ? name : name.substr(dot + 1);
  if (!valid_name_part(lib, 8)) {
    error = "the library name must be 1 to 8 letters, digits or underscores, not starting with a digit";
    return false;
  }
  if (!valid_name_part(mem, 32)) {
    error = "the member name must be 1 to 32 letters, digits or underscores, not starting with a digit";
    return false;
  }
  library = upper(lib);
  member = std::string(mem);
  return true;
}

// Matches the name exactly, so callers pass it in upper case as split_name gives it. A WORK entry
// in the settings comes before the current folder.
std::optional<std::string> library_folder(const std::string& library) {
  for (const auto& [name, dir] : session::current().settings().libraries)
    if (name == library) return dir;
  // Without settings (a test, or no --data) WORK is the current folder.
  if (library == "WORK") return std::string(".");
  return std::nullopt;
}

void note_created(const std::string& library, const std::string& member) {
  last_created_name() = upper(library) + "." + member;
}

std::string last_created() { return last_created_name(); }

// Does the same search through std::filesystem, for a folder that exists but that opendir could
// not open. If the listing fails too, the loop sees no entries and only the exact name is tried.
member_files find_member_files_plain(const std::filesystem::path& dir, const std::string& member) {
  namespace fs = std::filesystem;
  fs::path csv = dir / (member + ".csv");
  std::error_code ec;
  const std::string want = upper(member + ".csv");
  int matches = 0;
  fs::path found;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (upper(e.path().filename().string()) == want && e.is_regular_file(ec)) {
      ++matches;
      found = e.path();
    }
  }
  // Holds even when one of them is spelled exactly as asked: Fans.csv beside fans.csv is refused
  // for either name.
  if (matches > 1) return {member_files::ambiguous, {}, {}};
  if (!fs::is_regular_file(csv, ec) && matches == 1) csv = found;
  if (!fs::is_regular_file(csv, ec)) return {member_files::missing, {}, {}};
  const fs::path schema = csv.parent_path() / (csv.stem().string() + ".schema.json");
  return {member_files::found, csv.string(), fs::is_regular_file(schema, ec) ? schema.string() : std::string()};
}

namespace {

// What one reading of a folder tells of a name asked for: whether it is there
// as a regular file, when the folder's entries settle it.
struct listed_name {
  std::string name;
  bool exact = false;      // an entry of exactly this name
  bool exact_regular = false;
};

// Settles most entries from the type readdir gives. Only links, and entries whose type the file
// system does not report, cost a further query.
bool regular_entry(const std::filesystem::path& dir, std::string_view name, unsigned char type) {
  if (type == DT_REG) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / name, ec);  // a link is what it names
}

// Whether `name` is a regular file: the entries say it when they hold it.
// Otherwise the file system is asked, as a folder blind to case takes a name
// of another case (by its own folding, which may be wider than ASCII's).
bool is_regular(const std::filesystem::path& dir, const listed_name& n) {
  if (n.exact) return n.exact_regular;
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / n.name, ec);
}

}  // namespace

// Reads the folder once and decides from its entries, asking the file system only where they leave
// a doubt. No value means that the folder could not be opened, which is not the same as a missing
// member.
std::optional<member_files> find_member_files(const std::filesystem::path& dir, const std::string& member) {
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return std::nullopt;
  const std::string want = upper(member + ".csv"), want_schema = upper(member + ".schema.json");
  listed_name exact_csv{member + ".csv"};
  int matches = 0;
  std::string found;
  // The schema follows the CSV file's name as found: its entries of any case.
  std::vector<std::pair<std::string, unsigned char>> schemas;
  while (const dirent* e = readdir(folder)) {
    const std::string_view name(e->d_name);
    // Schemas are collected first and chosen later, as the spelling of the CSV file is not known
    // until the listing ends. Comparing sizes first saves converting names that cannot match.
    if (name.size() == want_schema.size() && upper(name) == want_schema) schemas.emplace_back(name, e->d_type);
    if (name.size() != want.size() || upper(name) != want) continue;
    const bool regular = regular_entry(dir, name, e->d_type);
    if (name == exact_csv.name) {
      exact_csv.exact = true;
      exact_csv.exact_regular = regular;
    }
    if (regular) {
      ++matches;
      found = name;
    }
  }
  closedir(folder);
  if (matches > 1) return member_files{member_files::ambiguous, {}, {}};
  std::string file = exact_csv.name;
  if (!is_regular(dir, exact_csv)) {
    if (matches != 1) return member_files{member_files::missing, {}, {}};
    file = found;
  }
  // The schema's name follows the file's as found.
  listed_name schema{file.substr(0, file.size() - 4) + ".schema.json"};
  for (const auto& [name, type] : schemas) {
    if (name != schema.name) continue;
    schema.exact = true;
    schema.exact_regular = regular_entry(dir, name, type);
  }
  const std::filesystem::path csv = dir / file;
  const std::filesystem::path schema_path = csv.parent_path() / schema.name;
  return member_files{member_files::found, csv.string(), is_regular(dir, schema) ? schema_path.string() : std::string()};
}

// Resolves the name, finds the files, reads them and registers the result. Returns null on
// failure, and a data set that could not be read is destroyed without ever having been registered.
host_data_set* open_data_set(std::string_view name) {
  std::string shown(name);
  // The parser hands _LAST_ over with the default library in front.
  if (equal_names(trimmed(shown), "_LAST_") || equal_names(trimmed(shown), "WORK._LAST_")) {
    shown = last_created();
    if (shown.empty()) {
      log_data(kMsgBadName, format_message(kDataGroup, kMsgBadName, 6, "_LAST_", "no data set has been created yet"));
      return nullptr;
    }
  }
  std::string library, member, error;
  if (!split_name(shown, library, member, error)) {
    log_data(kMsgBadName, format_message(kDataGroup, kMsgBadName, static_cast<int>(std::min<size_t>(shown.size(), 80)),
                                         shown.data(), error.c_str()));
    return nullptr;
  }
  auto folder = library_folder(library);
  if (!folder) {
    if (equal_names(member, "csv")) {
      // fans.csv read as library FANS, member CSV: the file's name was meant.
      std::string stem = library;
      // split_name has put the library in upper case; the message shows the stem in lower case.
      for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      log_data(kMsgCsvSuffix, format_message(kDataGroup, kMsgCsvSuffix, static_cast<int>(shown.size()), shown.data(),
                                             static_cast<int>(library.size()), library.data(),
                                             static_cast<int>(stem.size()), stem.data(),
                                             static_cast<int>(stem.size()), stem.data()));
      return nullptr;
    }
    log_data(kMsgNoLibrary,
             format_message(kDataGroup, kMsgNoLibrary, static_cast<int>(library.size()), library.data()));
    return nullptr;
  }
  // The member's file: exactly as named, else the one name that matches
  // without regard to case. Two names that differ only in case would make the
  // choice depend on the file system: such a member is refused.
  const std::filesystem::path dir(*folder);
  const std::string full = library + "." + member;
  std::optional<member_files> files = find_member_files(dir, member);
  if (!files) {
    // Tells a folder that is not there from one that merely could not be opened, for which the
    // plain search is tried.
    std::error_code dir_error;
    if (!std::filesystem::is_directory(dir, dir_error)) {
      log_data(kMsgNoFolder, format_message(kDataGroup, kMsgNoFolder, static_cast<int>(full.size()), full.data(),
                                            static_cast<int>(folder->size()), folder->data(),
                                            static_cast<int>(library.size()), library.data()));
      return nullptr;
    }
    files = find_member_files_plain(dir, member);
  }
  if (files->outcome == member_files::ambiguous) {
    std::string file = member + ".csv";
    log_data(kMsgAmbiguousMember, format_message(kDataGroup, kMsgAmbiguousMember, static_cast<int>(full.size()),
                                                 full.data(), static_cast<int>(file.size()), file.data()));
    return nullptr;
  }
  if (files->outcome == member_files::missing) {
    std::string p = (dir / (member + ".csv")).string();
    log_data(kMsgNoMember, format_message(kDataGroup, kMsgNoMember, static_cast<int>(full.size()), full.data(),
                                          static_cast<int>(p.size()), p.data()));
    return nullptr;
  }
  const std::string& csv = files->csv;
  auto d = std::make_unique<data_set>();
  d->set_identity(library, member, csv);
  if (!read_csv_data_set(csv, files->schema, *d)) return nullptr;
  return adopt(std::move(d));
}

// Makes an empty WORK data set named _TEMP1, _TEMP2 and so on, with no file behind it. It starts
// out not complete, so prepare refuses it, and with it reading by groups, until complete is set.
host_data_set* create_temporary() {
  static int counter = 0;
  auto d = std::make_unique<data_set>();
  d->set_identity("WORK", "_TEMP" + std::to_string(++counter), std::string());
  d->temporary = true;
  d->complete = false;
  return adopt(std::move(d));
}

// Does nothing for a handle not in the registry, so the close at the step's end is harmless after
// an explicit one.
void close_data_set(host_data_set* ds) {
  auto it = registry().find(ds);
  if (it == registry().end()) return;
  // Must come before the erase, which destroys the data set the views are bound to.
  release_views_of(ds);
  registry().erase(it);
  // Makes the handles remembered by is_live in each thread stale, so they are looked up again.
  g_closed.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace host::data
