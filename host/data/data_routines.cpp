// The data-set vector: descriptors, views, BY groups, the read request and
// temporary data sets written through write views.
#include "host/data/data_routines.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "host/core/interface.h"
#include "host/core/number_text.h"
#include "host/core/session.h"
#include "host/core/vectors.h"
#include "host/data/data_messages.h"
#include "host/data/data_set.h"

namespace host::data {
namespace {

using namespace hostabi;

// Answers the host's data-set calls: handles arrive as raw pointers and, in nearly all routines,
// pass through live() or live_view() before use. To read, a caller moves to a BY group, then reads
// records, which sets the data set's current_record; views and the single-value getters take their
// values from that record. To write, the order is create, new write view, add variables, finish,
// then one put and one append per record, and close at the end. Two maps keyed by handle address,
// views() and pending(), carry the state between calls.
constexpr uint32_t kViewMagic = 0x56494557;  // "VIEW"

// One variable of a read view. The buffer belongs to the caller and must stay valid for as long as
// the view is fetched.
struct binding {
  int var = 0;  // 0-based
  void* buffer = nullptr;
  // Bytes filled in the buffer on each fetch; a stored number needs exactly 8.
  int length = 0;
  int mode = kViewStored;
};

// A variable of a data set being written and where its value comes from.
struct write_binding {
  // The definition handed to the data set when the view is finished. Offsets for writing come from
  // the data set's own variable list, not from here.
  variable def;
  const void* buffer = nullptr;        // the value in the caller's buffer, or
  host_data_set* source = nullptr;     // the stored value of a source variable
  int source_var = 0;
  int length = 0;
};

// The abi member is what callers hold, and its address is the key in views(). The object must
// therefore never move, which is why the map holds it by unique_ptr.
struct view_impl {
  host_view abi{};
  host_data_set* ds = nullptr;
  // Upper limit on binds, or on writes in a write view, fixed when the view is made.
  int capacity = 0;
  // On a read view this stops further binding. On a write view it also means the variables have
  // been added to the data set, so records can be put.
  bool finished = false;
  bool writer = false;
  std::vector<binding> binds;
  std::vector<write_binding> writes;
};

// Owns the views. Because a handle is looked up by its address, a stale or foreign pointer can be
// refused without being dereferenced.
std::unordered_map<const host_view*, std::unique_ptr<view_impl>>& views() {
  static std::unordered_map<const host_view*, std::unique_ptr<view_impl>> v;
  return v;
}

// The output record of each data set being written.
std::unordered_map<const host_data_set*, std::vector<std::byte>>& pending() {
  // write_view_finish makes the entry, sized to the record length; ds_close_new, ds_delete and
  // release_views_of drop it.
  static std::unordered_map<const host_data_set*, std::vector<std::byte>> p;
  return p;
}

void log_bad_handle(const char* what) {
  session::current().log(kDataGroup, kMsgBadHandle, severity::error,
                         format_message(kDataGroup, kMsgBadHandle, what));
}

// Null is refused silently, since callers treat it in different ways; a non-null handle that is
// not live is logged as an error.
data_set* live(host_data_set* ds) {
  if (ds == nullptr) return nullptr;
  if (!data_set::is_live(ds)) {
    log_bad_handle("data set");
    return nullptr;
  }
  return &data_set::of(ds);
}

// A null view is logged like an unknown one, so routines that accept null must test for it before
// calling or do their own lookup.
view_impl* live_view(host_view* v) {
  auto it = views().find(v);
  if (it == views().end()) {
    log_bad_handle("view");
    return nullptr;
  }
  return it->second.get();
}

// Copies n (at most 16) bytes by two copies of a fixed size that may overlap:
// a view's short values are fetched for every row, where a library call cost
// more than the copy.
inline void copy_short(char* to, const char* from, size_t n) {
  // For n = 11 the first copy writes bytes 0-7 and the second bytes 3-10. Bytes 3-7 are written
  // twice with the same values, so no loop or tail case is needed.
  if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    // For n = 5 this writes bytes 0-3 and then 1-4.
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + n - 2, from + n - 2, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

// Blanks n (at most 16) bytes the same way.
inline void blank_short(char* to, size_t n) {
  // Eight blanks suffice for up to 16 bytes: for n = 13 the first call blanks bytes 0-7 and the
  // second bytes 5-12.
  static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  copy_short(to, kBlanks, n <= 8 ? n : 8);
  if (n > 8) copy_short(to + n - 8, kBlanks, 8);
}

}  // namespace

// Text longer than the field is cut, and no terminating null is added: "AB" in a field of 5
// becomes "AB" and three blanks.
void put_blank_padded(std::string_view text, void* buffer, int length) {
  char* b = static_cast<char*>(buffer);
  size_t n = std::min(text.size(), static_cast<size_t>(length));
  // Since n is at most length, both helpers stay within their limit of 16 bytes. With length 0
  // nothing is written.
  if (length >= 0 && length <= 16) {
    copy_short(b, text.data(), n);
    blank_short(b + n, static_cast<size_t>(length) - n);
    return;
  }
  if (n > 0) std::memcpy(b, text.data(), n);  // an empty text may have no data pointer
  std::memset(b + n, ' ', static_cast<size_t>(length) - n);
}

namespace {

// Fills the buffers of a read view from one record. The record must belong to the view's data set,
// so a null pointer, as after the end of a pass, gives an invalid-argument status and leaves the
// buffers untouched.
int32_t fetch_record(view_impl& v, const void* record) {
  data_set& d = data_set::of(v.ds);
  if (record == nullptr || !d.owns_record(record)) return kStatusInvalidArgument;
  auto* rec = static_cast<const std::byte*>(record);
  const auto& vars = d.variables();
  for (const binding& b : v.binds) {
    const variable& var = vars[static_cast<size_t>(b.var)];
    if (b.mode == kViewFormatted && !var.numeric()) {
      // The formatted text blank-padded is the shown part padded: no text is built.
      put_blank_padded(shown_chars(d.chars(rec, b.var), var.format, var.length), b.buffer, b.length);
    } else if (b.mode == kViewFormatted) {
      // The buffer length also serves as the width asked of the formatter.
      put_blank_padded(d.formatted(rec, b.var, b.length), b.buffer, b.length);
    } else if (var.numeric()) {
      // memcpy moves all 8 bytes of the double without requiring the caller's buffer to be
      // aligned. view_bind_var has already made sure that the length is 8.
      std::memcpy(b.buffer, rec + var.offset, sizeof(double));
    } else {
      put_blank_padded(d.chars(rec, b.var), b.buffer, b.length);
    }
  }
  return 0;
}

// The caller passes just the fetcher member, so the enclosing host_view is found by subtracting
// the member's offset, and host_object leads on to the view_impl. There is no lookup in views(),
// which keeps the call cheap for each row but requires a view that has not been freed. The record
// comes from view->record, whereas view_fetch uses the data set's current_record.
int32_t inline_fetch(host_view_fetcher* f) {
  auto* view = reinterpret_cast<host_view*>(reinterpret_cast<char*>(f) - offsetof(host_view, fetcher));
  return fetch_record(*static_cast<view_impl*>(view->host_object), view->record);
}

// The pointer sits in the structure shared with callers, so it is checked for ownership before
// use. Null means that there is no usable current record.
const std::byte* current_record(data_set& d) {
  void* rec = d.abi()->current_record;
  return rec != nullptr && d.owns_record(rec) ? static_cast<const std::byte*>(rec) : nullptr;
}

// Variable numbers are 1-based at the interface: with three variables, 1 to 3 pass and 0 and 4
// fail. Indexes into variables() are one less.
bool var_in_range(data_set& d, int32_t number) {
  return number >= 1 && number <= static_cast<int32_t>(d.variables().size());
}

// Entry 0 of the routine table: one record of the current BY group.
int32_t table_read(host_ds_request* r) {
  if (r == nullptr) return kStatusInvalidArgument;
  data_set* d = live(r->data_set);
  if (d == nullptr) return kStatusInvalidArgument;
  // An operation code other than restart is taken as a read.
  if (r->operation == kDsOpRestart) {
    d->rewind_group();
    r->record = nullptr;
    return 0;
  }
  // Just the request receives the record here; ds_request_read is what copies it to
  // current_record, where views and getters look.
  r->record = const_cast<std::byte*>(d->read_next());
  return r->record != nullptr ? 0 : kStatusEndOfGroup;
}

// Entry 3: appends the output record of a data set being written.
int32_t table_write(host_ds_request* r) {
  if (r == nullptr) return kStatusInvalidArgument;
  data_set* d = live(r->data_set);
  // Records can be added to a temporary data set until ds_close_new marks it complete.
  if (d == nullptr || !d->temporary || d->complete) return kStatusInvalidArgument;
  auto it = pending().find(r->data_set);
  // There is no output record before write_view_finish has run. The size test keeps the copy below
  // equal to one record of the data set.
  if (it == pending().end() || static_cast<int>(it->second.size()) != d->record_length()) return kStatusInvalidArgument;
  // The output record is copied, not moved, so the next write_view_put can fill the same memory
  // again.
  std::memcpy(d->append_record(), it->second.data(), it->second.size());
  return 0;
}

int32_t table_absent(host_ds_request*) { return kStatusNotAvailable; }

// The position is the contract: callers pick the routine by index, so entries 1 and 2 must stay
// filled even though they just report that they are not available.
const host_ds_routine kRoutineTable[4] = {&table_read, &table_absent, &table_absent, &table_write};

// --- Descriptors and variables -------------------------------------------

int32_t get_variable_info(host_data_set* ds, int32_t number, host_variable_info* info) {
  data_set* d = live(ds);
  if (d == nullptr || info == nullptr || !var_in_range(*d, number)) return kStatusInvalidArgument;
  const variable& v = d->variables()[static_cast<size_t>(number) - 1];
  std::memset(info, 0, sizeof *info);
  put_blank_padded(v.name, info->name, sizeof info->name);
  info->number = number;
  info->length = v.length;
  info->format_width = v.format.width;
  info->format_decimals = v.format.decimals;
  info->type = v.numeric() ? kVarNumeric : kVarCharacter;
  // A variable without a format is reported under the default name for its type.
  // write_view_bind_var recognises these names and, when no width is given, turns them back into
  // no format.
  std::string fname = v.format.name.empty() ? (v.numeric() ? "BEST" : "$") : v.format.name;
  info->format_name_length = static_cast<int32_t>(fname.size());
  put_blank_padded(fname, info->format_name, sizeof info->format_name);
  // The reported length is capped at the size of the field, so a caller that reads label_length
  // characters stays inside label.
  info->label_length = static_cast<int16_t>(std::min<size_t>(v.label.size(), sizeof info->label));
  put_blank_padded(v.label, info->label, sizeof info->label);
  return 0;
}

int32_t find_var(host_data_set* ds, const char* name, int32_t name_length, int32_t* number, int32_t) {
  data_set* d = live(ds);
  if (d == nullptr || name == nullptr) return kStatusInvalidArgument;
  // A negative length means that the name ends with a null; otherwise it need not be terminated.
  size_t n = name_length < 0 ? std::strlen(name) : static_cast<size_t>(name_length);
  // find_variable returns a 1-based number, with 0 for absent. The caller may pass a null number
  // just to test whether the name exists.
  int k = d->find_variable(std::string_view(name, n));
  if (k == 0) return kStatusNameAbsent;
  if (number != nullptr) *number = k;
  return 0;
}

// Stops at the first number that is out of range and logs it. An empty list passes, even with a
// null pointer.
int32_t check_variables(host_data_set* ds, int32_t, const int32_t* numbers, int32_t count) {
  data_set* d = live(ds);
  if (d == nullptr || count < 0 || (count > 0 && numbers == nullptr)) return kStatusInvalidArgument;
  for (int32_t i = 0; i < count; ++i) {
    if (!var_in_range(*d, numbers[i])) {
      // A bad number has no variable name, so the message shows, for example, "number 7" in the
      // name's place.
      std::string which = "number " + std::to_string(numbers[i]);
      std::string full = d->full_name();
      session::current().log(kDataGroup, kMsgNoVariable, severity::error,
                             format_message(kDataGroup, kMsgNoVariable, static_cast<int>(which.size()), which.data(),
                                            static_cast<int>(full.size()), full.data(), "it is not in the data set"));
      return kStatusInvalidArgument;
    }
  }
  return 0;
}

int32_t character_reason_of(host_data_set* ds, int32_t number, host_character_reason* reason) {
  data_set* d = live(ds);
  if (d == nullptr || reason == nullptr || !var_in_range(*d, number)) return kStatusInvalidArgument;
  std::memset(reason, 0, sizeof *reason);
  const variable& v = d->variables()[static_cast<size_t>(number) - 1];
  // For a numeric variable the answer is the zeroed structure with a success status, not an error.
  if (v.numeric()) return 0;
  const character_reason& why = why_character(v);
  reason->kind = why.kind;
  reason->line = why.line;
  // The text is lent, not copied, so the caller must not free it.
  reason->text = why.text.c_str();
  reason->text_length = static_cast<int32_t>(why.text.size());
  return 0;
}

// --- Views -------------------------------------------------------------------

view_impl* make_view(host_data_set* ds, int32_t count, bool writer) {
  auto v = std::make_unique<view_impl>();
  v->abi.magic = kViewMagic;
  // This back pointer is what lets inline_fetch get from the shared structure to the view_impl.
  v->abi.host_object = v.get();
  v->abi.data_set = ds;
  v->ds = ds;
  v->capacity = count;
  v->writer = writer;
  // Kept before the move because v is empty afterwards, while the key and the return value both
  // still need the address.
  view_impl* raw = v.get();
  views().emplace(&raw->abi, std::move(v));
  return raw;
}

host_view* new_view(host_data_set* ds, int32_t count) {
  data_set* d = live(ds);
  if (d == nullptr || count < 0) return nullptr;
  return &make_view(ds, count, false)->abi;
}

int32_t view_bind_var(host_view* view, int32_t number, void* buffer, int32_t length, int32_t mode) {
  view_impl* v = live_view(view);
  // Bindings are accepted on a read view until it is finished, and the buffer must hold at least
  // one byte.
  if (v == nullptr || v->writer || v->finished || buffer == nullptr || length <= 0) return kStatusInvalidArgument;
  if (static_cast<int>(v->binds.size()) >= v->capacity) return kStatusInvalidArgument;
  data_set& d = data_set::of(v->ds);
  if (!var_in_range(d, number) || (mode != kViewStored && mode != kViewFormatted)) return kStatusInvalidArgument;
  // A stored number is the whole double; anything shorter would corrupt it.
  if (mode == kViewStored && d.variables()[static_cast<size_t>(number) - 1].numeric() && length != 8)
    return kStatusInvalidArgument;
  v->binds.push_back(binding{number - 1, buffer, length, mode});
  return 0;
}

int32_t view_finish(host_view* view) {
  view_impl* v = live_view(view);
  if (v == nullptr || v->writer) return kStatusInvalidArgument;
  v->finished = true;
  // From here the caller can fetch rows by calling the routine directly, without going through
  // view_fetch.
  v->abi.fetcher.routine = &inline_fetch;
  v->abi.flags |= 1u;
  return 0;
}

int32_t view_fetch(host_view* view, int32_t) {
  view_impl* v = live_view(view);
  if (v == nullptr || v->writer || !data_set::is_live(v->ds)) return kStatusInvalidArgument;
  // The record is the one last set by ds_read_next or ds_request_read, so a read must come first.
  return fetch_record(*v, data_set::of(v->ds).abi()->current_record);
}

void view_free(host_view* view) {
  if (view == nullptr) return;
  // Erasing the entry destroys the view. Freeing the same handle again finds no entry and only
  // logs an error.
  if (views().erase(view) == 0) log_bad_handle("view");
}

// --- Data set state, BY groups, reading --------------------------------------

int32_t ds_prepare(host_data_set* ds) {
  // No data set means nothing to prepare, which counts as success.
  if (ds == nullptr) return 0;
  data_set* d = live(ds);
  if (d == nullptr) return kStatusInvalidArgument;
  return d->prepare() ? 0 : kStatusDataError;
}

int32_t ds_get_attr(host_data_set* ds, int32_t code, host_ds_attr_value* value) {
  data_set* d = live(ds);
  if (d == nullptr || value == nullptr) return kStatusInvalidArgument;
  *value = host_ds_attr_value{};
  switch (code) {
    case kDsAttrInfo:
      value->block = &d->info_block();
      return 0;
    case kDsAttrObservations:
      value->number = d->observations();
      return 0;
    case kDsAttrLibrary: {
      const std::string& t = d->library_text();
      // Text attributes point into strings held by the data set, so they are borrowed and must not
      // be freed by the caller.
      value->text = t.c_str();
      value->text_length = static_cast<int32_t>(t.size());
      return 0;
    }
    case kDsAttrMember:
      value->text = d->member().c_str();
      value->text_length = static_cast<int32_t>(d->member().size());
      return 0;
    case kDsAttrReady:
      // Asking this question runs the preparation itself. A failure shows up as the value 0, while
      // the call still returns success.
      value->number = d->prepare() ? 1 : 0;
      return 0;
    case kDsAttrName: {
      const std::string& t = d->name_text();
      value->text = t.c_str();
      value->text_length = static_cast<int32_t>(t.size());
      return 0;
    }
    case kDsAttrVariables:
      value->number = static_cast<int64_t>(d->variables().size());
      return 0;
    default:
      return kStatusInvalidArgument;
  }
}

int32_t ds_next_by_group(host_data_set* ds) {
  data_set* d = live(ds);
  // A bad handle gives the same answer as having no more groups, so a caller's loop simply ends.
  if (d == nullptr) return 0;
  session::current().step_input() = d->library() + "." + d->member();
  // Asking for the next group ends the one before, also when there is none.
  session::current().next_by_group();
  if (!d->next_group()) return 0;
  // The log shows which BY group the step's statements run on.
  if (d->by_count() > 0) {
    std::string line;
    // The parts are joined by single blanks: "A=1" and "B=2" become "A=1 B=2".
    for (const std::string& part : d->by_lines()) line += (line.empty() ? "" : " ") + part;
    // Only the logged copy is cut at 1000 characters; the session keeps the whole line.
    int n = static_cast<int>(std::min<size_t>(line.size(), 1000));
    session::current().log(kDataGroup, kMsgByGroup, severity::note,
                           format_message(kDataGroup, kMsgByGroup, n, line.c_str()));
    session::current().by_line() = line;
    session::current().by_values() = d->by_values();
  }
  return 1;
}

int32_t ds_rewind_group(host_data_set* ds, int32_t) {
  if (ds == nullptr) return 0;
  data_set* d = live(ds);
  if (d == nullptr) return kStatusInvalidArgument;
  d->rewind_group();
  return 0;
}

// The end of the group is told by a null record with status 0. ds_request_read differs: it returns
// kStatusEndOfGroup.
int32_t ds_read_next(host_ds_request* r) {
  if (r == nullptr) return kStatusInvalidArgument;
  data_set* d = live(r->data_set);
  if (d == nullptr) return kStatusInvalidArgument;
  const std::byte* rec = d->read_next();
  host_data_set* a = d->abi();
  a->next_record = const_cast<std::byte*>(rec);
  // Views and getters read through this pointer, so it must follow each read, including the null
  // at the end.
  a->current_record = a->next_record;
  a->status = 0;
  if (rec != nullptr) ++a->records_read;
  r->record = a->next_record;
  return 0;
}

int32_t ds_io_status(host_ds_request* r, int32_t status, int32_t) {
  if (r == nullptr) return kStatusInvalidArgument;
  host_data_set* ds = r->data_set;
  bool attention = false;
  // is_live is asked directly so that a handle that is no longer live is not logged again; the
  // status itself is still handled. The attention flag is cleared as it is read, so it is reported
  // once.
  if (data_set::is_live(ds)) {
    attention = (ds->flags & kDsAttention) != 0;
    ds->flags &= ~kDsAttention;
  }
  if (status == 0 && !attention) return 0;
  // A raised attention flag turns a successful status into a data error, so a problem noted on the
  // data set is not lost.
  if (status == 0) status = kStatusDataError;
  if (status == kStatusEndOfGroup) {
    // Not a failure: the group's records are all read.
    if (data_set::is_live(ds)) ds->current_record = nullptr;
    r->record = nullptr;
    return 0;
  }
  session::current().log_status(status, true);
  // The pass ends here: no current record.
  if (data_set::is_live(ds)) ds->current_record = nullptr;
  r->record = nullptr;
  return status;
}

int32_t ds_get_by_lines(host_data_set* ds, const host_text** list) {
  data_set* d = live(ds);
  if (d == nullptr) {
    if (list != nullptr) *list = nullptr;
    return 0;
  }
  // The array belongs to the data set and is rebuilt on each call, so the list returned earlier
  // must not be used after the next call.
  auto& texts = d->by_line_texts();
  texts.clear();
  for (std::string& line : d->by_lines()) texts.push_back(session::current().make_text(std::move(line)));
  if (list != nullptr) *list = texts.empty() ? nullptr : texts.data();
  return static_cast<int32_t>(texts.size());
}

int32_t ds_get_num(host_data_set* ds, int32_t number, double* value) {
  data_set* d = live(ds);
  if (d == nullptr || value == nullptr || !var_in_range(*d, number)) return kStatusInvalidArgument;
  const std::byte* rec = current_record(*d);
  if (rec == nullptr || !d->variables()[static_cast<size_t>(number) - 1].numeric()) return kStatusInvalidArgument;
  *value = d->number(rec, number - 1);
  return 0;
}

int32_t ds_get_char(host_data_set* ds, int32_t number, int32_t length, char* buffer) {
  data_set* d = live(ds);
  if (d == nullptr || buffer == nullptr || length < 0 || !var_in_range(*d, number)) return kStatusInvalidArgument;
  // Values come from the current record, so this fails before the first read and after the end of
  // a pass.
  const std::byte* rec = current_record(*d);
  if (rec == nullptr || d->variables()[static_cast<size_t>(number) - 1].numeric()) return kStatusInvalidArgument;
  put_blank_padded(d->chars(rec, number - 1), buffer, length);
  return 0;
}

int32_t ds_get_formatted(host_data_set* ds, int32_t number, int32_t width, char* buffer) {
  data_set* d = live(ds);
  if (d == nullptr || buffer == nullptr || !var_in_range(*d, number)) return kStatusInvalidArgument;
  const std::byte* rec = current_record(*d);
  if (rec == nullptr) return kStatusInvalidArgument;
  put_in_field(d->formatted(rec, number - 1, width), buffer, width);
  return 0;
}

int32_t ds_request_restart(host_ds_request* r) {
  if (r == nullptr) return kStatusInvalidArgument;
  r->operation = kDsOpRestart;
  return table_read(r);
}

int32_t ds_request_read(host_ds_request* r) {
  if (r == nullptr) return kStatusInvalidArgument;
  r->operation = kDsOpRead;
  int32_t st = table_read(r);
  if (st == 0 || st == kStatusEndOfGroup) {
    host_data_set* a = r->data_set;
    // Both accepted statuses imply that live() approved the handle, so it can be dereferenced. At
    // the end of the group the record is null, which clears current_record as well.
    a->current_record = r->record;
    if (r->record != nullptr) ++a->records_read;
  }
  return st;
}

// --- Temporary data sets -----------------------------------------------------

int32_t ds_create(const void* attributes, host_data_set** ds) {
  if (ds == nullptr) return kStatusInvalidArgument;
  *ds = nullptr;
  if (attributes == nullptr) return kStatusInvalidArgument;
  *ds = create_temporary();
  return 0;
}

int32_t new_write_view(host_data_set* ds, int32_t count, int32_t, host_view** view) {
  if (view == nullptr) return kStatusInvalidArgument;
  *view = nullptr;
  data_set* d = live(ds);
  // The data set must have no variables yet, because write_view_put pairs the view's entry i with
  // the data set's variable i.
  if (d == nullptr || !d->temporary || d->complete || !d->variables().empty() || count < 0)
    return kStatusInvalidArgument;
  *view = &make_view(ds, count, true)->abi;
  return 0;
}

int32_t write_view_copy_vars(host_view* view, host_data_set* source, const int32_t* numbers, int32_t count,
                             int32_t) {
  view_impl* v = live_view(view);
  data_set* s = live(source);
  if (v == nullptr || s == nullptr || !v->writer || v->finished || count < 0 || (count > 0 && numbers == nullptr))
    return kStatusInvalidArgument;
  // The whole batch must fit in the remaining capacity before the first variable is added.
  if (static_cast<int>(v->writes.size()) + count > v->capacity) return kStatusInvalidArgument;
  for (int32_t i = 0; i < count; ++i) {
    if (!var_in_range(*s, numbers[i])) return kStatusInvalidArgument;
    write_binding w;
    w.def = s->variables()[static_cast<size_t>(numbers[i]) - 1];
    // Only the place of the value is kept here; the value itself is taken from the source's
    // current record at each put.
    w.source = source;
    w.source_var = numbers[i] - 1;
    w.length = w.def.length;
    v->writes.push_back(std::move(w));
  }
  return 0;
}

// The field may fill its whole width without a terminating null, so the scan for one stops at
// width.
std::string padded_text(const char* field, size_t width) {
  std::string s(field, strnlen(field, width));
  return trimmed(std::move(s));
}

int32_t write_view_bind_var(host_view* view, const host_variable_info* info, int32_t, const void* buffer,
                            int32_t length, int32_t, int32_t) {
  view_impl* v = live_view(view);
  if (v == nullptr || !v->writer || v->finished || info == nullptr || buffer == nullptr || length <= 0)
    return kStatusInvalidArgument;
  if (static_cast<int>(v->writes.size()) >= v->capacity) return kStatusInvalidArgument;
  write_binding w;
  w.def.name = padded_text(info->name, sizeof info->name);
  w.def.type = info->type == kVarNumeric ? var_type::numeric : var_type::character;
  if (w.def.numeric() && length != 8) return kStatusInvalidArgument;
  w.def.length = w.def.numeric() ? 8 : length;
  // The length comes from the caller; clamping keeps the read inside the label field and treats a
  // negative length as an empty label.
  int llen = std::clamp<int>(info->label_length, 0, static_cast<int>(sizeof info->label));
  w.def.label = trimmed(std::string(info->label, static_cast<size_t>(llen)));
  std::string fname = padded_text(info->format_name, sizeof info->format_name);
  // An empty or default name carries no format of its own and is kept just when a width comes with
  // it. A numeric variable with an empty name and width 12 gets BEST with width 12, while with
  // width 0 it gets no format.
  if (!fname.empty() && fname != "BEST" && fname != "$") {
    w.def.format.name = fname;
    w.def.format.width = info->format_width;
    w.def.format.decimals = info->format_decimals;
  } else if (info->format_width > 0) {
    w.def.format.name = fname.empty() ? (w.def.numeric() ? "BEST" : "$") : fname;
    w.def.format.width = info->format_width;
  }
  if (w.def.name.empty()) return kStatusInvalidArgument;
  w.buffer = buffer;
  w.length = length;
  v->writes.push_back(std::move(w));
  return 0;
}

int32_t write_view_finish(host_view* view) {
  view_impl* v = live_view(view);
  if (v == nullptr || !v->writer || v->finished || !data_set::is_live(v->ds)) return kStatusInvalidArgument;
  data_set& d = data_set::of(v->ds);
  // Names are compared without regard to case, so "Age" and "AGE" clash. This runs before a
  // variable is added, so a clash leaves the data set unchanged.
  for (size_t i = 0; i < v->writes.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (upper(v->writes[i].def.name) == upper(v->writes[j].def.name)) {
        std::string full = d.full_name();
        std::string why = "the variable " + v->writes[i].def.name + " is defined twice";
        session::current().log(kDataGroup, kMsgWriteView, severity::error,
                               format_message(kDataGroup, kMsgWriteView, static_cast<int>(full.size()), full.data(),
                                              why.c_str()));
        return kStatusInvalidArgument;
      }
  // Adding in the order of writes keeps the two lists index for index the same, which
  // write_view_put relies on.
  for (const write_binding& w : v->writes) d.add_variable(w.def);
  // The record length is final only once all the variables have been added, so the zeroed output
  // record is made after the loop.
  pending()[v->ds].assign(static_cast<size_t>(d.record_length()), std::byte{0});
  v->finished = true;
  return 0;
}

// Fills the output record but does not append it; table_write does that as a separate step.
int32_t write_view_put(host_view* view, int32_t) {
  view_impl* v = live_view(view);
  if (v == nullptr || !v->writer || !v->finished || !data_set::is_live(v->ds)) return kStatusInvalidArgument;
  data_set& d = data_set::of(v->ds);
  std::vector<std::byte>& out = pending()[v->ds];
  const auto& vars = d.variables();
  for (size_t i = 0; i < v->writes.size(); ++i) {
    const write_binding& w = v->writes[i];
    const variable& var = vars[i];
    std::byte* at = out.data() + var.offset;
    if (w.source != nullptr) {
      // The source is a separate data set that may have been closed since its variables were
      // copied into the view, so it is checked at each put.
      if (!data_set::is_live(w.source)) return kStatusInvalidArgument;
      data_set& s = data_set::of(w.source);
      // The source must stand on a record: its current_record decides which row is copied.
      const std::byte* rec = current_record(s);
      if (rec == nullptr) return kStatusInvalidArgument;
      if (var.numeric())
        std::memcpy(at, rec + s.variables()[static_cast<size_t>(w.source_var)].offset, sizeof(double));
      else
        d.set_chars(out.data(), static_cast<int>(i), s.chars(rec, w.source_var));
    } else if (var.numeric()) {
      std::memcpy(at, w.buffer, sizeof(double));
    } else {
      d.set_chars(out.data(), static_cast<int>(i),
                  std::string_view(static_cast<const char*>(w.buffer), static_cast<size_t>(w.length)));
    }
  }
  return 0;
}

int32_t write_view_close(host_view* view) {
  if (view == nullptr) return 0;
  // Closing leaves the data set and its output record in place; ds_close_new ends the writing.
  // Unlike view_free, an unknown handle is reported by status and not logged.
  return views().erase(view) != 0 ? 0 : kStatusInvalidArgument;
}

int32_t ds_close_new(host_data_set* ds, int32_t) {
  data_set* d = live(ds);
  if (d == nullptr || !d->temporary) return kStatusInvalidArgument;
  // Set before preparing, so that further appends and new write views are refused from here on.
  d->complete = true;
  pending().erase(ds);
  return d->prepare() ? 0 : kStatusDataError;
}

int32_t ds_delete(host_data_set* ds, int32_t) {
  data_set* d = live(ds);
  // Only the host's own temporary data sets can be dropped: a user's file never is.
  if (d == nullptr || !d->temporary) return kStatusInvalidArgument;
  // The output record goes first, while the handle that keys it still names a live data set.
  pending().erase(ds);
  close_data_set(ds);
  return 0;
}

HOST_ROUTINE(HV_DATA, DS_GET_VARIABLE_INFO, fn_get_variable_info, get_variable_info);
HOST_ROUTINE(HV_DATA, DS_FIND_VAR, fn_ds_find_var, find_var);
HOST_ROUTINE(HV_DATA, DS_CHECK_VARIABLES, fn_check_variables, check_variables);
HOST_ROUTINE(HV_DATA, DS_NEW_VIEW, fn_ds_new_view, new_view);
HOST_ROUTINE(HV_DATA, DS_VIEW_BIND_VAR, fn_view_bind_var, view_bind_var);
HOST_ROUTINE(HV_DATA, DS_VIEW_FINISH, fn_view_finish, view_finish);
HOST_ROUTINE(HV_DATA, DS_VIEW_FETCH, fn_view_fetch, view_fetch);
HOST_ROUTINE(HV_DATA, DS_VIEW_FREE, fn_view_free, view_free);
HOST_ROUTINE(HV_DATA, DS_PREPARE, fn_ds_prepare, ds_prepare);
HOST_ROUTINE(HV_DATA, DS_GET_ATTR, fn_ds_get_attr, ds_get_attr);
HOST_ROUTINE(HV_DATA, DS_NEXT_BY_GROUP, fn_ds_next_by_group, ds_next_by_group);
HOST_ROUTINE(HV_DATA, DS_REWIND_GROUP, fn_ds_rewind_group, ds_rewind_group);
HOST_ROUTINE(HV_DATA, DS_READ_NEXT, fn_ds_read_next, ds_read_next);
HOST_ROUTINE(HV_DATA, DS_IO_STATUS, fn_ds_io_status, ds_io_status);
HOST_ROUTINE(HV_DATA, DS_GET_BY_LINES, fn_ds_get_by_lines, ds_get_by_lines);
HOST_ROUTINE(HV_DATA, DS_GET_NUM, fn_ds_get_num, ds_get_num);
HOST_ROUTINE(HV_DATA, DS_GET_CHAR, fn_ds_get_char, ds_get_char);
HOST_ROUTINE(HV_DATA, DS_GET_FORMATTED, fn_ds_get_formatted, ds_get_formatted);
// Restart and read share one function type because both take just the request; each sets the
// operation code itself before calling table_read.
HOST_ROUTINE(HV_DATA, DS_REQUEST_RESTART, fn_ds_request, ds_request_restart);
HOST_ROUTINE(HV_DATA, DS_REQUEST_READ, fn_ds_request, ds_request_read);
HOST_ROUTINE(HV_DATA, DS_CREATE, fn_ds_create, ds_create);
HOST_ROUTINE(HV_DATA, DS_NEW_WRITE_VIEW, fn_ds_new_write_view, new_write_view);
HOST_ROUTINE(HV_DATA, DS_WRITE_VIEW_COPY_VARS, fn_write_view_copy_vars, write_view_copy_vars);
HOST_ROUTINE(HV_DATA, DS_WRITE_VIEW_BIND_VAR, fn_write_view_bind_var, write_view_bind_var);
HOST_ROUTINE(HV_DATA, DS_WRITE_VIEW_FINISH, fn_write_view_finish, write_view_finish);
HOST_ROUTINE(HV_DATA, DS_WRITE_VIEW_PUT, fn_write_view_put, write_view_put);
HOST_ROUTINE(HV_DATA, DS_WRITE_VIEW_CLOSE, fn_write_view_close, write_view_close);
HOST_ROUTINE(HV_DATA, DS_CLOSE_NEW, fn_ds_close_new, ds_close_new);
HOST_ROUTINE(HV_DATA, DS_DELETE, fn_ds_delete, ds_delete);
HOST_ROUTINE(HV_DATA, DS_CHARACTER_REASON, fn_ds_character_reason, character_reason_of);

}  // namespace

const host_ds_routine* read_routine_table() { return kRoutineTable; }

// Drops the read and write views made on a data set, along with its output record, so that no view
// is left pointing at it. Write views that merely copy from it stay; write_view_put checks their
// source itself.
void release_views_of(host_data_set* ds) {
  for (auto it = views().begin(); it != views().end();) {
    if (it->second->ds == ds)
      it = views().erase(it);
    else
      ++it;
  }
  pending().erase(ds);
}

}  // namespace host::data
