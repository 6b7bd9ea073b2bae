// The cairo back ends: one small scene as SVG, PNG and PDF, and what the
// rendering does with clip areas.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <set>
#include <string>

#include "host/graphics/display_list.h"
#include "host/graphics/render.h"
#include "xml_check.h"

namespace hg = host::graphics;

namespace {

// One scene with a box, a line, markers and both level and turned text. The title and one label
// hold the five characters XML must escape. It is returned by value, so it outlives the local
// display list.
hg::scene small_scene() {
  hg::display_list dl;
  dl.content().name = "PROB";
  dl.content().description = "Fans <&\"'> plot";
  hg::stroke s;
  dl.box(10, 10, 90, 90, &s, nullptr);
  dl.polyline({{10, 10}, {50, 60}, {90, 80}}, s);
  hg::marker_run m;
  m.points = {{20, 20}, {40, 50}};
  m.shape = hg::marker_shape::circle;
  m.color = {0, 0, 1};
  dl.markers(m);
  hg::text_run t;
  t.text = "Hours <&\"'>";
  t.family = "DejaVu Sans";
  t.x = 50;
  t.y = 3;
  t.place = hg::anchor::center;
  dl.text(t);
  // The run is reused, so the font family and centre anchor carry over to the turned label.
  t.angle = 90;
  t.text = "Percent";
  t.x = 4;
  t.y = 50;
  dl.text(t);
  return dl.content();
}

// Reads a big-endian number, as PNG stores them: bytes 00 00 01 CD give 461. The cast through
// unsigned char keeps a byte of 0x80 or more from being sign-extended. The caller makes sure that
// at + 3 is inside the string.
uint32_t be32(const std::string& s, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The title goes right after the opening tag, as written: a mark in it is not an id.
TEST(BackEnds, SvgTitleFollowsTheOpeningTagUnprefixed) {
  std::string error;
  hg::scene sc = small_scene();
  sc.description = "see url(#a) and href=\"#b";
  std::string a = hg::render_svg(sc, "G1_", error);
  ASSERT_FALSE(a.empty()) << error;
  // Searching from "<svg" skips the '>' of an XML declaration before it. If there is no "<svg",
  // the result is npos and the next check stops the test.
  const size_t tag_end = a.find('>', a.find("<svg"));
  ASSERT_NE(tag_end, std::string::npos);
  EXPECT_EQ(a.substr(tag_end + 1, 8), "\n<title>");
  EXPECT_NE(a.find("<title>see url(#a) and href=&quot;#b</title>"), std::string::npos) << a.substr(tag_end, 80);
}

TEST(BackEnds, SvgIsWellFormedWithEscapedTextsAndOwnIds) {
  std::string error;
  hg::scene sc = small_scene();
  std::string a = hg::render_svg(sc, "G1_", error);
  ASSERT_FALSE(a.empty()) << error;
  std::string why;
  EXPECT_TRUE(testing_support::xml_well_formed(a, why)) << why;
  EXPECT_NE(a.find("<title>Fans &lt;&amp;&quot;&#39;&gt; plot</title>"), std::string::npos);
  // Title and label both hold this sequence, so one unescaped copy of either fails here.
  EXPECT_EQ(a.find("<&\"'>"), std::string::npos);

  // Two graphs inline in one page must not share an id.
  std::string b = hg::render_svg(sc, "G2_", error);
  std::regex id_re("id=\"([^\"]+)\"");
  std::set<std::string> ids_a, ids_b;
  for (std::sregex_iterator i(a.begin(), a.end(), id_re), e; i != e; ++i) ids_a.insert((*i)[1]);
  for (std::sregex_iterator i(b.begin(), b.end(), id_re), e; i != e; ++i) ids_b.insert((*i)[1]);
  // With no ids found, the loop below would pass without checking anything.
  ASSERT_FALSE(ids_a.empty());
  for (const std::string& id : ids_a) {
    // rfind from position 0 can only match at the start, which makes this a prefix test.
    EXPECT_EQ(id.rfind("G1_", 0), 0u) << id;
    EXPECT_EQ(ids_b.count(id), 0u) << id;
  }
  // Every reference points at an id of its own graph.
  std::regex ref_re("(?:href=\"#|url\\(#)([^\")]+)");
  for (std::sregex_iterator i(a.begin(), a.end(), ref_re), e; i != e; ++i) EXPECT_EQ(ids_a.count((*i)[1]), 1u);
  EXPECT_EQ(hg::svg_element(a).substr(0, 4), "<svg");
}

TEST(BackEnds, PngHasTheSizeOfTheGraphAtItsResolution) {
  std::string error;
  hg::scene sc = small_scene();
  for (double dpi : {72.0, 150.0}) {
    std::string png = hg::render_png(sc, dpi, error);
    // The 8-byte signature is followed by the IHDR chunk: length at 8, type at 12, width at 16,
    // height at 20. The reads below therefore need 24 bytes.
    ASSERT_GT(png.size(), 24u) << error;
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // Adding 0.5 rounds to the nearest pixel: 6.4 inches at 72 dpi is 460.8, so 461, and at 150
    // dpi 960.
    EXPECT_EQ(be32(png, 16), static_cast<uint32_t>(6.4 * dpi + 0.5));
    EXPECT_EQ(be32(png, 20), static_cast<uint32_t>(4.8 * dpi + 0.5));
  }
}

TEST(BackEnds, PdfIsOnePage) {
  std::string error;
  std::string pdf = hg::render_pdf(small_scene(), error);
  ASSERT_FALSE(pdf.empty()) << error;
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
  // The character after "/Page" is part of each pattern, so the "/Type /Pages" node of the page
  // tree is not counted.
  EXPECT_EQ(count(pdf, "/Type /Page\n") + count(pdf, "/Type /Page ") + count(pdf, "/Type /Page>"), 1u);
  EXPECT_NE(pdf.find("/Count 1"), std::string::npos);
}

// Paints the scene at 10 pixels an inch and answers the pixel at (x, y) in
// graph units.
uint32_t pixel_at(const hg::scene& sc, double x, double y) {
  int w = 64, h = 48;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  // The scene is painted in points, 72 to an inch, so this scale gives 10 pixels an inch.
  cairo_scale(cr, 10.0 / 72, 10.0 / 72);
  hg::paint_scene(cr, sc);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  // Graph y runs upwards and image rows downwards: (5, 5) is column 3, row 45. x must stay below
  // 100 and y above 0 to hit the image.
  int px = static_cast<int>(x / 100 * w), py = static_cast<int>((1 - y / 100) * h);
  // The stride is in bytes, so the row is added before the cast to 32-bit pixels. The value is
  // read before the surface, which owns the pixels, is destroyed.
  uint32_t v = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + py * cairo_image_surface_get_stride(s))[px];
  cairo_surface_destroy(s);
  // The upper 8 bits of an RGB24 pixel are unused and must not enter the comparison.
  return v & 0xFFFFFF;
}

TEST(BackEnds, ExclusionClipKeepsItsAreaFreeAndInclusionKeepsDrawingInside) {
  hg::rgb red{1, 0, 0};
  hg::display_list dl;
  dl.push_clip({10, 10, 90, 90, false});
  dl.push_clip({40, 40, 60, 60, true});
  dl.box(0, 0, 100, 100, nullptr, &red);
  // Adds the removals for both open clips; without them the box drawn later would still be
  // clipped.
  dl.finish();
  const hg::scene& sc = dl.content();
  // A new image surface starts as zeros, so white also shows that the background was painted.
  EXPECT_EQ(pixel_at(sc, 50, 50), 0xFFFFFFu);  // the excluded area
  EXPECT_EQ(pixel_at(sc, 25, 25), 0xFF0000u);  // inside the inclusion, outside the exclusion
  EXPECT_EQ(pixel_at(sc, 5, 5), 0xFFFFFFu);    // outside the inclusion
  // After the clips are closed the whole area is drawn on again.
  dl.box(0, 0, 100, 100, nullptr, &red);
  EXPECT_EQ(pixel_at(dl.content(), 5, 5), 0xFF0000u);
}

TEST(BackEnds, TheRunsOfOnePathAreDrawnApart) {
  hg::scene sc;
  hg::op o;
  o.points = {{10, 50}, {40, 50}, {60, 50}, {90, 50}};
  // A break is the index of the first point of a new run: points 0 and 1 form one line, 2 and 3
  // the other.
  o.breaks = {2};
  o.line.width = 30;
  sc.ops.push_back(o);
  EXPECT_EQ(pixel_at(sc, 25, 50), 0u);
  EXPECT_EQ(pixel_at(sc, 50, 50), 0xFFFFFFu);  // between the runs
  EXPECT_EQ(pixel_at(sc, 75, 50), 0u);
}

TEST(BackEnds, DeviceWords) {
  hg::device_kind k;
  EXPECT_TRUE(hg::parse_device("PNG", k));
  EXPECT_EQ(k, hg::device_kind::png);
  EXPECT_TRUE(hg::parse_device("pdf", k));
  EXPECT_FALSE(hg::parse_device("gif", k));
  EXPECT_STREQ(hg::device_extension(hg::device_kind::svg), "svg");
}

}  // namespace
