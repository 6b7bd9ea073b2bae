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

#include "host/graphics/display_list.h"
#include "host/graphics/metrics.h"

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

void set_stroke(cairo_t* cr, const stroke& s) {
  set_rgb(cr, s.color);
  double w = s.width > 0 ? s.width : 1;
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

void draw_path(cairo_t* cr, const page& p, const op& o) {
  cairo_new_path(cr);
  if (o.smooth && !o.closed && o.points.size() >= 3) {
    smooth_path(cr, p, o);
  } else {
    size_t next_break = 0;
    for (size_t i = 0; i < o.points.size(); ++i) {
      double x = p.X(o.points[i].x), y = p.Y(o.points[i].y);
      const bool starts = i == 0 || (next_break < o.breaks.size() && o.breaks[next_break] == i);
      if (starts && i > 0) ++next_break;
      if (starts)
        cairo_move_to(cr, x, y);
      else
        cairo_line_to(cr, x, y);
    }
  }
  if (o.closed) cairo_close_path(cr);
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

void marker_outline(cairo_t* cr, marker_shape shape, double x, double y, double r) {
  switch (shape) {
    case marker_shape::plus:
      cairo_move_to(cr, x - r, y);
      cairo_line_to(cr, x + r, y);
      cairo_move_to(cr, x, y - r);
      cairo_line_to(cr, x, y + r);
      break;
    case marker_shape::cross:
      cairo_move_to(cr, x - r * 0.8, y - r * 0.8);
      cairo_line_to(cr, x + r * 0.8, y + r * 0.8);
      cairo_move_to(cr, x - r * 0.8, y + r * 0.8);
      cairo_line_to(cr, x + r * 0.8, y - r * 0.8);
      break;
    case marker_shape::star:
      for (int k = 0; k < 3; ++k) {
        double a = M_PI / 2 + k * M_PI / 3;
        cairo_move_to(cr, x - r * std::cos(a), y - r * std::sin(a));
        cairo_line_to(cr, x + r * std::cos(a), y + r * std::sin(a));
      }
      break;
    case marker_shape::square: cairo_rectangle(cr, x - r * 0.8, y - r * 0.8, r * 1.6, r * 1.6); break;
    case marker_shape::diamond:
      cairo_move_to(cr, x, y - r);
      cairo_line_to(cr, x + r, y);
      cairo_line_to(cr, x, y + r);
      cairo_line_to(cr, x - r, y);
      cairo_close_path(cr);
      break;
    case marker_shape::triangle:
      cairo_move_to(cr, x, y - r);
      cairo_line_to(cr, x + r * 0.87, y + r * 0.5);
      cairo_line_to(cr, x - r * 0.87, y + r * 0.5);
      cairo_close_path(cr);
      break;
    case marker_shape::circle:
      cairo_new_sub_path(cr);
      cairo_arc(cr, x, y, r * 0.85, 0, 2 * M_PI);
      break;
    case marker_shape::dot:
      cairo_new_sub_path(cr);
      cairo_arc(cr, x, y, r * 0.35, 0, 2 * M_PI);
      break;
  }
}

void draw_markers(cairo_t* cr, const page& p, const marker_run& m) {
  double r = m.size / 100.0 * p.h / 2.0;
  bool open_shape = m.shape == marker_shape::plus || m.shape == marker_shape::cross || m.shape == marker_shape::star;
  set_rgb(cr, m.color);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_line_width(cr, std::max(0.5, r / 5));
  for (const point& q : m.points) {
    cairo_new_path(cr);
    marker_outline(cr, m.shape, p.X(q.x), p.Y(q.y), r);
    if ((m.filled || m.shape == marker_shape::dot) && !open_shape)
      cairo_fill(cr);
    else
      cairo_stroke(cr);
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

// Gives every id of a cairo SVG the prefix, with the references to it, in one
// pass over the text.
std::string prefix_ids(const std::string& svg, std::string_view prefix) {
  std::string out;
  out.reserve(svg.size() + svg.size() / 8);
  static constexpr std::string_view kMarks[] = {"id=\"", "href=\"#", "url(#"};
  const std::string_view text(svg);
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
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
  return out;
}

// Paints the scene as the one page of a vector surface and finishes the
// surface (which it destroys); false with cairo's reason.
bool paint_document(cairo_surface_t* surface, const scene& s, std::string& error) {
  cairo_t* cr = cairo_create(surface);
  paint_scene(cr, s);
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

void paint_scene(cairo_t* cr, const scene& s) {
  free_font_caches_at_exit();
  page p{s.width_in * 72.0, s.height_in * 72.0};
  cairo_save(cr);
  set_rgb(cr, s.background);
  cairo_paint(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  int depth = 0;
  for (const op& o : s.ops) {
    switch (o.kind) {
      case op_kind::path: draw_path(cr, p, o); break;
      case op_kind::markers: draw_markers(cr, p, o.markers); break;
      case op_kind::text: draw_text(cr, p, o.text); break;
      case op_kind::clip_push:
        clip_to(cr, p, o.clip);
        ++depth;
        break;
      case op_kind::clip_pop:
        if (depth > 0) {
          cairo_restore(cr);
          --depth;
        }
        break;
    }
  }
  while (depth-- > 0) cairo_restore(cr);
  cairo_restore(cr);
}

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

std::string render_svg(const scene& s, std::string_view id_prefix, std::string& error) {
  std::string raw;
  cairo_surface_t* surface = cairo_svg_surface_create_for_stream(append, &raw, s.width_in * 72.0, s.height_in * 72.0);
  cairo_svg_surface_restrict_to_version(surface, CAIRO_SVG_VERSION_1_1);
  if (!paint_document(surface, s, error)) return {};
  std::string svg = prefix_ids(raw, id_prefix);
  // The graph's name and description as its accessible title.
  size_t open = svg.find("<svg");
  size_t end = open == std::string::npos ? std::string::npos : svg.find('>', open);
  if (end != std::string::npos) {
    std::string head = "\n<title>" + xml_escape(s.description.empty() ? s.name : s.description) + "</title>";
    if (!s.name.empty()) head += "\n<desc>" + xml_escape(s.name) + "</desc>";
    svg.insert(end + 1, head);
  }
  return svg;
}

static std::string shown_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string render_png(const scene& s, double dpi, std::string& error) {
  if (!(dpi >= 10 && dpi <= 2400)) dpi = 96;
  double k = dpi / 72.0;
  const long w = std::max(1L, std::lround(s.width_in * dpi));
  const long h = std::max(1L, std::lround(s.height_in * dpi));
  // The image library's limit, said in the user's terms rather than its own.
  if (w > kMaxPngSide || h > kMaxPngSide) {
    error = "the image would be " + std::to_string(w) + " by " + std::to_string(h) + " pixels (HSIZE=" +
            shown_number(s.width_in) + " by VSIZE=" + shown_number(s.height_in) + " inches at DPI=" + shown_number(dpi) +
            "), and a PNG graph is at most " + std::to_string(kMaxPngSide) +
            " pixels wide and high; lower DPI=, HSIZE= or VSIZE=";
    return {};
  }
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

std::string render(const scene& s, device_kind kind, double dpi, std::string_view id_prefix, std::string& error) {
  switch (kind) {
    case device_kind::png: return render_png(s, dpi, error);
    case device_kind::pdf: return render_pdf(s, error);
    default: return render_svg(s, id_prefix, error);
  }
}

}  // namespace host::graphics
