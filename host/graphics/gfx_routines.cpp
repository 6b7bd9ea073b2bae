// The HV_GFX and HV_GMODULES routines: the records of the plot code turned
// into display-list calls. Every routine checks its records and answers a
// status; nothing it is handed is followed without a check.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <set>
#include <string>

#include "abi/gfx.h"
#include "host/core/messages.h"
#include "host/core/session.h"
#include "host/core/vectors.h"
#include "host/graphics/catalog.h"
#include "host/graphics/display_list.h"
#include "host/graphics/metrics.h"
#include "host/graphics/service.h"
#include "host/graphics/styles.h"

namespace host::graphics {
namespace {

using namespace hostabi;

// The names a catalogue was opened under. The address of this record in gfx_session::catalogs is
// the handle a caller holds, and entries point at it too, so a record must stay where it was made.
struct catalog_handle {
  std::string library, catalog;
};
// One entry begun by gfx_new_entry; its address is the caller's handle. `catalog` points into
// gfx_session::catalogs and is not owned. `opened` turns true once begin_entry has returned and
// false again in gfx_end_entry, which is how a second end of the same entry is noticed.
struct entry_handle {
  catalog_handle* catalog = nullptr;
  std::string name, description;
  std::vector<std::string> by_lines;
  bool opened = false;
};

// The state that all routines share between calls. refresh_context links its members to each other
// (context to state, device and options, state to head), so the object must not be copied or moved
// once those links are handed out.
struct gfx_session {
  gfx_options options{};
  gfx_state state{};
  gfx_state_head head{};
  gfx_device_info device{};
  gfx_context context{};
  color_table colors;
  // Deques, because push_back leaves references to the elements already there valid. A vector
  // would move them as it grew, and every handle given out before would dangle.
  std::deque<catalog_handle> catalogs;
  std::deque<entry_handle> entries;
  std::vector<uint64_t> clip_tokens;  // open clip areas, innermost last
  // Counts up from 1 and is not reset by gfx_end_entry or gfx_terminate, so a token kept from an
  // earlier entry does not match an area opened later.
  uint64_t next_token = 1;
  bool prepared = false;
  bool library_loaded = false;
};

// Built at the first call and then one for the whole process, not one per session; its address is
// also what name_table_find gives out as the library's value.
gfx_session& gs() {
  static gfx_session s;
  return s;
}

// Only logs. The status is up to the caller; guarded answers kStatusInvalidArgument after it.
void refuse_log(const char* why) {
  session::current().log(kGraphicsGroup, kMsgBadDrawing, severity::warning,
                         format_message(kGraphicsGroup, kMsgBadDrawing, why));
}

// Reads a fixed-width, blank-padded name: up to n characters, ending early at a NUL, then without
// trailing blanks. "RED" followed by five blanks gives "RED"; null or all blanks gives an empty
// string, which callers take as "not given".
std::string field(const char* chars, size_t n) {
  if (chars == nullptr) return {};
  size_t len = 0;
  while (len < n && chars[len] != '\0') ++len;
  std::string s(chars, len);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The counterpart of field: pads with blanks and writes no NUL. In a field of 8, "SIMPLEX" gets
// one blank, and a name of 9 characters loses its last one.
void put_field(char* dst, size_t n, std::string_view s) {
  std::memset(dst, ' ', n);
  std::memcpy(dst, s.data(), std::min(n, s.size()));
}

// Copies at most 64 texts and skips null ones, so the result can be shorter than `count`. A null
// list or a negative count gives an empty result.
std::vector<std::string> texts_of(const host_text* list, int32_t count) {
  std::vector<std::string> out;
  if (list == nullptr) return out;
  for (int32_t i = 0; i < std::clamp(count, 0, 64); ++i)
    if (list[i] != nullptr) out.push_back(list[i]->text);
  return out;
}

// Keeps the context's cells and sizes in step with the device settings.
void refresh_context() {
  gfx_session& s = gs();
  device_settings d = current_device_settings();
  // An empty list of the device's size, made just to ask it for the character cell, so that the
  // cell reported here follows the same rule as the one used in drawing.
  scene probe;
  probe.width_in = d.width_in;
  probe.height_in = d.height_in;
  display_list dl(probe);
  s.state.head = &s.head;
  s.state.cell_width = dl.cell_width();
  s.state.cell_height = dl.cell_height();
  s.state.cell_aspect = dl.cell_width() / dl.cell_height();
  // Zero means not set yet. This has to come before the copy into the head, which would otherwise
  // carry the zero.
  if (s.state.line_width == 0) s.state.line_width = 1;
  s.head.line_width = static_cast<int16_t>(s.state.line_width);
  s.device.width = d.width_in;
  s.device.height = d.height_in;
  // The number of names in gfx_device_color_name; the two must change together.
  s.device.color_count = 12;
  put_field(s.device.background, 8, "WHITE");
  s.device.compact = 'Y';
  s.context.state = &s.state;
  s.context.device = &s.device;
  s.context.options = &s.options;
  // From here on, defaults go only into fields that are still unset, so a caller's own value
  // survives the next refresh. With a cell 2.5 high, the text height becomes 2.5 * 0.8 = 2.
  if (s.options.text_height <= 0) s.options.text_height = dl.cell_height() * 0.8;
  if (s.options.text_unit == 0) s.options.text_unit = 4;
  if (s.options.text_font[0] == '\0') put_field(s.options.text_font, 8, "SIMPLEX");
  // Turns an unset colour from NUL into eight blanks; field reads both as empty.
  if (s.options.text_color[0] == '\0') put_field(s.options.text_color, 8, "");
  // The record's pointer is not const, hence the cast. It is fetched again at each refresh, so a
  // change of the session's style reaches the options.
  s.options.style = const_cast<graph_style*>(session_style());
}

// The list of the entry now open, or null when there is none; the drawing routines then answer
// kStatusInvalidArgument. The pointer is asked for anew in each call, since it belongs to the
// current entry.
display_list* drawing() {
  open_entry* e = current_entry();
  return e == nullptr ? nullptr : &e->list;
}

// Runs the body of a routine and answers its status. An exception, such as one from an allocation
// or from beginning an entry, ends here as a logged warning and kStatusInvalidArgument and does
// not reach the plot code that called.
template <class F>
int32_t guarded(F f) {
  try {
    return f();
  } catch (const std::exception& e) {
    refuse_log(e.what());
    return kStatusInvalidArgument;
  } catch (...) {
    refuse_log("an unexpected failure");
    return kStatusInvalidArgument;
  }
}

// Combines a record's line type and colour index with the session's line width. A negative type
// counts as 0. The width is three quarters of the setting, which is taken as at least 1: a setting
// of 4 gives 3, and 0 or less gives 0.75.
stroke make_stroke(int32_t line_type, int32_t color) {
  stroke s;
  s.line_type = std::max(0, line_type);
  s.color = gs().colors.color(color);
  s.width = std::max(1, gs().state.line_width) * 0.75;
  return s;
}

// Opens an inclusion area for one call. Null opens nothing, so the caller must pop under the same
// test, or it would close an area somebody else opened.
void push_clip_rect(display_list& dl, const gfx_clip_rect* clip) {
  if (clip != nullptr) dl.push_clip({clip->x0, clip->y0, clip->x1, clip->y1, false});
}

// Marker codes: 1 plus ... 8 dot; 101 and up the filled shapes.
void marker_from_code(int code, marker_shape& shape, bool& filled) {
  // 104 is filled with k = 3, the fourth shape; plain 4 is the same shape unfilled. A code outside
  // the eight, such as 9 (k = 8) or 0 (k = -1), becomes a plus, so no value outside the
  // enumeration is cast.
  filled = code > 100;
  int k = (filled ? code - 100 : code) - 1;
  shape = k >= 0 && k < 8 ? static_cast<marker_shape>(k) : marker_shape::plus;
}

// ---- session, options, catalogues and entries ------------------------------

gfx_options* gfx_get_options(void*, void*) {
  refresh_context();
  gfx_session& s = gs();
  device_settings d = current_device_settings();
  // A set bit (0x20 for the width, 0x40 for the height) keeps the size already in the options;
  // with the bit clear, the device's size is copied in at each call.
  if (!(s.options.size_flags & 0x20)) s.options.hsize = d.width_in;
  if (!(s.options.size_flags & 0x40)) s.options.vsize = d.height_in;
  if (s.options.device[0] == '\0') put_field(s.options.device, 8, "");
  return &s.options;
}

// Hands out the shared record itself, not a copy: what the caller reads through it changes with
// later refreshes.
gfx_context* gfx_get_context(void*, void*) {
  refresh_context();
  return &gs().context;
}

// Adds a record at each call, even for a catalogue opened before. The handle is known to
// live_catalog until gfx_terminate clears the list.
int32_t gfx_open_catalog(void*, const char* libref8, const gfx_name_ref* catalog, void** handle, int32_t, int32_t) {
  return guarded([&]() -> int32_t {
    // Null characters are accepted with length 0, which gives an empty catalogue name.
    if (handle == nullptr || catalog == nullptr || catalog->length < 0 || (catalog->length > 0 && catalog->chars == nullptr))
      return kStatusInvalidArgument;
    // The name is counted, not NUL-ended, and is cut to 32 characters.
    std::string cat(catalog->chars == nullptr ? "" : catalog->chars,
                    static_cast<size_t>(std::min<int16_t>(catalog->length, 32)));
    gs().catalogs.push_back({field(libref8, 8), cat});
    *handle = &gs().catalogs.back();
    return 0;
  });
}

// Finds a handle by comparing addresses and never reads through `h`, so a pointer that is no
// catalogue gives null instead of being followed.
catalog_handle* live_catalog(void* h) {
  for (catalog_handle& c : gs().catalogs)
    if (&c == h) return &c;
  return nullptr;
}
// The same address test for entries, needed before any field of a handle from outside is read.
entry_handle* live_entry(void* h) {
  for (entry_handle& e : gs().entries)
    if (&e == h) return &e;
  return nullptr;
}

// Makes the handle, begins the entry in the catalogue and writes the name it really got back to
// the caller. From then on current_entry() is the entry that the drawing routines write to.
int32_t gfx_new_entry(void*, int32_t, void* catalog, void** entry, char* entry_name8, const char* name8,
                      const gfx_long_name* long_name, const char* description256, int32_t, int32_t name_given,
                      int32_t, const host_text* by_lines, int32_t by_count) {
  return guarded([&]() -> int32_t {
    catalog_handle* c = live_catalog(catalog);
    if (c == nullptr || entry == nullptr || entry_name8 == nullptr) return kStatusInvalidArgument;
    entry_handle e;
    e.catalog = c;
    std::string name = field(name8, 8);
    // The long name replaces the short one only if the caller gave a name and it has more than 8
    // characters; otherwise the 8-character field already holds it all. At most 256 are taken.
    if (name_given && long_name != nullptr && long_name->length > 8)
      name = std::string(long_name->chars, static_cast<size_t>(std::min<int16_t>(long_name->length, 256)));
    e.name = name;
    e.description = field(description256, 256);
    e.by_lines = texts_of(by_lines, by_count);
    // Stored first, so that `kept` refers to the record in its final place, whose address becomes
    // the handle.
    gs().entries.push_back(std::move(e));
    entry_handle& kept = gs().entries.back();
    // The name the entry will have: unique in its catalogue, at most 8 long.
    begin_entry(c->library, c->catalog, kept.name, kept.description, kept.by_lines);
    kept.name = current_entry()->name;
    // Reached only when begin_entry did not throw. After a failure the record stays in the list
    // with `opened` false, and the caller's handle is not written.
    kept.opened = true;
    put_field(entry_name8, 8, kept.name);
    *entry = &kept;
    return 0;
  });
}

// Opens nothing, as gfx_new_entry has already begun the entry; it answers whether the handle is
// known and an entry is current.
int32_t gfx_open_entry(void*, void* entry) {
  entry_handle* e = live_entry(entry);
  return e == nullptr || current_entry() == nullptr ? kStatusInvalidArgument : 0;
}

// Answers 1 for a null pair, an unknown handle, an entry already ended, or no current entry;
// otherwise the status of end_current_entry. The handle is the first element of the pair.
int32_t gfx_end_entry(void*, void** entry_pair, int32_t) {
  return guarded([&]() -> int32_t {
    if (entry_pair == nullptr) return 1;
    entry_handle* e = live_entry(entry_pair[0]);
    if (e == nullptr || !e->opened || current_entry() == nullptr) return 1;
    // Cleared before the entry is ended, so that a repeated call is refused even if ending it
    // throws.
    e->opened = false;
    // The tokens stand for areas of this entry's clip stack. Left in place, they would be counted
    // among those of the next entry.
    gs().clip_tokens.clear();
    return end_current_entry();
  });
}

// Accepts the label and drops it; 0 lets the caller go on.
int32_t gfx_set_entry_label(const char*, host_text) { return 0; }

int32_t gfx_draw_titles(void*, const host_text* by_lines, int32_t by_count) {
  display_list* dl = drawing();
  if (dl == nullptr) return kStatusInvalidArgument;
  // The factor 1.1 must match the one in gfx_viewport_after_titles, or the room set aside would
  // differ from the room the titles take. No footnotes are passed in either place.
  dl->draw_titles(session::current().titles(), texts_of(by_lines, by_count), {}, gs().options.text_height * 1.1);
  return 0;
}

int32_t gfx_viewport_after_titles(void*, double* viewport, int32_t by_count, const host_text*) {
  if (viewport == nullptr) return kStatusInvalidArgument;
  refresh_context();
  // Worked out from the numbers of lines alone, so it needs no open entry and can be asked before
  // anything is drawn. The limit of 64 BY lines is the one texts_of applies when they are drawn.
  display_list::room r = display_list::title_room(session::current().titles().size(),
                                                  static_cast<size_t>(std::clamp(by_count, 0, 64)), 0,
                                                  gs().options.text_height * 1.1);
  // The viewport is x0, y0, x1, y1 in graph units from 0 to 100: the full width, and the height
  // that the titles leave.
  viewport[0] = 0;
  viewport[1] = r.y0;
  viewport[2] = 100;
  viewport[3] = r.y1;
  return 0;
}

// ---- texts --------------------------------------------------------------

void gfx_init_text(gfx_text_block* b) {
  if (b == nullptr) return;
  std::memset(b, 0, sizeof(*b));
  // Must come before the font and height are copied, since it fills in their defaults when no
  // option has set them.
  refresh_context();
  std::memcpy(b->font, gs().options.text_font, 8);
  b->height = static_cast<float>(gs().options.text_height);
  // Left-anchored, as run_of reads it.
  b->placement = 1;
}

// Turns a text record into the run that both measuring and drawing use, so the two agree on font,
// anchor and text. The callers have already refused a positive length with null text.
text_run run_of(const gfx_text_block& b) {
  text_run t;
  // A negative length counts as 0; converted to size_t as it is, it would become a huge count.
  int16_t n = std::max<int16_t>(b.length, 0);
  if (b.text != nullptr) t.text.assign(b.text, static_cast<size_t>(n));
  while (!t.text.empty() && t.text.back() == ' ') t.text.pop_back();
  font_face f = resolve_font(field(b.font, 8));
  t.family = f.family;
  t.bold = f.bold;
  t.italic = f.italic;
  t.x = b.x;
  t.y = b.y;
  t.height = b.height;
  // The rotation record is optional; without it the text is level.
  t.angle = b.rotation != nullptr ? b.rotation->angle : 0;
  // 2 anchors at the right and 3 at the centre; any other value, 1 included, at the left.
  t.place = b.placement == 2 ? anchor::right : b.placement == 3 ? anchor::center : anchor::left;
  t.color = gs().colors.color(b.color);
  return t;
}

// Writes the unrotated width and, if the record has room for them, the four corners as eight
// floats, x before y: lower left, lower right, upper right, upper left. Corner 2 goes to elements
// 4 and 5.
void store_box(gfx_text_block* b, const text_box& box) {
  b->width = static_cast<float>(box.width);
  if (b->box != nullptr)
    for (int i = 0; i < 4; ++i) {
      b->box[2 * i] = static_cast<float>(box.corner[i].x);
      b->box[2 * i + 1] = static_cast<float>(box.corner[i].y);
    }
}

int32_t gfx_measure_text(gfx_text_block* b) {
  if (b == nullptr || (b->length > 0 && b->text == nullptr)) return kStatusInvalidArgument;
  refresh_context();
  scene probe;
  device_settings d = current_device_settings();
  probe.width_in = d.width_in;
  probe.height_in = d.height_in;
  display_list* dl = drawing();
  display_list scratch(probe);
  // With an entry open, its own list measures, so the answer fits what gfx_draw_text would draw
  // there; otherwise the scratch list of the device's size does. Both operands are lvalues, so
  // neither list is copied.
  store_box(b, (dl != nullptr ? *dl : scratch).measure(run_of(*b)));
  return 0;
}

int32_t gfx_draw_text(gfx_text_block* b) {
  display_list* dl = drawing();
  if (b == nullptr || dl == nullptr || (b->length > 0 && b->text == nullptr)) return kStatusInvalidArgument;
  // The record gets back the box of the text as drawn, in the same fields that gfx_measure_text
  // fills.
  store_box(b, dl->text(run_of(*b)));
  return 0;
}

void gfx_init_text_rotation(gfx_text_rotation* r, double angle) {
  if (r == nullptr) return;
  // A NaN or infinite angle becomes 0, so that it cannot spoil every corner computed from it.
  r->angle = std::isfinite(angle) ? angle : 0;
  r->zero = 0;
}

int32_t gfx_resolve_font(const char* text, int32_t length, char* font8) {
  if (font8 == nullptr || length < 0 || (length > 0 && text == nullptr)) return kStatusInvalidArgument;
  // The host keeps the name; the family it stands for is chosen when drawn.
  std::string name(text == nullptr ? "" : text, static_cast<size_t>(length));
  // An empty name becomes SIMPLEX and a long one is cut to 8. The result is a padded field without
  // a NUL, to be read with field, as run_of does.
  put_field(font8, 8, name.empty() ? std::string("SIMPLEX") : name);
  return 0;
}

// ---- colours, lines, markers, boxes ----------------------------------------

// A name no device knows is drawn in the default colour, with one warning per
// name and step: the index is asked again for every graph of a statement.
int32_t gfx_color_index(void*, const char* name8) {
  const std::string name = field(name8, 8);
  const int32_t index = gs().colors.index(name);
  // The negative index still goes back to the caller; only the warning is limited.
  if (index < 0) {
    static std::set<std::string> warned;
    static const session* owner = nullptr;
    session& now = session::current();
    // The set outlives a session, so a change of session empties it; otherwise names warned about
    // in the old one would stay silent in the new.
    if (owner != &now) warned.clear(), owner = &now;
    // An empty set means no warning yet in this step, so the clean-up is registered now, before
    // the insert below fills the set. Later names in the step find it filled and do not register
    // again. The lambda captures nothing, as `warned` is static.
    if (warned.empty()) now.on_step_end([] { warned.clear(); });
    // insert answers true only for a name not yet in the set, so asking for the same unknown
    // colour ten times in a step logs once.
    if (warned.insert(name).second)
      session::current().log(kGraphicsGroup, kMsgUnknownColor, severity::warning,
                             format_message(kGraphicsGroup, kMsgUnknownColor, static_cast<int>(name.size()),
                                            name.c_str()));
  }
  return index;
}

// Numbers run from 1 to 12: 3 gives kDevice[2], "RED". When `index` is wanted, the name is looked
// up in the session's colour table, which gives a new name the next index; so these indexes depend
// on the order of use and are not the device numbers.
int32_t gfx_device_color_name(int32_t number, char* name8, int32_t* index) {
  static const char* kDevice[] = {"BLACK", "BLUE", "RED", "GREEN", "MAGENTA", "CYAN",
                                  "BROWN", "ORANGE", "PURPLE", "TEAL", "GOLD", "GRAY"};
  if (number < 1 || number > 12 || name8 == nullptr) return kStatusInvalidArgument;
  put_field(name8, 8, kDevice[number - 1]);
  if (index != nullptr) *index = gs().colors.index(kDevice[number - 1]);
  return 0;
}

int32_t gfx_draw_line(void*, double x1, double y1, double x2, double y2, int32_t line_type, int32_t color) {
  display_list* dl = drawing();
  if (dl == nullptr) return kStatusInvalidArgument;
  dl->line({x1, y1}, {x2, y2}, make_stroke(line_type, color));
  return 0;
}

int32_t gfx_draw_polyline(void*, const gfx_polyline* line, int32_t color, const gfx_clip_rect* clip) {
  display_list* dl = drawing();
  if (dl == nullptr || line == nullptr || line->count < 0 || (line->count > 0 && line->points == nullptr))
    return kStatusInvalidArgument;
  // The count was checked for being negative above; converted to size_t, a negative one would ask
  // for an enormous vector.
  std::vector<point> pts(static_cast<size_t>(line->count));
  // The coordinates lie in pairs: vertex i is at 2i and 2i + 1, so vertex 3 is read from elements
  // 6 and 7.
  for (int32_t i = 0; i < line->count; ++i) pts[static_cast<size_t>(i)] = {line->points[2 * i], line->points[2 * i + 1]};
  push_clip_rect(*dl, clip);
  // Flag bit 7 marks sampled curves (confidence curves): drawn smooth through their points.
  dl->polyline(pts, make_stroke(line->line_type, color), (line->flags & 0x80) != 0);
  // The same test as in push_clip_rect, so that the clip stack leaves as it came.
  if (clip != nullptr) dl->pop_clip();
  return 0;
}

int32_t gfx_draw_markers(void*, const gfx_marker_batch* batch, int32_t color, const gfx_clip_rect* clip) {
  display_list* dl = drawing();
  if (dl == nullptr || batch == nullptr || batch->count < 0 || (batch->count > 0 && batch->points == nullptr))
    return kStatusInvalidArgument;
  // The value gfx_symbol_code gives for NONE; a successful call that draws nothing.
  if (batch->code < 0) return 0;  // no marker
  marker_run m;
  // A name in the batch outranks its code; the code counts when the field is blank.
  std::string name = field(batch->name1, 8);
  if (!name.empty())
    parse_marker(name, m.shape, m.filled);
  else
    marker_from_code(batch->code, m.shape, m.filled);
  double scale = batch->scale > 0 ? batch->scale : 1;
  // A marker of size 1 and scale 1 is half a character cell. With a cell 2 high, size 3 and scale
  // 1.5 it is 3 * 1.5 * 2 * 0.5 = 4.5. Size or scale of 0 or less counts as 1. The cell is the one
  // the last refresh_context stored.
  m.size = (batch->size > 0 ? batch->size : 1) * scale * gs().state.cell_height * 0.5;
  m.color = gs().colors.color(color);
  for (int32_t i = 0; i < batch->count; ++i) m.points.push_back({batch->points[2 * i], batch->points[2 * i + 1]});
  push_clip_rect(*dl, clip);
  dl->markers(m);
  if (clip != nullptr) dl->pop_clip();
  return 0;
}

int32_t gfx_draw_box(void*, double x0, double y0, double x1, double y1, const char* pattern8, int32_t fill_color,
                     int32_t outline_mode, int32_t outline_color, int32_t line_type, int32_t) {
  display_list* dl = drawing();
  if (dl == nullptr) return kStatusInvalidArgument;
  std::string pattern = field(pattern8, 8);
  // Filling takes a colour index that is not negative and a pattern that is neither blank nor
  // starts with E.
  bool fill = fill_color >= 0 && !pattern.empty() && pattern[0] != 'E';
  rgb f = gs().colors.color(fill_color);
  // Outline mode 0 leaves the outline off; any other mode draws it.
  stroke s = make_stroke(line_type, outline_color);
  // A null pointer leaves that part of the box out, so with both null neither outline nor fill is
  // asked for. Both locals outlive the call.
  dl->box(x0, y0, x1, y1, outline_mode != 0 && outline_color >= 0 ? &s : nullptr, fill ? &f : nullptr);
  return 0;
}

// ---- clip areas ----------------------------------------------------------

int32_t gfx_add_clip_area(void*, gfx_clip_request* r, uint64_t* token, int32_t, int32_t) {
  display_list* dl = drawing();
  if (dl == nullptr || r == nullptr || r->box == nullptr) return kStatusInvalidArgument;
  const double* b = r->box;
  // Tested before anything is pushed: a refused request changes neither the clip stack nor the
  // tokens.
  if (!std::isfinite(b[0]) || !std::isfinite(b[1]) || !std::isfinite(b[2]) || !std::isfinite(b[3]))
    return kStatusInvalidArgument;
  // `inside` of 0 makes it an exclusion area; any other value keeps what lies inside.
  dl->push_clip({b[0], b[1], b[2], b[3], r->inside == 0});
  uint64_t t = gs().next_token++;
  // One token for each area pushed here. The two lists must grow and shrink together, since
  // gfx_remove_clip_area takes the last token for the top of the clip stack.
  gs().clip_tokens.push_back(t);
  r->token = t;
  // The number of open areas, this one included.
  r->count = static_cast<int16_t>(gs().clip_tokens.size());
  if (token != nullptr) *token = t;
  return 0;
}

int32_t gfx_remove_clip_area(void*, int32_t, const uint64_t* token, int32_t, int32_t, int32_t) {
  display_list* dl = drawing();
  if (dl == nullptr) return kStatusInvalidArgument;
  // The tests below run in order, and pop_clip comes last, so the stack is touched only once the
  // token has matched. With tokens 4 and 5 open, 4 is refused with a warning and 5 is closed.
  auto& open = gs().clip_tokens;
  // Only the innermost open area can go; anything else would leave the stack
  // unbalanced.
  if (open.empty() || token == nullptr || *token != open.back() || !dl->pop_clip()) {
    session::current().log(kGraphicsGroup, kMsgClipUnbalanced, severity::warning,
                           format_message(kGraphicsGroup, kMsgClipUnbalanced));
    return kStatusInvalidArgument;
  }
  // The area itself is already gone, closed by pop_clip in the condition above; this brings the
  // tokens back in step.
  open.pop_back();
  return 0;
}

// ---- units ----------------------------------------------------------------

double gfx_snap_to_cell(void*, double value, int32_t axis, int32_t) {
  refresh_context();
  // Axis 1 is horizontal; any other value is taken as vertical.
  double c = axis == 1 ? gs().state.cell_width : gs().state.cell_height;
  // Rounds to the nearest whole cell, halves away from zero: 7 with a cell of 2 is 3.5 cells, so 4
  // cells and 8. A NaN or infinite value comes back unchanged, as does any value when the cell has
  // no size.
  return c > 0 && std::isfinite(value) ? std::round(value / c) * c : value;
}

double gfx_size_to_units(void*, int32_t unit, int32_t axis, double size) {
  refresh_context();
  device_settings d = current_device_settings();
  // The device's size in inches along the axis, by which a physical size is divided to give a
  // percentage of the graph.
  double extent = axis == 1 ? d.width_in : d.height_in;
  double cell = axis == 1 ? gs().state.cell_width : gs().state.cell_height;
  // Along an extent of 10 inches, 2.54 centimetres, 1 inch and 72 points all give 10. Cells are
  // multiplied directly, as a cell is already in graph units. Unit 4, percent, needs no change and
  // falls to the default together with unknown units.
  switch (unit) {
    case 1: return size * cell;
    case 2: return size / 2.54 / extent * 100.0;
    case 3: return size / extent * 100.0;
    case 5: return size / 72.0 / extent * 100.0;
    default: return size;
  }
}

// ---- symbols and legends ----------------------------------------------------

int32_t gfx_init_symbols(void*, int32_t count, plot_symbol_record* records) {
  if (count < 0 || (count > 0 && records == nullptr)) return kStatusInvalidArgument;
  for (int32_t i = 0; i < count; ++i) {
    plot_symbol_record& r = records[i];
    // Defaults for a symbol nothing was said about: size and scale 1, marker code 1 (plus) and
    // line type 1. The marker names are left blank, so the code decides the shape until a name is
    // filled in.
    r.marker_size = 1;
    r.scale = 1;
    r.marker_code = 1;
    r.line_type = 1;
    put_field(r.line_color, 8, "");
    put_field(r.marker_color, 8, "");
    put_field(r.marker_name1, 8, "");
    put_field(r.marker_name2, 8, "");
  }
  return 0;
}

// The reverse of marker_from_code: the fourth shape filled is 3 + 1 + 100 = 104, which that
// function turns back into k = 3, filled. A blank name or NONE gives -1, for which
// gfx_draw_markers draws nothing.
int16_t gfx_symbol_code(const char* name8) {
  std::string n = field(name8, 8);
  if (n.empty() || n == "NONE") return -1;
  marker_shape shape;
  bool filled;
  parse_marker(n, shape, filled);
  return static_cast<int16_t>(static_cast<int>(shape) + 1 + (filled ? 100 : 0));
}

// Turns the legend's records into entries. Placing and drawing both call it, so that they lay out
// the same labels and samples. `symbols`, when present, runs parallel to `items`.
std::vector<legend_entry> legend_entries(const gfx_legend& L) {
  std::vector<legend_entry> out;
  // A negative count gives no entries, and at most 1000 are read.
  int32_t n = std::clamp(L.item_count, 0, 1000);
  if (L.items == nullptr) return out;
  for (int32_t i = 0; i < n; ++i) {
    legend_entry e;
    const gfx_legend_item& it = L.items[i];
    // The length is held to the buffer: length 20 in a buffer of 12 reads 12. The inner max keeps
    // the upper bound from falling below 0, which std::clamp requires.
    int16_t len = std::clamp<int16_t>(it.length, 0, std::max<int16_t>(it.buffer_length, 0));
    if (it.text != nullptr) e.label = field(it.text, static_cast<size_t>(len));
    // Line type 0 stands for no line sample and stays so unless a symbol below asks for a line.
    e.line.line_type = 0;
    if (L.symbols != nullptr) {
      const plot_symbol_record& r = L.symbols[i];
      // Both lookups can give -1 for a name that is no colour; below, that becomes index 0, the
      // foreground.
      int ci = gs().colors.index(field(r.line_color, 8));
      int mi = gs().colors.index(field(r.marker_color, 8));
      // 'L' lines, 'S' markers, 'B' a marker on its line.
      if (L.kind == 'L' || L.kind == 'B' || r.lines_only == 'J') e.line = make_stroke(r.line_type, ci < 0 ? 0 : ci);
      // 'J' in lines_only overrides the legend's kind: the entry gets a line and no marker, even
      // in a legend of markers. A negative marker code also leaves the marker out.
      if (L.kind != 'L' && r.marker_code >= 0 && r.lines_only != 'J') {
        marker_run m;
        std::string name = field(r.marker_name1, 8);
        if (!name.empty())
          parse_marker(name, m.shape, m.filled);
        else
          marker_from_code(r.marker_code, m.shape, m.filled);
        // The same half-cell rule as in gfx_draw_markers, so a sample matches the plot's markers
        // of that size at scale 1.
        m.size = (r.marker_size > 0 ? r.marker_size : 1) * gs().state.cell_height * 0.5;
        m.color = gs().colors.color(mi < 0 ? 0 : mi);
        e.marker = m;
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Places the legend at the bottom of the viewport and raises the viewport's
// bottom above it, so that the plot leaves the legend its room.
int32_t gfx_place_legend(void*, gfx_legend* L, double* viewport) {
  return guarded([&]() -> int32_t {
    if (L == nullptr || viewport == nullptr) return kStatusInvalidArgument;
    refresh_context();
    std::vector<legend_entry> entries = legend_entries(*L);
    // A legend without entries takes no room: the viewport and the placed box stay as they were.
    if (entries.empty()) return 0;
    device_settings d = current_device_settings();
    scene probe;
    probe.width_in = d.width_in;
    probe.height_in = d.height_in;
    display_list dl(probe);
    double th = gs().options.text_height;
    double width = viewport[2] - viewport[0];
    // Laid out at x = 0, because its width must be known before it can be centred. It may take up
    // to 90 percent of the viewport's width.
    legend_layout at = dl.place_legend(entries, 0, viewport[1], width * 0.9, th);
    double w = at.x1 - at.x0;
    // Half of the free width goes to each side: a legend 40 wide in a viewport from 0 to 100
    // starts at 30.
    double x0 = viewport[0] + (width - w) / 2;
    double title = L->title != nullptr && L->title_length > 0 ? th * 1.5 : 0;
    // gfx_draw_legend reads this box back, so placing has to come before drawing. It holds the
    // entries without the title's room.
    L->placed[0] = static_cast<float>(x0);
    L->placed[1] = static_cast<float>(viewport[1]);
    L->placed[2] = static_cast<float>(x0 + w);
    L->placed[3] = static_cast<float>(at.y1);
    // Done last, as the old bottom is used above. With the box ending at 12, a text height of 2, a
    // title and a cell 2.5 high, the plot starts at 12 + 3 + 1.25 = 16.25.
    viewport[1] = at.y1 + title + dl.cell_height() * 0.5;
    return 0;
  });
}

int32_t gfx_draw_legend(void*, gfx_legend* L, const gfx_plot_frame*) {
  return guarded([&]() -> int32_t {
    display_list* dl = drawing();
    if (dl == nullptr || L == nullptr) return kStatusInvalidArgument;
    std::vector<legend_entry> entries = legend_entries(*L);
    if (entries.empty()) return 0;
    double th = gs().options.text_height;
    // Works the layout out again from the stored corner, with the stored width as its limit, since
    // rows and columns are not kept in the record.
    legend_layout at = dl->place_legend(entries, L->placed[0], L->placed[1],
                                        std::max(1.0, static_cast<double>(L->placed[2] - L->placed[0])) + 1e-9, th);
    // The title's length is held to its buffer as the labels' are; without a title an empty one is
    // passed.
    std::string title = L->title != nullptr ? field(L->title, static_cast<size_t>(std::clamp<int16_t>(
                                                                   L->title_length, 0, L->title_buffer_length)))
                                            : std::string();
    dl->draw_legend(entries, at, th, title, true);
    return 0;
  });
}

// ---- devices and modules ----------------------------------------------------

int32_t gfx_terminate() {
  // Entries go before the catalogues they point at. Afterwards no old handle is found by
  // live_entry or live_catalog until new ones are opened.
  gs().entries.clear();
  gs().catalogs.clear();
  gs().clip_tokens.clear();
  return 0;
}
int32_t gfx_device_module_init(uint64_t* word, int32_t) {
  if (word != nullptr) *word = 0;
  return 0;
}
// This host registers its graphs itself when they end (flag bit 3).
int32_t gfx_prepare_device(gfx_options* o) {
  if (o == nullptr) return 1;
  o->flags |= 0x08;
  gs().prepared = true;
  // Fonts are loaded ahead only when the device settings have graphics on.
  if (current_device_settings().graphics) load_fonts_ahead();
  return 0;
}
// This and the next two have nothing to do here: they take their arguments and change no state.
void gfx_library_found(int32_t) {}
void gfx_device_entry_created(void*) {}
void gfx_trim_device_cache(void*, int32_t) {}
// 0 lets graphics go ahead; 1 says that they are off.
int32_t gfx_precheck(void*, int32_t, int32_t) { return current_device_settings().graphics ? 0 : 1; }

// The graphics modules this host provides; no other name is loaded. Loading
// ZEBXGSUB makes the graphics library entry of the name table.
int32_t gmodule_load(uint32_t, const char* name8, int32_t) {
  static const char* kModules[] = {"ZEBXGSUB", "ZEBXGGXL", "ZEBXGANO", "ZEBCHT7"};
  std::string n = field(name8, 8);
  for (const char* m : kModules)
    if (n == m) {
      // name_table_find does not give the library's entry until this is set, so loading has to
      // come before looking it up.
      if (n == "ZEBXGSUB") gs().library_loaded = true;
      return 0;
    }
  return kStatusNotAvailable;
}

// The graphics names of the session's name table: the graphics library entry
// once its module is loaded. This host keeps no device catalogues, so
// "__GCB_GRAPH" is never there.
int32_t name_table_find(void*, const char* name, int32_t length, int32_t, host_name_entry** entry) {
  if (entry == nullptr || name == nullptr || length <= 0) return kStatusInvalidArgument;
  *entry = nullptr;
  // The name is counted and compared whole, without trimming: one padded with blanks is not found.
  std::string n(name, static_cast<size_t>(length));
  // Static, because the caller is given its address and may read it after this call.
  static host_name_entry library{};
  if ((n == "__ELP_GSUBLIB" || n == "__GCB_GSUBLIB") && gs().library_loaded) {
    library.value = &gs();
    *entry = &library;
    return 0;
  }
  return kStatusNameAbsent;
}

// No pending graph names: graphs are named by their statements.
gfx_output_state* gfx_get_output_state(void*) {
  // Both records are static, since the caller keeps a pointer to them, and start out zeroed, so no
  // name is pending. Each call answers the same records.
  static gfx_pending_name pending{};
  static gfx_output_state state{};
  state.pending = &pending;
  return &state;
}

// The functions above have internal linkage, so it is through these lines that they are made known
// outside; a routine added to the file needs its own line here, under the table it belongs to.
HOST_ROUTINE(HV_GFX, GFX_GET_OPTIONS, fn_gfx_get_options, gfx_get_options);
HOST_ROUTINE(HV_GFX, GFX_GET_CONTEXT, fn_gfx_get_context, gfx_get_context);
HOST_ROUTINE(HV_GFX, GFX_OPEN_CATALOG, fn_gfx_open_catalog, gfx_open_catalog);
HOST_ROUTINE(HV_GFX, GFX_NEW_ENTRY, fn_gfx_new_entry, gfx_new_entry);
HOST_ROUTINE(HV_GFX, GFX_OPEN_ENTRY, fn_gfx_open_entry, gfx_open_entry);
HOST_ROUTINE(HV_GFX, GFX_END_ENTRY, fn_gfx_end_entry, gfx_end_entry);
HOST_ROUTINE(HV_GFX, GFX_SET_ENTRY_LABEL, fn_gfx_set_entry_label, gfx_set_entry_label);
HOST_ROUTINE(HV_GFX, GFX_DRAW_TITLES, fn_gfx_draw_titles, gfx_draw_titles);
HOST_ROUTINE(HV_GFX, GFX_VIEWPORT_AFTER_TITLES, fn_gfx_viewport_after_titles, gfx_viewport_after_titles);
HOST_ROUTINE(HV_GFX, GFX_INIT_TEXT, fn_gfx_init_text, gfx_init_text);
HOST_ROUTINE(HV_GFX, GFX_MEASURE_TEXT, fn_gfx_measure_text, gfx_measure_text);
HOST_ROUTINE(HV_GFX, GFX_DRAW_TEXT, fn_gfx_draw_text, gfx_draw_text);
HOST_ROUTINE(HV_GFX, GFX_INIT_TEXT_ROTATION, fn_gfx_init_text_rotation, gfx_init_text_rotation);
HOST_ROUTINE(HV_GFX, GFX_RESOLVE_FONT, fn_gfx_resolve_font, gfx_resolve_font);
HOST_ROUTINE(HV_GFX, GFX_COLOR_INDEX, fn_gfx_color_index, gfx_color_index);
HOST_ROUTINE(HV_GFX, GFX_DRAW_LINE, fn_gfx_draw_line, gfx_draw_line);
HOST_ROUTINE(HV_GFX, GFX_DRAW_POLYLINE, fn_gfx_draw_polyline, gfx_draw_polyline);
HOST_ROUTINE(HV_GFX, GFX_DRAW_MARKERS, fn_gfx_draw_markers, gfx_draw_markers);
HOST_ROUTINE(HV_GFX, GFX_DRAW_BOX, fn_gfx_draw_box, gfx_draw_box);
HOST_ROUTINE(HV_GFX, GFX_ADD_CLIP_AREA, fn_gfx_add_clip_area, gfx_add_clip_area);
HOST_ROUTINE(HV_GFX, GFX_REMOVE_CLIP_AREA, fn_gfx_remove_clip_area, gfx_remove_clip_area);
HOST_ROUTINE(HV_GFX, GFX_SNAP_TO_CELL, fn_gfx_snap_to_cell, gfx_snap_to_cell);
HOST_ROUTINE(HV_GFX, GFX_SIZE_TO_UNITS, fn_gfx_size_to_units, gfx_size_to_units);
HOST_ROUTINE(HV_GFX, GFX_INIT_SYMBOLS, fn_gfx_init_symbols, gfx_init_symbols);
HOST_ROUTINE(HV_GFX, GFX_SYMBOL_CODE, fn_gfx_symbol_code, gfx_symbol_code);
HOST_ROUTINE(HV_GFX, GFX_PLACE_LEGEND, fn_gfx_place_legend, gfx_place_legend);
HOST_ROUTINE(HV_GFX, GFX_DRAW_LEGEND, fn_gfx_draw_legend, gfx_draw_legend);
HOST_ROUTINE(HV_GFX, GFX_DEVICE_COLOR_NAME, fn_gfx_device_color_name, gfx_device_color_name);
HOST_ROUTINE(HV_GFX, GFX_TERMINATE, fn_gfx_terminate, gfx_terminate);
HOST_ROUTINE(HV_GFX, GFX_DEVICE_MODULE_INIT, fn_gfx_device_module_init, gfx_device_module_init);
HOST_ROUTINE(HV_GFX, GFX_PREPARE_DEVICE, fn_gfx_prepare_device, gfx_prepare_device);
HOST_ROUTINE(HV_GFX, GFX_LIBRARY_FOUND, fn_gfx_library_found, gfx_library_found);
HOST_ROUTINE(HV_GFX, GFX_DEVICE_ENTRY_CREATED, fn_gfx_device_entry_created, gfx_device_entry_created);
HOST_ROUTINE(HV_GFX, GFX_TRIM_DEVICE_CACHE, fn_gfx_trim_device_cache, gfx_trim_device_cache);
HOST_ROUTINE(HV_GFX, GFX_PRECHECK, fn_gfx_precheck, gfx_precheck);
HOST_ROUTINE(HV_GFX, GFX_GET_OUTPUT_STATE, fn_gfx_get_output_state, gfx_get_output_state);
HOST_ROUTINE(HV_GMODULES, GMODULE_LOAD, fn_gmodule_load, gmodule_load);
HOST_ROUTINE(HV_GMODULES, GMODULE_NAME_TABLE_FIND, fn_name_table_find, name_table_find);

}  // namespace
}  // namespace host::graphics
