#include "host/graphs/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <map>

#include "host/core/options.h"
#include "host/graphics/display_list.h"
#include "host/graphs/graph_template.h"

namespace host::graphs {
namespace {

using graphics::anchor;
using graphics::display_list;
using graphics::marker_run;
using graphics::marker_shape;
using graphics::point;
using graphics::rgb;
using graphics::stroke;
using graphics::text_run;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const rgb kPalette[] = {{0.13, 0.33, 0.64}, {0.77, 0.18, 0.16}, {0.18, 0.55, 0.24}, {0.85, 0.50, 0.05},
                        {0.47, 0.25, 0.62}, {0.55, 0.34, 0.18}, {0.05, 0.55, 0.60}, {0.80, 0.30, 0.60}};
const marker_shape kShapes[] = {marker_shape::circle, marker_shape::square,  marker_shape::triangle,
                                marker_shape::diamond, marker_shape::plus,  marker_shape::cross,
                                marker_shape::star,   marker_shape::dot};
// A group's colour and symbol. Past the palette's eight colours the symbol
// moves on by one for each round, so that no two groups of an overlay (up to
// 64) look alike: the 9th group has the 1st colour and the 2nd symbol.
rgb group_color(int index) { return kPalette[index % 8]; }
marker_shape group_shape(int index) { return kShapes[(index % 8 + index / 8) % 8]; }
const rgb kGrid{0.87, 0.87, 0.87};
const rgb kReference{0.35, 0.35, 0.35};

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

const std::string* dynamic(const dynamics& dyn, std::string_view name) {
  std::string u = upper(name);
  for (const auto& [k, v] : dyn)
    if (upper(k) == u) return &v;
  return nullptr;
}

std::string expand(const std::string& text, const dynamics& dyn) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      size_t close = text.find('}', i);
      if (close != std::string::npos) {
        if (const std::string* v = dynamic(dyn, std::string_view(text).substr(i + 1, close - i - 1))) out += *v;
        i = close;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool dynamic_on(const dynamics& dyn, const std::string& name) {
  if (name.empty()) return false;
  std::string v = name.front() == '{' ? expand(name, dyn) : (dynamic(dyn, name) ? *dynamic(dyn, name) : "");
  return trim(v) == "1";
}

// The whole text as a number, else NaN.
double number_in(const std::string& v) {
  try {
    size_t used = 0;
    double d = std::stod(v, &used);
    return used == v.size() && std::isfinite(d) ? d : kNaN;
  } catch (...) {
    return kNaN;
  }
}

double dynamic_number(const dynamics& dyn, std::string_view name) {
  const std::string* v = dynamic(dyn, name);
  return v == nullptr ? kNaN : number_in(*v);
}

// A phantom table read by column name.
struct table_view {
  const table_item* t = nullptr;
  int col(const std::string& name) const {
    if (t == nullptr || name.empty()) return -1;
    std::string u = upper(name);
    for (size_t i = 0; i < t->columns.size(); ++i)
      if (upper(t->columns[i].name) == u) return static_cast<int>(i);
    return -1;
  }
  double num(size_t r, int c) const {
    if (c < 0) return kNaN;
    const cell& v = t->rows[r][static_cast<size_t>(c)];
    if (cell_is_missing(v)) return kNaN;
    if (const double* d = std::get_if<double>(&v)) return std::isfinite(*d) ? *d : kNaN;
    if (const int32_t* i = std::get_if<int32_t>(&v)) return *i;
    return kNaN;
  }
  std::string text(size_t r, int c) const {
    if (c < 0) return "";
    const cell& v = t->rows[r][static_cast<size_t>(c)];
    if (const std::string* s = std::get_if<std::string>(&v)) return trim(*s);
    return "";
  }
  std::string label(int c) const {
    if (c < 0) return "";
    const auto& col = t->columns[static_cast<size_t>(c)];
    return trim(col.label.empty() ? col.name : col.label);
  }
};

struct axis {
  bool log = false;
  double lo = 0, hi = 1;  // on the drawing scale (log10 for log axes)
  std::vector<double> ticks;  // data values
  std::vector<std::string> labels;  // given with the ticks, else made from them
  std::string label(size_t i) const;
  double t(double v) const {
    if (!std::isfinite(v)) return kNaN;
    if (log) return v > 0 ? std::log10(v) : kNaN;
    return v;
  }
};

double nice_step(double span, int target) {
  double raw = span / target;
  double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

axis make_axis(bool log, double lo, double hi, double fixed_lo, double fixed_hi, bool include_zero) {
  axis a;
  a.log = log;
  if (std::isfinite(fixed_lo)) lo = log ? (fixed_lo > 0 ? fixed_lo : lo) : fixed_lo;
  if (std::isfinite(fixed_hi)) hi = fixed_hi;
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = log ? 1 : 0, hi = log ? 10 : 1;
  if (log) {
    double l0 = std::floor(std::log10(lo)), l1 = std::ceil(std::log10(hi));
    if (l1 <= l0) l1 = l0 + 1;
    a.lo = l0;
    a.hi = l1;
    for (double k = l0; k <= l1 + 1e-9; ++k) a.ticks.push_back(std::pow(10.0, k));
    if (l1 - l0 == 1)
      for (double m : {2.0, 5.0}) a.ticks.push_back(m * std::pow(10.0, l0));
    std::sort(a.ticks.begin(), a.ticks.end());
    return a;
  }
  if (include_zero && !std::isfinite(fixed_lo)) lo = std::min(lo, 0.0), hi = std::max(hi, 0.0);
  if (hi - lo <= 0) {
    double w = std::fabs(lo) > 0 ? std::fabs(lo) * 0.1 : 1;
    lo -= w, hi += w;
  }
  double step = nice_step(hi - lo, 5);
  double s = std::floor(lo / step + 1e-9) * step, e = std::ceil(hi / step - 1e-9) * step;
  if (std::isfinite(fixed_lo)) s = lo;
  if (std::isfinite(fixed_hi)) e = hi;
  a.lo = s;
  a.hi = e;
  for (double v = std::ceil(s / step - 1e-9) * step; v <= e + step * 1e-6; v += step)
    a.ticks.push_back(std::fabs(v) < step * 1e-9 ? 0 : v);
  return a;
}

// Data within `reach` (on the drawing scale) of an autoscaled end move that
// end out to a twentieth of the span beyond them.
void leave_room(axis& a, double lo, double hi, double reach, bool lo_free, bool hi_free) {
  const double m = (a.hi - a.lo) * 0.05, l = a.t(lo), h = a.t(hi);
  if (lo_free && std::isfinite(l) && l - a.lo < reach) a.lo = std::min(a.lo, l - m);
  if (hi_free && std::isfinite(h) && a.hi - h < reach) a.hi = std::max(a.hi, h + m);
}

std::string tick_text(double v) { return fmt::format("{:.6g}", v); }

std::string axis::label(size_t i) const { return i < labels.size() ? labels[i] : tick_text(ticks[i]); }

// Ticks the graph gives: blank-separated positions and, item for item, their
// labels (quoted items, blanks inside the quotes not significant). Only the
// ticks inside the axis stay.
void apply_given_ticks(axis& a, const std::string& positions, const std::string& labels, bool lo_free, bool hi_free) {
  std::vector<double> at;
  for (size_t i = 0; i < positions.size();) {
    while (i < positions.size() && positions[i] == ' ') ++i;
    size_t j = i;
    while (j < positions.size() && positions[j] != ' ') ++j;
    if (j > i) {
      try {
        at.push_back(std::stod(positions.substr(i, j - i)));
      } catch (...) {
        at.push_back(kNaN);
      }
    }
    i = j;
  }
  if (at.empty()) return;
  // An autoscaled end stays within the given ticks: the scale has no values beyond them.
  double first = std::numeric_limits<double>::infinity(), last = -first;
  for (double v : at)
    if (std::isfinite(a.t(v))) first = std::min(first, a.t(v)), last = std::max(last, a.t(v));
  if (lo_free && first < a.hi && a.lo < first) a.lo = first;
  if (hi_free && last > a.lo && a.hi > last) a.hi = last;
  std::vector<std::string> names;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] != '\'') continue;
    size_t close = labels.find('\'', i + 1);
    if (close == std::string::npos) break;
    names.push_back(trim(labels.substr(i + 1, close - i - 1)));
    i = close;
  }
  // A given end is the data's extreme (or a tick itself): it widens to the
  // next tick beyond, so that the extreme point is not cut at the frame and
  // the end has a label. A tick placed at the end has none beyond it. The
  // ticks come as texts of six digits: one that close to the end is the end.
  {
    auto near = [](double t, double end) { return std::fabs(t - end) <= 1e-5 * std::max(1.0, std::fabs(end)); };
    double below = -std::numeric_limits<double>::infinity(), above = -below;
    bool lo_tick = false, hi_tick = false;
    for (double v : at) {
      const double t = a.t(v);
      if (!std::isfinite(t)) continue;
      lo_tick = lo_tick || near(t, a.lo);
      hi_tick = hi_tick || near(t, a.hi);
      if (t < a.lo && !near(t, a.lo)) below = std::max(below, t);
      if (t > a.hi && !near(t, a.hi)) above = std::min(above, t);
    }
    // Data beyond the last tick (a short PCTLIST=): the end stands off the
    // extreme point by a little, so that it is not cut at the frame.
    const double margin = (a.hi - a.lo) * 0.03;
    if (!lo_free) a.lo = std::isfinite(below) ? below : lo_tick ? a.lo : a.lo - margin;
    if (!hi_free) a.hi = std::isfinite(above) ? above : hi_tick ? a.hi : a.hi + margin;
  }
  const double lo = std::min(a.lo, a.hi), hi = std::max(a.lo, a.hi), slack = (hi - lo) * 1e-9;
  a.ticks.clear();
  a.labels.clear();
  for (size_t k = 0; k < at.size(); ++k) {
    const double v = at[k];
    if (!std::isfinite(v) || a.t(v) < lo - slack || a.t(v) > hi + slack) continue;
    a.ticks.push_back(v);
    a.labels.push_back(k < names.size() ? names[k] : tick_text(v));
  }
}

// A layer's transparency, 0 when it gives none.
double transparency_of(const layer& L, const dynamics& dyn) {
  if (L.transparency.empty()) return 0;
  std::string v = trim(expand(L.transparency, dyn));
  try {
    const double t = std::stod(v);
    return std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0;
  } catch (...) {
    return 0;
  }
}

struct rect {
  double x0, y0, x1, y1;
};

struct side_measure {
  double ylo = kNaN, yhi = kNaN;  // the vertical data range
  double point_lo = kNaN, point_hi = kNaN;  // the vertical range of what is drawn as a point
  double bottom = kNaN;           // the plot area's lower edge
};

struct inset_box {
  std::string head;
  std::vector<std::pair<std::string, std::string>> lines;
  bool frame = true;
  std::string halign, valign;
  std::vector<std::string> auto_positions;
};

// What an inset keeps clear of, in page units: the data points, which it
// never hides, and points along the drawn lines, which it covers as little
// as it can.
struct inset_clearance {
  std::vector<point> markers, curves;
};

struct group {
  std::string key;
  std::vector<std::string> values;  // per group column
  std::vector<size_t> rows;
  int index = 0;  // colour and symbol
};

class painter {
 public:
  painter(const graph_request& r, const graph_template& t, display_list& dl) : r_(r), t_(t), dl_(dl) {}

  bool paint(std::string& error);
  // Graphs side by side share their vertical data range and the bottom of
  // their plot areas: measured first, then given.
  side_measure* measured = nullptr;
  side_measure shared;

 private:
  const graph_request& r_;
  const graph_template& t_;
  display_list& dl_;
  table_view data_, inset_;
  std::vector<layer> layers_;
  axis ax_, ay_;
  double text_h_ = 3.0;
  bool has_marks_ = false;
  bool marks_right_ = false;  // the censor strip runs beside a vertical lifetime axis
  bool minor_grid_ = false;
  // The extremes of what is drawn as a point (x low, x high, y low, y high),
  // and which ends of each axis may stand off them.
  double points_[4] = {};
  std::array<bool, 2> x_room_{}, y_room_{};
  mutable std::vector<rect> end_labels_;  // curve labels placed so far
  bool shrink_ = false;  // the short axis labels and smaller texts of a graph drawn beside another

  // The steps of paint(): the axes' scales from the data and the dynamic
  // variables (true when the grid is drawn); the title lines (the top of what
  // is left); an overlay's legend (raising the bottom by its room); then one
  // plot area, or the panels of this page.
  struct legend_block {
    std::vector<graphics::legend_entry> entries;
    graphics::legend_layout at;
    std::string title;
  };
  bool set_up_scales();
  double draw_titles();
  legend_block make_legend(const std::vector<group>& groups, double& bottom);
  void draw_single_plot(const std::vector<group>& groups, const rect& frame, bool grid, double strip, double side_strip,
                        const legend_block& legend);
  void draw_panels(const std::vector<group>& groups, double left, double bottom, double right, double top, bool grid,
                   double strip, double side_strip);

  // A layer left out by its dynamic variables draws nothing and scales nothing.
  bool layer_off(const layer& L) const {
    if (dynamic_on(r_.dyn, L.unless)) return true;
    if (L.when.empty()) return false;
    const double v = dynamic_number(r_.dyn, L.when);
    return !(std::isfinite(v) && v != 0);
  }
  void legend_sample(const group& g, bool& line, bool& marker) const;
  void draw_minor_grid(const rect& p) const;

  std::string dyn(const std::string& text) const { return expand(text, r_.dyn); }
  text_run make_text(const std::string& s, double x, double y, double h, anchor a = anchor::left,
                     double angle = 0) const {
    text_run t;
    t.text = s;
    t.x = x;
    t.y = y;
    t.height = h;
    t.place = a;
    t.angle = angle;
    return t;
  }
  double width_of(const std::string& s, double h, bool bold = false) const {
    text_run t = make_text(s, 0, 0, h);
    t.bold = bold;
    return dl_.measure(t).width;
  }

  void collect_ranges(double& xlo, double& xhi, double& ylo, double& yhi) const;
  // points_only: the layers drawn as points (markers, limit ticks, censor
  // marks, boxes), which a frame through them would cut.
  void collect_ranges(double& xlo, double& xhi, double& ylo, double& yhi, bool every_layer,
                      bool points_only = false) const;
  std::vector<group> make_groups() const;
  // A point on a free end of the axes is cut in half by the frame: that end
  // stands off it. The plot area's size gives the reach of a point (half a
  // marker, or of a limit tick, with the frame's line), on the page.
  void room_for_points(double width, double height) {
    constexpr double kHalfPoint = 0.8;
    if (width > 0) leave_room(ax_, points_[0], points_[1], kHalfPoint / width * (ax_.hi - ax_.lo), x_room_[0], x_room_[1]);
    if (height > 0)
      leave_room(ay_, points_[2], points_[3], kHalfPoint / height * (ay_.hi - ay_.lo), y_room_[0], y_room_[1]);
  }
  // right_limit: the left edge of the panel beside this one, when there is one.
  void draw_axes(const rect& p, bool x_labels, bool y_labels, bool grid, double right_limit = kNaN) const;
  void draw_group(const rect& p, const group& g, const rgb& color, marker_shape shape) const;
  void draw_references(const rect& p, const group& g) const;
  void draw_boxes(const rect& p, const group& g, const layer& L) const;
  void draw_inset(const rect& p, const inset_box& box, const inset_clearance& avoid) const;
  // Adds what the group draws in the plot area to what an inset keeps clear of.
  void clearance(const rect& p, const group& g, inset_clearance& out) const;
  inset_box inset_for(int cell) const;
  std::vector<size_t> panel_order(const std::vector<group>& groups, int rows, int cols) const;
  double px(const rect& p, double v) const { return p.x0 + (ax_.t(v) - ax_.lo) / (ax_.hi - ax_.lo) * (p.x1 - p.x0); }
  double py(const rect& p, double v) const { return p.y0 + (ay_.t(v) - ay_.lo) / (ay_.hi - ay_.lo) * (p.y1 - p.y0); }
};

void painter::collect_ranges(double& xlo, double& xhi, double& ylo, double& yhi) const {
  collect_ranges(xlo, xhi, ylo, yhi, false);
  // Only layers that do not scale the vertical axis have values: they scale it.
  if (!(ylo <= yhi)) collect_ranges(xlo, xhi, ylo, yhi, true);
}

void painter::collect_ranges(double& xlo, double& xhi, double& ylo, double& yhi, bool every_layer,
                             bool points_only) const {
  xlo = ylo = std::numeric_limits<double>::infinity();
  xhi = yhi = -std::numeric_limits<double>::infinity();
  auto take = [](const axis& a, double v, double& lo, double& hi) {
    double d = a.t(v);
    if (!std::isfinite(d)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  for (const layer& L : layers_) {
    if (layer_off(L)) continue;
    if (points_only && (L.kind == layer_kind::line || L.kind == layer_kind::step || L.kind == layer_kind::reference ||
                        transparency_of(L, r_.dyn) >= 1))
      continue;
    // A layer that does not scale still scales the other axis.
    double scratch_lo = 0, scratch_hi = 0;
    double& vlo = L.scales || every_layer ? ylo : scratch_lo;
    double& vhi = L.scales || every_layer ? yhi : scratch_hi;
    int cx = data_.col(L.x);
    std::vector<int> cy;
    for (const std::string& y : L.y) cy.push_back(data_.col(y));
    if (L.kind == layer_kind::reference) {
      cy = {data_.col(L.y.empty() ? "" : L.y[0])};
    }
    if (L.rotated) {
      // The named x column is on the vertical axis, the y columns on the horizontal one.
      for (size_t r = 0; r < data_.t->rows.size(); ++r) {
        take(ay_, data_.num(r, cx), vlo, vhi);
        for (int c : cy) take(ax_, data_.num(r, c), xlo, xhi);
      }
      continue;
    }
    for (size_t r = 0; r < data_.t->rows.size(); ++r) {
      // References outside the data are not drawn by the module; these are all in range.
      take(ax_, data_.num(r, cx), xlo, xhi);
      for (int c : cy) take(ay_, data_.num(r, c), vlo, vhi);
    }
  }
}

std::vector<group> painter::make_groups() const {
  std::vector<int> cols;
  for (const std::string& g : t_.groups) cols.push_back(data_.col(g));
  std::vector<group> out;
  std::map<std::string, size_t> at;
  for (size_t r = 0; r < data_.t->rows.size(); ++r) {
    group key;
    for (int c : cols) {
      key.values.push_back(data_.text(r, c));
      key.key += key.values.back() + '\x1f';
    }
    auto it = at.find(key.key);
    if (it == at.end()) {
      at[key.key] = out.size();
      key.index = static_cast<int>(out.size());
      out.push_back(std::move(key));
      it = at.find(out.back().key);
    }
    out[it->second].rows.push_back(r);
  }
  // Merged sources name their group in either column: no two-way design.
  if (cols.size() == 2 && !t_.merge_sources) {
    // The cells of a two-way design: every pair of levels, empty ones too, row-major.
    std::vector<std::string> a, b;
    for (const group& g : out) {
      if (std::find(a.begin(), a.end(), g.values[0]) == a.end()) a.push_back(g.values[0]);
      if (std::find(b.begin(), b.end(), g.values[1]) == b.end()) b.push_back(g.values[1]);
    }
    std::vector<group> cells;
    for (const std::string& va : a)
      for (const std::string& vb : b) {
        group c;
        c.values = {va, vb};
        c.key = va + '\x1f' + vb + '\x1f';
        c.index = static_cast<int>(cells.size());
        if (auto it = at.find(c.key); it != at.end()) c.rows = out[it->second].rows;
        cells.push_back(std::move(c));
      }
    return cells;
  }
  if (out.empty()) out.push_back(group{});
  return out;
}

// The lines at 2 to 9 times each power of ten of a log axis, paler than the grid.
void painter::draw_minor_grid(const rect& p) const {
  const stroke s{rgb{0.93, 0.93, 0.93}, 0.4, 1};
  for (const axis* a : {&ax_, &ay_}) {
    if (!a->log) continue;
    for (double k = std::floor(std::min(a->lo, a->hi)); k < std::max(a->lo, a->hi); ++k)
      for (int m = 2; m <= 9; ++m) {
        const double v = m * std::pow(10.0, k);
        if (a == &ax_) {
          const double x = px(p, v);
          if (x > p.x0 && x < p.x1) dl_.line({x, p.y0}, {x, p.y1}, s);
        } else {
          const double y = py(p, v);
          if (y > p.y0 && y < p.y1) dl_.line({p.x0, y}, {p.x1, y}, s);
        }
      }
  }
}

void painter::draw_axes(const rect& p, bool x_labels, bool y_labels, bool grid, double right_limit) const {
  if (grid && minor_grid_) draw_minor_grid(p);
  stroke frame;
  frame.width = 0.8;
  const double tick = 1.0;
  const double th = text_h_ * 0.85;
  // Given ticks can crowd where the scale stretches: a label too close to
  // the last one drawn is left out (its tick stays).
  double last_right = -1e9;
  // Beside another panel the labels stop short of where that panel's first
  // label reaches (it has the same axis): the device's rule, so that "1000"
  // and "100" of two panels never read as one number.
  double overhang = 0;
  bool first_label = true, ended = false;
  for (size_t i = 0; i < ax_.ticks.size(); ++i) {
    double x = px(p, ax_.ticks[i]);
    if (!std::isfinite(x) || x < p.x0 - 1e-6 || x > p.x1 + 1e-6) continue;
    if (grid) dl_.line({x, p.y0}, {x, p.y1}, stroke{kGrid, 0.5, 1});
    dl_.line({x, p.y0}, {x, p.y0 - tick}, frame);
    if (!x_labels || ended) continue;
    const std::string text = ax_.label(i);
    const double w = width_of(text, th);
    if (first_label) overhang = std::max(0.0, p.x0 - (x - w / 2));
    first_label = false;
    if (std::isfinite(right_limit) && x + w / 2 > right_limit - 0.5 - overhang) {
      ended = true;
      continue;
    }
    // The last label stays inside the page.
    const bool at_edge = x + w / 2 > 99.5;
    const double left = at_edge ? x - w : x - w / 2;
    if (left < last_right + th * 0.5) continue;
    dl_.text(make_text(text, x, p.y0 - tick - th * 1.1, th, at_edge ? anchor::right : anchor::center));
    last_right = at_edge ? x : x + w / 2;
  }
  double last_y = -1e9;
  for (size_t i = 0; i < ay_.ticks.size(); ++i) {
    double y = py(p, ay_.ticks[i]);
    if (!std::isfinite(y) || y < p.y0 - 1e-6 || y > p.y1 + 1e-6) continue;
    if (grid) dl_.line({p.x0, y}, {p.x1, y}, stroke{kGrid, 0.5, 1});
    dl_.line({p.x0, y}, {p.x0 - tick * 0.75, y}, frame);
    if (!y_labels || y < last_y + th * 1.05) continue;
    dl_.text(make_text(ay_.label(i), p.x0 - tick * 1.5, y - th * 0.35, th, anchor::right));
    last_y = y;
  }
}

void painter::clearance(const rect& p, const group& g, inset_clearance& out) const {
  // Lines are followed in short steps: a box can lie across a segment
  // between two of its rows.
  auto along = [&](point a, point b) {
    const int n = 1 + static_cast<int>(std::hypot(b.x - a.x, b.y - a.y));
    for (int k = 1; k <= n; ++k) out.curves.push_back({a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n});
  };
  for (const layer& L : layers_) {
    if (layer_off(L) || transparency_of(L, r_.dyn) >= 1) continue;
    const int cx = data_.col(L.x), cy = data_.col(L.y.empty() ? "" : L.y[0]), skip = data_.col(L.except);
    if (cx < 0) continue;
    switch (L.kind) {
      case layer_kind::markers:
        for (size_t r : g.rows) {
          if (std::isfinite(data_.num(r, skip))) continue;
          const double x = px(p, data_.num(r, cx)), y = py(p, data_.num(r, cy));
          if (std::isfinite(x) && std::isfinite(y)) out.markers.push_back({x, y});
        }
        break;
      case layer_kind::line:
      case layer_kind::step: {
        bool have = false;
        point prev{};
        for (size_t r : g.rows) {
          const double x = px(p, data_.num(r, cx)), y = py(p, data_.num(r, cy));
          if (!std::isfinite(x)) continue;
          if (!std::isfinite(y)) {
            have = false;
            continue;
          }
          out.curves.push_back({x, y});
          if (have && L.kind == layer_kind::step) {
            along(prev, {x, prev.y});
            along({x, prev.y}, {x, y});
          } else if (have) {
            along(prev, {x, y});
          }
          prev = {x, y};
          have = true;
        }
        break;
      }
      case layer_kind::ticks:
        for (const std::string& name : L.y) {
          const int c = data_.col(name);
          for (size_t r : g.rows) {
            if (std::isfinite(data_.num(r, skip))) continue;
            const double x = L.rotated ? px(p, data_.num(r, c)) : px(p, data_.num(r, cx));
            const double y = L.rotated ? py(p, data_.num(r, cx)) : py(p, data_.num(r, c));
            if (std::isfinite(x) && std::isfinite(y)) out.curves.push_back({x, y});
          }
        }
        break;
      default:
        break;
    }
  }
}

void painter::draw_group(const rect& p, const group& g, const rgb& color, marker_shape shape) const {
  for (const layer& L : layers_) {
    if (layer_off(L)) continue;
    const int cx = data_.col(L.x);
    if (cx < 0) continue;
    const double fade = transparency_of(L, r_.dyn);
    if (fade >= 1) continue;
    // A faded layer is drawn paler, never so pale that it cannot be read.
    const double w = fade * 0.7;
    const rgb faded{color.r + (1 - color.r) * w, color.g + (1 - color.g) * w, color.b + (1 - color.b) * w};
    stroke s{faded, L.style == layer_style::limit ? 0.8 : 1.3, L.style == layer_style::limit ? 2 : 1};
    switch (L.kind) {
      case layer_kind::markers: {
        marker_run m;
        m.shape = shape;
        m.size = 1.4;
        m.color = color;
        const int cy = data_.col(L.y.empty() ? "" : L.y[0]);
        const int skip = data_.col(L.except);
        for (size_t r : g.rows) {
          if (std::isfinite(data_.num(r, skip))) continue;
          double x = px(p, data_.num(r, cx)), y = py(p, data_.num(r, cy));
          if (std::isfinite(x) && std::isfinite(y)) m.points.push_back({x, y});
        }
        dl_.markers(m);
        break;
      }
      case layer_kind::line: {
        const int cy = data_.col(L.y.empty() ? "" : L.y[0]);
        const int cb = data_.col(L.break_by), cl = data_.col(L.end_label);
        std::vector<point> pts;
        std::string run, label;
        // One line per run of the break column; its label at its last drawn point.
        auto flush = [&] {
          dl_.polyline(pts, s);
          auto last = std::find_if(pts.rbegin(), pts.rend(), [](const point& q) { return std::isfinite(q.y); });
          if (cl >= 0 && !label.empty() && last != pts.rend()) {
            const std::string name = trim(dyn(L.label_name));
            const std::string text = name.empty() ? label : name + " = " + label;
            const double h = text_h_ * 0.7, w = width_of(text, h);
            // Curves that end close together: each label moves down clear of those placed.
            rect at{last->x - 0.6 - w, last->y + 0.8, last->x - 0.6, last->y + 0.8 + h};
            for (int k = 0; k < 12; ++k) {
              const bool hit = std::any_of(end_labels_.begin(), end_labels_.end(), [&](const rect& o) {
                return at.x0 < o.x1 && o.x0 < at.x1 && at.y0 < o.y1 + 0.3 && o.y0 < at.y1 + 0.3;
              });
              if (!hit) break;
              at.y0 -= h * 1.15, at.y1 -= h * 1.15;
            }
            end_labels_.push_back(at);
            text_run t = make_text(text, at.x1, at.y0, h, anchor::right);
            t.color = color;
            dl_.text(t);
          }
          pts.clear();
        };
        for (size_t r : g.rows) {
          double x = px(p, data_.num(r, cx)), y = py(p, data_.num(r, cy));
          if (!std::isfinite(x)) continue;  // rows of other layers
          if (cb >= 0 && data_.text(r, cb) != run) {
            if (!pts.empty()) flush();
            run = data_.text(r, cb);
          }
          label = data_.text(r, cl);
          pts.push_back({x, y});            // a missing y breaks the line
        }
        flush();
        break;
      }
      case layer_kind::step: {
        const int cy = data_.col(L.y.empty() ? "" : L.y[0]);
        const bool risers = dynamic_on(r_.dyn, L.risers);
        bool have = false;
        point prev{};
        for (size_t r : g.rows) {
          double x = px(p, data_.num(r, cx)), y = py(p, data_.num(r, cy));
          if (!std::isfinite(x)) continue;
          if (!std::isfinite(y)) {
            have = false;
            continue;
          }
          if (have) {
            dl_.line(prev, {x, prev.y}, s);
            if (risers && y != prev.y) dl_.line({x, prev.y}, {x, y}, s);
          }
          prev = {x, y};
          have = true;
        }
        break;
      }
      case layer_kind::ticks: {
        stroke ts{color, 0.8, 1};
        const int skip = data_.col(L.except);
        for (const std::string& name : L.y) {
          const int cy = data_.col(name);
          for (size_t r : g.rows) {
            if (std::isfinite(data_.num(r, skip))) continue;
            if (L.rotated) {
              double x = px(p, data_.num(r, cy)), y = py(p, data_.num(r, cx));
              if (std::isfinite(x) && std::isfinite(y)) dl_.line({x, y - 0.7}, {x, y + 0.7}, ts);
              continue;
            }
            double x = px(p, data_.num(r, cx)), y = py(p, data_.num(r, cy));
            if (std::isfinite(x) && std::isfinite(y)) dl_.line({x - 0.7, y}, {x + 0.7, y}, ts);
          }
        }
        break;
      }
      case layer_kind::censor_marks: {
        // Ends of observation in the strip above the plot area.
        stroke ms{color, 0.6, 1};
        for (size_t r : g.rows) {
          if (L.rotated) {
            double y = py(p, data_.num(r, cx));
            if (std::isfinite(y)) dl_.line({p.x1 + 0.6, y}, {p.x1 + 2.4, y}, ms);
            continue;
          }
          double x = px(p, data_.num(r, cx));
          if (std::isfinite(x)) dl_.line({x, p.y1 + 0.6}, {x, p.y1 + 2.4}, ms);
        }
        break;
      }
      case layer_kind::boxes:
        draw_boxes(p, g, L);
        break;
      case layer_kind::reference:
        break;
    }
  }
}

// Box plots at their stresses: the box from the lower to the upper quartile,
// whiskers with caps to the ends, a line at the median and a marker at the
// mean; as wide as the closest two levels allow, as on the device.
void painter::draw_boxes(const rect& p, const group& g, const layer& L) const {
  const int cx = data_.col(L.x);
  std::array<int, 6> c{};
  for (size_t k = 0; k < c.size(); ++k) c[k] = data_.col(k < L.y.size() ? L.y[k] : "");
  std::vector<double> xs;
  for (size_t r : g.rows)
    if (const double x = px(p, data_.num(r, cx)); std::isfinite(x)) xs.push_back(x);
  std::sort(xs.begin(), xs.end());
  double gap = std::numeric_limits<double>::infinity();
  for (size_t i = 1; i < xs.size(); ++i)
    if (xs[i] - xs[i - 1] > 1e-9) gap = std::min(gap, xs[i] - xs[i - 1]);
  const double half = std::min(gap / 2.5, 2.0), cap = half / 2;
  const stroke outline{rgb{}, 0.7, 1};
  const rgb fill{0.85, 0.90, 0.96};
  marker_run means;
  means.shape = marker_shape::plus;
  means.size = 1.4;
  for (size_t r : g.rows) {
    const double x = px(p, data_.num(r, cx));
    std::array<double, 6> y{};
    for (size_t k = 0; k < c.size(); ++k) y[k] = py(p, data_.num(r, c[k]));
    if (!std::isfinite(x) || !std::isfinite(y[2])) continue;
    const double lo = y[0], q1 = y[1], q3 = y[3], hi = y[4];
    if (std::isfinite(q1) && std::isfinite(q3) && q1 != q3)
      dl_.box(x - half, std::min(q1, q3), x + half, std::max(q1, q3), &outline, &fill);
    if (std::isfinite(lo) && std::isfinite(hi) && lo != hi && std::isfinite(q1) && std::isfinite(q3)) {
      dl_.line({x, hi}, {x, q3}, outline);
      dl_.line({x, q1}, {x, lo}, outline);
      dl_.line({x - cap, hi}, {x + cap, hi}, outline);
      dl_.line({x - cap, lo}, {x + cap, lo}, outline);
    }
    dl_.line({x - half, y[2]}, {x + half, y[2]}, outline);
    if (std::isfinite(y[5])) means.points.push_back({x, y[5]});
  }
  if (!means.points.empty()) dl_.markers(means);
}

void painter::draw_references(const rect& p, const group& g) const {
  for (const layer& L : layers_) {
    if (L.kind != layer_kind::reference) continue;
    const int cx = data_.col(L.x), cy = data_.col(L.y.empty() ? "" : L.y[0]);
    const int lx = data_.col(L.x_label), ly = data_.col(L.y_label);
    if (cx < 0 && cy < 0) continue;
    stroke s{kReference, 0.7, 3};
    const double th = text_h_ * 0.75;
    for (size_t r : g.rows) {
      double xv = data_.num(r, cx), yv = data_.num(r, cy);
      double x = px(p, xv), y = py(p, yv);
      bool hx = std::isfinite(x), hy = std::isfinite(y);
      if (!hx && !hy) continue;
      std::string xl = data_.text(r, lx), yl = data_.text(r, ly);
      if (hx && hy) {
        // A reference at the curve: lines from both axes to the crossing.
        dl_.line({x, p.y0}, {x, y}, s);
        dl_.line({p.x0, y}, {x, y}, s);
        if (!xl.empty()) dl_.text(make_text(xl, x + 0.6, p.y0 + 0.8, th));
        if (!yl.empty()) dl_.text(make_text(yl, p.x0 + 0.8, y + 0.6, th));
      } else if (hx) {
        dl_.line({x, p.y0}, {x, p.y1}, s);
        if (!xl.empty()) dl_.text(make_text(xl, x + 0.6, p.y1 - th * 1.2, th));
      } else {
        dl_.line({p.x0, y}, {p.x1, y}, s);
        if (!yl.empty()) dl_.text(make_text(yl, p.x1 - 0.8, y + 0.6, th, anchor::right));
      }
    }
  }
}

inset_box painter::inset_for(int cell) const {
  inset_box b;
  const dynamics& d = r_.dyn;
  if (const std::string* h = dynamic(d, "_IHead")) b.head = trim(*h);
  int n = static_cast<int>(std::max(0.0, dynamic_number(d, "_INrow")));
  if (!std::isfinite(dynamic_number(d, "_INrow"))) n = 0;
  if (inset_.t != nullptr) {
    // Panels: this cell's lines from the inset data, each value under its
    // column's label. Groups need not show the same lines (one whose fit
    // failed has no parameters): a line the cell leaves blank is not its.
    if (cell >= 0 && static_cast<size_t>(cell) < inset_.t->rows.size())
      for (size_t c = 0; c < inset_.t->columns.size(); ++c) {
        std::string value = inset_.text(static_cast<size_t>(cell), static_cast<int>(c));
        if (value.empty()) continue;
        std::string label = trim(inset_.t->columns[c].label);
        if (const std::string* l = dynamic(d, fmt::format("_ILabel{}", c + 1)); label.empty() && l != nullptr)
          label = trim(*l);
        b.lines.emplace_back(std::move(label), std::move(value));
      }
    n = 0;
  }
  for (int i = 1; i <= n; ++i) {
    const std::string* l = dynamic(d, fmt::format("_ILabel{}", i));
    const std::string* v = dynamic(d, fmt::format("_IValue{}", i));
    b.lines.emplace_back(l != nullptr ? trim(*l) : "", v != nullptr ? trim(*v) : "");
  }
  b.frame = !(dynamic(d, "_IFrame") && trim(*dynamic(d, "_IFrame")) == "0");
  if (const std::string* h = dynamic(d, "_HAlign")) b.halign = *h;
  if (const std::string* v = dynamic(d, "_VAlign")) b.valign = *v;
  if (const std::string* a = dynamic(d, "_AutoAlign")) {
    std::string s = *a + ' ';
    for (size_t i = 0, j; (j = s.find(' ', i)) != std::string::npos; i = j + 1)
      if (j > i) b.auto_positions.push_back(s.substr(i, j - i));
  }
  return b;
}

void painter::draw_inset(const rect& p, const inset_box& box, const inset_clearance& avoid) const {
  bool values_blank = std::all_of(box.lines.begin(), box.lines.end(), [](const auto& l) { return l.second.empty(); });
  if (box.lines.empty() && box.head.empty()) return;
  if (values_blank && box.head.empty()) return;  // an empty cell shows no inset
  const double th = text_h_ * 0.75, gap = th * 0.45, margin = th * 0.5;
  double lw = 0, vw = 0;
  for (const auto& [l, v] : box.lines) lw = std::max(lw, width_of(l, th)), vw = std::max(vw, width_of(v, th));
  double w = lw + (vw > 0 ? th + vw : 0) + 2 * margin;
  if (!box.head.empty()) w = std::max(w, width_of(box.head, th, true) + 2 * margin);
  double line_h = th + gap;
  double h = box.lines.size() * line_h + (box.head.empty() ? 0 : line_h) + 2 * margin - gap;
  const double pad = 1.2;
  auto place = [&](const std::string& hpos, const std::string& vpos) {
    double x = hpos == "left" ? p.x0 + pad : hpos == "right" ? p.x1 - pad - w : (p.x0 + p.x1 - w) / 2;
    double y = vpos == "bottom" ? p.y0 + pad : vpos == "top" ? p.y1 - pad - h : (p.y0 + p.y1 - h) / 2;
    return rect{x, y, x + w, y + h};
  };
  auto count_in = [](const rect& c, const std::vector<point>& pts) {
    return static_cast<size_t>(std::count_if(pts.begin(), pts.end(), [&](const point& q) {
      return q.x >= c.x0 - 1 && q.x <= c.x1 + 1 && q.y >= c.y0 - 1 && q.y <= c.y1 + 1;
    }));
  };
  // Data points hidden first, then how much of the lines is covered.
  auto cost = [&](const rect& c) { return std::pair{count_in(c, avoid.markers), count_in(c, avoid.curves)}; };
  rect at{};
  size_t hidden = 0;
  if (!box.halign.empty() || !box.valign.empty()) {
    at = place(box.halign.empty() ? "center" : box.halign, box.valign.empty() ? "center" : box.valign);
    hidden = cost(at).first;
  } else {
    // The first of the offered positions that hides no data point and covers
    // the least of the lines.
    static const std::map<std::string, std::pair<std::string, std::string>> kPos = {
        {"topleft", {"left", "top"}},       {"topright", {"right", "top"}}, {"bottomright", {"right", "bottom"}},
        {"bottomleft", {"left", "bottom"}}, {"right", {"right", "center"}}, {"left", {"left", "center"}},
        {"top", {"center", "top"}},         {"bottom", {"center", "bottom"}}};
    constexpr size_t kNone = std::numeric_limits<size_t>::max();
    std::pair<size_t, size_t> best{kNone, kNone};
    std::vector<std::string> offered = box.auto_positions.empty() ? std::vector<std::string>{"topleft"} : box.auto_positions;
    for (const std::string& name : offered) {
      auto it = kPos.find(name);
      if (it == kPos.end()) continue;
      const rect c = place(it->second.first, it->second.second);
      if (const auto k = cost(c); k < best) best = k, at = c;
    }
    if (best.first == kNone) at = place("left", "top"), best = cost(at);
    // Each of them hides a point: any place in the plot area that hides none.
    if (best.first > 0 && box.auto_positions.size() > 1) {
      const double step = 1.5;
      for (double y = p.y1 - pad - h; y >= p.y0 + pad - 1e-9; y -= step)
        for (double x = p.x0 + pad; x + w <= p.x1 - pad + 1e-9; x += step) {
          const rect c{x, y, x + w, y + h};
          if (const auto k = cost(c); k < best) best = k, at = c;
        }
    }
    hidden = best.first;
  }
  // Where every place would hide a point, the box has no fill: the points show through.
  rgb white{1, 1, 1};
  stroke s{rgb{}, 0.6, 1};
  dl_.box(at.x0, at.y0, at.x1, at.y1, box.frame ? &s : nullptr, hidden > 0 ? nullptr : &white);
  double y = at.y1 - margin - th * 0.8;
  if (!box.head.empty()) {
    text_run t = make_text(box.head, (at.x0 + at.x1) / 2, y, th, anchor::center);
    t.bold = true;
    dl_.text(t);
    y -= line_h;
  }
  for (const auto& [l, v] : box.lines) {
    dl_.text(make_text(l, at.x0 + margin, y, th));
    if (!v.empty()) dl_.text(make_text(v, at.x1 - margin, y, th, anchor::right));
    y -= line_h;
  }
}

// Which samples a group's legend entry shows: a line when a line of it is
// drawn, a marker when markers of it are.
void painter::legend_sample(const group& g, bool& line, bool& marker) const {
  line = marker = false;
  for (const layer& L : layers_) {
    if (layer_off(L) || transparency_of(L, r_.dyn) >= 1) continue;
    const bool is_line = L.kind == layer_kind::line || L.kind == layer_kind::step;
    if (!is_line && L.kind != layer_kind::markers) continue;
    const int cx = data_.col(L.x), cy = data_.col(L.y.empty() ? "" : L.y[0]), skip = data_.col(L.except);
    int n = 0;
    for (size_t r : g.rows)
      if (std::isfinite(data_.num(r, cx)) && std::isfinite(data_.num(r, cy)) && !std::isfinite(data_.num(r, skip))) ++n;
    if (is_line ? n >= 2 : n >= 1) (is_line ? line : marker) = true;
  }
}

// The order in which the cells fill the pages of panels. Two-way cells go as
// the device draws them: page blocks of rows x columns panels, the blocks
// across the column levels within each band of row levels, and the cells of a
// block row by row. When the panels divide the levels evenly every page is the
// device's page; otherwise the pages (as many as the cells need) take the
// cells on in that order. Other groups go in their own order.
std::vector<size_t> painter::panel_order(const std::vector<group>& groups, int rows, int cols) const {
  std::vector<size_t> order;
  std::vector<std::string> a, b;
  const bool two_way = t_.groups.size() == 2 && !t_.merge_sources && !groups.empty() && groups[0].values.size() == 2;
  if (two_way)
    for (const group& g : groups) {
      if (std::find(a.begin(), a.end(), g.values[0]) == a.end()) a.push_back(g.values[0]);
      if (std::find(b.begin(), b.end(), g.values[1]) == b.end()) b.push_back(g.values[1]);
    }
  const size_t N = a.size(), M = b.size(), R = static_cast<size_t>(rows), K = static_cast<size_t>(cols);
  if (!two_way || N * M != groups.size()) {
    for (size_t i = 0; i < groups.size(); ++i) order.push_back(i);
    return order;
  }
  for (size_t pr = 0; pr * R < N; ++pr)
    for (size_t pc = 0; pc * K < M; ++pc)
      for (size_t x = pr * R; x < std::min(N, pr * R + R); ++x)
        for (size_t y = pc * K; y < std::min(M, pc * K + K); ++y) order.push_back(x * M + y);
  return order;
}

bool painter::set_up_scales() {
  data_.t = r_.sources[0];
  if (r_.sources.size() > 1 && r_.sources[1] != nullptr) inset_.t = r_.sources[1];
  layers_ = t_.layers;
  if (!t_.layers_by.empty()) {
    const std::string* v = dynamic(r_.dyn, t_.layers_by);
    auto it = t_.layer_sets.find(v != nullptr ? trim(*v) : "0");
    if (it == t_.layer_sets.end()) it = t_.layer_sets.find("0");
    if (it != t_.layer_sets.end()) layers_ = it->second;
  }
  shrink_ = upper(trim(r_.dyn.empty() ? "" : (dynamic(r_.dyn, "_ShrinkFonts") ? *dynamic(r_.dyn, "_ShrinkFonts") : ""))) == "TRUE";
  text_h_ = shrink_ ? 2.6 : 3.0;
  const bool grid_on = upper(trim(dyn(t_.grid))) != "OFF" && !trim(dyn(t_.grid)).empty();
  minor_grid_ = upper(trim(dyn(t_.minor_grid))) == "ON";
  ax_.log = trim(dyn(t_.x.type)) == "log";
  ay_.log = trim(dyn(t_.y.type)) == "log";
  double xlo, xhi, ylo, yhi;
  collect_ranges(xlo, xhi, ylo, yhi);
  collect_ranges(points_[0], points_[1], points_[2], points_[3], true, true);
  if (measured != nullptr)
    measured->ylo = ylo, measured->yhi = yhi, measured->point_lo = points_[2], measured->point_hi = points_[3];
  if (std::isfinite(shared.ylo) && std::isfinite(shared.yhi)) {
    ylo = shared.ylo, yhi = shared.yhi;
    points_[2] = shared.point_lo, points_[3] = shared.point_hi;
  }
  // A missing bound means autoscale.
  auto bound = [&](const std::string& given, const char* name) {
    return dynamic_number(r_.dyn, given.empty() ? std::string_view(name) : std::string_view(given));
  };
  ax_ = make_axis(ax_.log, xlo, xhi, bound(t_.x.min, "_HMin"), bound(t_.x.max, "_HMax"), t_.x.include_zero);
  ay_ = make_axis(ay_.log, ylo, yhi, bound(t_.y.min, "_VMin"), bound(t_.y.max, "_VMax"), t_.y.include_zero);
  if (!t_.x.ticks.empty())
    apply_given_ticks(ax_, dyn(t_.x.ticks), dyn(t_.x.tick_labels), !std::isfinite(bound(t_.x.min, "_HMin")),
                      !std::isfinite(bound(t_.x.max, "_HMax")));
  if (!t_.y.ticks.empty())
    apply_given_ticks(ay_, dyn(t_.y.ticks), dyn(t_.y.tick_labels), !std::isfinite(bound(t_.y.min, "_VMin")),
                      !std::isfinite(bound(t_.y.max, "_VMax")));
  // Boxes and points at the stress levels keep clear of the frame.
  if (t_.x.pad)
    leave_room(ax_, xlo, xhi, (ax_.hi - ax_.lo) * 0.05, !std::isfinite(bound(t_.x.min, "_HMin")),
               !std::isfinite(bound(t_.x.max, "_HMax")));
  // Other autoscaled ends (not those of given ticks) stand off a point only
  // where the frame would cut it: that needs the plot's size, known below.
  x_room_ = {t_.x.ticks.empty() && !std::isfinite(bound(t_.x.min, "_HMin")),
             t_.x.ticks.empty() && !std::isfinite(bound(t_.x.max, "_HMax"))};
  y_room_ = {t_.y.ticks.empty() && !std::isfinite(bound(t_.y.min, "_VMin")),
             t_.y.ticks.empty() && !std::isfinite(bound(t_.y.max, "_VMax"))};
  for (const layer& L : layers_)
    if (L.kind == layer_kind::censor_marks && data_.col(L.x) >= 0)
      for (size_t r = 0; r < data_.t->rows.size() && !has_marks_; ++r) {
        has_marks_ = std::isfinite(data_.num(r, data_.col(L.x)));
        marks_right_ = has_marks_ && L.rotated;
      }

  return grid_on;
}

double painter::draw_titles() {
  // Page: title, axis labels, legend; the rest is the plot area or the panel grid.
  // A graph drawn beside another has its title over both.
  double top = r_.label.empty() ? 100 - text_h_ * 0.7 : 100 - text_h_ * 1.9;
  if (!r_.label.empty()) {
    text_run title = make_text(r_.label, 50, top, text_h_ * 1.2, anchor::center);
    title.bold = true;
    dl_.text(title);
  }
  // The BY group the graph shows, as the device's BY line under the title.
  if (!r_.by_line.empty()) {
    top -= text_h_ * 1.4;
    dl_.text(make_text(r_.by_line, 50, top, text_h_ * 0.9, anchor::center));
  }
  if (t_.layout == graph_layout::panel && !r_.second_label.empty() && r_.second_label != r_.label) {
    top -= text_h_ * 1.4;
    dl_.text(make_text(r_.second_label, 50, top, text_h_ * 0.9, anchor::center));
  }
  top -= text_h_ * 1.2;
  return top;
}

painter::legend_block painter::make_legend(const std::vector<group>& groups, double& bottom) {
  legend_block out;
  std::vector<graphics::legend_entry>& legend = out.entries;
  graphics::legend_layout& legend_at = out.at;
  std::string& legend_title = out.title;
  // One graph of all the data has no groups to tell apart.
  // A merged source may lack the first group column (no data points plotted): the next one
  // present names the groups.
  const auto first_group = std::find_if(t_.groups.begin(), t_.groups.end(),
                                        [&](const std::string& n) { return data_.col(n) >= 0; });
  const bool grouped = first_group != t_.groups.end() && (t_.merge_sources || first_group == t_.groups.begin());
  if (t_.legend && t_.layout == graph_layout::overlay && grouped) {
    const int label_col = data_.col(*first_group);
    for (const group& g : groups) {
      graphics::legend_entry e;
      e.label = g.values.empty() || g.values[0].empty() ? data_.label(label_col) : g.values[0];
      bool line = layers_.size() > 2 && dynamic_number(r_.dyn, "_IType") != 0, marker = true;
      if (t_.merge_sources) {
        // Rows of a merged source name their group in one of the group columns;
        // rows naming none (reference lines) have no legend entry.
        auto named = std::find_if(g.values.begin(), g.values.end(), [](const std::string& v) { return !v.empty(); });
        if (named == g.values.end()) continue;
        e.label = *named;
        // The suffix is a unit: it follows numbers only.
        if (auto sfx = t_.legend_suffix.find(t_.groups[static_cast<size_t>(named - g.values.begin())]);
            sfx != t_.legend_suffix.end() && std::isfinite(number_in(e.label)))
          e.label += sfx->second;
        // Point classes show their marker, percentile lines their line.
        legend_sample(g, line, marker);
      } else {
        // A group drawn only as a line (a failure mode's) shows no marker.
        bool drawn_line = false, drawn_marker = false;
        legend_sample(g, drawn_line, drawn_marker);
        if (drawn_line && !drawn_marker) marker = false;
      }
      const rgb c = group_color(g.index);
      e.line = stroke{c, 1.3, line ? 1 : 0};
      if (marker) {
        marker_run m;
        m.shape = group_shape(g.index);
        m.size = 1.4;
        m.color = c;
        e.marker = m;
      }
      legend.push_back(std::move(e));
    }
    legend_at = dl_.place_legend(legend, 0, 0, 90, text_h_ * 0.85);
    double lw = legend_at.x1 - legend_at.x0, lh = legend_at.y1 - legend_at.y0;
    legend_at = dl_.place_legend(legend, (100 - lw) / 2, bottom, 90, text_h_ * 0.85);
    bottom += lh + 1;
    for (const std::string& c : t_.legend_title)
      if (const int k = data_.col(c); k >= 0) legend_title += (legend_title.empty() ? "" : " ") + data_.label(k);
    if (!legend_title.empty()) bottom += text_h_ * 0.85 * 1.4;
  }
  return out;
}

void painter::draw_single_plot(const std::vector<group>& groups, const rect& frame, bool grid, double strip,
                               double side_strip, const legend_block& legend) {
  rect p{frame.x0, frame.y0, frame.x1 - side_strip, frame.y1 - strip};
  room_for_points(p.x1 - p.x0, p.y1 - p.y0);
  draw_axes(p, true, true, grid);
  dl_.push_clip(graphics::clip_area{frame.x0, frame.y0, frame.x1, frame.y1, false});
  inset_clearance avoid;
  for (const group& g : groups) {
    draw_references(p, g);
    draw_group(p, g, group_color(g.index), t_.layout == graph_layout::overlay ? group_shape(g.index) : marker_shape::circle);
    clearance(p, g, avoid);
  }
  dl_.pop_clip();
  stroke fs{rgb{}, 0.8, 1};
  dl_.box(frame.x0, frame.y0, frame.x1, frame.y1, &fs, nullptr);
  if (strip > 0) dl_.line({p.x0, p.y1}, {p.x1, p.y1}, stroke{kGrid, 0.5, 1});
  if (side_strip > 0) dl_.line({p.x1, p.y0}, {p.x1, p.y1}, stroke{kGrid, 0.5, 1});
  if (t_.inset) draw_inset(p, inset_for(-1), avoid);
  if (!legend.entries.empty()) dl_.draw_legend(legend.entries, legend.at, text_h_ * 0.85, legend.title, true);
}

void painter::draw_panels(const std::vector<group>& groups, double left, double bottom, double right, double top,
                          bool grid, double strip, double side_strip) {
  // Panels: this page's cells in a grid of _NRow x _NCol.
  int rows = static_cast<int>(dynamic_number(r_.dyn, "_NRow")), cols = static_cast<int>(dynamic_number(r_.dyn, "_NCol"));
  if (!(rows >= 1 && rows <= 20)) rows = 1;
  if (!(cols >= 1 && cols <= 20)) cols = 1;
  int page = static_cast<int>(dynamic_number(r_.dyn, "_PanelN"));
  if (!(page >= 1)) page = 1;
  const double gap = 2.0, head = text_h_ * 1.4;
  const double pw = (right - left - (cols - 1) * gap) / cols;
  const double ph = (top - bottom - (rows - 1) * gap) / rows;
  room_for_points(pw - side_strip, ph - head - strip);
  std::vector<std::string> names;
  for (const std::string& g : t_.groups) names.push_back(data_.label(data_.col(g)));
  const std::vector<size_t> order = panel_order(groups, rows, cols);
  const int first = (page - 1) * rows * cols, count = static_cast<int>(order.size());
  for (int k = 0; k < rows * cols; ++k) {
    const int at = first + k;
    if (at >= count) break;
    const int cell = static_cast<int>(order[static_cast<size_t>(at)]);
    const group& g = groups[static_cast<size_t>(cell)];
    const int row = k / cols, col = k % cols;
    rect frame{left + col * (pw + gap), top - (row + 1) * ph - row * gap, 0, 0};
    frame.x1 = frame.x0 + pw;
    frame.y1 = frame.y0 + ph;
    rect p{frame.x0, frame.y0, frame.x1 - side_strip, frame.y1 - head - strip};
    const bool last_row = row == rows - 1 || at + cols >= count || k + cols >= rows * cols;
    const bool beside = col + 1 < cols && at + 1 < count;
    draw_axes(p, last_row, col == 0, grid, beside ? frame.x1 + gap : kNaN);
    dl_.push_clip(graphics::clip_area{frame.x0, frame.y0, frame.x1, frame.y1 - head, false});
    draw_references(p, g);
    draw_group(p, g, kPalette[0], marker_shape::circle);
    dl_.pop_clip();
    // The panel's heading: which group it shows.
    rgb band{0.90, 0.92, 0.96};
    stroke fs{rgb{}, 0.8, 1};
    dl_.box(frame.x0, frame.y1 - head, frame.x1, frame.y1, &fs, &band);
    std::string heading;
    for (size_t i = 0; i < g.values.size(); ++i)
      heading += (i > 0 ? ", " : "") + (i < names.size() && !names[i].empty() ? names[i] + " = " : "") + g.values[i];
    if (g.rows.empty()) heading += " (no data)";
    dl_.text(make_text(heading, (frame.x0 + frame.x1) / 2, frame.y1 - head + head * 0.3, text_h_ * 0.8, anchor::center));
    dl_.box(frame.x0, frame.y0, frame.x1, frame.y1, &fs, nullptr);
    if (t_.inset) {
      inset_clearance avoid;
      clearance(p, g, avoid);
      draw_inset(p, inset_for(cell), avoid);
    }
  }
}

bool painter::paint(std::string& error) {
  if (r_.sources.empty() || r_.sources[0] == nullptr) {
    error = "the graph has no plot data";
    return false;
  }
  const bool grid = set_up_scales();
  std::vector<group> groups = make_groups();
  double top = draw_titles();
  double bottom = 2;
  const legend_block legend = make_legend(groups, bottom);
  // Room that a graph beside this one needs for a taller legend.
  if (measured == nullptr && std::isfinite(shared.bottom)) bottom += shared.bottom;
  const std::string xlabel = trim(dyn(shrink_ ? t_.x.short_label : t_.x.label));
  const std::string ylabel = trim(dyn(shrink_ ? t_.y.short_label : t_.y.label));
  dl_.text(make_text(xlabel, 55, bottom + 0.5, text_h_, anchor::center));
  bottom += text_h_ * 1.6;
  double widest_tick = 0;
  for (size_t i = 0; i < ay_.ticks.size(); ++i) widest_tick = std::max(widest_tick, width_of(ay_.label(i), text_h_ * 0.85));
  // Vertical text: its height is in vertical units, its length in horizontal ones.
  double left = 2 + text_h_ * 1.6 * 0.75 + widest_tick + 2.5;
  const double right = 97;
  bottom += text_h_ * 0.85 + 2;  // tick labels
  if (measured != nullptr) {
    measured->bottom = bottom;
    return true;
  }
  dl_.text(make_text(ylabel, 2 + text_h_ * 0.75, (bottom + top) / 2, text_h_, anchor::center, 90));

  const double strip = has_marks_ && !marks_right_ ? 3.0 : 0;
  const double side_strip = marks_right_ ? 3.0 : 0;
  if (t_.layout != graph_layout::panel) {
    draw_single_plot(groups, rect{left, bottom, right, top}, grid, strip, side_strip, legend);
    return true;
  }
  draw_panels(groups, left, bottom, right, top, grid, strip, side_strip);
  return true;
}

graphics::scene empty_page(const graph_request& r, double width_in, double height_in) {
  graphics::scene s;
  s.width_in = width_in;
  s.height_in = height_in;
  s.name = r.name;
  s.description = r.label;
  return s;
}

// One graph of one template on a page of that size.
bool render_one(const graph_request& r, const graph_template& t, double width_in, double height_in,
                graphics::scene& out, std::string& error, side_measure* measured = nullptr,
                side_measure shared = {}) {
  graph_request merged_request;
  table_item merged;
  if (t.merge_sources) {
    merged_request = r;
    merged_request.sources.clear();
    // Every source's columns first, so that each row is made once at its full width.
    std::vector<std::vector<size_t>> at;
    for (const table_item* src : r.sources) {
      at.emplace_back();
      if (src == nullptr) continue;
      for (const auto& c : src->columns) {
        size_t i = 0;
        while (i < merged.columns.size() && upper(merged.columns[i].name) != upper(c.name)) ++i;
        if (i == merged.columns.size()) merged.columns.push_back(c);
        at.back().push_back(i);
      }
    }
    for (size_t s = 0; s < r.sources.size(); ++s) {
      if (r.sources[s] == nullptr) continue;
      for (const auto& row : r.sources[s]->rows) {
        host::row m(merged.columns.size(), cell{kNaN});
        for (size_t k = 0; k < at[s].size() && k < row.size(); ++k) m[at[s][k]] = row[k];
        merged.rows.push_back(m);
      }
    }
    merged.name = "merged";
    merged_request.sources.push_back(&merged);
  }
  const graph_request& req = t.merge_sources ? merged_request : r;
  display_list dl(empty_page(r, width_in, height_in));
  painter p(req, t, dl);
  p.measured = measured;
  p.shared = shared;
  if (!p.paint(error)) return false;
  dl.finish();
  out = dl.content();
  return true;
}

// A part's drawing moved into its place on the page: horizontal units scale
// with its width, vertical units and sizes with its height.
void place_part(const graphics::scene& part, double x0, double fx, double fy, graphics::scene& page) {
  auto at = [&](point q) { return point{x0 + q.x * fx, q.y * fy}; };
  for (graphics::op o : part.ops) {
    for (point& q : o.points) q = at(q);
    for (point& q : o.markers.points) q = at(q);
    o.markers.size *= fy;
    const point t = at({o.text.x, o.text.y});
    o.text.x = t.x, o.text.y = t.y;
    o.text.height *= fy;
    o.clip.x0 = x0 + o.clip.x0 * fx, o.clip.x1 = x0 + o.clip.x1 * fx;
    o.clip.y0 *= fy, o.clip.y1 *= fy;
    page.ops.push_back(std::move(o));
  }
}

}  // namespace

bool render_template_graph(const graph_request& r, double width_in, double height_in, graphics::scene& out,
                           std::string& error) {
  const graph_template* t = find_graph_template(r.template_name);
  if (t == nullptr) {
    error = "the graph template is not known";
    return false;
  }
  const graph_template* side = t->beside.get();
  graph_request main = r, second = r;
  main.sources.clear();
  second.sources.clear();
  for (const table_item* src : r.sources)
    (side != nullptr && src != nullptr && upper(src->name) == upper(t->beside_source) ? second : main)
        .sources.push_back(src);
  if (side == nullptr || second.sources.empty()) return render_one(r, *t, width_in, height_in, out, error);

  // Two graphs side by side under one title.
  const double band = r.by_line.empty() ? 7.5 : 11.5, fy = (100 - band) / 100;
  main.label.clear();
  second.label.clear();
  main.by_line.clear();
  second.by_line.clear();
  if (main.sources.empty()) {
    error = "the graph has no plot data";
    return false;
  }
  // One lifetime scale for both: the union of their vertical data ranges.
  side_measure a, b;
  graphics::scene scratch;
  if (!render_one(main, *t, width_in / 2, height_in * fy, scratch, error, &a)) return false;
  if (!render_one(second, *side, width_in / 2, height_in * fy, scratch, error, &b)) return false;
  // The shared bottom is given to each as the rise it needs over its own.
  side_measure both;
  both.ylo = std::min(a.ylo, b.ylo), both.yhi = std::max(a.yhi, b.yhi);
  both.point_lo = std::fmin(a.point_lo, b.point_lo), both.point_hi = std::fmax(a.point_hi, b.point_hi);
  const double low = std::max(a.bottom, b.bottom);
  graphics::scene relation, probability;
  both.bottom = low - a.bottom;
  if (!render_one(main, *t, width_in / 2, height_in * fy, relation, error, nullptr, both)) return false;
  both.bottom = low - b.bottom;
  if (!render_one(second, *side, width_in / 2, height_in * fy, probability, error, nullptr, both)) return false;
  display_list dl(empty_page(r, width_in, height_in));
  text_run title;
  title.text = r.label;
  title.x = 50;
  title.y = 100 - 3.0 * 1.9;
  title.height = 3.6;
  title.place = anchor::center;
  title.bold = true;
  dl.text(title);
  if (!r.by_line.empty()) {
    text_run by = title;
    by.text = r.by_line;
    by.y = title.y - 3.0 * 1.4;
    by.height = 3.0 * 0.9;
    by.bold = false;
    dl.text(by);
  }
  dl.finish();
  out = dl.content();
  // The probability plot on the left, as the device draws it.
  place_part(probability, 0, 0.5, fy, out);
  place_part(relation, 50, 0.5, fy, out);
  return true;
}

}  // namespace host::graphs
