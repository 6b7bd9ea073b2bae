// The SVG back end writes most markers itself: the file must be the one cairo
// writes when it draws every marker, on scenes of every kind of content.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "host/graphics/render.h"
#include "host/graphics/scene.h"
#include "host/graphics/svg_path_text.h"

namespace hg = host::graphics;

namespace {

hg::op markers(std::vector<hg::point> pts, hg::marker_shape shape, bool filled, double size, hg::rgb color) {
  hg::op o;
  o.kind = hg::op_kind::markers;
  o.markers.points = std::move(pts);
  o.markers.shape = shape;
  o.markers.filled = filled;
  o.markers.size = size;
  o.markers.color = color;
  return o;
}

hg::op clip(double x0, double y0, double x1, double y1, bool exclude) {
  hg::op o;
  o.kind = hg::op_kind::clip_push;
  o.clip = {x0, y0, x1, y1, exclude};
  return o;
}

hg::op pop() {
  hg::op o;
  o.kind = hg::op_kind::clip_pop;
  return o;
}

hg::op text(std::string s, double x, double y, double angle) {
  hg::op o;
  o.kind = hg::op_kind::text;
  o.text.text = std::move(s);
  o.text.family = "DejaVu Sans";
  o.text.x = x;
  o.text.y = y;
  o.text.angle = angle;
  return o;
}

hg::op line(std::vector<hg::point> pts, int line_type, hg::rgb color, bool filled = false) {
  hg::op o;
  o.kind = hg::op_kind::path;
  o.points = std::move(pts);
  o.line = {color, 0.75, line_type};
  o.closed = filled;
  o.filled = filled;
  o.fill = {0.9, 0.3, 0.1};
  return o;
}

// Points spread over the page and past its edges, some on a fine grid so
// that markers repeat and touch.
std::vector<hg::point> scattered(std::mt19937& g, size_t n, double lo, double hi) {
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<hg::point> pts;
  for (size_t i = 0; i < n; ++i) {
    hg::point q{u(g), u(g)};
    if (i % 5 == 0) q = {std::round(q.x * 8) / 8, std::round(q.y * 8) / 8};
    pts.push_back(q);
  }
  return pts;
}

// Points along the sides of a box (graph units), within a marker's reach of
// them, some of them on a grid so that neighbours share their extents.
std::vector<hg::point> along_edges(std::mt19937& g, size_t n, double x0, double y0, double x1, double y1) {
  std::uniform_real_distribution<double> off(-2.5, 2.5), u(0, 1);
  std::vector<hg::point> pts;
  for (size_t i = 0; i < n; ++i) {
    const double t = u(g), d = off(g);
    hg::point q;
    switch (i % 4) {
      case 0: q = {x0 + d, y0 + t * (y1 - y0)}; break;
      case 1: q = {x1 + d, y0 + t * (y1 - y0)}; break;
      case 2: q = {x0 + t * (x1 - x0), y0 + d}; break;
      default: q = {x0 + t * (x1 - x0), y1 + d}; break;
    }
    if (i % 3 == 0) q = {std::round(q.x * 40) / 40, std::round(q.y * 40) / 40};
    pts.push_back(q);
  }
  return pts;
}

struct scene_case {
  const char* what;
  hg::scene scene;
  bool own_some;  // the back end must write some markers itself
};

std::vector<scene_case> cases() {
  std::mt19937 g(53);
  std::vector<scene_case> out;
  const hg::rgb black{0, 0, 0}, gray{211 / 255.0, 211 / 255.0, 211 / 255.0}, odd{0.123456789, 0.5, 1.0 / 3};
  const hg::marker_shape shapes[] = {hg::marker_shape::plus,    hg::marker_shape::cross,    hg::marker_shape::star,
                                     hg::marker_shape::square,  hg::marker_shape::diamond,  hg::marker_shape::triangle,
                                     hg::marker_shape::circle,  hg::marker_shape::dot};
  {
    hg::scene s;
    s.ops.push_back(markers(scattered(g, 3000, -5, 105), hg::marker_shape::plus, false, 1.5, black));
    out.push_back({"plus markers over the whole page and past it", s, true});
  }
  {
    hg::scene s;
    s.ops.push_back(clip(10, 12, 90.3, 88.7, false));
    s.ops.push_back(markers(scattered(g, 2000, 0, 100), hg::marker_shape::plus, false, 1.5, black));
    s.ops.push_back(pop());
    s.ops.push_back(markers(scattered(g, 300, 0, 100), hg::marker_shape::cross, false, 2, odd));
    out.push_back({"markers in and out of a clip area", s, true});
  }
  {
    hg::scene s;
    for (hg::marker_shape sh : shapes)
      for (bool filled : {false, true})
        for (double size : {0.0001, 0.01, 0.7, 1.5, 6.0})
          s.ops.push_back(markers(scattered(g, 40, 0, 100), sh, filled, size, filled ? odd : gray));
    out.push_back({"every shape, filled or not, of every size", s, true});
  }
  {
    hg::scene s;
    s.ops.push_back(clip(5, 5, 95, 95, false));
    s.ops.push_back(clip(30, 30, 70, 70, true));
    s.ops.push_back(markers(scattered(g, 500, 0, 100), hg::marker_shape::plus, false, 1.5, black));
    s.ops.push_back(pop());
    s.ops.push_back(clip(20.01, 20.01, 40, 80, false));
    s.ops.push_back(markers(scattered(g, 500, 0, 100), hg::marker_shape::diamond, false, 1.5, black));
    s.ops.push_back(pop());
    s.ops.push_back(markers(scattered(g, 500, 0, 100), hg::marker_shape::triangle, false, 1.5, black));
    s.ops.push_back(pop());
    out.push_back({"nested inclusion and exclusion clips", s, true});
  }
  {
    hg::scene s;
    s.width_in = 3.3;
    s.height_in = 7.77;
    s.ops.push_back(line({{0, 0}, {50, 50}, {100, 20}}, 1, black));
    s.ops.push_back(text("Hours to failure", 50, 2, 0));
    s.ops.push_back(markers(scattered(g, 200, 0, 100), hg::marker_shape::square, false, 1.5, gray));
    s.ops.push_back(line({{10, 10}, {90, 10}, {90, 90}, {10, 90}}, 1, black, true));
    s.ops.push_back(markers(scattered(g, 200, 0, 100), hg::marker_shape::square, false, 1.5, gray));
    s.ops.push_back(text("Durée de vie — 寿命 µ", 3, 50, 90));
    s.ops.push_back(line({{5, 5}, {95, 95}}, 2, odd));
    s.ops.push_back(markers(scattered(g, 200, 0, 100), hg::marker_shape::star, false, 3, odd));
    s.ops.push_back(line({{5, 95}, {95, 5}}, 4, gray));
    s.ops.push_back(clip(0, 0, 50, 50, false));
    s.ops.push_back(text("Percent", 10, 40, 30));
    s.ops.push_back(markers(scattered(g, 200, 0, 100), hg::marker_shape::plus, false, 1.5, black));
    s.ops.push_back(pop());
    out.push_back({"markers among lines, fills, dashes, texts and clips", s, true});
  }
  {
    hg::scene s;
    s.ops.push_back(markers(scattered(g, 50, -50, -10), hg::marker_shape::plus, false, 1.5, black));
    s.ops.push_back(markers(scattered(g, 50, 110, 150), hg::marker_shape::plus, false, 1.5, black));
    out.push_back({"markers off the page", s, false});
  }
  {
    hg::scene s;
    s.ops.push_back(markers(along_edges(g, 600, 0, 0, 100, 100), hg::marker_shape::plus, false, 1.5, black));
    s.ops.push_back(clip(-3, -2.5, 103.3, 101.7, false));
    s.ops.push_back(markers(along_edges(g, 600, 0, 0, 100, 100), hg::marker_shape::cross, false, 1.5, black));
    s.ops.push_back(markers(along_edges(g, 600, -3, -2.5, 103.3, 101.7), hg::marker_shape::star, false, 2, odd));
    s.ops.push_back(pop());
    out.push_back({"markers on the page's edges, with and without a clip past them", s, true});
  }
  {
    hg::scene s;
    s.ops.push_back(clip(10.37, 12.11, 90.3, 88.7, false));
    for (hg::marker_shape sh : shapes)
      for (double size : {0.4, 1.5, 4.0})
        s.ops.push_back(markers(along_edges(g, 120, 10.37, 12.11, 90.3, 88.7), sh, false, size, black));
    s.ops.push_back(clip(20.5, 5, 60.25, 70.125, false));
    s.ops.push_back(markers(along_edges(g, 800, 10.37, 12.11, 90.3, 88.7), hg::marker_shape::plus, false, 1.5, gray));
    s.ops.push_back(markers(along_edges(g, 800, 20.5, 5, 60.25, 70.125), hg::marker_shape::plus, false, 1.5, gray));
    s.ops.push_back(pop());
    s.ops.push_back(pop());
    out.push_back({"markers on the edges of nested clip areas", s, true});
  }
  {
    hg::scene s;  // a page of whole points, where clip edges fall on whole points
    s.width_in = 5;
    s.height_in = 5;
    s.ops.push_back(clip(10, 25, 75, 90, false));
    s.ops.push_back(markers(along_edges(g, 800, 10, 25, 75, 90), hg::marker_shape::square, false, 1.5, black));
    s.ops.push_back(markers(along_edges(g, 800, 10, 25, 75, 90), hg::marker_shape::plus, false, 2.5, black));
    s.ops.push_back(clip(40, 40, 40, 60, false));
    s.ops.push_back(markers(scattered(g, 50, 30, 70), hg::marker_shape::plus, false, 1.5, black));
    s.ops.push_back(pop());
    s.ops.push_back(pop());
    s.ops.push_back(clip(90, 90, 120, 120, false));
    s.ops.push_back(markers(along_edges(g, 400, 90, 90, 100, 100), hg::marker_shape::diamond, false, 1.5, odd));
    s.ops.push_back(pop());
    out.push_back({"clip edges on whole points, an empty clip, a clip past the page's corner", s, true});
  }
  return out;
}

// The number in the page group's id counts the surfaces cairo made in the
// process so far, whoever made them.
std::string without_surface_number(std::string svg) {
  const size_t at = svg.find("<g id=\"G_surface");
  if (at == std::string::npos) return svg;
  const size_t digits = at + 16;
  size_t end = digits;
  while (end < svg.size() && std::isdigit(static_cast<unsigned char>(svg[end]))) ++end;
  return svg.erase(digits, end - digits);
}

TEST(SvgMarkers, TheFileIsTheOneCairoWritesForEveryMarker) {
  for (const scene_case& c : cases()) {
    std::string error;
    size_t own = 0;
    const std::string plain = without_surface_number(hg::render_svg(c.scene, "G_", error, false));
    ASSERT_GT(plain.size(), 100u) << c.what << ": " << error;
    const std::string fast = without_surface_number(hg::render_svg(c.scene, "G_", error, true, &own));
    if (c.own_some)
      EXPECT_GT(own, 0u) << c.what;
    else
      EXPECT_EQ(own, 0u) << c.what;
    if (fast == plain) continue;
    size_t at = 0;
    while (at < plain.size() && at < fast.size() && plain[at] == fast[at]) ++at;
    const size_t from = plain.rfind('\n', at) == std::string::npos ? 0 : plain.rfind('\n', at) + 1;
    ADD_FAILURE() << c.what << ": differs at byte " << at << "\ncairo: " << plain.substr(from, 300)
                  << "\nown:   " << fast.substr(from, 300);
  }
}

// Coordinates in 256ths as the surface prints them, against the general
// number printing over a stretch around zero and large values.
TEST(SvgMarkers, FixedPointCoordinatesPrintAsNumbers) {
  namespace st = hg::svg_text;
  std::vector<int32_t> values;
  for (int32_t f = -70000; f <= 70000; ++f) values.push_back(f);
  for (int32_t f : {8388607, -8388608, 2000000000, -2000000000, 255 * 256 + 255}) values.push_back(f);
  for (int32_t f : values) {
    std::string a, b;
    st::append_fixed(a, f);
    st::append_number(b, f / 256.0);
    ASSERT_EQ(a, b) << f;
  }
  // The rounding to 256ths is cairo's: ties go to even.
  EXPECT_EQ(st::to_fixed(0.5 / 256), 0);
  EXPECT_EQ(st::to_fixed(1.5 / 256), 2);
  EXPECT_EQ(st::to_fixed(-1.5 / 256), -2);
  EXPECT_EQ(st::to_fixed(51.09), 13079);
  EXPECT_EQ(st::to_fixed(-3.999), -1024);
}

}  // namespace
