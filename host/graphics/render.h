// The back ends: one cairo drawing routine renders a scene to SVG, PNG or PDF.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "host/graphics/scene.h"

typedef struct _cairo cairo_t;

namespace host::graphics {

enum class device_kind { svg, png, pdf };

// "svg", "png", "pdf" in any case; false for another word.
bool parse_device(std::string_view word, device_kind& kind);
const char* device_extension(device_kind kind);

// Paints the scene on a cairo context whose user space is in points, with the
// page's top-left corner at the origin.
void paint_scene(cairo_t* cr, const scene& s);

// Each returns the file's bytes; an empty string and the reason when cairo
// failed. The SVG's ids start with id_prefix, so that several graphs inline in
// one HTML page do not take each other's glyphs and clip paths. own_markers:
// the markers cairo would write plainly are written by the back end itself
// (the same bytes, much faster); false leaves every one to cairo.
// own_written, when given, counts the markers written so.
std::string render_svg(const scene& s, std::string_view id_prefix, std::string& error, bool own_markers = true,
                       size_t* own_written = nullptr, std::string room = {});
// An empty text with room for the scene's SVG, made by the thread that asks:
// a graph rendered on another thread then fills the asking thread's memory
// (its heap's large pages, memory it has freed) rather than fresh small pages
// of a thread's own. Text past the room is still taken.
std::string svg_room(const scene& s);
// A PNG image is at most this many pixels wide and high (the image library's limit).
inline constexpr long kMaxPngSide = 32767;
std::string render_png(const scene& s, double dpi, std::string& error);
std::string render_pdf(const scene& s, std::string& error);
std::string render(const scene& s, device_kind kind, double dpi, std::string_view id_prefix, std::string& error,
                   std::string room = {});
// Whether render() can make the scene's file on the device, or why not: what
// the user can change is said before the graph is drawn.
bool renderable(const scene& s, device_kind kind, double dpi, std::string& error);

// XML text and attribute escaping; bytes that are not valid UTF-8 become U+FFFD.
std::string xml_escape(std::string_view s);

// An SVG file's text without its XML declaration, for putting inline in HTML.
std::string_view svg_element(std::string_view svg_file);

}  // namespace host::graphics
