// Two probability plots rendered as PNG against frozen images: the fans
// Weibull plot and a page of two panels. The fonts are the DejaVu faces the
// host names; a small share of pixels may differ (antialiasing, hinting).
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/run_durvo.h"

namespace {

namespace fs = std::filesystem;

// The share of pixels whose colour differs by more than 64 in a channel;
// 1 when the sizes differ or a file does not load.
double differing_share(const fs::path& a, const fs::path& b) {
  cairo_surface_t* x = cairo_image_surface_create_from_png(a.c_str());
  cairo_surface_t* y = cairo_image_surface_create_from_png(b.c_str());
  double share = 1;
  if (cairo_surface_status(x) == CAIRO_STATUS_SUCCESS && cairo_surface_status(y) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(x);
    cairo_surface_flush(y);
    const int w = cairo_image_surface_get_width(x), h = cairo_image_surface_get_height(x);
    if (w == cairo_image_surface_get_width(y) && h == cairo_image_surface_get_height(y) && w > 0 && h > 0) {
      const unsigned char* p = cairo_image_surface_get_data(x);
      const unsigned char* q = cairo_image_surface_get_data(y);
      const int sp = cairo_image_surface_get_stride(x), sq = cairo_image_surface_get_stride(y);
      long differing = 0;
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
          for (int k = 0; k < 3; ++k)
            if (std::abs(p[r * sp + 4 * c + k] - q[r * sq + 4 * c + k]) > 64) {
              ++differing;
              break;
            }
      share = static_cast<double>(differing) / (static_cast<double>(w) * h);
    }
  }
  cairo_surface_destroy(x);
  cairo_surface_destroy(y);
  return share;
}

fs::path rendered(const testing_support::scratch_dir& dir, const std::string& program, const std::string& name) {
  for (const char* csv : {"fans.csv", "motor_insulation.csv"})
    dir.write(csv, testing_support::read_file(std::string(DURVO_SOURCE_DIR "/examples/data/") + csv));
  auto p = dir.write("p.durvo", program);
  auto r = testing_support::run_durvo({p.string(), "--data", dir.path().string(), "--out",
                                       (dir.path() / "out").string(), "--option", "DEVICE=PNG"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return dir.path() / "out" / "WORK" / "GSEG" / name;
}

// The face fontconfig gives for a family: the references hold DejaVu glyphs,
// and a stand-in face would fail on every letter rather than on the drawing.
std::string matched_family(const char* family) {
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult r;
  FcPattern* m = FcFontMatch(nullptr, p, &r);
  std::string out;
  FcChar8* name = nullptr;
  if (m != nullptr && FcPatternGetString(m, FC_FAMILY, 0, &name) == FcResultMatch) out = reinterpret_cast<char*>(name);
  if (m != nullptr) FcPatternDestroy(m);
  FcPatternDestroy(p);
  return out;
}

void expect_pinned_fonts() {
  for (const char* f : {"DejaVu Sans", "DejaVu Sans:bold"})
    ASSERT_EQ(matched_family(f), "DejaVu Sans") << "the reference images need the DejaVu fonts (fonts-dejavu-core)";
  // Nothing else in this process uses fontconfig: its caches go now, so the
  // leak check sees only our own memory.
  FcFini();
}

fs::path reference(const std::string& name) { return fs::path(DURVO_SOURCE_DIR) / "tests/plots/probplot/images" / name; }

TEST(ProbplotImages, FansWeibull) {
  expect_pinned_fonts();
  testing_support::scratch_dir dir;
  auto png = rendered(dir,
                      "title 'Diesel generator fans';\ndurvomatics data=fans;\n  distribution weibull;\n"
                      "  probplot hours*status(0);\nrun;\n",
                      "DURVO.png");
  EXPECT_LT(differing_share(png, reference("fans_weibull.png")), 0.01);
}

TEST(ProbplotImages, PanelsWithReferenceCrossing) {
  expect_pinned_fonts();
  testing_support::scratch_dir dir;
  auto png = rendered(dir,
                      "durvomatics data=motor_insulation;\n  distribution weibull;\n  class temp;\n"
                      "  probplot time*status(0) = temp / nrows=2 href=5000 intersect;\nrun;\n",
                      "DURVO.png");
  EXPECT_LT(differing_share(png, reference("motor_panels.png")), 0.01);
}

}  // namespace
