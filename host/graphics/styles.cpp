/*
 * Keeps the two built-in styles and answers queries about them through the routines registered at
 * the end. Each style query goes through element_of, which matches the context's style pointer
 * against the built-in table by address, so a context must carry a pointer that find_style or
 * session_style gave. A query returns 1 and fills its outputs, or returns 0 and leaves them alone
 * when the element or attribute is missing. The session keeps only a style name, which
 * session_style resolves while GSTYLE is on.
 */
#include "host/graphics/styles.h"

#include <cstring>
#include <map>

#include "abi/gfx.h"
#include "host/core/options.h"
#include "host/core/session.h"
#include "host/core/vectors.h"

namespace host::graphics {

// Element keys must be upper case, since style_element_of converts the name it is given before
// looking it up.
struct graph_style {
  std::string name;
  std::map<std::string, style_element> elements;
};

namespace {

graph_style make_default() {
  graph_style s{"DEFAULT", {}};
  static const char* kColors[] = {"CX2A5599", "CXA23A2E", "CX01665E", "CX9D3CDB", "CX7F8E1F", "CX2597FA",
                                  "CXB26084", "CXD17800", "CX47A82A", "CXB38EF3", "CXF9DA04", "CX545454"};
  static const int kLines[] = {1, 4, 8, 5, 14, 26, 15, 20, 41, 42, 2, 3};
  // The two tables run in parallel and must both keep twelve entries: GRAPHDATA2 gets line type 4
  // and CXA23A2E as both its colours.
  for (int i = 0; i < 12; ++i) {
    style_element e;
    e.line_type = kLines[i];
    e.line_width = 1;
    e.line_color = e.color = kColors[i];
    s.elements["GRAPHDATA" + std::to_string(i + 1)] = e;
  }
  // Values follow the order of style_element: font, height, line type, line width, line colour,
  // colour, wall colour. An empty font or colour, or a zero line type or width, makes the matching
  // query answer 0.
  s.elements["GRAPHLABELTEXT"] = {"SIMPLEX", 3.0, 0, 0, "", "BLACK", ""};
  s.elements["GRAPHVALUETEXT"] = {"SIMPLEX", 2.6, 0, 0, "", "BLACK", ""};
  s.elements["GRAPHDATATEXT"] = {"SIMPLEX", 2.4, 0, 0, "", "BLACK", ""};
  s.elements["GRAPHAXISLINES"] = {"", 0, 1, 1, "BLACK", "BLACK", ""};
  s.elements["GRAPHGRIDLINES"] = {"", 0, 1, 1, "LIGRAY", "LIGRAY", ""};
  s.elements["GRAPHREFERENCE"] = {"", 0, 1, 1, "GRAY", "GRAY", ""};
  s.elements["GRAPHOUTLINES"] = {"", 0, 1, 1, "BLACK", "BLACK", ""};
  s.elements["GRAPHCHARTS"] = {"", 0, 1, 1, "VLIGB", "VLIGB", ""};
  s.elements["GRAPHWALLS"] = {"", 0, 0, 0, "BLACK", "WHITE", "WHITE"};
  s.elements["GRAPHHEADERBACKGROUND"] = {"", 0, 0, 0, "", "LIGRAY", ""};
  s.elements["GRAPHLEGENDBACKGROUND"] = {"", 0, 0, 0, "", "CXF0F0F0", ""};
  return s;
}

// A sparse style: data lines and texts only, no grid, wall or legend colours.
graph_style make_plain() {
  graph_style s = make_default();
  s.name = "PLAIN";
  for (const char* gone : {"GRAPHGRIDLINES", "GRAPHLEGENDBACKGROUND", "GRAPHWALLS", "GRAPHHEADERBACKGROUND",
                           "GRAPHREFERENCE", "GRAPHCHARTS", "GRAPHOUTLINES", "GRAPHAXISLINES"})
    s.elements.erase(gone);
  return s;
}

const graph_style kStyles[] = {make_default(), make_plain()};
std::string g_style_name = "DEFAULT";

const style_element* element_of(const gfx_context* c, const char* element, int32_t length) {
  // The name comes with a length and need not be terminated, so the length is checked before any
  // of it is read.
  if (c == nullptr || c->options == nullptr || element == nullptr || length <= 0 || length > 64) return nullptr;
  const graph_style* style = nullptr;
  // Only addresses are compared, so a pointer from elsewhere is not followed; style stays null and
  // the lookup finds nothing.
  for (const graph_style& s : kStyles)
    if (c->options->style == &s) style = &s;
  return style_element_of(style, std::string_view(element, static_cast<size_t>(length)));
}

void put8(char* dst, const std::string& s) {
  // The field has eight bytes and no terminator: BLACK gets three blanks after it, CX2A5599 fills
  // it exactly.
  std::memset(dst, ' ', 8);
  std::memcpy(dst, s.data(), std::min<size_t>(8, s.size()));
}

using namespace hostabi;

int32_t style_font(const gfx_context* c, const char* element, int32_t length, char* font8, double* height) {
  const style_element* e = element_of(c, element, length);
  if (e == nullptr || e->font.empty()) return 0;
  // Either output may be null, so a caller can ask for the font or the height alone.
  if (font8 != nullptr) put8(font8, e->font);
  if (height != nullptr) *height = e->height;
  return 1;
}
int32_t style_line_type(const gfx_context* c, const char* element, int32_t length, int32_t* value) {
  const style_element* e = element_of(c, element, length);
  if (e == nullptr || e->line_type == 0 || value == nullptr) return 0;
  *value = e->line_type;
  return 1;
}
int32_t style_line_width(const gfx_context* c, const char* element, int32_t length, int32_t* value) {
  const style_element* e = element_of(c, element, length);
  if (e == nullptr || e->line_width == 0 || value == nullptr) return 0;
  *value = e->line_width;
  return 1;
}
// The field is a template argument so that each colour gets a function of its own with the
// signature its routine needs.
template <std::string style_element::*Field>
int32_t style_named_color(const gfx_context* c, const char* element, int32_t length, char* name8) {
  const style_element* e = element_of(c, element, length);
  if (e == nullptr || (e->*Field).empty() || name8 == nullptr) return 0;
  put8(name8, e->*Field);
  return 1;
}

// Every device here fills solid and empty patterns; others it cannot. The
// records are 64 bytes each; the third argument is the caller's code.
int32_t check_fill_patterns(int32_t count, void* records, int32_t) {
  if (count < 0 || count > 64 || (count > 0 && records == nullptr)) return 0;
  int32_t refused = 0;
  for (int32_t i = 0; i < count; ++i) {
    const char* p = static_cast<const char*>(records) + static_cast<size_t>(i) * 64;
    // Only the first byte of a record decides, and case matters: three records starting with S, X
    // and a blank give 1.
    if (p[0] != '\0' && p[0] != ' ' && p[0] != 'S' && p[0] != 'E') ++refused;
  }
  return refused;
}

}  // namespace

const graph_style* find_style(std::string_view name) {
  std::string u = upper(name);
  for (const graph_style& s : kStyles)
    if (s.name == u) return &s;
  return nullptr;
}

const style_element* style_element_of(const graph_style* style, std::string_view element) {
  if (style == nullptr) return nullptr;
  auto it = style->elements.find(upper(element));
  return it == style->elements.end() ? nullptr : &it->second;
}

// An unknown name goes back to DEFAULT instead of keeping the last style, so g_style_name is
// always one that find_style knows.
void set_graph_style(std::string_view name) { g_style_name = find_style(name) != nullptr ? upper(name) : "DEFAULT"; }

// The name is kept while GSTYLE is off, so turning the option on again brings back the same style.
const graph_style* session_style() {
  return session::current().opts().is_on("GSTYLE") ? find_style(g_style_name) : nullptr;
}

HOST_ROUTINE(HV_GFX, GFX_STYLE_FONT, fn_gfx_style_font, style_font);
HOST_ROUTINE(HV_GFX, GFX_STYLE_LINE_TYPE, fn_gfx_style_int, style_line_type);
HOST_ROUTINE(HV_GFX, GFX_STYLE_LINE_WIDTH, fn_gfx_style_int, style_line_width);
HOST_ROUTINE(HV_GFX, GFX_STYLE_LINE_COLOR, fn_gfx_style_color, style_named_color<&style_element::line_color>);
HOST_ROUTINE(HV_GFX, GFX_STYLE_COLOR, fn_gfx_style_color, style_named_color<&style_element::color>);
HOST_ROUTINE(HV_GFX, GFX_STYLE_WALL_COLOR, fn_gfx_style_color, style_named_color<&style_element::wall_color>);
HOST_ROUTINE(HV_GFX, GFX_CHECK_FILL_PATTERNS, fn_gfx_check_fill_patterns, check_fill_patterns);

}  // namespace host::graphics
