/*
 * Collects drawing operations in percent of the page and shortens the list without visibly
 * changing the picture. The public drawing methods check their input and hand an op to record or
 * record_path, which either store it raw or pass it straight to take. compact sends the raw ops
 * after compacted_ through take, which joins plain lines of one stroke and drops markers already
 * drawn. Gathered lines live in lines_ until seal copies them into their op, so that op is not
 * complete before seal has run. The rest handles colours, text boxes, legends and titles on top of
 * these methods.
 */
#include "host/graphics/display_list.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace host::graphics {
namespace {

// Drops blanks inside the text as well, so "light gray" matches LIGHTGRAY.
std::string upper_trim(std::string_view s) {
  std::string u;
  for (char c : s)
    if (c != ' ') u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool finite(point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

struct named_color {
  const char* name;
  uint32_t value;
};
// Values are 0xRRGGBB. Names must be upper case without blanks, because they are compared with the
// result of upper_trim.
const named_color kColors[] = {
    {"BLACK", 0x000000},     {"WHITE", 0xFFFFFF},     {"RED", 0xCC0000},       {"GREEN", 0x008000},
    {"BLUE", 0x0033CC},      {"CYAN", 0x00AAAA},      {"MAGENTA", 0xAA00AA},   {"YELLOW", 0xE0C000},
    {"ORANGE", 0xFF8000},    {"BROWN", 0x8B4513},     {"PURPLE", 0x6A0DAD},    {"PINK", 0xFF69B4},
    {"GRAY", 0x808080},      {"GREY", 0x808080},      {"LIGHTGRAY", 0xD3D3D3}, {"LIGHTGREY", 0xD3D3D3},
    {"DARKGRAY", 0x505050},  {"LIGRAY", 0xD3D3D3},    {"VLIGB", 0xD6E4F5},     {"LIGB", 0xA8C5E8},
    {"DARKBLUE", 0x00008B},  {"DARKRED", 0x8B0000},   {"DARKGREEN", 0x006400}, {"NAVY", 0x000080},
    {"OLIVE", 0x808000},     {"TEAL", 0x008080},      {"MAROON", 0x800000},    {"SALMON", 0xFA8072},
    {"GOLD", 0xFFD700},      {"LIME", 0x00FF00},      {"VIOLET", 0xEE82EE},    {"STEELBLUE", 0x4682B4},
};

// 0xFF8000 gives 1, 128 / 255 = 0.502 and 0.
rgb from_hex(uint32_t v) {
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

}  // namespace

// Accepts CXrrggbb, #rrggbb or a name from the table. Text in one of the hex forms with a wrong
// digit gives nothing; the table is not tried for it.
std::optional<rgb> parse_color(std::string_view name) {
  std::string u = upper_trim(name);
  if (u.empty()) return std::nullopt;
  std::string hex;
  if (u.size() == 8 && u.compare(0, 2, "CX") == 0) hex = u.substr(2);
  if (u.size() == 7 && u[0] == '#') hex = u.substr(1);
  if (!hex.empty()) {
    for (char c : hex)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return from_hex(static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16)));
  }
  for (const named_color& c : kColors)
    if (u == c.name) return from_hex(c.value);
  return std::nullopt;
}

// Lengths alternate between drawn and blank; an empty pattern is a solid line. Type 0 needs no
// pattern, since the drawing methods leave out its strokes.
std::vector<double> dash_pattern(int line_type) {
  switch (line_type) {
    case 0:
    case 1: return {};
    case 2: return {1, 3};
    case 3: return {4, 3};
    case 4: return {8, 4};
    case 5: return {8, 3, 1, 3};
    case 6: return {12, 4};
    case 7: return {12, 3, 2, 3, 2, 3};
    default: {
      // Further types cycle through longer dashes, so neighbours stay apart.
      double d = 3 + (line_type % 8) * 2;
      // Type 9 gives d = 3 + 1 * 2 = 5, and type 15 gives 3 + 7 * 2 = 17.
      return {d, 3, 1, 3};
    }
  }
}

// A marker can be filled in two ways: the ending FILLED, removed first, or a final F, tried only
// when the whole name is not in the table. Both CIRCLEFILLED and SQUAREF work, and an unknown or
// empty name becomes a plus.
void parse_marker(std::string_view name, marker_shape& shape, bool& filled) {
  std::string u = upper_trim(name);
  filled = false;
  if (u.size() > 6 && u.compare(u.size() - 6, 6, "FILLED") == 0) {
    filled = true;
    u.resize(u.size() - 6);
  }
  struct named {
    const char* n;
    marker_shape s;
  };
  static const named kNames[] = {{"PLUS", marker_shape::plus},         {"X", marker_shape::cross},
                                 {"STAR", marker_shape::star},         {"SQUARE", marker_shape::square},
                                 {"DIAMOND", marker_shape::diamond},   {"TRIANGLE", marker_shape::triangle},
                                 {"CIRCLE", marker_shape::circle},     {"DOT", marker_shape::dot},
                                 {"ASTERISK", marker_shape::star},     {"CIRCLEF", marker_shape::circle}};
  for (const named& n : kNames)
    if (u == n.n) {
      shape = n.s;
      if (u == "CIRCLEF") filled = true;
      return;
    }
  if (!u.empty() && u.back() == 'F') {
    std::string base = u.substr(0, u.size() - 1);
    for (const named& n : kNames)
      if (base == n.n) {
        shape = n.s;
        filled = true;
        return;
      }
  }
  shape = marker_shape::plus;
}

display_list::display_list(scene s) : scene_(std::move(s)) {
  // A 12-point character cell, 0.6 em wide.
  double rows = scene_.height_in * 72.0 / 12.0;
  double cols = scene_.width_in * 72.0 / 7.2;
  // On a page 5 inches high there are 5 * 72 / 12 = 30 rows, so a cell is 3.33 units high. Both
  // page sizes must be above zero.
  cell_h_ = 100.0 / rows;
  cell_w_ = 100.0 / cols;
}

// Entry 0 has to exist: a blank name maps to it and color falls back on it.
color_table::color_table() { colors_.emplace_back("BLACK", rgb{0, 0, 0}); }

// Finds the name or adds it, and gives -1 without adding anything when it is no colour. Entries
// are only appended, so an index handed out earlier keeps its colour.
int color_table::index(std::string_view name) {
  std::string u = upper_trim(name);
  if (u.empty()) return 0;
  for (size_t i = 0; i < colors_.size(); ++i)
    if (colors_[i].first == u) return static_cast<int>(i);
  std::optional<rgb> c = parse_color(u);
  if (!c) return -1;
  colors_.emplace_back(u, *c);
  return static_cast<int>(colors_.size() - 1);
}

rgb color_table::color(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= colors_.size()) return colors_[0].second;
  return colors_[static_cast<size_t>(index)].second;
}

// With cells of 4 units, 9 is 2.25 cells and snaps to 8.
double display_list::snap_to_cell(double v, bool vertical) const {
  double c = vertical ? cell_h_ : cell_w_;
  return std::round(v / c) * c;
}

// The result is in percent of the page height whatever the unit. On a page 5 inches high, 36
// points are half an inch, or 10 units.
double display_list::size_to_units(double size, int unit) const {
  double h = scene_.height_in;
  switch (unit) {
    case 1: return size * cell_h_;
    case 2: return size / 2.54 / h * 100.0;
    case 3: return size / h * 100.0;
    case 5: return size / 72.0 / h * 100.0;
    default: return size;
  }
}

void display_list::line(point a, point b, const stroke& s) {
  const point pts[] = {a, b};
  if (s.line_type != 0 && finite(a) && finite(b)) record_path(pts, pts + 2, s, false);
}

// Adds an op to the compacted list and returns its place there. Ops stored raw by record bypass
// this, so their colours reach the marker memory only when take replays them.
size_t display_list::append(op o) {
  switch (o.kind) {
    case op_kind::path:
      if (o.filled) painted(o.fill);
      if (o.stroked) painted(o.line.color);
      break;
    case op_kind::markers: painted(o.markers.color); break;
    case op_kind::text: painted(o.text.color); break;
    default: break;
  }
  scene_.ops.push_back(std::move(o));
  return scene_.ops.size() - 1;
}

// Paint of one colour over a marker leaves a second identical marker there
// nothing to change; paint of another colour may have covered it.
void display_list::painted(rgb color) {
  std::erase_if(seen_, [&](const marker_memory& m) { return !(m.color == color); });
}

// One unit is a different length across and up, so distances are compared in inches. On a page of
// 10 by 5 inches, a unit is 0.1 inch across and 0.05 inch up.
void display_list::offsets_in(point a, point b, double& dx, double& dy) const {
  dx = (b.x - a.x) * scene_.width_in / 100.0;
  dy = (b.y - a.y) * scene_.height_in / 100.0;
}

double display_list::distance_in(point a, point b) const {
  double dx, dy;
  offsets_in(a, b, dx, dy);
  return std::hypot(dx, dy);
}

// Decides most cases from squares and calls hypot only near the limit or at extreme sizes;
// strictly matters only when the distance equals the limit.
bool within_distance(double dx, double dy, double limit, bool strictly) {
  // The sum of squares is within a few units in the last place of the
  // square of the distance, so a margin of 1e-9 leaves no doubt; outside the
  // range where the squares are exact enough, and near the limit, the
  // distance decides.
  if (limit > 1e-150 && limit < 1e150) {
    const double s = dx * dx + dy * dy, l = limit * limit;
    if (s < l * (1 - 1e-9)) return true;
    if (s > l * (1 + 1e-9) && s < 1e300) return false;
  }
  const double d = std::hypot(dx, dy);
  return strictly ? d < limit : d <= limit;
}

bool display_list::within_in(point a, point b, double limit, bool strictly) const {
  double dx, dy;
  offsets_in(a, b, dx, dy);
  return within_distance(dx, dy, limit, strictly);
}

void display_list::polyline(const std::vector<point>& pts, const stroke& s, bool smooth) {
  if (s.line_type == 0) return;
  // Each unbroken run of two points or more is a path of its own.
  const point* run = pts.data();
  const point* end = pts.data() + pts.size();
  // p goes one step beyond the last point so that the final run is recorded too; the p < end test
  // keeps that step from being read. Points A, B, missing, C, D, E give the paths AB and CDE, and
  // a lone point between two gaps draws nothing.
  for (const point* p = run; p <= end; ++p) {
    if (p < end && finite(*p)) continue;
    if (p - run >= 2) record_path(run, p, s, smooth);
    run = p + 1;
  }
}

// A path built where it is kept: graphs draw many thousands of short lines.
void display_list::record_path(const point* first, const point* last, const stroke& s, bool smooth) {
  // The direct way is open only while nothing raw is waiting; otherwise this path would overtake
  // ops drawn before it.
  if (compact_as_drawn_ && compacted_ == scene_.ops.size()) {
    if (!smooth) {
      add_line(std::span<const point>(first, last), s);
      compacted_ = scene_.ops.size();
      return;
    }
    op o;
    o.kind = op_kind::path;
    o.points.assign(first, last);
    o.line = s;
    o.smooth = smooth;
    record(std::move(o));
    return;
  }
  op& o = scene_.ops.emplace_back();
  o.kind = op_kind::path;
  o.points.assign(first, last);
  o.line = s;
  o.smooth = smooth;
  compact_when_due();
}

// Same rule as record_path: an op goes straight to take only when the whole list is already
// compacted.
void display_list::record(op o) {
  if (compact_as_drawn_ && compacted_ == scene_.ops.size()) {
    take(std::move(o));
    compacted_ = scene_.ops.size();
    return;
  }
  scene_.ops.push_back(std::move(o));
  compact_when_due();
}

void display_list::compact_when_due() {
  constexpr size_t kCompactAfter = 4096;
  // More than 4096 raw ops trigger a pass, which limits how far the uncompacted tail can grow.
  if (scene_.ops.size() - compacted_ > kCompactAfter) compact();
}

void display_list::compact() {
  // With nothing raw left, lines gathered directly may still be waiting to be written into their
  // op.
  if (compacted_ == scene_.ops.size()) return seal();
  drawn_.assign(std::make_move_iterator(scene_.ops.begin() + static_cast<long>(compacted_)),
                std::make_move_iterator(scene_.ops.end()));
  // The raw tail is moved out and cut off first, because take appends to this same list.
  scene_.ops.resize(compacted_);
  for (op& o : drawn_) take(std::move(o));
  drawn_.clear();
  compacted_ = scene_.ops.size();
  seal();
}

// One drawn op into the compacted list.
void display_list::take(op&& o) {
  switch (o.kind) {
    case op_kind::path:
      // Only an open, unfilled, straight and unbroken stroke may be merged with others; any other
      // path keeps its own op.
      if (o.stroked && !o.filled && !o.closed && !o.smooth && o.breaks.empty() && o.points.size() >= 2)
        add_line(o.points, o.line);
      else
        append(std::move(o));
      break;
    case op_kind::markers: add_markers(o.markers); break;
    case op_kind::clip_push: open_clip(o.clip); break;
    case op_kind::clip_pop: close_clip(); break;
    default: append(std::move(o)); break;
  }
}

void display_list::add_line(std::span<const point> run, const stroke& s) {
  // A clip area opened and closed with nothing drawn under it (markers that
  // were all drawn before) does not part the lines around it.
  const size_t n = scene_.ops.size();
  // Matches a list that ends in the gathered lines, a clip push and its pop. Removing the last two
  // makes the line op the last one again, so that it can take more lines.
  if (lines_.op != SIZE_MAX && lines_.op + 3 == n && last_pop_ + 1 == n && last_pop_push_ + 2 == n) {
    scene_.ops.resize(n - 2);
    last_pop_ = SIZE_MAX;
  }
  // Lines may join only the last op of the list: adding to an earlier one would draw them beneath
  // what came after it.
  if (lines_.op == SIZE_MAX || lines_.op + 1 != scene_.ops.size() || !(lines_.line == s)) {
    // The old gather must be written out before lines_ is replaced, or its points would be lost.
    seal();
    op o;
    o.kind = op_kind::path;
    o.line = s;
    lines_ = line_gather{};
    lines_.op = append(std::move(o));
    lines_.line = s;
  }
  lines_.dirty = true;
  // Only solid lines join: a dash pattern starts again with every line.
  constexpr size_t kRecent = 8;
  if (s.line_type == 1)
    for (size_t k = lines_.recent.size(); k-- > 0;) {
      const uint32_t i = lines_.recent[k];
      if (!continues(lines_.runs[i], run)) continue;
      // The run moves to the end of the list, which is searched from the back, so the latest
      // extended run is tried first.
      lines_.recent.erase(lines_.recent.begin() + static_cast<long>(k));
      lines_.recent.push_back(i);
      return;
    }
  line_run r;
  r.pts.push_back(run[0]);
  for (size_t i = 1; i < run.size(); ++i) add_vertex(r, run[i]);
  lines_.runs.push_back(std::move(r));
  // Only the 8 latest runs can still be extended, which keeps the search short; older ones stay in
  // runs and are still drawn.
  if (lines_.recent.size() == kRecent) lines_.recent.erase(lines_.recent.begin());
  lines_.recent.push_back(static_cast<uint32_t>(lines_.runs.size() - 1));
}

// Takes the line into the run when it starts where the run ends, or when it
// is a segment on the run's last segment; false otherwise.
bool display_list::continues(line_run& r, std::span<const point> run) {
  const double tol = scene_.tolerance_in;
  if (within_in(r.pts.back(), run[0], tol)) {
    for (size_t i = 1; i < run.size(); ++i) add_vertex(r, run[i]);
    return true;
  }
  const size_t n = r.pts.size();
  // Only a single segment can lie along the last one; longer lines have to start at the end of the
  // run.
  if (run.size() != 2 || n < 2) return false;
  const double sx = scene_.width_in / 100.0, sy = scene_.height_in / 100.0;
  const point p = r.pts[n - 2], q = r.pts[n - 1];
  const double dx = (q.x - p.x) * sx, dy = (q.y - p.y) * sy, len = std::hypot(dx, dy);
  // A segment this short gives no dependable direction to compare with.
  if (len <= tol) return false;
  const double ux = dx / len, uy = dy / len;
  auto along = [&](point a) { return ((a.x - p.x) * sx) * ux + ((a.y - p.y) * sy) * uy; };
  auto off = [&](point a) { return std::fabs(((a.y - p.y) * sy) * ux - ((a.x - p.x) * sx) * uy); };
  const double ta = along(run[0]), tb = along(run[1]);
  // The new segment must lie along the last one, start on it and point the same way. With a last
  // segment of 1 inch, one from 0.5 to 1.5 extends the run to 1.5, while one from 0.2 to 0.8 is
  // already covered and adds nothing.
  if (off(run[0]) > tol || off(run[1]) > tol || ta < -tol || ta > len + tol || !(tb > ta)) return false;
  if (tb > len + tol) add_vertex(r, run[1]);
  return true;
}

// Appends a vertex, or moves the last one there when every vertex dropped
// since the second-last stays within the tolerance of the new last segment.
void display_list::add_vertex(line_run& r, point p) {
  const size_t n = r.pts.size();
  if (n < 2) {
    r.pts.push_back(p);
    return;
  }
  const double tol = scene_.tolerance_in;
  const point a = r.pts[n - 2], t = r.pts[n - 1];
  // A point within the tolerance of the last vertex is dropped.
  if (within_in(t, p, tol)) return;
  const double sx = scene_.width_in / 100.0, sy = scene_.height_in / 100.0;
  auto wrap = [](double v) { return std::remainder(v, 2 * M_PI); };
  bool aimed = r.aimed;
  double lo = r.lo, hi = r.hi, ref = r.ref;
  const double dt = distance_in(a, t);
  if (dt > tol) {
    // A line from a in any direction within asin(tol / dt) of t passes t closely enough. With a
    // tolerance of 0.01 inch and t 1 inch away, that is about 0.01 radian to either side.
    const double dir = std::atan2((t.y - a.y) * sy, (t.x - a.x) * sx), half = std::asin(tol / dt);
    const double rel = aimed ? wrap(dir - ref) : 0;
    if (!aimed) ref = dir, lo = -half, hi = half, aimed = true;
    // lo and hi hold the directions that suit every vertex dropped so far. Angles are kept
    // relative to ref and wrapped, so a line pointing left does not jump between plus and minus
    // pi.
    lo = std::max(lo, rel - half);
    hi = std::min(hi, rel + half);
  }
  const double reach = std::max(r.reach, dt);
  // A line that turns back ends short of the farthest vertex dropped, so the last vertex must stay
  // to mark that end.
  bool keep_t = within_in(a, p, reach - tol, true);
  if (!keep_t && aimed) {
    const double rel = wrap(std::atan2((p.y - a.y) * sy, (p.x - a.x) * sx) - ref);
    // When lo has passed hi, no single direction suits the dropped vertices, and the last one
    // stays.
    keep_t = !(lo <= hi && rel >= lo && rel <= hi);
  }
  if (keep_t) {
    r.pts.push_back(p);
    // t is now the second-last vertex, so the allowed directions are worked out afresh from there.
    r.aimed = false;
    r.reach = 0;
  } else {
    r.pts.back() = p;
    r.aimed = aimed, r.ref = ref, r.lo = lo, r.hi = hi;
    r.reach = reach;
  }
}

// Copies the gathered runs into their op. breaks holds the index at which each run after the first
// starts: runs of 2, 3 and 2 points give breaks at 2 and 5. The runs are kept, so more lines can
// be added and sealed again. The size test also covers the state with no gather, where op is
// SIZE_MAX.
void display_list::seal() const {
  if (!lines_.dirty || lines_.op >= scene_.ops.size()) return;
  op& o = scene_.ops[lines_.op];
  o.points.clear();
  o.breaks.clear();
  for (const line_run& r : lines_.runs) {
    if (!o.points.empty()) o.breaks.push_back(static_cast<uint32_t>(o.points.size()));
    o.points.insert(o.points.end(), r.pts.begin(), r.pts.end());
  }
  lines_.dirty = false;
}

void display_list::area(const std::vector<point>& pts, rgb fill, const stroke* outline) {
  // An area with a missing corner has no defined outline: it is not drawn.
  if (pts.size() < 3 || !std::all_of(pts.begin(), pts.end(), finite)) return;
  op o;
  o.kind = op_kind::path;
  o.points = pts;
  o.closed = true;
  o.filled = true;
  o.fill = fill;
  o.stroked = outline != nullptr && outline->line_type != 0;
  if (outline != nullptr) o.line = *outline;
  record(std::move(o));
}

// The corners may be given in either order, and a box with neither fill nor visible outline is not
// recorded.
void display_list::box(double x0, double y0, double x1, double y1, const stroke* outline, const rgb* fill) {
  std::vector<point> pts{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (!std::all_of(pts.begin(), pts.end(), finite)) return;
  op o;
  o.kind = op_kind::path;
  o.points = std::move(pts);
  o.closed = true;
  o.filled = fill != nullptr;
  if (fill != nullptr) o.fill = *fill;
  o.stroked = outline != nullptr && outline->line_type != 0;
  if (outline != nullptr) o.line = *outline;
  if (!o.filled && !o.stroked) return;
  record(std::move(o));
}

// Leaves out missing points one by one; a size that is zero, negative or not a number drops the
// whole call.
void display_list::markers(const marker_run& m) {
  marker_run kept = m;
  kept.points.clear();
  for (const point& p : m.points)
    if (finite(p)) kept.points.push_back(p);
  if (kept.points.empty() || !(kept.size > 0)) return;
  op o;
  o.kind = op_kind::markers;
  o.markers = std::move(kept);
  record(std::move(o));
}

void display_list::add_markers(const marker_run& m) {
  // Must come first: it forgets markers of other colours, so whatever the search below finds in
  // seen_ has this colour and need not be compared by it.
  painted(m.color);
  auto same_style = [&](const marker_run& o) {
    return o.shape == m.shape && o.filled == m.filled && o.size == m.size && o.color == m.color;
  };
  marker_memory* memory = nullptr;
  for (marker_memory& k : seen_)
    if (k.shape == m.shape && k.filled == m.filled && k.size == m.size) memory = &k;
  if (memory == nullptr) {
    seen_.push_back({m.shape, m.filled, m.size, m.color, clip_stack_, {}});
    memory = &seen_.back();
  } else if (memory->clips != clip_stack_) {
    // Drawn under other clip areas, an earlier marker may show where this one would not.
    memory->clips = clip_stack_;
    memory->cells.clear();
  }
  // Positions are counted in squares one tolerance wide. On a page 10 inches wide with a tolerance
  // of 0.01 inch there are 10 squares to a unit, so x = 12.34 falls in square 123.
  const double cx = scene_.width_in / 100.0 / scene_.tolerance_in, cy = scene_.height_in / 100.0 / scene_.tolerance_in;
  auto cell = [](double v) {
    // The clamp keeps the value within int32_t, since converting a larger double is undefined.
    return static_cast<uint32_t>(static_cast<int32_t>(std::clamp(std::floor(v), -2.0e9, 2.0e9)));
  };
  marker_run kept = m;
  kept.points.clear();
  // Both square numbers form one 64-bit key, and a point is kept only when its key is new.
  for (const point& p : m.points)
    if (memory->cells.insert(uint64_t{cell(p.x * cx)} << 32 | cell(p.y * cy)).second) kept.points.push_back(p);
  if (kept.points.empty()) return;
  if (!scene_.ops.empty() && scene_.ops.back().kind == op_kind::markers && same_style(scene_.ops.back().markers)) {
    std::vector<point>& to = scene_.ops.back().markers.points;
    to.insert(to.end(), kept.points.begin(), kept.points.end());
    return;
  }
  op o;
  o.kind = op_kind::markers;
  o.markers = std::move(kept);
  append(std::move(o));
}

// Gives the width before the turn and the four turned corners, starting at the lower left and
// going round by the lower right. On a page 5 inches high, text 1 inch long turned by 90 degrees
// reaches 20 units up.
text_box display_list::measure(const text_run& t) const {
  text_box b;
  font_face f{t.family, t.bold, t.italic};
  double h_in = t.height / 100.0 * scene_.height_in;
  double w_in = current_metrics().advance(f, clean_utf8(t.text)) * h_in;
  b.width = w_in / scene_.width_in * 100.0;
  double left = t.place == anchor::left ? 0 : t.place == anchor::center ? -w_in / 2 : -w_in;
  double a = t.angle * M_PI / 180.0;
  double ca = std::cos(a), sa = std::sin(a);
  const double dx[4] = {left, left + w_in, left + w_in, left};
  const double dy[4] = {0, 0, h_in, h_in};
  for (int i = 0; i < 4; ++i) {
    // Turned in inches, so that the box keeps its shape on a page that is not square.
    double rx = dx[i] * ca - dy[i] * sa;
    double ry = dx[i] * sa + dy[i] * ca;
    b.corner[i] = {t.x + rx / scene_.width_in * 100.0, t.y + ry / scene_.height_in * 100.0};
  }
  return b;
}

text_box display_list::text(const text_run& given) {
  text_run t = given;
  // Cleaned before the test for empty text, so text with nothing left after cleaning is not
  // recorded.
  t.text = clean_utf8(given.text);
  text_box b = measure(t);
  if (t.text.empty() || !std::isfinite(t.x) || !std::isfinite(t.y) || !(t.height > 0) || !std::isfinite(t.angle))
    return b;
  op o;
  o.kind = op_kind::text;
  o.text = t;
  record(std::move(o));
  return b;
}

void display_list::push_clip(const clip_area& a) {
  op o;
  o.kind = op_kind::clip_push;
  o.clip = a;
  record(o);
  // clips_ counts the areas opened by callers; clip_stack_ and clip_pushes_ follow the replay in
  // take and can lag behind it.
  ++clips_;
}

bool display_list::pop_clip() {
  // A pop without a push is refused, which keeps the pairs in the list matched.
  if (clips_ == 0) return false;
  op o;
  o.kind = op_kind::clip_pop;
  record(o);
  --clips_;
  return true;
}

void display_list::open_clip(const clip_area& a) {
  clip_stack_.push_back(a);
  // The same area again right after it was removed: it is opened again, so
  // that what is drawn under it in pieces stays one group.
  if (last_pop_ != SIZE_MAX && last_pop_ + 1 == scene_.ops.size() && scene_.ops[last_pop_push_].clip == a) {
    // Removing the pop leaves the earlier push in force, so its index goes back on clip_pushes_
    // for the next close.
    scene_.ops.pop_back();
    clip_pushes_.push_back(last_pop_push_);
    last_pop_ = SIZE_MAX;
    return;
  }
  op o;
  o.kind = op_kind::clip_push;
  o.clip = a;
  clip_pushes_.push_back(append(o));
}

void display_list::close_clip() {
  if (clip_pushes_.empty()) return;
  op o;
  o.kind = op_kind::clip_pop;
  last_pop_ = append(o);
  // Kept so that open_clip and add_line can recognise this pair while it is still at the end of
  // the list.
  last_pop_push_ = clip_pushes_.back();
  clip_pushes_.pop_back();
  clip_stack_.pop_back();
}

// Closes the areas still open and returns how many there were.
int display_list::finish() {
  int n = static_cast<int>(clips_);
  while (clips_ > 0) pop_clip();
  return n;
}

namespace {
bool has_sample(const legend_entry& e) { return e.line.line_type != 0 || e.marker.has_value(); }
}  // namespace

// Only measures; draw_legend must be given the same entries and text height for the layout to fit.
// y is the lower edge, and the box grows upwards from it.
legend_layout display_list::place_legend(const std::vector<legend_entry>& entries, double x, double y,
                                         double max_width, double text_height) const {
  legend_layout L;
  L.x0 = x;
  L.y0 = y;
  if (entries.empty()) {
    L.x1 = x;
    L.y1 = y;
    return L;
  }
  double widest = 0;
  bool samples = false;
  for (const legend_entry& e : entries) {
    text_run t;
    t.text = e.label;
    t.height = text_height;
    widest = std::max(widest, measure(t).width);
    samples = samples || has_sample(e);
  }
  // Each entry: a sample three cells wide, a cell of space, its label, a cell
  // before the next column.
  L.column_width = (samples ? 4 * cell_w_ : 0) + widest + cell_w_;
  int n = static_cast<int>(entries.size());
  // With a width of 100, cells of 2 and columns of 30, 98 / 30 gives 3 columns. There is at least
  // one, even when it is too wide, and never more than there are entries.
  L.columns = std::clamp(static_cast<int>((max_width - cell_w_) / L.column_width), 1, n);
  // Rounds up: 7 entries in 3 columns need 3 rows.
  L.rows = (n + L.columns - 1) / L.columns;
  L.row_height = text_height * 1.5;
  L.x1 = x + cell_w_ + L.columns * L.column_width;
  L.y1 = y + L.rows * L.row_height + text_height * 0.5;
  return L;
}

void display_list::draw_legend(const std::vector<legend_entry>& entries, const legend_layout& at,
                               double text_height, const std::string& title, bool frame) {
  if (entries.empty()) return;
  if (frame) {
    stroke s;
    box(at.x0, at.y0, at.x1, at.y1, &s, nullptr);
  }
  // The title stands above the box, outside the height that place_legend worked out.
  if (!title.empty()) {
    text_run t;
    t.text = title;
    t.height = text_height;
    t.x = at.x0;
    t.y = at.y1 + text_height * 0.4;
    text(t);
  }
  bool samples = std::any_of(entries.begin(), entries.end(), has_sample);
  for (size_t i = 0; i < entries.size(); ++i) {
    int row = static_cast<int>(i) / at.columns, col = static_cast<int>(i) % at.columns;
    double ex = at.x0 + cell_w_ + col * at.column_width;
    // Rows are counted down from the top edge. With y1 = 50, a text height of 4 and rows of 6, the
    // first baseline is 50 - 6 + 1 = 45.
    double base = at.y1 - (row + 1) * at.row_height + text_height * 0.25;
    double mid = base + text_height * 0.35;
    const legend_entry& e = entries[i];
    if (e.line.line_type != 0) line({ex, mid}, {ex + 3 * cell_w_, mid}, e.line);
    if (e.marker) {
      marker_run m = *e.marker;
      m.points = {{ex + 1.5 * cell_w_, mid}};
      markers(m);
    }
    text_run t;
    t.text = e.label;
    t.height = text_height;
    // Once any entry has a sample, the labels all leave room for one, so they stay aligned.
    t.x = ex + (samples ? 4 * cell_w_ : 0);
    t.y = base;
    text(t);
  }
}

// Must use the same steps as draw_titles. For text of height 4, a title and a by line leave 100 -
// 12 - 2 = 86 at the top, and two footnotes take 2 * 6 * 0.8 = 9.6 at the bottom.
display_list::room display_list::title_room(size_t titles, size_t by_lines, size_t footnotes,
                                            double text_height) {
  room r;
  double step = text_height * 1.5;
  size_t above = titles + by_lines;
  r.y1 = 100.0 - static_cast<double>(above) * step - (above == 0 ? 0 : text_height * 0.5);
  r.y0 = static_cast<double>(footnotes) * step * 0.8;
  return r;
}

display_list::room display_list::draw_titles(const std::vector<std::string>& titles,
                                             const std::vector<std::string>& by_lines,
                                             const std::vector<std::string>& footnotes, double text_height) {
  double step = text_height * 1.5;
  double y = 100.0;
  // A line wider than the graph, less a cell at each side, is drawn smaller
  // rather than cut off at both edges.
  const double room = 100.0 - 2 * std::max(cell_w_, 1.0);
  auto fitted = [&](text_run& t) {
    const double w = measure(t).width;
    if (w > room && room > 0) t.height *= room / w;
    text(t);
  };
  auto centred = [&](const std::string& s, double at, bool bold) {
    text_run t;
    t.text = s;
    t.height = text_height;
    t.bold = bold;
    t.x = 50;
    t.y = at;
    t.place = anchor::center;
    fitted(t);
  };
  for (size_t i = 0; i < titles.size(); ++i) {
    y -= step;
    centred(titles[i], y, i == 0);
  }
  for (const std::string& b : by_lines) {
    y -= step;
    centred(b, y, false);
  }
  double yb = 0;
  // Built from the bottom up, starting with the last footnote, so that they read in order from top
  // to bottom.
  for (size_t i = footnotes.size(); i-- > 0;) {
    text_run t;
    t.text = footnotes[i];
    t.height = text_height * 0.8;
    t.x = cell_w_;
    t.y = yb + text_height * 0.4;
    fitted(t);
    yb += step * 0.8;
  }
  return title_room(titles.size(), by_lines.size(), footnotes.size(), text_height);
}

}  // namespace host::graphics
