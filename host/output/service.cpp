// The output objects of a step and their methods. Objects made before the
// step's first BY group live until the end of the step, the others until the
// end of their BY group; a released or unknown object is refused, never followed.
#include "host/output/service.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "abi/output.h"
#include "host/core/interface.h"
#include "host/core/number_text.h"
#include "host/core/options.h"
#include "host/core/session.h"
#include "host/core/vectors.h"
#include "host/data/data_set.h"
#include "host/graphics/service.h"
#include "host/graphs/service.h"
#include "host/output/make_data_sets.h"
#include "host/output/output_messages.h"
#include "host/output/render.h"
#include "host/output/templates.h"

namespace host::output {
namespace {

using namespace hostabi;

// The kind fixes the class record an object shows the module, through class_of, and it is what the
// methods serving several classes, such as m_add_item and m_find_item, branch on.
enum class object_kind : uint8_t { root, manager, data, factoid, collection, list, group, handle };

// One struct serves all kinds, and the kind decides which group of fields below is in use. The
// module holds the address of wire, which is also the key in step_output::live, so an object must
// stay at its address as long as it is live; that is why objects are held by unique_ptr.
struct object {
  output_object wire{};
  object_kind kind = object_kind::root;
  // A released object stays in live until its BY group or the step ends, so a late call through it
  // still finds it and is refused by name, and its pieces remain for MAKE.
  bool released = false;
  std::string name, label, template_name, title;
  std::vector<std::pair<int, int32_t>> attributes;

  // data objects
  std::vector<column> columns;
  // Runs parallel to columns: buffers[i] is the module's own memory for columns[i]. It is
  // borrowed, not copied, and read anew at each m_add_row, so it must stay valid and hold the
  // current row at that call.
  std::vector<const void*> buffers;
  dynamics dyn;
  // Set by m_end_columns, m_begin_output and the first row. From then on m_add_column refuses,
  // because pieces have copied the columns and their rows are stored in that layout.
  bool columns_ended = false;
  // The one handle whose piece takes the rows now. It pairs with the handle's table field, and
  // end_piece undoes the link from this side.
  object* open_handle = nullptr;
  std::vector<table_item*> pieces;                   // every piece, shown or not, for MAKE
  std::vector<std::unique_ptr<table_item>> unshown;  // rows added with no output open

  // factoids
  std::unique_ptr<item> pending;  // until its rows end it is not in the document
  bool rows_ended = false;

  // collections and lists
  std::vector<std::pair<std::string, object*>> keyed;  // only live objects: an ended BY group takes its own out
  // Opaque pointers from the module. m_find_item hands them back as they came and nothing here
  // looks behind them.
  std::vector<void*> entries;

  // output groups
  item* group = nullptr;

  // handles
  object* table = nullptr;
  // Where m_add_row puts rows. It is null once the output has ended, and from the start if the
  // step had already failed when the output began.
  table_item* piece = nullptr;
  const table_item* source = nullptr;  // the piece a template graph reads, also after its output ended
};

// A destination list with its one element, freed together.
struct destination_block {
  out_destination_list list{};
  out_destination_element element{};
};

// The pieces of a data object gone with its BY group that a MAKE request names.
struct make_piece {
  std::string table;  // upper case
  const table_item* piece;
};

// All state of the running step, kept in one static instance that is used again from step to step.
// drop_step_output must therefore reset each field, or a later step would see objects of an
// earlier one.
struct step_output {
  bool active = false;
  // Held by the step-end hook in the session: it expires when the step ends or
  // the session goes (a test that starts anew).
  std::weak_ptr<int> alive;
  step_record* record = nullptr;
  // Creation order; the first `step_objects` were made before the first BY group.
  std::deque<std::unique_ptr<object>> objects;
  // The index where the objects of the current BY group begin. retire_group_objects also raises
  // it, to take in a root or manager made inside the group that has to stay.
  size_t step_objects = 0;
  // Finds an object by the address the module passes. The address is compared as a key only, so a
  // stale or foreign pointer is not read.
  std::unordered_map<const output_object*, object*> live;
  std::vector<object*> open_groups;
  std::vector<make_request> make_requests;
  std::vector<make_piece> make_pieces;
  std::vector<std::unique_ptr<table_item>> make_unshown;  // unshown pieces of those objects
  std::vector<std::unique_ptr<item>> make_items;         // document items freed once rendered
  // Each block is allocated on its own, because the module keeps the address of its list and gives
  // it back to m_submit_graph_entries and m_free_destinations, which recognise it by that address.
  std::deque<std::unique_ptr<destination_block>> destination_lists;
};

step_output& state() {
  static step_output s;
  return s;
}

std::string& by_line() { return session::current().by_line(); }

// Output calls after the step's first failure record nothing.
bool recording() { return !session::current().step_failed(); }

// The severity is looked up from the message number, so a caller picks the message and cannot give
// it a severity that disagrees.
void log_output(uint32_t number, std::string text) {
  session::current().log(kOutputGroup, number, message_severity(kOutputGroup, number), std::move(text));
}

// Goes to format_message just before the text it measures. The minimum is taken as size_t, before
// the narrowing to int, so a huge length cannot turn negative.
int shown_length(const std::string& s) { return static_cast<int>(std::min<size_t>(s.size(), kMaxShown)); }

// Logs the reason and returns the status in one step, so a method can stop with "return
// refuse(...)". It does not end the step.
int32_t refuse(const char* why) {
  log_output(kMsgBadCall, format_message(kOutputGroup, kMsgBadCall, why));
  return kStatusInvalidArgument;
}

// ---- class records -------------------------------------------------------

struct class_def {
  // The record is the part the module reads: a parent link and a hash table of method nodes. It
  // points into the three containers below, so a copy of a class_def would still point into the
  // one it was copied from. Nodes and descriptors sit in deques because push_back there leaves the
  // addresses of earlier elements valid, which a growing vector would not.
  out_class_record record{};
  std::vector<const out_method_node*> buckets;
  std::deque<out_method_node> nodes;
  std::deque<out_method_descriptor> descriptors;

  // The mask is one less than the number of buckets and must have all its low bits set, as 7, 15
  // and 31 do; otherwise some buckets could not be reached. The buckets are sized once here, so
  // the pointer stored in the record stays good.
  class_def(const class_def* parent, int32_t mask) : buckets(static_cast<size_t>(mask) + 1, nullptr) {
    record.parent = parent == nullptr ? nullptr : &parent->record;
    record.buckets = buckets.data();
    record.mask = mask;
  }
  void add(int32_t id, out_method_fn fn) {
    descriptors.push_back(out_method_descriptor{fn, nullptr, id, 0});
    // The low bits of the id choose the bucket: with mask 7, an id of 10 goes to bucket 2. The new
    // node takes the old head as its next and becomes the head itself, so ids that share a bucket
    // form a chain with the latest first.
    size_t b = static_cast<uint32_t>(id) & static_cast<uint32_t>(record.mask);
    nodes.push_back(out_method_node{buckets[b], nullptr, &descriptors.back(), static_cast<uint32_t>(id), 0});
    buckets[b] = &nodes.back();
  }
  // A direct slot holds its descriptor itself and does not go through the buckets, so a method set
  // here is not found by id.
  void slot(out_direct_slot& s, out_method_fn fn, int32_t op) {
    descriptors.push_back(out_method_descriptor{fn, nullptr, op, 0});
    s.descriptor = &descriptors.back();
  }
};

// Parents are declared before their children, because a child's constructor takes the address of
// its parent's record. The links carry shared methods: data and factoid get the end of rows from
// rows, list gets its item methods from collection, and a manager can create objects as the root
// can.
struct class_set {
  class_def base{nullptr, 7};
  class_def root{&base, 15};
  class_def manager{&root, 31};
  class_def rows{&base, 7};
  class_def data{&rows, 15};
  class_def factoid{&rows, 7};
  class_def collection{&base, 7};
  class_def list{&collection, 7};
  class_def group{&base, 7};
  class_def handle{&base, 7};
};
const class_set& classes();

const out_class_record* class_of(object_kind k) {
  const class_set& c = classes();
  switch (k) {
    case object_kind::root:
      return &c.root.record;
    case object_kind::manager:
      return &c.manager.record;
    case object_kind::data:
      return &c.data.record;
    case object_kind::factoid:
      return &c.factoid.record;
    case object_kind::collection:
      return &c.collection.record;
    case object_kind::list:
      return &c.list.record;
    case object_kind::group:
      return &c.group.record;
    case object_kind::handle:
      return &c.handle.record;
  }
  return &c.base.record;
}

// Registers the object in live before its address goes out, so the module can call it at once.
// Outside a BY group the step's share grows with it: after a root, a manager and a table
// step_objects is 3, and a table then made inside a BY group leaves it at 3.
object* make_object(object_kind k) {
  step_output& st = state();
  st.objects.push_back(std::make_unique<object>());
  object* o = st.objects.back().get();
  o->kind = k;
  o->wire.cls = class_of(k);
  st.live[&o->wire] = o;
  if (!session::current().in_by_group()) st.step_objects = st.objects.size();
  return o;
}

// Gives null both for a null pointer and for an address that is not registered. A released object
// is still found, so callers to whom that matters test released themselves.
object* find_object(const output_object* w) {
  if (w == nullptr) return nullptr;
  auto& live = state().live;
  auto it = live.find(w);
  return it == live.end() ? nullptr : it->second;
}

// ---- arguments -----------------------------------------------------------

struct args_view {
  // The span is not const, because results go back to the module by writing into its own argument
  // records.
  std::span<out_arg> a;

  out_arg* find(uint16_t id) const {
    for (out_arg& g : a)
      if (g.id == id) return &g;
    return nullptr;
  }
  // The k-th (0-based) argument with this id and type.
  out_arg* nth(uint16_t id, uint16_t type, int k) const {
    // k counts down only on arguments whose id and type both match, since the tests before it stop
    // the evaluation otherwise. In m_begin_output, k = 0 gives the first positional object, the
    // place for the handle, and k = 1 the second, the table.
    for (out_arg& g : a)
      if (g.id == id && g.type == type && k-- == 0) return &g;
    return nullptr;
  }
};

bool is_text_type(const out_arg& g) { return g.type == OUT_T_TEXT || g.type == OUT_T_CHARS; }

// A null text gives an empty string, as does an argument of any other type. OUT_T_CHARS takes its
// length from the count, so those characters need no ending NUL.
std::string text_of(const out_arg& g) {
  if (g.type == OUT_T_TEXT) return g.text == nullptr ? std::string() : g.text->text;
  if (g.type == OUT_T_CHARS && g.list != nullptr) return std::string(static_cast<const char*>(g.list), g.counted.count);
  return std::string();
}

// A missing argument, one of the wrong type and an empty text all come back empty. Callers that
// need a text test for empty, as m_add_column does for the name.
std::string text_arg(const args_view& v, uint16_t id) {
  const out_arg* g = v.find(id);
  return g == nullptr || !is_text_type(*g) ? std::string() : text_of(*g);
}

// On failure out is left as it was, so callers set a default first and may ignore the result.
bool int_of(const out_arg& g, int32_t& out) {
  switch (g.type) {
    case OUT_T_I32:
    case OUT_T_I32_VALUE:
      out = g.i32;
      return true;
    case OUT_T_FLAG:
      out = g.flag.value;
      return true;
    case OUT_T_DOUBLE:
      // NaN, infinities and values beyond 2147483647 in size are turned away before the cast,
      // which is undefined for them. The rest lose their fraction toward zero: 2.9 gives 2 and
      // -2.9 gives -2.
      if (!std::isfinite(g.f64) || std::fabs(g.f64) > 2147483647.0) return false;
      out = static_cast<int32_t>(g.f64);
      return true;
    default:
      return false;
  }
}

bool int_arg(const args_view& v, uint16_t id, int32_t& out) {
  const out_arg* g = v.find(id);
  return g != nullptr && int_of(*g, out);
}

// A dynamic value as text: texts as they are, numbers in their shortest form.
bool dynamic_value(const out_arg& g, std::string& out) {
  if (is_text_type(g)) {
    out = text_of(g);
    return true;
  }
  // Doubles are handled before int_of is tried, because that would cut 0.5 to 0 and refuse a
  // missing value, which is written here as a single period.
  if (g.type == OUT_T_DOUBLE) {
    out = is_missing(g.f64) ? std::string(".") : format_round_trip(g.f64);
    return true;
  }
  int32_t i = 0;
  if (!int_of(g, i)) return false;
  out = std::to_string(i);
  return true;
}

// A name given again replaces the value in place, so the first spelling and the position in the
// list stay.
void set_dynamic(dynamics& dyn, const std::string& name, std::string value) {
  for (auto& [k, v] : dyn)
    if (names_match(k, name)) {
      v = std::move(value);
      return;
    }
  dyn.emplace_back(name, std::move(value));
}

// Pairs 311 name / 287 value among the arguments.
bool read_dynamics(const args_view& v, dynamics& dyn) {
  // Holds a name that still waits for its value. A second name before the value, or a name left
  // over at the end, makes the list invalid, while a value with no name before it is passed over.
  // Pairs read before the fault are already in dyn when false is returned.
  const out_arg* name = nullptr;
  for (const out_arg& g : v.a) {
    if (g.id == OUT_A_DYNAMIC_NAME) {
      if (name != nullptr || !is_text_type(g)) return false;
      name = &g;
    } else if (g.id == OUT_A_VALUE && name != nullptr) {
      std::string value;
      if (!dynamic_value(g, value)) return false;
      set_dynamic(dyn, text_of(*name), std::move(value));
      name = nullptr;
    }
  }
  return name == nullptr;
}

void set_attribute(object& o, int id, int32_t value) {
  for (auto& [k, v] : o.attributes)
    if (k == id) {
      v = value;
      return;
    }
  o.attributes.emplace_back(id, value);
}

// ---- the document --------------------------------------------------------

std::vector<std::unique_ptr<item>>& container() {
  // New items go into the group opened last, or into the step's record when no group is open. The
  // step's output must be active, since the record is null otherwise.
  step_output& st = state();
  if (!st.open_groups.empty()) return std::get<group_item>(st.open_groups.back()->group->content).items;
  return st.record->items;
}

template <class T>
T& place(T content) {
  // The item is allocated on its own, so the reference returned stays good when the container
  // grows and moves its pointers; m_begin_output keeps such an address as the handle's piece. The
  // BY line is the one in force now, not at rendering. Callers test recording() first.
  auto it = std::make_unique<item>();
  it->by_line = by_line();
  it->content = std::move(content);
  T& ref = std::get<T>(it->content);
  container().push_back(std::move(it));
  return ref;
}

// Called when the rows end, on release and at the end of the BY group or step; whichever comes
// first places the item and the later calls find nothing pending. After a failure the item is
// dropped instead.
void place_factoid(object& f) {
  if (f.pending == nullptr) return;
  f.pending->by_line = by_line();
  if (recording()) container().push_back(std::move(f.pending));
  f.pending.reset();
}

// Closes the group and those opened after it, since they lie inside it: with A, B and C open,
// closing B leaves A. A group that is closed already, or was made after a failure and so was not
// opened, is not found and nothing changes.
void close_groups_from(object* g) {
  step_output& st = state();
  auto it = std::find(st.open_groups.begin(), st.open_groups.end(), g);
  if (it != st.open_groups.end()) st.open_groups.erase(it, st.open_groups.end());
}

// The table's link is cleared only if it still names this handle, so that ending an older handle
// does not cut off a newer one. source is left alone, because a template graph may read the piece
// after its output has ended.
void end_piece(object& handle) {
  if (handle.table != nullptr && handle.table->open_handle == &handle) handle.table->open_handle = nullptr;
  handle.piece = nullptr;
}

// ---- method routines -----------------------------------------------------

using method_body = int32_t (*)(object& self, const args_view& args);

// Every routine the module can reach: the object must be live, the argument
// list sane, and nothing thrown may cross back into the module.
template <method_body Body>
int32_t entry(output_object* self, void*, int32_t, int32_t count, out_arg* args) {
  try {
    // The order matters: the pointer is looked up before anything is read through it, and the
    // count is tested before it becomes a size_t, where -1 would be an enormous length. A method
    // body can therefore rely on a live, unreleased self and a usable span.
    object* o = find_object(self);
    if (o == nullptr) return refuse("the object is not a live output object");
    if (o->released) return refuse("the object has been released");
    if (count < 0 || (count > 0 && args == nullptr)) return refuse("the argument list is not valid");
    return Body(*o, args_view{std::span<out_arg>(args, static_cast<size_t>(count))});
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  } catch (...) {
    return kStatusInvalidArgument;
  }
}

int32_t m_create_object(object& self, const args_view& v) {
  out_arg* out = v.find(OUT_A_OBJECT);
  if (out == nullptr || out->type != OUT_T_OBJECT) return refuse("create object: no place for the new object");
  // Cleared first, so the module finds null there if the class is refused below.
  out->object = nullptr;
  std::string family = upper(text_arg(v, OUT_A_FAMILY));
  std::string cls = upper(text_arg(v, OUT_A_CLASS));
  object* o = nullptr;
  // A manager can be made from the root or from another manager, and so can collections and lists;
  // data objects and factoids are accepted from a manager alone.
  if (family == "ELP" && cls == "MANAGER") {
    o = make_object(object_kind::manager);
    int32_t group = 0;
    if (int_arg(v, OUT_A_MESSAGE_GROUP, group)) set_attribute(*o, OUT_A_MESSAGE_GROUP, group);
  } else if (self.kind == object_kind::manager && family == "ELP" && cls == "DATA") {
    o = make_object(object_kind::data);
    o->name = text_arg(v, OUT_A_NAME);
    o->label = text_arg(v, OUT_A_LABEL);
    for (uint16_t id : {OUT_A_KIND_148, OUT_A_ATTR_333, OUT_A_ATTR_336}) {
      int32_t value = 0;
      if (int_arg(v, id, value)) set_attribute(*o, id, value);
    }
  } else if (self.kind == object_kind::manager && family == "ELP" && cls == "FACTOID") {
    o = make_object(object_kind::factoid);
    o->template_name = text_arg(v, OUT_A_TEMPLATE);
    // The item is built aside and filled by m_add_item, so a factoid takes its place in the
    // document when its rows end and not when it is created.
    o->pending = std::make_unique<item>();
    o->pending->content = keyvalue_item{};
    std::get<keyvalue_item>(o->pending->content).template_name = o->template_name;
  } else if ((family == "ELP" || family == "COLLECTION") && cls == "ASSOCIATIVEARRAY") {
    o = make_object(object_kind::collection);
  } else if ((family == "ELP" || family == "COLLECTION") && cls == "LIST") {
    o = make_object(object_kind::list);
  } else {
    return refuse("create object: the class is not known here");
  }
  out->object = &o->wire;
  return 0;
}

object* manager_target(const args_view& v, uint16_t type, int k) {
  out_arg* g = v.nth(OUT_A_POSITIONAL, type, k);
  return g == nullptr ? nullptr : find_object(g->object);
}

// Checks the request and queues it; the data set is written by write_make_data_sets when the step
// ends. A bad name or option is thus reported at the statement, before any output exists.
int32_t m_add_make_request(object& self, const args_view& v) {
  (void)self;
  std::string table = text_arg(v, OUT_A_NAME);
  const out_arg* ds = v.find(OUT_A_OUT_DATA_SET);
  if (table.empty() || ds == nullptr) return refuse("MAKE request: no table name or no OUT= data set");
  make_request req;
  req.table = table;
  int32_t noprint = 0;
  req.noprint = int_arg(v, OUT_A_NOPRINT, noprint) && noprint != 0;
  if (ds->type == OUT_T_ADDRESS) {
    // The handle the parser put in the MAKE statement's slot.
    const host_data_set* handle = static_cast<const host_data_set*>(ds->pointer);
    // The handle must be known as live before data_set::of turns it into a data set.
    if (handle == nullptr || !data::data_set::is_live(handle)) {
      log_output(kMsgMakeNoResolver, format_message(kOutputGroup, kMsgMakeNoResolver));
      return kStatusInvalidArgument;
    }
    data::data_set& d = data::data_set::of(const_cast<host_data_set*>(handle));
    req.target.library = d.library();
    req.target.member = d.member();
  } else if (is_text_type(*ds)) {
    // The OUT= name as the statement gave it ("lib.member" or "member").
    std::string name = text_of(*ds);
    std::string why;
    // Data-set options follow the name in parentheses, as the parser kept them.
    if (size_t open = name.find(" ("); open != std::string::npos && name.back() == ')') {
      // Takes what lies between the blank with its parenthesis and the closing one. For "work.a
      // (keep=x)" the blank is at 6 and the size is 15, so 15 - 6 - 3 = 6 characters from position
      // 8 give "keep=x", and the name is cut to "work.a".
      std::string options = name.substr(open + 2, name.size() - open - 3);
      name.resize(open);
      if (!data::parse_data_set_options(options, req.target.options, why)) return kStatusInvalidArgument;
      const data::data_set_options& o = req.target.options;
      // These options choose which observations are read, so they make no sense on a data set
      // being written. A firstobs of 1 passes, because it skips nothing.
      if (o.where != nullptr || o.obs || o.firstobs != 1) {
        data::refuse_input_only_options(why);
        return kStatusInvalidArgument;
      }
    }
    if (!data::split_name(name, req.target.library, req.target.member, why)) {
      log_output(kMsgMakeBadName,
                 format_message(kOutputGroup, kMsgMakeBadName, shown_length(name), name.c_str(), why.c_str()));
      return kStatusInvalidArgument;
    }
  } else {
    return refuse("MAKE request: the OUT= data set argument has the wrong type");
  }
  std::string why;
  // Both ways of naming the data set meet here, so a handle's library and member are checked just
  // as a written name is.
  if (!check_make_target(req.target, why)) {
    std::string name = req.target.library + "." + req.target.member;
    log_output(kMsgMakeBadName,
               format_message(kOutputGroup, kMsgMakeBadName, shown_length(name), name.c_str(), why.c_str()));
    return kStatusInvalidArgument;
  }
  state().make_requests.push_back(std::move(req));
  return 0;
}

int32_t m_open_group(object& self, const args_view& v) {
  (void)self;
  out_arg* out = v.find(OUT_A_OBJECT);
  if (out == nullptr || out->type != OUT_T_OBJECT) return refuse("open group: no place for the group");
  object* g = make_object(object_kind::group);
  g->name = text_arg(v, OUT_A_NAME);
  g->label = text_arg(v, OUT_A_LABEL);
  // After a failure the module still gets a group object, so its later calls on it work, but the
  // group has no item and is not opened.
  if (recording()) {
    group_item gi;
    gi.name = g->name;
    gi.label = g->label;
    place(std::move(gi));
    // This must come before the group is pushed. Until then container() is still the one the item
    // was placed in and its last element is this group; afterwards it would be the new group's own
    // empty list. The same order makes a nested group land inside the outer one.
    g->group = container().back().get();
    state().open_groups.push_back(g);
  }
  out->object = &g->wire;
  return 0;
}

int32_t m_put_note(object&, const args_view& v) {
  const out_arg* t = v.find(OUT_A_NOTE_TEXT);
  if (t == nullptr || !is_text_type(*t)) return refuse("note: no text");
  if (recording()) place(note_item{text_of(*t)});
  return 0;
}

int32_t m_write_matrix(object&, const args_view& v) {
  int32_t rows = 0, cols = 0;
  // The product is formed in 64 bits, since 100000 by 100000 would overflow 32. At most 10 million
  // cells are accepted, which also limits the memory taken below. Zero rows or columns are allowed
  // and need no source of values.
  if (!int_arg(v, OUT_A_ROWS, rows) || !int_arg(v, OUT_A_COLUMNS, cols) || rows < 0 || cols < 0 || rows > 100000 ||
      cols > 100000 || static_cast<int64_t>(rows) * cols > 10000000)
    return refuse("matrix: the row or column count is not valid");
  std::string storage = text_arg(v, OUT_A_STORAGE);
  bool packed = storage == "s" || storage == "S";
  if (!packed && !storage.empty() && storage != "fb" && storage != "FB") return refuse("matrix: unknown storage code");
  if (packed && rows != cols) return refuse("matrix: a packed matrix must be square");
  const out_arg* routine = v.find(OUT_A_CELL_ROUTINE);
  const out_arg* array = v.find(OUT_A_ARRAY);
  out_matrix_cell_fn cell_fn = nullptr;
  void* cell_state = nullptr;
  const double* values = nullptr;
  // A cell routine wins over an array when both are given. Its state argument is optional and
  // stays null without one.
  if (routine != nullptr && routine->type == OUT_T_ROUTINE && routine->routine != nullptr) {
    cell_fn = reinterpret_cast<out_matrix_cell_fn>(routine->routine);
    if (const out_arg* s = v.find(OUT_A_CELL_STATE)) cell_state = s->pointer;
  } else if (array != nullptr && array->pointer != nullptr) {
    values = static_cast<const double*>(array->pointer);
  } else if (rows > 0 && cols > 0) {
    return refuse("matrix: neither a cell routine nor an array");
  }
  matrix_item m;
  m.name = text_arg(v, OUT_A_NAME);
  m.label = text_arg(v, OUT_A_LABEL);
  m.title = text_arg(v, OUT_A_TITLE);
  m.template_name = text_arg(v, OUT_A_TEMPLATE);
  // The number of decimals comes by address and is copied out byte by byte, so the address need
  // not be aligned. A value outside 0 to 16 leaves the item's default in force.
  if (const out_arg* d = v.find(OUT_A_DECIMALS); d != nullptr && d->pointer != nullptr) {
    int32_t decimals = 0;
    std::memcpy(&decimals, d->pointer, sizeof decimals);
    if (decimals >= 0 && decimals <= 16) m.decimals = decimals;
  }
  // The argument points to n texts in a row, so it must hold as many as the matrix has rows or
  // columns. A null text becomes an empty label, which keeps the later labels in step; without the
  // argument the list stays empty.
  auto labels = [&](uint16_t id, int32_t n, std::vector<std::string>& out) {
    const out_arg* g = v.find(id);
    if (g == nullptr || g->pointer == nullptr) return;
    const host_text* texts = static_cast<const host_text*>(g->pointer);
    for (int32_t i = 0; i < n; ++i) out.push_back(texts[i] == nullptr ? std::string() : texts[i]->text);
  };
  labels(OUT_A_ROW_LABELS, rows, m.row_labels);
  labels(OUT_A_COLUMN_LABELS, cols, m.column_labels);
  m.values.assign(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(cols)));
  // The cells are read even when nothing will be recorded, so the module's cell routine is called
  // the same number of times after a failure as before it.
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      double x;
      if (cell_fn != nullptr)
        x = cell_fn(cell_state, r, c);
      else if (packed) {
        // Packed storage holds the lower triangle row by row, and row i starts at i(i+1)/2. Cell
        // (1, 3) is read as (3, 1), at 6 + 1 = 7, so both halves of the matrix come from the same
        // value.
        int32_t i = std::max(r, c), j = std::min(r, c);
        x = values[static_cast<int64_t>(i) * (i + 1) / 2 + j];
      } else {
        // Full storage runs row by row: with 3 columns, cell (2, 1) is at 2 * 3 + 1 = 7.
        x = values[static_cast<int64_t>(r) * cols + c];
      }
      m.values[static_cast<size_t>(r)][static_cast<size_t>(c)] = x;
    }
  if (recording()) place(std::move(m));
  return 0;
}

// A table that a MAKE request with NOPRINT names: the data set, the JSON
// document and the other MAKE requests have it, the listing and HTML do not.
bool made_noprint(const std::string& name) {
  for (const make_request& r : state().make_requests)
    if (r.noprint && names_match(r.table, name)) return true;
  return false;
}

int32_t m_begin_output(object&, const args_view& v) {
  out_arg* out = v.nth(OUT_A_POSITIONAL, OUT_T_OBJECT, 0);
  object* table = manager_target(v, OUT_T_OBJECT, 1);
  if (out == nullptr) return refuse("begin output: no place for the handle");
  out->object = nullptr;
  if (table == nullptr || table->kind != object_kind::data || table->released)
    return refuse("begin output: no live data object");
  // A table has one open output at a time, so starting another ends the one before. That handle is
  // not released by this; it just no longer has a piece.
  if (table->open_handle != nullptr) end_piece(*table->open_handle);
  table->columns_ended = true;
  object* h = make_object(object_kind::handle);
  h->table = table;
  h->template_name = text_arg(v, OUT_A_TEMPLATE);
  int32_t phantom = 0;
  int_arg(v, OUT_A_PHANTOM, phantom);
  if (recording()) {
    table_item t;
    t.name = table->name;
    t.label = table->label;
    t.template_name = h->template_name;
    t.dyn = table->dyn;
    // The piece gets its own copy of the columns, because the length of its text columns grows
    // with its rows. Names and dynamics are copied as well, and a later m_set_dynamics reaches the
    // piece only while it is open.
    t.columns = table->columns;
    const table_template* tt = find_template(h->template_name);
    // A table shows if phantom is 0 or absent, its template does not hide it and no NOPRINT
    // request names it. A template that is not found counts as shown. A hidden table is still
    // recorded, so that MAKE can read it.
    t.shown = phantom == 0 && (tt == nullptr || tt->shown) && !made_noprint(table->name);
    t.by = session::current().by_values();
    h->piece = &place(std::move(t));
    h->source = h->piece;
    table->pieces.push_back(h->piece);
  }
  table->open_handle = h;
  // A template graph finds its data source through the slot the module gave.
  if (const out_arg* slot = v.find(OUT_A_SOURCE_SLOT); slot != nullptr && slot->pointer != nullptr)
    *static_cast<output_object**>(slot->pointer) = &h->wire;
  out->object = &h->wire;
  return 0;
}

int32_t m_end_output(object&, const args_view& v) {
  object* h = manager_target(v, OUT_T_OBJECT, 0);
  if (h == nullptr || h->kind != object_kind::handle) return refuse("end output: no live output handle");
  end_piece(*h);
  // Set directly, so that a later release of the handle by the module succeeds without doing
  // anything.
  h->released = true;
  return 0;
}

int32_t m_begin_procedure(object& self, const args_view& v) {
  for (uint16_t id : {OUT_A_BEGIN_2558, OUT_A_KIND_148, OUT_A_FLAG_280}) {
    int32_t value = 0;
    if (int_arg(v, id, value)) set_attribute(self, id, value);
  }
  if (recording()) state().record->procedure_title = text_arg(v, OUT_A_NOTE_TEXT);
  return 0;
}

int32_t m_list_destinations(object&, const args_view& v) {
  out_arg* out = v.find(OUT_A_DESTINATIONS);
  if (out == nullptr || out->pointer == nullptr) return refuse("destinations: no place for the list");
  // One device destination, the run's document, unless graphics are off.
  state().destination_lists.push_back(std::make_unique<destination_block>());
  destination_block& block = *state().destination_lists.back();
  out_destination_list* list = &block.list;
  // With no device the module still gets a list, with a count of 0 and no elements, and gives it
  // back through m_free_destinations like any other.
  if (void* entry = graphics::device_destination()) {
    block.element.entry = entry;
    list->elements = &block.element;
    list->count = 1;
  }
  *static_cast<out_destination_list**>(out->pointer) = list;
  return 0;
}

int32_t m_free_destinations(object&, const args_view& v) {
  const out_arg* g = v.find(OUT_A_DESTINATIONS);
  if (g == nullptr) return refuse("destinations: no list");
  auto& lists = state().destination_lists;
  // The list is recognised by its address alone. A pointer that is not among the blocks is refused
  // without being read, and erasing the block frees the list and its element together.
  auto it = std::find_if(lists.begin(), lists.end(), [&](const auto& p) { return &p->list == g->pointer; });
  if (it == lists.end()) return refuse("destinations: not a list this service gave");
  lists.erase(it);
  return 0;
}

int32_t m_submit_graph_entries(object&, const args_view& v) {
  const out_arg* g = v.find(OUT_A_DESTINATIONS);
  if (g == nullptr || g->pointer == nullptr) return refuse("graph entries: no destination list");
  auto& lists = state().destination_lists;
  auto it = std::find_if(lists.begin(), lists.end(), [&](const auto& p) { return &p->list == g->pointer; });
  if (it == lists.end()) return refuse("graph entries: not a destination list this service gave");
  // The graphics service recorded every graph when it ended, so there is nothing to take.
  return 0;
}

// Kept apart from the step's state, so that it outlives the step until take_linked_graph_file asks
// for it.
bool& linked_graph_file_handed_over() {
  static bool handed_over = false;
  return handed_over;
}

// A graph's file as the document item keeps it.
void keep_file(graph_item& g, graphics::written_graph w) {
  g.device = std::move(w.device);
  g.files.push_back(std::move(w.file));
  g.svg = std::move(w.svg);
  // Only an SVG graph's text is inline in the HTML; the HTML links any other.
  if (!g.svg.valid()) linked_graph_file_handed_over() = true;
}

int32_t m_render_graph(object&, const args_view& v) {
  graph_item g;
  std::vector<const table_item*> tables;
  g.name = text_arg(v, OUT_A_NAME);
  g.label = text_arg(v, OUT_A_LABEL);
  g.second_label = text_arg(v, OUT_A_LABEL2);
  g.template_name = text_arg(v, OUT_A_TEMPLATE);
  if (const out_arg* s = v.find(OUT_A_DATA_SOURCES); s != nullptr && s->type == OUT_T_LIST && s->list != nullptr) {
    const output_object* const* sources = static_cast<const output_object* const*>(s->list);
    for (uint16_t i = 0; i < s->counted.count; ++i) {
      object* h = find_object(sources[i]);
      // Both vectors get an entry for each source, an empty name or a null table where the handle
      // is unknown, so that position i means the same source in both.
      g.data_sources.push_back(h != nullptr && h->table != nullptr ? h->table->name : std::string());
      tables.push_back(h != nullptr ? h->source : nullptr);
    }
  }
  if (!read_dynamics(v, g.dyn)) return refuse("render graph: a dynamic variable is not a name and value pair");
  if (const out_arg* extra = v.find(OUT_A_EXTRA_ARGS);
      extra != nullptr && extra->type == OUT_T_ARG_LIST && extra->list != nullptr) {
    args_view inner{std::span<out_arg>(static_cast<out_arg*>(const_cast<void*>(extra->list)), extra->counted.count)};
    // Read after the plain arguments into the same list, so an inset variable with a name already
    // present replaces that value.
    if (!read_dynamics(inner, g.dyn)) return refuse("render graph: an inset variable is not a name and value pair");
  }
  if (!recording()) return 0;
  graphics::written_graph w;
  // The item is placed whether or not a graph was drawn; without one it keeps its names and
  // dynamics but has no file.
  if (graphs::draw_template_graph(
          {g.name, g.label, g.second_label, g.template_name, g.dyn, tables, session::current().by_line()}, w))
    keep_file(g, std::move(w));
  place(std::move(g));
  return 0;
}

int32_t m_end_rows(object& self, const args_view& v) {
  int32_t continued = 0;
  int_arg(v, OUT_A_CONTINUED, continued);
  // Data objects and factoids share this method. For a factoid the end of the rows is the moment
  // it enters the document; for a table it only settles whether the open piece is continued, which
  // takes a value of exactly 1.
  if (self.kind == object_kind::factoid) {
    self.rows_ended = true;
    place_factoid(self);
    return 0;
  }
  if (self.open_handle != nullptr && self.open_handle->piece != nullptr)
    self.open_handle->piece->continued = continued == 1;
  return 0;
}

int32_t m_end_columns(object& self, const args_view&) {
  self.columns_ended = true;
  return 0;
}

int32_t m_set_dynamics(object& self, const args_view& v) {
  if (!read_dynamics(v, self.dyn)) return refuse("dynamics: not name and value pairs");
  // Gives the open piece the whole updated list, so values set after the output began still reach
  // it. Pieces that have ended keep what they had.
  if (self.open_handle != nullptr && self.open_handle->piece != nullptr) self.open_handle->piece->dyn = self.dyn;
  return 0;
}

int32_t bad_column(const std::string& name, const object& table, const char* why) {
  log_output(kMsgBadColumn, format_message(kOutputGroup, kMsgBadColumn, shown_length(name), name.c_str(),
                                           shown_length(table.name), table.name.c_str(), why));
  return kStatusInvalidArgument;
}

// Checks everything before it touches the table, so a refused column leaves nothing behind and the
// column and its buffer are added together, at the same index.
int32_t m_add_column(object& self, const args_view& v) {
  column c;
  c.name = text_arg(v, OUT_A_NAME);
  c.label = text_arg(v, OUT_A_LABEL);
  c.column_template = text_arg(v, OUT_A_TEMPLATE);
  if (c.name.empty()) return bad_column(c.name, self, "it has no name");
  if (self.columns_ended) return bad_column(c.name, self, "the columns have ended");
  for (const column& other : self.columns)
    if (names_match(other.name, c.name)) return bad_column(c.name, self, "the table has a column of that name");
  int32_t type = 0;
  if (!int_arg(v, OUT_A_TYPE, type)) return bad_column(c.name, self, "it has no type");
  switch (type) {
    case OUT_COL_I32:
      c.type = column_type::i32;
      break;
    case OUT_COL_DOUBLE:
      c.type = column_type::f64;
      break;
    case OUT_COL_CHARS: {
      c.type = column_type::chars;
      int32_t length = 0;
      if (!int_arg(v, OUT_A_LENGTH, length) || length < 1 || length > 32767)
        return bad_column(c.name, self, "a characters column needs a length from 1 to 32767");
      c.length = length;
      break;
    }
    case OUT_COL_TEXT:
      c.type = column_type::text;
      // The smallest length allowed. add_buffer widens the piece's copy as values arrive, so a
      // column of empty texts ends with length 1.
      c.length = 1;
      break;
    default:
      return bad_column(c.name, self, "the column type is not known");
  }
  const out_arg* buffer = v.find(OUT_A_BUFFER);
  if (buffer == nullptr || buffer->type != OUT_T_ADDRESS || buffer->pointer == nullptr)
    return bad_column(c.name, self, "it is bound to no buffer");
  if (!read_dynamics(v, c.dyn)) return bad_column(c.name, self, "its dynamic variables are not name and value pairs");
  self.columns.push_back(std::move(c));
  self.buffers.push_back(buffer->pointer);
  return 0;
}

// A bound buffer's value straight into the piece's rows; the length of a text
// column grows to its widest value.
void add_buffer(table_rows& rows, column& c, const void* buffer) {
  // Values are copied out with memcpy, because the module's buffers are plain addresses with no
  // promise of alignment.
  switch (c.type) {
    case column_type::i32: {
      int32_t i;
      std::memcpy(&i, buffer, sizeof i);
      rows.add(i);
      return;
    }
    case column_type::f64: {
      double d;
      std::memcpy(&d, buffer, sizeof d);
      rows.add(d);
      return;
    }
    case column_type::chars: {
      const char* p = static_cast<const char*>(buffer);
      size_t n = static_cast<size_t>(c.length);
      // The search stays within the column's length, so a full buffer needs no NUL. In a column of
      // length 8 holding "AB", two blanks and a NUL, the NUL sets n to 4 and the trailing blanks
      // bring it to 2. A buffer of blanks gives an empty value.
      const void* nul = std::memchr(p, '\0', n);
      if (nul != nullptr) n = static_cast<size_t>(static_cast<const char*>(nul) - p);
      while (n > 0 && p[n - 1] == ' ') --n;
      rows.add(std::string_view(p, n));
      return;
    }
    case column_type::text: {
      host_text t;
      std::memcpy(&t, buffer, sizeof t);
      const std::string_view v = t == nullptr ? std::string_view() : std::string_view(t->text);
      // After values of 3, 5 and 2 characters the length is 5. It stops at 32767, the limit
      // m_add_column sets for characters columns, while the value itself is added whole.
      c.length = std::max(c.length, static_cast<int32_t>(std::min<size_t>(v.size(), 32767)));
      rows.add(v);
      return;
    }
  }
}

int32_t m_add_row(object& self, const args_view&) {
  self.columns_ended = true;
  if (!recording()) return 0;
  table_item* piece = self.open_handle != nullptr ? self.open_handle->piece : nullptr;
  // One unshown piece takes a run of such rows. A new one is begun when the table's latest piece
  // is another: rows without output, then an output, then rows without output again give three
  // pieces, in the order the rows came.
  if (piece == nullptr) {
    // Rows with no output open are not shown, but a MAKE request still gets them.
    if (self.unshown.empty() || self.pieces.empty() || self.pieces.back() != self.unshown.back().get()) {
      auto t = std::make_unique<table_item>();
      t->name = self.name;
      t->label = self.label;
      t->columns = self.columns;
      t->shown = false;
      t->by = session::current().by_values();
      self.pieces.push_back(t.get());
      self.unshown.push_back(std::move(t));
    }
    piece = self.unshown.back().get();
  }
  // A piece has the columns of its table, fixed once rows come.
  for (size_t i = 0; i < self.columns.size() && i < piece->columns.size(); ++i)
    add_buffer(piece->rows, piece->columns[i], self.buffers[i]);
  piece->rows.end_row();
  return 0;
}

int32_t m_add_item(object& self, const args_view& v) {
  switch (self.kind) {
    case object_kind::factoid: {
      if (self.pending == nullptr) return refuse("key/value table: its rows have ended");
      auto& kv = std::get<keyvalue_item>(self.pending->content);
      int32_t line = 1;
      int_arg(v, OUT_A_LINE, line);
      const out_arg* value = v.find(OUT_A_VALUE);
      if (line == 2) {
        if (kv.lines.empty()) return refuse("key/value table: a second line with no entry before it");
        keyvalue_line& l = kv.lines.back();
        std::string label = text_arg(v, OUT_A_LABEL);
        std::string val = value != nullptr && is_text_type(*value) ? text_of(*value) : std::string();
        l.second = val.empty() ? label : val;
        l.has_second = true;
        return 0;
      }
      keyvalue_line l;
      l.label = text_arg(v, OUT_A_LABEL);
      if (value != nullptr) {
        l.has_value = true;
        if (is_text_type(*value))
          l.value = text_of(*value);
        else if (value->type == OUT_T_DOUBLE)
          l.value = value->f64;
        else if (value->type == OUT_T_I32 || value->type == OUT_T_I32_VALUE || value->type == OUT_T_FLAG)
          l.value = value->type == OUT_T_FLAG ? value->flag.value : value->i32;
        else
          return refuse("key/value table: the value has a type that is not known");
      }
      kv.lines.push_back(std::move(l));
      return 0;
    }
    case object_kind::collection: {
      const out_arg* key = v.nth(OUT_A_POSITIONAL, OUT_T_TEXT, 0);
      const out_arg* obj = v.nth(OUT_A_POSITIONAL, OUT_T_OBJECT, 0);
      object* target = obj == nullptr ? nullptr : find_object(obj->object);
      if (key == nullptr || target == nullptr) return refuse("collection: an item needs a key and a live object");
      std::string k = text_of(*key);
      // An existing key is pointed at the new object, so a key occurs once. Keys are compared
      // exactly, with case counting, unlike table and column names, which go through names_match.
      for (auto& [name, o] : self.keyed)
        if (name == k) {
          o = target;
          return 0;
        }
      self.keyed.emplace_back(std::move(k), target);
      return 0;
    }
    case object_kind::list: {
      const out_arg* e = v.nth(OUT_A_POSITIONAL, OUT_T_POINTER, 0);
      if (e == nullptr) return refuse("list: no entry");
      self.entries.push_back(e->pointer);
      return 0;
    }
    default:
      return refuse("add item: the object takes no items");
  }
}

int32_t m_find_item(object& self, const args_view& v) {
  if (self.kind == object_kind::collection) {
    const out_arg* key = v.nth(OUT_A_POSITIONAL, OUT_T_TEXT, 0);
    out_arg* out = v.nth(OUT_A_POSITIONAL, OUT_T_OBJECT, 0);
    if (key == nullptr || out == nullptr) return refuse("collection: find needs a key and a place for the object");
    out->object = nullptr;
    std::string k = text_of(*key);
    // An entry whose object has been released counts as absent, though it still occupies its key.
    for (const auto& [name, o] : self.keyed)
      if (name == k && !o->released) {
        out->object = &o->wire;
        return 0;
      }
    // Nothing is logged, since asking for a key that is not there is an ordinary question and not
    // a bad call.
    return kStatusNameAbsent;
  }
  const out_arg* index = v.nth(OUT_A_POSITIONAL, OUT_T_I32, 0);
  out_arg* out = v.nth(OUT_A_POSITIONAL, OUT_T_POINTER, 0);
  if (index == nullptr || out == nullptr) return refuse("list: find needs an index and a place for the entry");
  out->pointer = nullptr;
  // Indexes start at 1, so index 1 gives entries[0]. The lower bound is tested first, because a
  // negative index would become a huge size_t.
  if (index->i32 < 1 || static_cast<size_t>(index->i32) > self.entries.size())
    return refuse("list: the index is outside the list");
  out->pointer = self.entries[static_cast<size_t>(index->i32) - 1];
  return 0;
}

// Direct slots.
int32_t m_set_attributes(object& self, const args_view& v) {
  for (const out_arg& g : v.a) {
    int32_t value = 0;
    switch (g.id) {
      case OUT_A_NAME:
        self.name = text_of(g);
        break;
      case OUT_A_TITLE:
        self.title = text_of(g);
        break;
      case OUT_A_LABEL:
        self.label = text_of(g);
        break;
      default:
        // Other ids are kept if they hold a number and passed over without complaint if they do
        // not.
        if (int_of(g, value)) set_attribute(self, g.id, value);
        break;
    }
  }
  // A factoid's item was made when the object was, so names set since then are copied into it.
  // Once the item is placed, a change reaches the object alone.
  if (self.kind == object_kind::factoid && self.pending != nullptr) {
    auto& kv = std::get<keyvalue_item>(self.pending->content);
    kv.name = self.name;
    kv.title = self.title;
    kv.label = self.label;
  }
  return 0;
}

int32_t m_get_attribute(object& self, const args_view& v) {
  // Each answer is written into the argument that asked for it. The first id the object lacks
  // refuses the call, and arguments before it are already filled in by then.
  for (out_arg& g : v.a) {
    int32_t answer = 0;
    if (g.id == OUT_A_TEMPLATE_GRAPHICS && self.kind == object_kind::manager)
      answer = session::current().opts().is_on("TEMPLATEGRAPHICS") ? 1 : 0;
    else if (g.id == OUT_A_ITEM_COUNT && (self.kind == object_kind::list || self.kind == object_kind::collection))
      answer = static_cast<int32_t>(self.kind == object_kind::list ? self.entries.size() : self.keyed.size());
    else
      return refuse("get attribute: the object has no such attribute");
    if (g.type == OUT_T_FLAG)
      g.flag.value = answer;
    else
      g.i32 = answer;
  }
  return 0;
}

// Closes what the object left open, then marks it. Nothing is freed here: a data object's pieces
// are still needed if a MAKE request names the table. Releasing a manager closes all open groups.
int32_t m_release(object& self, const args_view&) {
  switch (self.kind) {
    case object_kind::group:
      close_groups_from(&self);
      break;
    case object_kind::factoid:
      place_factoid(self);
      break;
    case object_kind::manager:
      state().open_groups.clear();
      break;
    case object_kind::handle:
      end_piece(self);
      break;
    case object_kind::data:
      if (self.open_handle != nullptr) end_piece(*self.open_handle);
      break;
    default:
      break;
  }
  self.released = true;
  return 0;
}

// A second release of the same object is harmless.
int32_t release_entry(output_object* self, void* data, int32_t op, int32_t count, out_arg* args) {
  object* o = find_object(self);
  // Tested here because entry would refuse a released object. One that is not registered falls
  // through to entry and is refused there.
  if (o != nullptr && o->released) return 0;
  return entry<m_release>(self, data, op, count, args);
}

void build_classes(class_set* c) {
  c->base.slot(c->base.record.set_attributes, entry<m_set_attributes>, kOutOpSetAttributes);
  c->base.slot(c->base.record.get_attribute, entry<m_get_attribute>, kOutOpGetAttribute);
  c->base.slot(c->base.record.release, release_entry, kOutOpRelease);
  // Direct slots are read from the object's own class record, so every class carries them.
  for (class_def* d :
       {&c->root, &c->manager, &c->rows, &c->data, &c->factoid, &c->collection, &c->list, &c->group, &c->handle}) {
    d->record.set_attributes = c->base.record.set_attributes;
    d->record.get_attribute = c->base.record.get_attribute;
    d->record.release = c->base.record.release;
  }
  // Each method is added to the highest class whose objects may use it, and the classes below
  // reach it through their parent link. A list has no method of its own for that reason.
  c->root.add(OUT_CREATE_OBJECT, entry<m_create_object>);
  c->manager.add(OUT_ADD_MAKE_REQUEST, entry<m_add_make_request>);
  c->manager.add(OUT_OPEN_GROUP, entry<m_open_group>);
  c->manager.add(OUT_PUT_NOTE, entry<m_put_note>);
  c->manager.add(OUT_WRITE_MATRIX, entry<m_write_matrix>);
  c->manager.add(OUT_BEGIN_OUTPUT, entry<m_begin_output>);
  c->manager.add(OUT_END_OUTPUT, entry<m_end_output>);
  c->manager.add(OUT_BEGIN_PROCEDURE, entry<m_begin_procedure>);
  c->manager.add(OUT_LIST_DESTINATIONS, entry<m_list_destinations>);
  c->manager.add(OUT_RENDER_GRAPH, entry<m_render_graph>);
  c->manager.add(OUT_SUBMIT_GRAPH_ENTRIES, entry<m_submit_graph_entries>);
  c->manager.add(OUT_FREE_DESTINATIONS, entry<m_free_destinations>);
  c->rows.add(OUT_END_ROWS, entry<m_end_rows>);
  c->data.add(OUT_END_COLUMNS, entry<m_end_columns>);
  c->data.add(OUT_SET_DYNAMICS, entry<m_set_dynamics>);
  c->data.add(OUT_ADD_ROW, entry<m_add_row>);
  c->data.add(OUT_ADD_COLUMN, entry<m_add_column>);
  c->factoid.add(OUT_ADD_ITEM, entry<m_add_item>);
  c->collection.add(OUT_ADD_ITEM, entry<m_add_item>);
  c->collection.add(OUT_FIND_ITEM, entry<m_find_item>);
}

const class_set& classes() {
  static class_set set;
  // Runs once, on the first call, after the set itself exists. The records must be filled where
  // they stay, since they point into one another.
  static const bool built = (build_classes(&set), true);
  (void)built;
  return set;
}

// ---- the step ------------------------------------------------------------

bool made_for_make(const std::string& name) {
  for (const make_request& r : state().make_requests)
    if (names_match(r.table, name)) return true;
  return false;
}

// The objects of a BY group go when the group ends: what they leave open is
// closed as the end of the step would close it, and the pieces a MAKE request
// names are kept for the end of the step. Objects made before the first BY
// group, the root and the manager stay.
void retire_group_objects() {
  step_output& st = state();
  if (st.step_objects >= st.objects.size()) return;
  std::unordered_set<const object*> gone;
  for (size_t i = st.step_objects; i < st.objects.size(); ++i) {
    const object* o = st.objects[i].get();
    if (o->kind != object_kind::root && o->kind != object_kind::manager) gone.insert(o);
  }
  auto going = [&](size_t i) { return gone.count(st.objects[i].get()) > 0; };
  // Key/value tables are placed in a pass of their own, before any group is closed, so that they
  // land in the group that was open around them and not outside it.
  for (size_t i = st.step_objects; i < st.objects.size(); ++i)
    if (going(i) && st.objects[i]->kind == object_kind::factoid) place_factoid(*st.objects[i]);
  for (size_t i = st.step_objects; i < st.objects.size(); ++i) {
    if (!going(i)) continue;
    object& o = *st.objects[i];
    if (o.kind == object_kind::group) close_groups_from(&o);
    // The handle may belong to a table that stays. end_piece clears that table's link, which would
    // otherwise point to a freed handle.
    if (o.kind == object_kind::handle) end_piece(o);
    if (o.kind == object_kind::data && o.open_handle != nullptr) end_piece(*o.open_handle);
    if (o.kind == object_kind::data && made_for_make(o.name)) {
      // The name is stored with the piece, because the object that carried it is about to go. The
      // unshown pieces are moved over with their owners, which keeps the addresses just stored
      // valid.
      for (const table_item* p : o.pieces) st.make_pieces.push_back({upper(o.name), p});
      for (auto& p : o.unshown) st.make_unshown.push_back(std::move(p));
    }
  }
  std::vector<std::unique_ptr<object>> staying;
  for (size_t i = 0; i < st.objects.size(); ++i) {
    object& o = *st.objects[i];
    if (i >= st.step_objects && going(i)) {
      // The address leaves the map before the object is freed, so that a later call with it is
      // refused as unknown.
      st.live.erase(&o.wire);
      continue;
    }
    // Nothing that stays may lead to what goes.
    std::erase_if(o.keyed, [&](const auto& k) { return gone.count(k.second) > 0; });
    if (o.kind == object_kind::handle && gone.count(o.table) > 0) {
      o.table = nullptr;
      o.piece = nullptr;
    }
    // Objects that stay are moved out first, the whole tail is erased, and they are put back
    // behind the step's own. With step_objects at 2 and a manager and a table made in the group,
    // the table goes, the manager lands at index 2 and step_objects becomes 3.
    if (i >= st.step_objects) staying.push_back(std::move(st.objects[i]));
  }
  st.objects.erase(st.objects.begin() + static_cast<std::ptrdiff_t>(st.step_objects), st.objects.end());
  for (auto& o : staying) st.objects.push_back(std::move(o));
  st.step_objects = st.objects.size();
}

// The step's items before the first one still open (an output group or a
// piece that can still grow).
size_t finished_items(const step_record& r) {
  step_output& st = state();
  // Holds two sorts of address, the item of an open group and the table_item inside an item, so
  // is_open compares both.
  std::unordered_set<const void*> open;
  for (const object* g : st.open_groups)
    if (g->group != nullptr) open.insert(g->group);
  for (const auto& o : st.objects)
    if (o->kind == object_kind::handle && o->piece != nullptr) open.insert(o->piece);
  if (open.empty()) return r.items.size();
  // Looks into groups as well, since a group may be closed while a table inside it still takes
  // rows. It is a std::function because it has to call itself.
  std::function<bool(const item&)> is_open = [&](const item& it) {
    if (open.count(&it) > 0) return true;
    if (const auto* t = std::get_if<table_item>(&it.content)) return open.count(t) > 0;
    if (const auto* g = std::get_if<group_item>(&it.content))
      for (const auto& child : g->items)
        if (is_open(*child)) return true;
    return false;
  };
  // Starts after what has been rendered and stops at the first open item, even if later ones have
  // ended, so the output keeps its order. With 1 item rendered and the item at index 3 open, the
  // result is 3.
  size_t n = r.rendered;
  while (n < r.items.size() && !is_open(*r.items[n])) ++n;
  return n;
}

// The step's output that has ended goes to the destinations' text, and the
// record lets go of it unless it keeps items.
void render_finished_output(bool step_ended) {
  step_output& st = state();
  if (st.record == nullptr) return;
  render_finished_items(*st.record, step_ended ? st.record->items.size() : finished_items(*st.record));
  // Collects the tables MAKE will read at the end of the step, both of objects still here and of
  // those gone with their BY group, so that releasing the rendered items does not free them.
  std::unordered_set<const table_item*> wanted;
  for (const auto& o : st.objects)
    if (o->kind == object_kind::data && made_for_make(o->name)) wanted.insert(o->pieces.begin(), o->pieces.end());
  for (const make_piece& m : st.make_pieces) wanted.insert(m.piece);
  release_rendered_items(*st.record, [&](const table_item& t) { return wanted.count(&t) > 0; }, st.make_items);
}

void end_of_by_group() {
  step_output& st = state();
  if (!st.active || st.alive.expired()) return;
  // Retiring comes first because it closes the group's pieces and output groups; finished_items
  // would otherwise stop at them and hold back the output behind them.
  retire_group_objects();
  render_finished_output(false);
  release_logged_entries();
}

void write_make_data_sets() {
  step_output& st = state();
  bool refused = false;
  for (const make_request& req : st.make_requests) {
    std::string shown = req.target.library + "." + req.target.member;
    // Asked again for each request, because a failed write further down ends the step inside this
    // loop.
    if (session::current().step_failed()) {
      log_output(kMsgMakeNotAfterFailure,
                 format_message(kOutputGroup, kMsgMakeNotAfterFailure, shown_length(shown), shown.c_str()));
      continue;
    }
    // In the order their objects were made: the step's own, then those of the BY groups.
    std::vector<const table_item*> pieces;
    const std::string table = upper(req.table);
    for (const auto& o : st.objects)
      if (o->kind == object_kind::data && upper(o->name) == table) pieces.insert(pieces.end(), o->pieces.begin(), o->pieces.end());
    for (const make_piece& m : st.make_pieces)
      if (m.table == table) pieces.push_back(m.piece);
    // The first piece with a template decides for the whole data set. Unshown pieces have none, so
    // they are passed over.
    std::string template_name;
    for (const table_item* p : pieces)
      if (template_name.empty()) template_name = p->template_name;
    // A table that was not produced gets its message and the next request goes on; the step does
    // not fail for it here.
    if (pieces.empty()) {
      log_output(kMsgMakeTableMissing, format_message(kOutputGroup, kMsgMakeTableMissing, shown_length(req.table),
                                                      req.table.c_str(), shown_length(shown), shown.c_str()));
      continue;
    }
    make_result r = write_make_data_set(req, pieces, find_template(template_name));
    if (!r.foreign_file.empty()) {
      // The other MAKE requests are still carried out; the step fails after them.
      log_output(kMsgMakeNotOwnMember,
                 format_message(kOutputGroup, kMsgMakeNotOwnMember, shown_length(shown), shown.c_str(),
                                shown_length(r.foreign_file), r.foreign_file.c_str(),
                                shown_length(req.target.member), req.target.member.c_str()));
      refused = true;
      continue;
    }
    if (!r.error.empty()) {
      log_output(kMsgMakeWriteFailed, format_message(kOutputGroup, kMsgMakeWriteFailed, shown_length(shown),
                                                     shown.c_str(), r.error.c_str()));
      // Unlike a member that is not ours, a failed write ends the step at once and not after the
      // loop.
      session::current().end_step(kStatusInvalidArgument);
      continue;
    }
    log_output(kMsgMakeWritten, format_message(kOutputGroup, kMsgMakeWritten, shown_length(shown), shown.c_str(),
                                               static_cast<long long>(r.observations), r.variables,
                                               shown_length(req.table), req.table.c_str()));
    // The step's input, when MAKE made it, may be replaced, but not unseen.
    if (upper(shown) == upper(session::current().step_input()))
      log_output(kMsgMakeReplacedInput,
                 format_message(kOutputGroup, kMsgMakeReplacedInput, shown_length(shown), shown.c_str()));
    data::note_created(req.target.library, req.target.member);
  }
  if (refused) session::current().end_step(kStatusInvalidArgument);
}

// Forgets the step without writing anything. The record is only let go, as the document owns it,
// and the BY line is cleared so that the next step does not start with it.
void drop_step_output() {
  step_output& st = state();
  st.active = false;
  st.alive.reset();
  st.record = nullptr;
  st.open_groups.clear();
  st.make_requests.clear();
  st.live.clear();
  st.objects.clear();
  st.destination_lists.clear();
  st.step_objects = 0;
  st.make_pieces.clear();
  st.make_unshown.clear();
  st.make_items.clear();
  by_line().clear();
}

void begin_step_output() {
  step_output& st = state();
  session& s = session::current();
  // A step output left by a session that is gone is dropped.
  if (st.active && st.alive.expired()) drop_step_output();
  // A further root object in the same step joins the output already running, so the hooks are
  // registered once a step.
  if (st.active) return;
  st.record = &current_step_record();
  st.record->open = true;
  auto token = std::make_shared<int>(0);
  st.alive = token;
  st.active = true;
  st.step_objects = 0;
  // The hook holds the only lasting owner of the token. When the session drops the hook, run or
  // not, alive expires and the state is known to be stale.
  s.on_step_end([token] { finish_step_output(); });
  // This hook must hold the token weakly: a second owner could keep alive from expiring after the
  // step has ended.
  std::weak_ptr<int> step = token;
  s.on_by_group_end([step] {
    if (!step.expired()) end_of_by_group();
  });
}

int32_t create_root_object(output_object** root, int32_t, void*, void*) {
  try {
    if (root == nullptr) return kStatusInvalidArgument;
    *root = nullptr;
    // Must come before the object is made, since it may drop a stale output and all objects with
    // it. Exceptions are caught here because this routine does not pass through entry.
    begin_step_output();
    *root = &make_object(object_kind::root)->wire;
    return 0;
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  } catch (...) {
    return kStatusInvalidArgument;
  }
}

HOST_ROUTINE(HV_OUTPUT_ROOT, OUTPUT_CREATE_ROOT_OBJECT, fn_create_root_object, create_root_object);

}  // namespace

void set_by_line(std::string line) { by_line() = std::move(line); }

// Reads and clears the flag in one go, so a file handed over is reported to one caller.
bool take_linked_graph_file() { return std::exchange(linked_graph_file_handed_over(), false); }

// Returns the stored graph for the caller to complete, or null after a failure. The pointer is
// into the document's item, so it is good only while the record keeps that item.
graph_item* place_graph(graph_item g) {
  if (!recording()) return nullptr;
  if (state().record != nullptr) return &place(std::move(g));
  // Outside the step's output (a graph ended after the output closed).
  auto it = std::make_unique<item>();
  it->by_line = by_line();
  it->content = std::move(g);
  step_record& r = current_step_record();
  r.items.push_back(std::move(it));
  return &std::get<graph_item>(r.items.back()->content);
}

namespace {

// Device graphs come from the graphics service when their entry ends.
void place_written_graph(std::string name, std::string label, graphics::written_graph w) {
  graph_item g;
  g.name = std::move(name);
  g.label = std::move(label);
  keep_file(g, std::move(w));
  place_graph(std::move(g));
}

struct install_graph_hook {
  install_graph_hook() { graphics::hooks().graph_written = place_written_graph; }
};
// Constructing this object sets the hook while the program's static objects are set up, so no
// other code has to call for it.
const install_graph_hook kInstallGraphHook;

}  // namespace

step_record& current_step_record() {
  document& doc = current_document();
  int index = session::current().step().index;
  step_output& st = state();
  if (st.active && !st.alive.expired() && st.record != nullptr) return *st.record;
  // A graph that ends after step 3's output closed still joins the record of step 3, if that is
  // the latest. Index 0 is not matched, so each such call starts a new record.
  if (!doc.steps.empty() && doc.steps.back()->index == index && index != 0) return *doc.steps.back();
  doc.steps.push_back(std::make_unique<step_record>());
  step_record& r = *doc.steps.back();
  r.index = index;
  r.titles = session::current().titles();
  return r;
}

// Counts released objects too, as they stay registered until their BY group or the step ends.
size_t live_output_objects() { return state().live.size(); }

void finish_step_output() {
  step_output& st = state();
  if (!st.active) return;
  // If the session that started the output is gone, nothing is placed or written and the state is
  // just dropped.
  if (!st.alive.expired()) {
    retire_group_objects();
    // The step's own factoids are placed while its groups are still open, so they go inside them;
    // the groups are cleared only afterwards.
    for (const auto& o : st.objects)
      if (o->kind == object_kind::factoid) place_factoid(*o);
    st.open_groups.clear();
    // Comes before the status is stored, because a failed MAKE changes it, and before the final
    // rendering, after which items may be let go.
    write_make_data_sets();
    if (st.record != nullptr) {
      st.record->status = session::current().step_status();
      st.record->open = false;
    }
    render_finished_output(true);
  }
  drop_step_output();
}

}  // namespace host::output
