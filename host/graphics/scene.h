// One graph as a display list: what the graphics calls drew, in the order they
// drew it, in graph units (percent of the graphics area, y upwards). Every back
// end renders this record and nothing else.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host::graphics {

struct rgb {
  double r = 0, g = 0, b = 0;
  bool operator==(const rgb&) const = default;
};

struct point {
  double x = 0, y = 0;
  bool operator==(const point&) const = default;
};

// Line type 1 is solid; 2 and up are dash patterns; 0 draws nothing.
struct stroke {
  rgb color;
  double width = 1;  // in points at the graph's size
  int line_type = 1;
  bool operator==(const stroke&) const = default;
};

// Where a text's x lies: its left end, its centre or its right end.
enum class anchor : uint8_t { left, center, right };

struct text_run {
  std::string text;    // UTF-8
  std::string family;  // a resolved family ("DejaVu Sans", ...)
  bool bold = false, italic = false;
  double x = 0, y = 0;     // the anchor point on the baseline
  double height = 3;       // in vertical graph units
  double angle = 0;        // degrees, counter-clockwise
  anchor place = anchor::left;
  rgb color;
};

enum class marker_shape : uint8_t { plus, cross, star, square, diamond, triangle, circle, dot };

struct marker_run {
  std::vector<point> points;  // none missing: those were skipped when recorded
  marker_shape shape = marker_shape::plus;
  bool filled = false;
  double size = 1.5;  // in vertical graph units
  rgb color;
};

// A clip area: drawing is kept inside it (inclusion) or out of it (exclusion).
struct clip_area {
  double x0 = 0, y0 = 0, x1 = 100, y1 = 100;
  bool exclude = false;
  bool operator==(const clip_area&) const = default;
};

enum class op_kind : uint8_t { path, markers, text, clip_push, clip_pop };

struct op {
  op_kind kind = op_kind::path;
  // path: one unbroken polyline (closed for areas), stroked and/or filled;
  // an open stroked path may hold several, each starting at an index of breaks
  std::vector<point> points;
  std::vector<uint32_t> breaks;
  bool closed = false;
  bool smooth = false;  // a curve through its points, not a chain of segments
  bool stroked = true;
  bool filled = false;
  stroke line;
  rgb fill;
  marker_run markers;
  text_run text;
  clip_area clip;
};

struct scene {
  std::string name;         // the catalogue entry's name
  std::string description;  // DESCRIPTION=, shown as the graph's title
  double width_in = 6.4, height_in = 4.8;
  // The finest detail the output must keep, in inches: the recorder may drop a
  // line vertex or a repeated marker that moves nothing by more than this.
  double tolerance_in = 1.0 / 4800;
  rgb background{1, 1, 1};
  std::vector<op> ops;
};

}  // namespace host::graphics
