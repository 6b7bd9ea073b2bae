// Path data of an SVG as cairo's SVG surface writes it: the coordinates in
// cairo's 24.8 fixed point, printed as its output stream prints them. The SVG
// back end writes the markers of large graphs itself through this, since the
// surface's record, replay and printf of every marker cost more than all the
// rest of such a graph.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host::graphics::svg_text {

// A coordinate in cairo's fixed point, rounded as cairo rounds it.
int32_t to_fixed(double d);

// A number as the surface prints it: "%f" without its trailing zeros, and
// six significant digits below 0.1.
void append_number(std::string& out, double d);
void append_fixed(std::string& out, int32_t f);

// A path built by the calls that build the cairo path, held as cairo holds it.
class fixed_path {
 public:
  void clear() { ops_.clear(); }
  void move_to(double x, double y);
  void line_to(double x, double y);
  // As cairo_rectangle: the sides are added to the corner in fixed point.
  void rectangle(double x, double y, double w, double h);
  void close_path();
  // False when cairo would change the path as it builds it (a segment of no
  // length, or one going on in the direction of the one before it), or it
  // holds nothing; such a path is left to cairo.
  bool plain() const;
  // "M x y L x y ... Z M x y ", as the surface writes a path's d attribute.
  void append_data(std::string& out) const;
  // The box of the points that lines reach, as cairo keeps a path's extents;
  // false when the path holds no line.
  bool bounds(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const;

 private:
  enum class kind : uint8_t { move, line, close };
  struct op {
    kind k;
    int32_t x, y;
  };
  std::vector<op> ops_;
};

}  // namespace host::graphics::svg_text
