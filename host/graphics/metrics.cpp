#include "host/graphics/metrics.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/core/options.h"

namespace host::graphics {
namespace {

std::atomic<bool> g_fixed{false};

bool contains(const std::string& hay, const char* needle) { return hay.find(needle) != std::string::npos; }

}  // namespace

std::string clean_utf8(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
      ++i;
      continue;
    }
    size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

double fixed_width_metrics::advance(const font_face&, std::string_view utf8) const {
  return 0.6 * static_cast<double>(utf8_length(utf8));
}

namespace {

// One scratch context for all measuring (cairo contexts are not shared between
// threads, so measuring is serialised). At exit it goes, and with it cairo's
// and fontconfig's caches, so that leak checks see only our own memory.
struct scratch_context {
  std::mutex m;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  ~scratch_context() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_debug_reset_static_data();
    FcFini();
  }
};

scratch_context& scratch() {
  static scratch_context s;
  return s;
}

// Measures under the scratch context's lock.
double measure(scratch_context& sc, const font_face& face, const std::string& text) {
  cairo_t* cr = sc.cr;
  constexpr double kSize = 100.0;
  cairo_select_font_face(cr, face.family.c_str(), face.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         face.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kSize);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  return ext.x_advance / kSize;
}

// The thread that loads the fonts ahead; made after the scratch context, so
// that it is joined before the context goes at exit.
struct font_loader {
  std::once_flag started;
  std::thread thread;
  ~font_loader() {
    if (thread.joinable()) thread.join();
  }
};

font_loader& loader() {
  static font_loader l;
  return l;
}

}  // namespace

void free_font_caches_at_exit() { scratch(); }

void load_fonts_ahead() {
  if (g_fixed.load()) return;
  scratch_context& sc = scratch();
  font_loader& l = loader();
  std::call_once(l.started, [&sc, &l] {
    try {
      l.thread = std::thread([&sc] {
        std::lock_guard<std::mutex> lock(sc.m);
        measure(sc, font_face{}, "0");
      });
    } catch (const std::system_error&) {
      // No thread: the first measure loads them.
    }
  });
}

double cairo_metrics::advance(const font_face& face, std::string_view utf8) const {
  scratch_context& sc = scratch();
  std::lock_guard<std::mutex> lock(sc.m);
  return measure(sc, face, std::string(utf8));
}

const text_metrics& current_metrics() {
  static const fixed_width_metrics fixed;
  static const cairo_metrics real;
  if (g_fixed.load()) return fixed;
  return real;
}

void use_fixed_width_metrics(bool on) { g_fixed.store(on); }

font_face resolve_font(std::string_view name) {
  std::string u = upper(name);
  font_face f;
  // Weight and slant: a "/bold" or "/italic" qualifier, or a trailing B, I, BI
  // or Z on the short device font names.
  auto slash = u.find('/');
  std::string base = slash == std::string::npos ? u : u.substr(0, slash);
  std::string quals = slash == std::string::npos ? "" : u.substr(slash);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* kShort[] = {"SWISS", "CENTX", "DUPLEX", "SIMPLEX", "COMPLEX", "ZAPF"};
  for (const char* s : kShort) {
    std::string sb(s);
    if (base.size() > sb.size() && base.compare(0, sb.size(), sb) == 0) {
      std::string tail = base.substr(sb.size());
      if (tail == "B" || tail == "BI" || tail == "Z") f.bold = true;
      if (tail == "I" || tail == "BI" || tail == "Z") f.italic = true;
      base = sb;
    }
  }
  if (contains(quals, "BOLD") || contains(base, " BOLD")) f.bold = true;
  if (contains(quals, "ITALIC") || contains(base, " ITALIC") || contains(quals, "OBLIQUE")) f.italic = true;
  if (contains(base, "TIMES") || (contains(base, "SERIF") && !contains(base, "SANS")) || contains(base, "CENTX") ||
      contains(base, "COMPLEX") || contains(base, "THORNDALE") || contains(base, "GEORGIA"))
    f.family = "DejaVu Serif";
  else if (contains(base, "COURIER") || contains(base, "MONO") || contains(base, "CUMBERLAND"))
    f.family = "DejaVu Sans Mono";
  else
    f.family = "DejaVu Sans";
  return f;
}

}  // namespace host::graphics
