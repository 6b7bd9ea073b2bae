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

// Coordinates in these scenes are percent of the page, 0 to 100 each way, so values below 0 or
// above 100 lie past its edges.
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

// Opens a clip area that holds for the ops after it until the matching pop(). Areas nest and add
// up: with exclude the box is cut out of what the outer areas leave, otherwise drawing is kept to
// the part inside the box.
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

// A filled line is closed as well. The fill colour is set either way, and callers that need
// another width or a closed outline without fill change the op afterwards, as pieces() does.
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

// An open line of several pieces, each starting at one of the breaks.
hg::op pieces(std::vector<hg::point> pts, std::vector<uint32_t> breaks, int line_type, double width, bool closed) {
  // A break is the index in pts of the first vertex of a new piece. Four points with breaks 2 and
  // 3 make one line of two points and then two pieces of a single point each.
  hg::op o = line(std::move(pts), line_type, {0.2, 0.4, 0.6});
  o.breaks = std::move(breaks);
  o.line.width = width;
  o.closed = closed;
  return o;
}

// Lines of random pieces: short steps that now and then stop, turn back,
// repeat a vertex or go on straight, as a step curve's segments do.
hg::op random_pieces(std::mt19937& g, size_t n, double lo, double hi, int line_type, double width) {
  std::uniform_real_distribution<double> u(lo, hi), step(-0.5, 0.5);
  std::uniform_int_distribution<int> what(0, 9);
  std::vector<hg::point> pts{{u(g), u(g)}};
  std::vector<uint32_t> breaks;
  // Each pass appends exactly one vertex, so pts.size() equals i at its start and a break recorded
  // as i names the vertex about to be added.
  for (size_t i = 1; i < n; ++i) {
    hg::point q = pts.back();
    // Case 3 goes on as far in x as the last step did: after 5 and 7 it gives 2 * 7 - 5 = 9. With
    // one vertex so far it subtracts that vertex from its own double and so repeats it. Values 6
    // to 9 take the default, an ordinary short step.
    switch (what(g)) {
      case 0: breaks.push_back(static_cast<uint32_t>(i)); q = {u(g), u(g)}; break;
      case 1: break;                                         // the same vertex again
      case 2: q = {q.x + 0.0001, q.y}; break;                // less than cairo's finest step
      case 3: q = {2 * q.x - pts[pts.size() - (pts.size() > 1 ? 2 : 1)].x, q.y}; break;
      case 4: if (pts.size() > 1) q = pts[pts.size() - 2]; break;  // straight back
      case 5: q = {q.x + 0.25, q.y}; break;                  // on along a horizontal
      default: q = {q.x + step(g), q.y + step(g)};
    }
    pts.push_back(q);
  }
  return pieces(std::move(pts), std::move(breaks), line_type, width, false);
}

// Separate segments, as the recorder gathers the lines of one stroke, some of
// them beside the sides of a box (graph units), within a line's width of it.
hg::op segments(std::mt19937& g, size_t n, double x0, double y0, double x1, double y1, int line_type, double width) {
  std::uniform_real_distribution<double> u(0, 1), off(-0.4, 0.4);
  std::vector<hg::point> pts;
  std::vector<uint32_t> breaks;
  // A random first side lets a call for a single segment land on any of the five kinds; starting
  // at 0 it would give the left side each time.
  const size_t side = g() % 5;
  for (size_t i = side; i < side + n; ++i) {
    // With a first side above 0 the list opens with a break at 0, before any point, so lists with
    // and without that leading break both occur.
    if (i > 0) breaks.push_back(static_cast<uint32_t>(pts.size()));
    const double a = x0 + u(g) * (x1 - x0), b = y0 + u(g) * (y1 - y0), d = off(g), len = u(g) * 10;
    switch (i % 5) {
      case 0: pts.insert(pts.end(), {{x0 + d, b}, {x0 + d, b + len}}); break;
      case 1: pts.insert(pts.end(), {{x1 + d, b}, {x1 + d, b - len}}); break;
      case 2: pts.insert(pts.end(), {{a, y0 + d}, {a + len, y0 + d}}); break;
      case 3: pts.insert(pts.end(), {{a, y1 + d}, {a - len, y1 + d}}); break;
      default: pts.insert(pts.end(), {{a, b}, {a + len, b + len / 2}, {a + len, b}});
    }
  }
  return pieces(std::move(pts), std::move(breaks), line_type, width, false);
}

// Points spread over the page and past its edges, some on a fine grid so
// that markers repeat and touch.
std::vector<hg::point> scattered(std::mt19937& g, size_t n, double lo, double hi) {
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<hg::point> pts;
  for (size_t i = 0; i < n; ++i) {
    hg::point q{u(g), u(g)};
    // Every fifth point is rounded to eighths, so 3.3 becomes 3.25, and different points can fall
    // on the same spot.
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
    // Rounds to steps of 0.025, so 10.37 becomes 10.375. Sides repeat every four points and
    // rounding every three, so each side gets rounded and unrounded points.
    if (i % 3 == 0) q = {std::round(q.x * 40) / 40, std::round(q.y * 40) / 40};
    pts.push_back(q);
  }
  return pts;
}

struct scene_case {
  const char* what;
  hg::scene scene;
  // When false, the count of what the back end wrote itself must be exactly zero.
  bool own_some;  // the back end must write some markers itself
};

std::vector<scene_case> cases() {
  // All scenes draw from this one generator in turn, so the seed makes a run repeatable, and a
  // scene added or changed in the middle shifts the random points of those after it.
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
    // Eight shapes, filled or not, in five sizes make 80 ops of 40 markers, from far below a pixel
    // to 6.
    for (hg::marker_shape sh : shapes)
      for (bool filled : {false, true})
        for (double size : {0.0001, 0.01, 0.7, 1.5, 6.0})
          s.ops.push_back(markers(scattered(g, 40, 0, 100), sh, filled, size, filled ? odd : gray));
    out.push_back({"every shape, filled or not, of every size", s, true});
  }
  {
    hg::scene s;
    s.ops.push_back(clip(5, 5, 95, 95, false));
    // This exclusion lies inside the first area and its pop restores only that one. The next
    // inclusion then nests in the first area, and the triangles see the first area alone.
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
    // An unusual page makes the two scales differ: at 72 points to the inch, one percent is 2.376
    // points across and 5.5944 points up.
    s.height_in = 7.77;
    s.ops.push_back(line({{0, 0}, {50, 50}, {100, 20}}, 1, black));
    s.ops.push_back(text("Hours to failure", 50, 2, 0));
    s.ops.push_back(markers(scattered(g, 200, 0, 100), hg::marker_shape::square, false, 1.5, gray));
    // The filled box lies between two batches of like markers and covers part of the first.
    // Joining the batches would change what is on top, so the drawing order has to hold.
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
    // Points stay at least 10 percent outside the page, farther than a marker of size 1.5 reaches,
    // so nothing is left to write.
    s.ops.push_back(markers(scattered(g, 50, -50, -10), hg::marker_shape::plus, false, 1.5, black));
    s.ops.push_back(markers(scattered(g, 50, 110, 150), hg::marker_shape::plus, false, 1.5, black));
    out.push_back({"markers off the page", s, false});
  }
  {
    hg::scene s;
    s.ops.push_back(markers(along_edges(g, 600, 0, 0, 100, 100), hg::marker_shape::plus, false, 1.5, black));
    // The clip is wider than the page, so at the page's sides the page itself is still the limit.
    // The stars then follow the clip's own sides, which lie beyond the page.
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
    // The inner area reaches down to 5 but the outer one starts at 12.11, so what remains is 20.5,
    // 12.11 to 60.25, 70.125. Markers along the inner bottom edge, at 7.5 or lower, fall outside
    // the outer area.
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
    // At 5 inches one percent is 3.6 points, so the sides at 10, 25, 75 and 90 fall on 36, 90, 270
    // and 324 points exactly.
    s.ops.push_back(clip(10, 25, 75, 90, false));
    s.ops.push_back(markers(along_edges(g, 800, 10, 25, 75, 90), hg::marker_shape::square, false, 1.5, black));
    s.ops.push_back(markers(along_edges(g, 800, 10, 25, 75, 90), hg::marker_shape::plus, false, 2.5, black));
    // Left and right are both 40, so the area has no width and lets no marker show.
    s.ops.push_back(clip(40, 40, 40, 60, false));
    s.ops.push_back(markers(scattered(g, 50, 30, 70), hg::marker_shape::plus, false, 1.5, black));
    s.ops.push_back(pop());
    s.ops.push_back(pop());
    s.ops.push_back(clip(90, 90, 120, 120, false));
    s.ops.push_back(markers(along_edges(g, 400, 90, 90, 100, 100), hg::marker_shape::diamond, false, 1.5, odd));
    s.ops.push_back(pop());
    out.push_back({"clip edges on whole points, an empty clip, a clip past the page's corner", s, true});
  }
  {
    hg::scene s;
    for (int type : {1, 2, 4})
      for (double width : {0.0, 0.3, 0.75, 3.0}) s.ops.push_back(random_pieces(g, 400, -10, 110, type, width));
    s.ops.push_back(clip(10.37, 12.11, 90.3, 88.7, false));
    for (int k = 0; k < 30; ++k) s.ops.push_back(random_pieces(g, 60, 5, 15, 1, 0.75));
    // This square is closed by the flag alone. The shape after it is closed by the flag and also
    // repeats its first vertex at the end, which adds a closing side of no length.
    s.ops.push_back(pieces({{20, 20}, {30, 20}, {30, 30}, {20, 30}}, {}, 1, 0.75, true));
    s.ops.push_back(pieces({{20, 20}, {30, 20}, {30, 30}, {20, 20}}, {}, 2, 0.75, true));
    s.ops.push_back(pieces({{5, 50}, {15, 50}, {20, 60}, {20, 70}}, {2, 3}, 1, 0.75, false));
    s.ops.push_back(pieces({{50, 50}}, {}, 1, 0.75, false));
    // Cuts out the lower half of the page, so inside the outer clip only the part from 50 to 88.7
    // stays open to the next line.
    s.ops.push_back(clip(0, 0, 100, 50, true));
    s.ops.push_back(random_pieces(g, 100, 0, 100, 1, 0.75));
    s.ops.push_back(pop());
    s.ops.push_back(pop());
    s.ops.push_back(pieces({{-20, -20}, {-10, -15}, {-5, -30}}, {}, 1, 0.75, false));
    out.push_back({"lines of many pieces, dashed, in and on the edges of clip areas and off the page", s, true});
  }
  {
    hg::scene s;
    // Of the eight ops for each width, those with k of 0, 3 and 6 use line type 2 and the others
    // type 1.
    for (double width : {0.0, 0.5, 0.75, 2.5})
      for (int k = 0; k < 8; ++k) s.ops.push_back(segments(g, 12, 0, 0, 100, 100, k % 3 == 0 ? 2 : 1, width));
    for (int k = 0; k < 60; ++k) s.ops.push_back(segments(g, 1, 0, 0, 100, 100, 1, 2.5));
    s.ops.push_back(clip(10.37, 12.11, 90.3, 88.7, false));
    for (double width : {0.5, 0.75, 2.5})
      for (int k = 0; k < 12; ++k) s.ops.push_back(segments(g, 8, 10.37, 12.11, 90.3, 88.7, 1, width));
    for (double width : {0.5, 0.75, 2.5})  // alone, a segment may miss the clip
      for (int k = 0; k < 60; ++k) s.ops.push_back(segments(g, 1, 10.37, 12.11, 90.3, 88.7, 1, width));
    s.ops.push_back(clip(20.5, 5, 60.25, 70.125, false));
    for (int k = 0; k < 12; ++k) s.ops.push_back(segments(g, 8, 20.5, 5, 60.25, 70.125, 4, 0.75));
    for (int k = 0; k < 60; ++k) s.ops.push_back(segments(g, 1, 20.5, 5, 60.25, 70.125, 1, 0.75));
    s.ops.push_back(pop());
    s.ops.push_back(pop());
    out.push_back({"segments beside the page's and clip areas' edges", s, true});
  }
  return out;
}

// The number in the page group's id counts the surfaces cairo made in the
// process so far, whoever made them.
std::string without_surface_number(std::string svg) {
  const size_t at = svg.find("<g id=\"G_surface");
  if (at == std::string::npos) return svg;
  // 16 is the length of the text searched for, so this is where the digits begin. The G_ in it is
  // the prefix the test hands to render_svg, and the two have to change together.
  const size_t digits = at + 16;
  size_t end = digits;
  while (end < svg.size() && std::isdigit(static_cast<unsigned char>(svg[end]))) ++end;
  return svg.erase(digits, end - digits);
}

TEST(SvgMarkers, TheFileIsTheOneCairoWritesForEveryMarker) {
  for (const scene_case& c : cases()) {
    std::string error;
    // Receives how much the back end wrote itself. Lines count too: the last two scenes hold no
    // markers and still must give more than zero.
    size_t own = 0;
    const std::string plain = without_surface_number(hg::render_svg(c.scene, "G_", error, false));
    // Without this check two failed renders, both empty, would compare as equal and pass.
    ASSERT_GT(plain.size(), 100u) << c.what << ": " << error;
    const std::string fast = without_surface_number(hg::render_svg(c.scene, "G_", error, true, &own));
    if (c.own_some)
      EXPECT_GT(own, 0u) << c.what;
    else
      EXPECT_EQ(own, 0u) << c.what;
    // Room made before, enough or too little (and not empty), holds the same text.
    std::string small = "not the graph's";
    small.reserve(40);
    EXPECT_TRUE(without_surface_number(hg::render_svg(c.scene, "G_", error, true, nullptr, hg::svg_room(c.scene))) ==
                fast)
        << c.what;
    EXPECT_TRUE(without_surface_number(hg::render_svg(c.scene, "G_", error, true, nullptr, std::move(small))) == fast)
        << c.what;
    if (fast == plain) continue;
    size_t at = 0;
    while (at < plain.size() && at < fast.size() && plain[at] == fast[at]) ++at;
    // Goes back to the start of the line where the texts part, or to 0 when that is the first
    // line, so the message shows whole markup.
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
  // In whole units this stretch runs from about -273.4 to 273.4 and takes in each of the 256
  // fractions with both signs. The larger values reach 7812500 units, close to what 32 bits can
  // hold.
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
  // 51.09 * 256 is 13079.04 and rounds down to 13079; -3.999 * 256 is -1023.744 and rounds away
  // from zero to -1024, which is -4 exactly.
  EXPECT_EQ(st::to_fixed(51.09), 13079);
  EXPECT_EQ(st::to_fixed(-3.999), -1024);
}

}  // namespace
