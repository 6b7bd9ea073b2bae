/*
 * Turns the observations of a data set into drawing calls on a display list. The registered
 * service annotate_draw checks the request, builds a frame from the panel's axes and passes it to
 * draw_annotate, which finds its columns once and then runs the observations in order. The order
 * matters, because the pen position and the polygon being gathered carry over from one observation
 * to the next. An unusable observation is counted and passed over, while a missing required column
 * ends the work before anything is drawn.
 */
#include "host/graphics/annotate.h"

#include <cctype>
#include <cmath>
#include <optional>

#include "abi/gfx.h"
#include "host/core/messages.h"
#include "host/core/options.h"
#include "host/core/session.h"
#include "host/core/vectors.h"
#include "host/data/data_set.h"
#include "host/graphics/service.h"

namespace host::graphics {
namespace {

// Blanks and NULs are cut at the end, where values are padded, but only blanks at the front.
std::string trimmed_upper(std::string_view s) {
  std::string u = upper(s);
  while (!u.empty() && (u.back() == ' ' || u.back() == '\0')) u.pop_back();
  size_t i = 0;
  while (i < u.size() && u[i] == ' ') ++i;
  return u.substr(i);
}

// Zero-based column numbers; -1 stands for a variable that is absent or of the wrong type.
struct columns {
  int function = -1, x = -1, y = -1, xsys = -1, ysys = -1, text = -1, color = -1, size = -1, style = -1,
      position = -1, line = -1, angle = -1;
};

// find_variable counts from 1 and gives 0 for an unknown name, hence n - 1. A variable of the
// wrong type counts as absent, so a numeric COLOR is ignored rather than read as characters.
int column(const data::data_set& ds, const char* name, bool numeric) {
  int n = ds.find_variable(name);
  if (n == 0) return -1;
  const data::variable& v = ds.variables()[static_cast<size_t>(n - 1)];
  return v.numeric() == numeric ? n - 1 : -1;
}

// A column of codes (XSYS, YSYS, POSITION) of either type: a CSV column of
// bare digits reads as numbers.
int code_column(const data::data_set& ds, const char* name) {
  int n = ds.find_variable(name);
  return n == 0 ? -1 : n - 1;
}

}  // namespace

annotate_result draw_annotate(display_list& dl, color_table& colors, const data::data_set& ds,
                              const annotate_frame& f) {
  annotate_result res;
  columns c;
  c.function = column(ds, "FUNCTION", false);
  c.x = column(ds, "X", true);
  c.y = column(ds, "Y", true);
  if (c.function < 0 || c.x < 0 || c.y < 0) {
    res.error = "it needs a character FUNCTION and numeric X and Y";
    return res;
  }
  c.xsys = code_column(ds, "XSYS");
  c.ysys = code_column(ds, "YSYS");
  c.text = column(ds, "TEXT", false);
  c.color = column(ds, "COLOR", false);
  c.size = column(ds, "SIZE", true);
  c.style = column(ds, "STYLE", false);
  c.position = code_column(ds, "POSITION");
  c.line = column(ds, "LINE", true);
  c.angle = column(ds, "ANGLE", true);

  auto chars = [&](const std::byte* rec, int col) { return col < 0 ? std::string() : trimmed_upper(ds.chars(rec, col)); };
  // A code as text: a whole number from 0 to 9 is its digit; other numbers
  // are no code (missing becomes the default).
  auto code = [&](const std::byte* rec, int col) {
    if (col < 0) return std::string();
    if (!ds.variables()[static_cast<size_t>(col)].numeric()) return chars(rec, col);
    const double v = ds.number(rec, col);
    if (!std::isfinite(v)) return std::string();
    // The mark ? is neither a coordinate system nor a position: 12 or 2.5 in XSYS makes place
    // refuse the point, while in POSITION it falls back to the centre.
    return v >= 0 && v <= 9 && v == std::floor(v) ? std::string(1, static_cast<char>('0' + static_cast<int>(v)))
                                                  : std::string("?");
  };
  // Label text keeps its case and its leading blanks; only the padding at the end goes.
  auto raw_text = [&](const std::byte* rec, int col) {
    if (col < 0) return std::string();
    std::string s(ds.chars(rec, col));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
  };
  auto num = [&](const std::byte* rec, int col, double dflt) {
    if (col < 0) return dflt;
    double v = ds.number(rec, col);
    return std::isfinite(v) ? v : dflt;
  };
  // A coordinate in graph units; nothing when it is missing or its system is not known.
  auto place = [&](double v, const std::string& sys, bool vertical) -> std::optional<double> {
    if (!std::isfinite(v)) return std::nullopt;
    double lo = vertical ? f.y0 : f.x0, hi = vertical ? f.y1 : f.x1;
    double mn = vertical ? f.y_min : f.x_min, mx = vertical ? f.y_max : f.x_max;
    char s = sys.empty() ? '2' : sys[0];
    // With a data area from 10 to 90, a value of 25 lands at 10 + 0.25 * 80 = 30.
    if (s == '1') return lo + v / 100.0 * (hi - lo);
    if (s == '2') {
      // An axis of no length would divide by zero. Limits that are not numbers compare as unequal,
      // so the isfinite test has to catch them. An axis whose maximum lies below its minimum still
      // works.
      if (!(mx != mn) || !std::isfinite(mx - mn)) return std::nullopt;
      return lo + (v - mn) / (mx - mn) * (hi - lo);
    }
    if (s == '3') return v;
    return std::nullopt;
  };

  // Set by MOVE, DRAW and BAR. It is empty after one of them had no usable point, and then the
  // next DRAW or BAR draws nothing.
  std::optional<point> pen;
  std::vector<point> poly;
  // True while a polygon is open and its vertices so far were all usable.
  bool poly_ok = false;
  rgb poly_color;
  bool poly_solid = false;
  stroke poly_line;
  // Draws the gathered polygon if it has three vertices or more, and resets the state either way,
  // so calling it with no polygon open does nothing.
  auto end_poly = [&] {
    if (poly_ok && poly.size() >= 3) {
      if (poly_solid)
        dl.area(poly, poly_color, &poly_line);
      else {
        std::vector<point> ring = poly;
        // polyline does not close its path, so the first vertex is repeated at the end.
        ring.push_back(poly.front());
        dl.polyline(ring, poly_line);
      }
      ++res.drawn;
    }
    poly.clear();
    poly_ok = false;
  };

  // Nothing an annotate data set places goes outside the graph's own area: a
  // label above the axis range must not write over the titles.
  const bool clip = f.bounds && std::isfinite((*f.bounds)[0]) && std::isfinite((*f.bounds)[1]) &&
                    std::isfinite((*f.bounds)[2]) && std::isfinite((*f.bounds)[3]) &&
                    (*f.bounds)[2] > (*f.bounds)[0] && (*f.bounds)[3] > (*f.bounds)[1];
  if (clip) dl.push_clip({(*f.bounds)[0], (*f.bounds)[1], (*f.bounds)[2], (*f.bounds)[3], false});

  for (int64_t i = 0; i < ds.observations(); ++i) {
    const std::byte* rec = ds.record(i);
    std::string fn = chars(rec, c.function);
    // Even an unknown function ends the polygon, which puts it beneath whatever this observation
    // draws.
    if (fn != "POLYCONT") end_poly();
    std::optional<double> gx = place(ds.number(rec, c.x), code(rec, c.xsys), false);
    std::optional<double> gy = place(ds.number(rec, c.y), code(rec, c.ysys), true);
    std::optional<point> at;
    if (gx && gy) at = point{*gx, *gy};
    int ci = colors.index(chars(rec, c.color));
    // An unknown colour (-1) is drawn in entry 0, black; the observation still counts as drawn.
    rgb color = colors.color(ci < 0 ? 0 : ci);
    double size = num(rec, c.size, 1);
    if (!(size > 0)) size = 1;
    stroke line;
    line.color = color;
    line.line_type = static_cast<int>(num(rec, c.line, 1));
    std::string style = chars(rec, c.style);

    bool ok = at.has_value();
    if (fn == "MOVE") {
      pen = at;
    } else if (fn == "DRAW") {
      if (ok && pen) dl.line(*pen, *at, line);
      ok = ok && pen.has_value();
      pen = at;  // a missing point breaks the line until the next good one
    } else if (fn == "LABEL") {
      if (ok) {
        text_run t;
        t.text = raw_text(rec, c.text);
        font_face face = resolve_font(style.empty() ? "SIMPLEX" : style);
        t.family = face.family;
        t.bold = face.bold;
        t.italic = face.italic;
        t.height = size * dl.cell_height();
        t.angle = num(rec, c.angle, 0);
        t.color = color;
        std::string p = code(rec, c.position);
        // k is row * 3 + column, and anything but a single digit from 1 to 9 gives 4, the centre.
        // For "3", k = 2, which is row 0 and column 2: the text starts at the point and stands
        // above it.
        int k = p.size() == 1 && p[0] >= '1' && p[0] <= '9' ? p[0] - '1' : 4;
        t.place = k % 3 == 0 ? anchor::right : k % 3 == 1 ? anchor::center : anchor::left;
        // Rows: above the point, centred on it, below it (before the turn).
        double dy = k / 3 == 0 ? 0.2 * t.height : k / 3 == 1 ? -0.35 * t.height : -1.2 * t.height;
        double a = t.angle * M_PI / 180.0;
        // dy is in percent of the height but x in percent of the width, so the sideways part is
        // divided by the page's shape. On a page of 10 by 5 inches, text turned by 90 degrees with
        // dy = 2 moves x by -1.
        double w_over_h = dl.content().width_in / dl.content().height_in;
        t.x = at->x - dy * std::sin(a) / w_over_h;
        t.y = at->y + dy * std::cos(a);
        ok = !t.text.empty();
        if (ok) dl.text(t);
      }
    } else if (fn == "SYMBOL") {
      if (ok) {
        marker_run m;
        parse_marker(raw_text(rec, c.text), m.shape, m.filled);
        m.size = size * dl.cell_height();
        m.color = color;
        m.points = {*at};
        dl.markers(m);
      }
    } else if (fn == "POLY") {
      poly.clear();
      poly_ok = ok;
      if (ok) poly.push_back(*at);
      poly_color = color;
      // Polygons are filled unless STYLE says otherwise, whereas bars are hollow unless it says
      // SOLID.
      poly_solid = style != "EMPTY" && style != "E";
      poly_line = line;
    } else if (fn == "POLYCONT") {
      // A polygon with a missing vertex is not drawn at all.
      if (!ok) poly_ok = false;
      if (ok && poly_ok) poly.push_back(*at);
      ok = ok && poly_ok;
    } else if (fn == "BAR") {
      if (ok && pen) {
        bool solid = style == "SOLID" || style == "S";
        dl.box(pen->x, pen->y, at->x, at->y, &line, solid ? &color : nullptr);
      }
      ok = ok && pen.has_value();
      // The corner just used becomes the pen, so a following BAR or DRAW starts there.
      pen = at;
    } else {
      ok = false;
    }
    // MOVE draws nothing and a polygon is counted once, by end_poly, so these three add only to
    // the skipped count.
    if (fn == "POLY" || fn == "POLYCONT" || fn == "MOVE") {
      if (!ok) ++res.skipped;
    } else if (ok) {
      ++res.drawn;
    } else {
      ++res.skipped;
    }
  }
  // A polygon at the very end has no later observation to close it, and it must be drawn before
  // the clip area is removed.
  end_poly();
  if (clip) dl.pop_clip();
  return res;
}

namespace {

// The service the plot code calls: the prepared copy drawn on the current
// entry, with coordinates placed through the panel's axes.
int32_t annotate_draw(const gfx_annotate_request* r) {
  // No exception leaves the routine; the caller gets a status instead.
  try {
    open_entry* e = current_entry();
    if (r == nullptr || e == nullptr || r->annotate == nullptr || r->horizontal == nullptr || r->vertical == nullptr)
      return hostabi::kStatusInvalidArgument;
    if (!data::data_set::is_live(r->annotate)) return hostabi::kStatusInvalidArgument;
    const gfx_annotate_axis& h = *r->horizontal;
    const gfx_annotate_axis& v = *r->vertical;
    annotate_frame f;
    // The offsets narrow the area at both ends: with area_x 10, extent 80 and offsets 2 and 3, the
    // axis range covers 12 to 87.
    f.x0 = h.area_x + h.offset_low;
    f.x1 = h.area_x + h.extent - h.offset_high;
    f.y0 = v.area_y + v.offset_low;
    f.y1 = v.area_y + v.extent - v.offset_high;
    f.x_min = h.minimum;
    f.x_max = h.maximum;
    f.y_min = v.minimum;
    f.y_max = v.maximum;
    if (const double* vp = r->viewport; vp != nullptr) f.bounds = std::array<double, 4>{vp[0], vp[1], vp[2], vp[3]};
    static color_table colors;
    annotate_result res = draw_annotate(e->list, colors, data::data_set::of(r->annotate), f);
    // Only a missing required column fails the call; skipped observations do not.
    if (!res.error.empty()) {
      session::current().log(kGraphicsGroup, kMsgBadDrawing, severity::warning,
                             format_message(kGraphicsGroup, kMsgBadDrawing, ("annotate data: " + res.error).c_str()));
      return hostabi::kStatusInvalidArgument;
    }
    return 0;
  } catch (...) {
    return hostabi::kStatusInvalidArgument;
  }
}

HOST_ROUTINE(hostabi::HV_ANNOTATE, hostabi::ANNOTATE_DRAW, hostabi::fn_annotate_draw, annotate_draw);

}  // namespace
}  // namespace host::graphics
