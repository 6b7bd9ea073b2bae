// The recorder behind the graphics calls: one display list per catalogue entry,
// with the entry's colour table, its clip stack and the text measurement that
// layout and drawing share.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "host/graphics/metrics.h"
#include "host/graphics/scene.h"

namespace host::graphics {

// A colour by name (BLACK, RED, LIGHTGRAY, ...), CXrrggbb or #rrggbb; nothing
// when the name is not one.
std::optional<rgb> parse_color(std::string_view name);

// Dash pattern of a line type in multiples of the line width; empty: solid.
std::vector<double> dash_pattern(int line_type);

// A marker shape by its name or number (PLUS, X, STAR, SQUARE, DIAMOND,
// TRIANGLE, CIRCLE, DOT; a trailing F or "FILLED" fills it).
void parse_marker(std::string_view name, marker_shape& shape, bool& filled);

// The four corners of a text as drawn (graph units): lower left, lower right,
// upper right, upper left before rotation, turned about the anchor.
struct text_box {
  point corner[4];
  double width = 0;  // horizontal graph units, unrotated
};

struct legend_entry {
  std::string label;
  stroke line;           // line_type 0: no line sample
  std::optional<marker_run> marker;  // the shape, size and colour of the sample
};

struct legend_layout {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the legend's box
  int columns = 1, rows = 0;
  double row_height = 0, column_width = 0;
};

// Colour table of a device: index 0 is the foreground (black); a new name gets
// the next index, a name seen before its old one; -1 for a name that is no
// colour.
class color_table {
 public:
  color_table();
  int index(std::string_view name);
  rgb color(int index) const;

 private:
  std::vector<std::pair<std::string, rgb>> colors_;
};

// Whether hypot(dx, dy) is at most `limit` (below it, when `strictly`): the
// same answer as the distance gives, without its square root where the
// squares leave no doubt (a drawn curve asks it of every vertex).
bool within_distance(double dx, double dy, double limit, bool strictly = false);

class display_list {
 public:
  explicit display_list(scene s = {});

  // Character cell of the device in graph units, and the snapping of a value
  // to whole cells.
  double cell_width() const { return cell_w_; }
  double cell_height() const { return cell_h_; }
  double snap_to_cell(double v, bool vertical) const;
  // A size in a unit (1 cells, 2 centimetres, 3 inches, 4 percent, 5 points)
  // to vertical graph units.
  double size_to_units(double size, int unit) const;

  // Primitives. Missing (NaN) coordinates break polylines and drop markers and
  // texts; nothing undefined reaches the list.
  void line(point a, point b, const stroke& s);
  // smooth: the points sample a curve, drawn as one smooth curve through them.
  void polyline(const std::vector<point>& pts, const stroke& s, bool smooth = false);
  void area(const std::vector<point>& pts, rgb fill, const stroke* outline);
  void box(double x0, double y0, double x1, double y1, const stroke* outline, const rgb* fill);
  void markers(const marker_run& m);
  // Draws a text and answers where it went.
  text_box text(const text_run& t);
  text_box measure(const text_run& t) const;

  // Clip stack: push an inclusion or exclusion area; pop refuses when nothing
  // is open (false).
  void push_clip(const clip_area& a);
  bool pop_clip();
  int open_clips() const { return static_cast<int>(clips_); }

  // Legend: where entries of this size go with the legend's lower-left corner
  // at (x, y), and drawing it there with an optional frame and title.
  legend_layout place_legend(const std::vector<legend_entry>& entries, double x, double y, double max_width,
                             double text_height) const;
  void draw_legend(const std::vector<legend_entry>& entries, const legend_layout& at, double text_height,
                   const std::string& title, bool frame);

  // Titles above, footnotes below, BY lines under the titles; answers the
  // room the graph has left: y of the lowest line above it and the highest
  // below it.
  struct room {
    double y0 = 0, y1 = 100;
  };
  static room title_room(size_t titles, size_t by_lines, size_t footnotes, double text_height);
  room draw_titles(const std::vector<std::string>& titles, const std::vector<std::string>& by_lines,
                   const std::vector<std::string>& footnotes, double text_height);

  // Ends the entry: closes every clip still open and answers how many were.
  int finish();
  // Leaves out of what was drawn since the last call whatever cannot change
  // the picture by more than the scene's tolerance: open lines of one stroke
  // drawn one after another become one path, a solid line that starts where a
  // recent one ends continues it, a segment on the last segment of a recent
  // solid line widens it, a vertex on the line between its neighbours goes,
  // and so does a marker identical to one drawn at the same place since
  // anything of another colour was; a clip area opened again right after it
  // was closed is one group. Done by itself every few thousand primitives, so
  // that a large graph never holds them one by one.
  void compact();
  // From now on each primitive is compacted as it is drawn, not kept for the
  // next compact(): the same list once compact() is called, without every
  // short line being made an op of its own first. For an entry that is
  // compacted when it ends; a list read as drawn keeps the default.
  void compact_as_drawn() { compact_as_drawn_ = true; }
  // The list as drawn so far.
  const scene& content() const {
    seal();
    return scene_;
  }
  scene& content() {
    seal();
    return scene_;
  }

 private:
  // One unbroken line of the open path, and the directions from its
  // second-last vertex that keep every vertex dropped since within the
  // tolerance of its last segment.
  struct line_run {
    std::vector<point> pts;
    bool aimed = false;               // some dropped vertex limits the direction
    double ref = 0, lo = 0, hi = 0;   // radians: the allowed directions are ref + [lo, hi]
    double reach = 0;                 // inches from that vertex to the farthest dropped one
  };
  // The path op that lines of one stroke are gathered into while it is the
  // last op; its runs are written into the op when sealed.
  struct line_gather {
    size_t op = SIZE_MAX;
    stroke line;
    std::vector<line_run> runs;
    std::vector<uint32_t> recent;  // runs that a new line may continue, newest last
    bool dirty = false;
  };
  // The markers of one style drawn since anything of another colour was:
  // the cells (of the tolerance) that they cover, under one clip stack.
  struct marker_memory {
    marker_shape shape;
    bool filled;
    double size;
    rgb color;
    std::vector<clip_area> clips;
    std::unordered_set<uint64_t> cells;
  };

  void record(op o);
  void record_path(const point* first, const point* last, const stroke& s, bool smooth);
  void compact_when_due();
  size_t append(op o);
  void painted(rgb color);
  void add_markers(const marker_run& m);
  void open_clip(const clip_area& a);
  void close_clip();
  void take(op&& o);
  void add_line(std::span<const point> run, const stroke& s);
  bool continues(line_run& r, std::span<const point> run);
  void add_vertex(line_run& r, point p);
  double distance_in(point a, point b) const;
  // a to b in inches, across and up.
  void offsets_in(point a, point b, double& dx, double& dy) const;
  bool within_in(point a, point b, double limit, bool strictly = false) const;
  void seal() const;

  mutable scene scene_;
  mutable line_gather lines_;
  std::vector<marker_memory> seen_;
  size_t compacted_ = 0;  // ops before it are compacted
  bool compact_as_drawn_ = false;
  std::vector<op> drawn_;  // the ops being compacted, kept between compactions so that its pages are reused
  std::vector<clip_area> clip_stack_;
  std::vector<size_t> clip_pushes_;  // the push op of each open clip area
  size_t last_pop_ = SIZE_MAX, last_pop_push_ = SIZE_MAX;
  size_t clips_ = 0;
  double cell_w_ = 0, cell_h_ = 0;
};

}  // namespace host::graphics
