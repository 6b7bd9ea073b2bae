// Numeric cells of the shown tables, every format kind at every width and
// number of decimals a format can name, held against the texts printf gives
// under the rules the formats state. The cells are made without printf, and
// the best form without trying each precision in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/core/interface.h"
#include "host/output/templates.h"

namespace {

using namespace host::output;

std::string printf_text(const char* format, int precision, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, precision, v);
  return buf;
}

// Ew.: the mantissa gets what the width leaves.
std::string exponent_text(double v, int width) {
  return printf_text("%.*E", std::max(0, width - 7 - (v < 0 ? 1 : 0)), v);
}

// BESTw.: the most precision whose %g text fits, else Ew., else stars.
std::string best_text(double v, int width) {
  if (v == 0) return "0";
  for (int precision = 15; precision >= 1; --precision) {
    std::string s = printf_text("%.*g", precision, v);
    if (static_cast<int>(s.size()) > width) continue;
    for (char& c : s)
      if (c == 'e') c = 'E';
    return s;
  }
  const std::string e = exponent_text(v, width);
  return static_cast<int>(e.size()) <= width ? e : std::string(static_cast<size_t>(width), '*');
}

// w.d: the %f text where it fits, else BESTw.
std::string fixed_text(const std::string& f, int width, const std::string& best) {
  return static_cast<int>(f.size()) <= width ? f : best;
}

// PVALUEw.d below 10^-d: the bound, its leading zero giving way to "<".
std::string below_text(int width, int decimals) {
  const double floor = std::pow(10.0, -decimals);
  const std::string s = fixed_text(printf_text("%.*f", decimals, floor), width, best_text(floor, width));
  return "<" + s.substr(s.size() > 1 && s[0] == '0' ? 1 : 0);
}

std::string cell_of(double v, const cell_format& f) {
  std::string out = "|";  // appended to what the cell's line already holds
  append_cell_text(out, v, column_type::f64, f);
  return out.substr(1);
}

// Values where the digits are hard to get right: ties at every decimal count,
// the neighbours of each power of ten and the runs of nines that round up to
// one, the ends of the doubles, and random ones at every magnitude.
std::vector<double> hard_values() {
  std::vector<double> v = {0.0148, 1.1873, -0.0001, 12345.678, 1e-9, 3.5e12, -0.0, 0.125, 2.5, 0.5, -2.5, 0.375,
                           2.675, 999999.5, 9.5e15, 9.9999999999999995e15, 9007199254740991.0, 9007199254740992.0,
                           5e-324, 1e-320, std::numeric_limits<double>::min(), 1.7976931348623157e308, 1.0 / 3};
  for (int k = -320; k <= 300; k += (k >= -20 && k <= 20) ? 1 : 7) {
    const double p = std::pow(10.0, k);
    for (double x : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e308), p * 0.95, p * 0.9995, p * 0.99999999999995,
                     p * 9.5, p * 9.999999999999995})
      v.insert(v.end(), {x, -x});
  }
  for (int d = 0; d <= 16; ++d)
    for (int i = 1; i < 12; i += 2) v.push_back(std::ldexp(static_cast<double>(i), -d - 1) + d % 3);
  std::mt19937_64 rng(5077);
  std::uniform_real_distribution<double> magnitude(-320, 300);
  for (int i = 0; i < 600; ++i) {
    v.push_back(std::bit_cast<double>(rng()));
    v.push_back(std::pow(10.0, magnitude(rng)) * (i % 2 ? -1 : 1));
    v.push_back(static_cast<double>(rng() % 2000000) / 1000 - 1000);           // decimal ties
    v.push_back(static_cast<double>(rng() % 100000) * std::pow(10.0, i % 24 - 12));  // trailing zeros
  }
  return v;
}

TEST(CellTexts, EveryFormatGivesPrintfsTextAtEveryWidthAndDecimals) {
  constexpr int kWidths = 32, kDecimals = 16;
  auto format = [](const std::string& f) { return read_cell_format(f); };
  std::vector<cell_format> best, exponent;
  std::vector<std::vector<cell_format>> fixed(kWidths + 1), pvalue(kWidths + 1);
  std::vector<std::vector<std::string>> below(kWidths + 1);
  for (int w = 1; w <= kWidths; ++w) {
    best.push_back(format("BEST" + std::to_string(w) + "."));
    exponent.push_back(format("E" + std::to_string(w) + "."));
    for (int d = 0; d <= kDecimals; ++d) {
      fixed[w].push_back(format(std::to_string(w) + "." + std::to_string(d)));
      pvalue[w].push_back(format("PVALUE" + std::to_string(w) + "." + std::to_string(d)));
      below[w].push_back(below_text(w, d));
    }
  }
  for (double v : hard_values()) {
    if (host::is_missing(v)) continue;
    std::vector<std::string> best_of(kWidths + 1);
    for (int w = 1; w <= kWidths; ++w) {
      best_of[w] = best_text(v, w);
      ASSERT_EQ(cell_of(v, best[w - 1]), best_of[w]) << v << " BEST" << w;
      ASSERT_EQ(cell_of(v, exponent[w - 1]), exponent_text(v, w)) << v << " E" << w;
    }
    for (int d = 0; d <= kDecimals; ++d) {
      const std::string f = printf_text("%.*f", d, v);
      const bool below_floor = v < std::pow(10.0, -d);
      for (int w = 1; w <= kWidths; ++w) {
        const std::string text = fixed_text(f, w, best_of[w]);
        ASSERT_EQ(cell_of(v, fixed[w][d]), text) << v << " " << w << "." << d;
        ASSERT_EQ(cell_of(v, pvalue[w][d]), below_floor ? below[w][d] : text) << v << " PVALUE" << w << "." << d;
      }
    }
  }
}

TEST(CellTexts, MissingAndUnformattedCells) {
  const cell_format none = read_cell_format(""), wrong = read_cell_format("BEST40."), fixed = read_cell_format("10.4");
  for (double v : {0.0148, -12345.678, 3.5e12, 1e-9, 123456789012.0}) {
    EXPECT_EQ(cell_of(v, none), best_text(v, 10)) << v;
    EXPECT_EQ(cell_of(v, wrong), best_text(v, 10)) << v;
  }
  for (double v : {host::missing_value(), std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(cell_of(v, fixed), ".");
    EXPECT_EQ(cell_of(v, none), ".");
  }
  // A whole number in a formatted double column takes the column's format.
  std::string out;
  append_cell_text(out, int32_t{7}, column_type::f64, fixed);
  EXPECT_EQ(out, "7.0000");
}

}  // namespace
