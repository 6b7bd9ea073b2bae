#include "host/graphics/render.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "host/core/large_pages.h"
#include "host/graphics/display_list.h"
#include "host/graphics/metrics.h"
#include "host/graphics/svg_path_text.h"

namespace host::graphics {
namespace {

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct page {
  double w, h;  // points
  double X(double x) const { return x / 100.0 * w; }
  double Y(double y) const { return (1.0 - y / 100.0) * h; }
};

void set_rgb(cairo_t* cr, rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

double stroke_width(const stroke& s) { return s.width > 0 ? s.width : 1; }

void set_stroke(cairo_t* cr, const stroke& s) {
  set_rgb(cr, s.color);
  double w = stroke_width(s);
  cairo_set_line_width(cr, w);
  std::vector<double> d = dash_pattern(s.line_type);
  for (double& v : d) v *= w;
  cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), 0);
}

// A centripetal Catmull-Rom curve through the points, as cubic Bezier pieces: it passes
// through every point, and unlike the uniform form it makes no loops or cusps where the
// points are unevenly spaced.
void smooth_path(cairo_t* cr, const page& p, const op& o) {
  size_t n = o.points.size();
  std::vector<point> q(n);
  for (size_t i = 0; i < n; ++i) q[i] = {p.X(o.points[i].x), p.Y(o.points[i].y)};
  auto at = [&](long i) -> point {  // the ends are continued by reflection
    if (i < 0) return {2 * q[0].x - q[1].x, 2 * q[0].y - q[1].y};
    if (i >= static_cast<long>(n)) return {2 * q[n - 1].x - q[n - 2].x, 2 * q[n - 1].y - q[n - 2].y};
    return q[static_cast<size_t>(i)];
  };
  auto dist = [](point a, point b) { return std::sqrt(std::hypot(b.x - a.x, b.y - a.y)); };
  cairo_move_to(cr, q[0].x, q[0].y);
  for (long i = 0; i + 1 < static_cast<long>(n); ++i) {
    point p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    double d1 = dist(p0, p1), d2 = dist(p1, p2), d3 = dist(p2, p3);
    point b1 = p1, b2 = p2;
    if (d1 > 0 && d2 > 0)
      b1 = {(d1 * d1 * p2.x - d2 * d2 * p0.x + (2 * d1 * d1 + 3 * d1 * d2 + d2 * d2) * p1.x) / (3 * d1 * (d1 + d2)),
            (d1 * d1 * p2.y - d2 * d2 * p0.y + (2 * d1 * d1 + 3 * d1 * d2 + d2 * d2) * p1.y) / (3 * d1 * (d1 + d2))};
    if (d3 > 0 && d2 > 0)
      b2 = {(d3 * d3 * p1.x - d2 * d2 * p3.x + (2 * d3 * d3 + 3 * d3 * d2 + d2 * d2) * p2.x) / (3 * d3 * (d3 + d2)),
            (d3 * d3 * p1.y - d2 * d2 * p3.y + (2 * d3 * d3 + 3 * d3 * d2 + d2 * d2) * p2.y) / (3 * d3 * (d3 + d2))};
    cairo_curve_to(cr, b1.x, b1.y, b2.x, b2.y, p2.x, p2.y);
  }
}

// The lines of a path op that is not a smooth curve, through the path calls
// of a sink (see marker_outline).
template <class Sink>
void polyline_outline(Sink& to, const page& p, const op& o) {
  size_t next_break = 0;
  for (size_t i = 0; i < o.points.size(); ++i) {
    double x = p.X(o.points[i].x), y = p.Y(o.points[i].y);
    const bool starts = i == 0 || (next_break < o.breaks.size() && o.breaks[next_break] == i);
    if (starts && i > 0) ++next_break;
    if (starts)
      to.move_to(x, y);
    else
      to.line_to(x, y);
  }
  if (o.closed) to.close_path();
}

bool smooth_curve(const op& o) { return o.smooth && !o.closed && o.points.size() >= 3; }
// The outline of one marker, through the path calls of a sink: cairo's own, or
// the SVG text's, which must see the same numbers.
template <class Sink>
void marker_outline(Sink& to, marker_shape shape, double x, double y, double r) {
  switch (shape) {
    case marker_shape::plus:
      to.move_to(x - r, y);
      to.line_to(x + r, y);
      to.move_to(x, y - r);
      to.line_to(x, y + r);
      break;
    case marker_shape::cross:
      to.move_to(x - r * 0.8, y - r * 0.8);
      to.line_to(x + r * 0.8, y + r * 0.8);
      to.move_to(x - r * 0.8, y + r * 0.8);
      to.line_to(x + r * 0.8, y - r * 0.8);
      break;
    case marker_shape::star:
      for (int k = 0; k < 3; ++k) {
        double a = M_PI / 2 + k * M_PI / 3;
        to.move_to(x - r * std::cos(a), y - r * std::sin(a));
        to.line_to(x + r * std::cos(a), y + r * std::sin(a));
      }
      break;
    case marker_shape::square: to.rectangle(x - r * 0.8, y - r * 0.8, r * 1.6, r * 1.6); break;
    case marker_shape::diamond:
      to.move_to(x, y - r);
      to.line_to(x + r, y);
      to.line_to(x, y + r);
      to.line_to(x - r, y);
      to.close_path();
      break;
    case marker_shape::triangle:
      to.move_to(x, y - r);
      to.line_to(x + r * 0.87, y + r * 0.5);
      to.line_to(x - r * 0.87, y + r * 0.5);
      to.close_path();
      break;
    case marker_shape::circle: to.circle(x, y, r * 0.85); break;
    case marker_shape::dot: to.circle(x, y, r * 0.35); break;
  }
}

struct cairo_sink {
  cairo_t* cr;
  void move_to(double x, double y) { cairo_move_to(cr, x, y); }
  void line_to(double x, double y) { cairo_line_to(cr, x, y); }
  void rectangle(double x, double y, double w, double h) { cairo_rectangle(cr, x, y, w, h); }
  void close_path() { cairo_close_path(cr); }
  void circle(double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  }
};

// Arcs stay with cairo: its flattening into curves is its own.
struct text_sink {
  svg_text::fixed_path& path;
  bool arc = false;
  void move_to(double x, double y) { path.move_to(x, y); }
  void line_to(double x, double y) { path.line_to(x, y); }
  void rectangle(double x, double y, double w, double h) { path.rectangle(x, y, w, h); }
  void close_path() { path.close_path(); }
  void circle(double, double, double) { arc = true; }
};

// The clip cairo holds, as far as the SVG's own markers are concerned: the
// inclusion areas met so far as one box in cairo's fixed point; an exclusion
// makes a clip cairo writes with each element, so none of ours go under it.
struct clip_state {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool clipped = false;
  bool excluding = false;
};

// Markers of an SVG that the back end writes itself. cairo draws one
// stand-in stroke for each run of them, told apart by its miter limit (which
// a round join never uses), so that the file around them, ids and clip groups
// included, stays cairo's own; the stand-in's line is then replaced by the
// run's elements, in the style the stand-in was written with.
struct marker_splice {
  static constexpr double kFirstMark = 9000000;
  static constexpr size_t kMaxRuns = 999999;
  struct run {
    const marker_run* markers;  // or, without markers, the path op
    size_t begin, end;
    const op* path;
  };
  std::vector<run> runs;
  std::vector<clip_state> clips;
  svg_text::fixed_path scratch;
};

// What cairo makes of one stroke, foreseen from its path's box: nothing (it
// misses the page or the clip), an element drawn as it is, or one under the
// clip cut down to the stroke's reach (box, in fixed point); or it is left
// to cairo.
struct stroke_fate {
  enum kind : uint8_t { cairo, dropped, plain, clipped } k = cairo;
  int32_t box[4] = {0, 0, 0, 0};
  int32_t reach[4] = {0, 0, 0, 0};  // the path's own box, which a stand-in repeats
  bool same_element(const stroke_fate& o) const {
    return k == o.k && (k != clipped || std::equal(box, box + 4, o.box));
  }
};

int32_t floor_whole(int32_t f) { return f >> 8; }  // an arithmetic shift: floor for negatives too
int32_t ceil_whole(int32_t f) { return -((-f) >> 8); }

// cairo's record of a stroke keeps its clip only where the clip does not hold
// the stroke's whole extents (the path's box widened by half the line, rounded
// out to whole points, within the page), and then only the part of the clip
// within those extents.
stroke_fate foresee_stroke(const clip_state& c, const page& p, double width, const svg_text::fixed_path& path) {
  stroke_fate f;
  if (c.excluding || !path.bounds(f.reach[0], f.reach[1], f.reach[2], f.reach[3])) return f;
  const int32_t grow = svg_text::to_fixed(width / 2);
  // The extents in whole points, cut to the page's (its size rounded up).
  int32_t r[4] = {floor_whole(f.reach[0] - grow), floor_whole(f.reach[1] - grow), ceil_whole(f.reach[2] + grow),
                  ceil_whole(f.reach[3] + grow)};
  r[0] = std::max(r[0], 0);
  r[1] = std::max(r[1], 0);
  r[2] = std::min(r[2], static_cast<int32_t>(std::ceil(p.w)));
  r[3] = std::min(r[3], static_cast<int32_t>(std::ceil(p.h)));
  f.k = stroke_fate::dropped;
  if (r[0] >= r[2] || r[1] >= r[3]) return f;
  if (!c.clipped) {
    f.k = stroke_fate::plain;
    return f;
  }
  if (c.x0 >= c.x1 || c.y0 >= c.y1) {
    f.k = stroke_fate::cairo;
    return f;
  }
  if (c.x0 <= r[0] * 256 && c.y0 <= r[1] * 256 && c.x1 >= r[2] * 256 && c.y1 >= r[3] * 256) {
    f.k = stroke_fate::plain;
    return f;
  }
  // Within the clip's own extents, then the clip's box itself.
  const int32_t e[4] = {std::max(r[0], floor_whole(c.x0)), std::max(r[1], floor_whole(c.y0)),
                        std::min(r[2], ceil_whole(c.x1)), std::min(r[3], ceil_whole(c.y1))};
  if (e[0] >= e[2] || e[1] >= e[3]) return f;
  f.box[0] = std::max(e[0] * 256, c.x0);
  f.box[1] = std::max(e[1] * 256, c.y0);
  f.box[2] = std::min(e[2] * 256, c.x1);
  f.box[3] = std::min(e[3] * 256, c.y1);
  if (f.box[0] >= f.box[2] || f.box[1] >= f.box[3]) return f;
  f.k = stroke_fate::clipped;
  return f;
}

// Stroked markers of the shapes built from lines alone, with paths that cairo
// keeps as they are built.
stroke_fate own_marker(const clip_state& c, const page& p, marker_shape shape, double x, double y, double r,
                       double width, svg_text::fixed_path& path) {
  if (c.excluding) return {};
  path.clear();
  text_sink sink{path};
  marker_outline(sink, shape, x, y, r);
  if (sink.arc || !path.plain()) return {};
  return foresee_stroke(c, p, width, path);
}

double marker_radius(const page& p, const marker_run& m) { return m.size / 100.0 * p.h / 2.0; }
double marker_width(double r) { return std::max(0.5, r / 5); }
bool open_shape(marker_shape s) { return s == marker_shape::plus || s == marker_shape::cross || s == marker_shape::star; }
bool marker_filled(const marker_run& m) { return (m.filled || m.shape == marker_shape::dot) && !open_shape(m.shape); }

// The stand-in of a run, in the style set: it spans the box of the run's first
// element, so that its extents, and so its clip, are that element's.
void stand_in(cairo_t* cr, const stroke_fate& first, marker_splice& splice, const marker_splice::run& r) {
  cairo_new_path(cr);
  cairo_move_to(cr, first.reach[0] / 256.0, first.reach[1] / 256.0);
  cairo_line_to(cr, first.reach[2] / 256.0, first.reach[3] / 256.0);
  const double limit = cairo_get_miter_limit(cr);
  cairo_set_miter_limit(cr, marker_splice::kFirstMark + static_cast<double>(splice.runs.size()));
  cairo_stroke(cr);
  cairo_set_miter_limit(cr, limit);
  splice.runs.push_back(r);
}

void draw_path(cairo_t* cr, const page& p, const op& o, marker_splice* splice) {
  // A stroked line that cairo keeps as it is built is written by the back end.
  if (splice && o.stroked && !o.filled && !smooth_curve(o) && splice->runs.size() < marker_splice::kMaxRuns) {
    splice->scratch.clear();
    text_sink sink{splice->scratch};
    polyline_outline(sink, p, o);
    if (splice->scratch.plain()) {
      const stroke_fate f = foresee_stroke(splice->clips.back(), p, stroke_width(o.line), splice->scratch);
      if (f.k == stroke_fate::dropped) return;
      if (f.k != stroke_fate::cairo) {
        set_stroke(cr, o.line);
        stand_in(cr, f, *splice, {nullptr, 0, 0, &o});
        return;
      }
    }
  }
  cairo_new_path(cr);
  if (smooth_curve(o)) {
    smooth_path(cr, p, o);
  } else {
    cairo_sink sink{cr};
    polyline_outline(sink, p, o);
  }
  if (o.filled) {
    set_rgb(cr, o.fill);
    if (o.stroked)
      cairo_fill_preserve(cr);
    else
      cairo_fill(cr);
  }
  if (o.stroked) {
    set_stroke(cr, o.line);
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
}

void draw_markers(cairo_t* cr, const page& p, const marker_run& m, marker_splice* splice) {
  double r = marker_radius(p, m);
  set_rgb(cr, m.color);
  cairo_set_dash(cr, nullptr, 0, 0);
  const double width = marker_width(r);
  cairo_set_line_width(cr, width);
  const bool filled = marker_filled(m);
  cairo_sink sink{cr};
  svg_text::fixed_path path;
  auto fate = [&](size_t i) -> stroke_fate {
    if (!splice || filled || splice->runs.size() >= marker_splice::kMaxRuns) return {};
    return own_marker(splice->clips.back(), p, m.shape, p.X(m.points[i].x), p.Y(m.points[i].y), r, width, path);
  };
  for (size_t i = 0; i < m.points.size();) {
    const point& q = m.points[i];
    const stroke_fate first = fate(i);
    if (first.k == stroke_fate::dropped) {
      ++i;
      continue;
    }
    if (first.k != stroke_fate::cairo) {
      // A run holds the markers that cairo would put in one element group.
      const size_t begin = i;
      while (++i < m.points.size() && fate(i).same_element(first)) {
      }
      stand_in(cr, first, *splice, {&m, begin, i, nullptr});
      continue;
    }
    cairo_new_path(cr);
    marker_outline(sink, m.shape, p.X(q.x), p.Y(q.y), r);
    if (filled)
      cairo_fill(cr);
    else
      cairo_stroke(cr);
    ++i;
  }
  cairo_new_path(cr);
}

void draw_text(cairo_t* cr, const page& p, const text_run& t) {
  cairo_save(cr);
  cairo_select_font_face(cr, t.family.c_str(), t.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         t.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, t.height / 100.0 * p.h);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, t.text.c_str(), &ext);
  double dx = t.place == anchor::left ? 0 : t.place == anchor::center ? -ext.x_advance / 2 : -ext.x_advance;
  cairo_translate(cr, p.X(t.x), p.Y(t.y));
  cairo_rotate(cr, -t.angle * M_PI / 180.0);
  cairo_move_to(cr, dx, 0);
  set_rgb(cr, t.color);
  cairo_show_text(cr, t.text.c_str());
  cairo_restore(cr);
}

void clip_to(cairo_t* cr, const page& p, const clip_area& a) {
  cairo_save(cr);
  cairo_new_path(cr);
  double x0 = p.X(std::min(a.x0, a.x1)), x1 = p.X(std::max(a.x0, a.x1));
  double y0 = p.Y(std::max(a.y0, a.y1)), y1 = p.Y(std::min(a.y0, a.y1));
  if (a.exclude) {
    // The page with a hole: even-odd leaves the area itself outside the clip.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, -1, -1, p.w + 2, p.h + 2);
  }
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

clip_state narrowed(const clip_state& c, const page& p, const clip_area& a) {
  clip_state n = c;
  if (a.exclude) {
    n.excluding = true;
    return n;
  }
  // The box of the rectangle clip_to builds, as cairo holds it.
  const double x0 = p.X(std::min(a.x0, a.x1)), x1 = p.X(std::max(a.x0, a.x1));
  const double y0 = p.Y(std::max(a.y0, a.y1)), y1 = p.Y(std::min(a.y0, a.y1));
  const int32_t fx = svg_text::to_fixed(x0), fy = svg_text::to_fixed(y0);
  const int32_t gx = fx + svg_text::to_fixed(x1 - x0), gy = fy + svg_text::to_fixed(y1 - y0);
  const int32_t b[4] = {std::min(fx, gx), std::min(fy, gy), std::max(fx, gx), std::max(fy, gy)};
  if (!n.clipped) {
    n = {b[0], b[1], b[2], b[3], true, n.excluding};
  } else {
    n.x0 = std::max(n.x0, b[0]);
    n.y0 = std::max(n.y0, b[1]);
    n.x1 = std::min(n.x1, b[2]);
    n.y1 = std::min(n.y1, b[3]);
  }
  return n;
}

void paint(cairo_t* cr, const scene& s, marker_splice* splice) {
  free_font_caches_at_exit();
  page p{s.width_in * 72.0, s.height_in * 72.0};
  cairo_save(cr);
  set_rgb(cr, s.background);
  cairo_paint(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  if (splice) splice->clips.assign(1, clip_state{});
  int depth = 0;
  for (const op& o : s.ops) {
    switch (o.kind) {
      case op_kind::path: draw_path(cr, p, o, splice); break;
      case op_kind::markers: draw_markers(cr, p, o.markers, splice); break;
      case op_kind::text: draw_text(cr, p, o.text); break;
      case op_kind::clip_push:
        clip_to(cr, p, o.clip);
        if (splice) splice->clips.push_back(narrowed(splice->clips.back(), p, o.clip));
        ++depth;
        break;
      case op_kind::clip_pop:
        if (depth > 0) {
          cairo_restore(cr);
          if (splice) splice->clips.pop_back();
          --depth;
        }
        break;
    }
  }
  while (depth-- > 0) cairo_restore(cr);
  cairo_restore(cr);
}

void append_prefixed(std::string& out, std::string_view all, size_t from, size_t to, std::string_view prefix);

// Where cairo's opening <svg> tag ends (its '>'), or npos. A prefix is letters,
// digits and underscores: the tag ends where it ended.
size_t svg_tag_end(std::string_view svg) {
  const size_t open = svg.find("<svg");
  return open == std::string_view::npos ? open : svg.find('>', open);
}

// Cairo's SVG with its ids prefixed, `head` after the opening <svg> tag and
// each stand-in line replaced by its run of markers, in one pass: the large
// text is written once. Empty when a stand-in is not where it should be.
std::string spliced(const std::string& svg, const scene& s, const marker_splice& splice, std::string_view prefix,
                    std::string_view title_head, std::string room_given) {
  const page p{s.width_in * 72.0, s.height_in * 72.0};
  static constexpr std::string_view kLimit = "stroke-miterlimit:";
  std::string out = std::move(room_given);
  out.clear();
  const size_t tag_end = svg_tag_end(svg);
  if (tag_end == std::string::npos) return {};
  size_t room = svg.size() + svg.size() / 8 + title_head.size();
  // Room for the longest marker line (a star's) and the longest vertex, so
  // that the text is never moved while it grows; pages of it left unwritten
  // cost nothing.
  for (const marker_splice::run& r : splice.runs) room += r.markers ? (r.end - r.begin) * 320 : r.path->points.size() * 48;
  out.reserve(room);
  // Filled from its start: a large graph's text would take thousands of small-page faults.
  advise_large_pages(out.data(), out.capacity());
  append_prefixed(out, svg, 0, tag_end + 1, prefix);
  out.append(title_head);
  size_t copied = tag_end + 1;
  std::string mark, head;
  svg_text::fixed_path path;
  for (size_t k = 0; k < splice.runs.size(); ++k) {
    mark.assign(kLimit);
    svg_text::append_number(mark, marker_splice::kFirstMark + static_cast<double>(k));
    mark += ";\" d=\"";
    const size_t at = svg.find(mark, copied);
    if (at == std::string::npos) return {};
    const size_t start = svg.rfind('\n', at) + 1;  // npos + 1 is the text's start
    const size_t stop = svg.find('\n', at);
    if (start < copied || stop == std::string::npos || svg.compare(start, 23, "<path style=\"fill:none;") != 0) return {};
    append_prefixed(out, svg, copied, start, prefix);
    head.clear();
    append_prefixed(head, svg, start, at, prefix);
    head += kLimit;
    head += "10;\" d=\"";
    const marker_splice::run& r = splice.runs[k];
    if (!r.markers) {
      path.clear();
      text_sink sink{path};
      polyline_outline(sink, p, *r.path);
      out += head;
      path.append_data(out);
      out += "\"/>\n";
      copied = stop + 1;
      continue;
    }
    const marker_run& m = *r.markers;
    const double radius = marker_radius(p, m);
    for (size_t i = r.begin; i < r.end; ++i) {
      path.clear();
      text_sink sink{path};
      marker_outline(sink, m.shape, p.X(m.points[i].x), p.Y(m.points[i].y), radius);
      out += head;
      path.append_data(out);
      out += "\"/>\n";
    }
    copied = stop + 1;
  }
  append_prefixed(out, svg, copied, svg.size(), prefix);
  return out;
}

// Gives every id of a cairo SVG the prefix, with the references to it, in one
// pass over the text.
// The text of [from, to) with the prefix after each mark; the text before
// `from` still tells whether an "id" stands alone.
void append_prefixed(std::string& out, std::string_view all, size_t from, size_t to, std::string_view prefix) {
  static constexpr std::string_view kMarks[] = {"id=\"", "href=\"#", "url(#"};
  const std::string_view text = all.substr(0, to);
  size_t copied = from;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c != 'i' && c != 'h' && c != 'u') continue;
    for (std::string_view mark : kMarks) {
      if (text.compare(i, mark.size(), mark) != 0) continue;
      // "id" must stand alone, not end a longer attribute name.
      const bool word = mark[0] != 'i' || i == 0 || text[i - 1] == ' ' || text[i - 1] == '\n' || text[i - 1] == '\t';
      i += mark.size();
      out.append(text, copied, i - copied);
      if (word) out.append(prefix);
      copied = i;
      --i;
      break;
    }
  }
  out.append(text, copied, std::string_view::npos);
}

// The ids prefixed, and `head` (as it is) after the opening <svg> tag: the
// large text is written once, not moved again to make room for the head.
std::string prefix_ids(const std::string& svg, std::string_view prefix, std::string_view head,
                       std::string room = {}) {
  std::string out = std::move(room);
  out.clear();
  out.reserve(svg.size() + svg.size() / 8 + head.size());
  const size_t end = svg_tag_end(svg);
  if (end == std::string::npos) {
    append_prefixed(out, svg, 0, svg.size(), prefix);
    return out;
  }
  append_prefixed(out, svg, 0, end + 1, prefix);
  out.append(head);
  append_prefixed(out, svg, end + 1, svg.size(), prefix);
  return out;
}

// Paints the scene as the one page of a vector surface and finishes the
// surface (which it destroys); false with cairo's reason.
bool paint_document(cairo_surface_t* surface, const scene& s, std::string& error, marker_splice* splice = nullptr) {
  cairo_t* cr = cairo_create(surface);
  paint(cr, s, splice);
  cairo_show_page(cr);
  cairo_status_t st = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(st);
    return false;
  }
  return true;
}

}  // namespace

bool parse_device(std::string_view word, device_kind& kind) {
  std::string u;
  for (char c : word) u += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (u == "svg") kind = device_kind::svg;
  else if (u == "png") kind = device_kind::png;
  else if (u == "pdf") kind = device_kind::pdf;
  else return false;
  return true;
}

const char* device_extension(device_kind kind) {
  switch (kind) {
    case device_kind::png: return "png";
    case device_kind::pdf: return "pdf";
    default: return "svg";
  }
}

void paint_scene(cairo_t* cr, const scene& s) { paint(cr, s, nullptr); }

std::string xml_escape(std::string_view s) {
  std::string out;
  for (char c : clean_utf8(s)) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string_view svg_element(std::string_view svg_file) {
  size_t at = svg_file.find("<svg");
  return at == std::string_view::npos ? svg_file : svg_file.substr(at);
}

std::string svg_room(const scene& s) {
  // As much as the longest text an op can take: a vertex, a marker (a
  // star's), a text or clip; past a start.
  size_t room = size_t{1} << 16;
  for (const op& o : s.ops) room += 256 + o.points.size() * 48 + o.markers.points.size() * 320 + o.text.text.size() * 8;
  std::string out;
  out.reserve(room);
  return out;
}

std::string render_svg(const scene& s, std::string_view id_prefix, std::string& error, bool own_markers,
                       size_t* own_written, std::string room) {
  if (own_written) *own_written = 0;
  std::string raw;
  marker_splice splice;
  cairo_surface_t* surface = cairo_svg_surface_create_for_stream(append, &raw, s.width_in * 72.0, s.height_in * 72.0);
  cairo_svg_surface_restrict_to_version(surface, CAIRO_SVG_VERSION_1_1);
  if (!paint_document(surface, s, error, own_markers ? &splice : nullptr)) return {};
  // The ids and the title go in as the markers replace their stand-ins, so
  // that the large text is written only once.
  // The graph's name and description as its accessible title.
  std::string head = "\n<title>" + xml_escape(s.description.empty() ? s.name : s.description) + "</title>";
  if (!s.name.empty()) head += "\n<desc>" + xml_escape(s.name) + "</desc>";
  if (splice.runs.empty()) return prefix_ids(raw, id_prefix, head, std::move(room));
  std::string svg = spliced(raw, s, splice, id_prefix, head, std::move(room));
  raw = std::string();
  // Should a stand-in go missing, cairo draws every marker after all.
  if (svg.empty()) return render_svg(s, id_prefix, error, false);
  if (own_written)
    for (const marker_splice::run& r : splice.runs) *own_written += r.markers ? r.end - r.begin : 1;
  return svg;
}

static std::string shown_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

static double png_dpi(double dpi) { return dpi >= 10 && dpi <= 2400 ? dpi : 96; }

bool renderable(const scene& s, device_kind kind, double dpi, std::string& error) {
  if (kind != device_kind::png) return true;
  dpi = png_dpi(dpi);
  const long w = std::max(1L, std::lround(s.width_in * dpi));
  const long h = std::max(1L, std::lround(s.height_in * dpi));
  // The image library's limit, said in the user's terms rather than its own.
  if (w <= kMaxPngSide && h <= kMaxPngSide) return true;
  error = "the image would be " + std::to_string(w) + " by " + std::to_string(h) + " pixels (HSIZE=" +
          shown_number(s.width_in) + " by VSIZE=" + shown_number(s.height_in) + " inches at DPI=" + shown_number(dpi) +
          "), and a PNG graph is at most " + std::to_string(kMaxPngSide) +
          " pixels wide and high; lower DPI=, HSIZE= or VSIZE=";
  return false;
}

std::string render_png(const scene& s, double dpi, std::string& error) {
  if (!renderable(s, device_kind::png, dpi, error)) return {};
  dpi = png_dpi(dpi);
  double k = dpi / 72.0;
  const long w = std::max(1L, std::lround(s.width_in * dpi));
  const long h = std::max(1L, std::lround(s.height_in * dpi));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, k, k);
  paint_scene(cr, s);
  cairo_status_t st = cairo_status(cr);
  cairo_destroy(cr);
  std::string out;
  if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_write_to_png_stream(surface, append, &out);
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(st);
    return {};
  }
  return out;
}

std::string render_pdf(const scene& s, std::string& error) {
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &out, s.width_in * 72.0, s.height_in * 72.0);
  if (!s.description.empty() || !s.name.empty())
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE,
                                   (s.description.empty() ? s.name : s.description).c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "durvo");
  if (!paint_document(surface, s, error)) return {};
  return out;
}

std::string render(const scene& s, device_kind kind, double dpi, std::string_view id_prefix, std::string& error,
                   std::string room) {
  switch (kind) {
    case device_kind::png: return render_png(s, dpi, error);
    case device_kind::pdf: return render_pdf(s, error);
    default: return render_svg(s, id_prefix, error, true, nullptr, std::move(room));
  }
}

}  // namespace host::graphics
