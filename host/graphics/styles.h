// Graph styles: named sets of elements (fonts, line types and widths,
// colours) that the device plots take their defaults from when a style is
// active. The session's style follows the GSTYLE option.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace host::graphics {

struct style_element {
  std::string font;  // empty: the element has no font
  double height = 0;
  int line_type = 0;  // 0: none
  int line_width = 0;
  std::string line_color, color, wall_color;
};

struct graph_style;

// The built-in style of that name (DEFAULT, PLAIN), or null.
const graph_style* find_style(std::string_view name);
// The element of a style, or null when the style lacks it.
const style_element* style_element_of(const graph_style* style, std::string_view element);

// The style the session's graphs use while GSTYLE is on (DEFAULT at start).
void set_graph_style(std::string_view name);
const graph_style* session_style();

}  // namespace host::graphics
