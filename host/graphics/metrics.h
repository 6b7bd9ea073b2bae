// Text metrics: one provider measures and draws, so what the layout measured is
// what the page shows. Tests use the fixed-width provider so their numbers do
// not depend on the fonts a machine has.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace host::graphics {

struct font_face {
  std::string family = "DejaVu Sans";
  bool bold = false, italic = false;
};

class text_metrics {
 public:
  virtual ~text_metrics() = default;
  // Advance width of the text in units of its height (em).
  virtual double advance(const font_face& face, std::string_view utf8) const = 0;
};

// Every character is 0.6 em wide.
class fixed_width_metrics final : public text_metrics {
 public:
  double advance(const font_face& face, std::string_view utf8) const override;
};

// cairo with fontconfig: the metrics of the installed fonts.
class cairo_metrics final : public text_metrics {
 public:
  double advance(const font_face& face, std::string_view utf8) const override;
};

// Frees cairo's and fontconfig's caches at exit; every painter calls it once.
void free_font_caches_at_exit();
// Loading the font configuration and the first face takes milliseconds: a step
// that will draw starts it on a thread of its own, and the layout's first
// measure waits only for what is left of it. Nothing with fixed-width metrics.
void load_fonts_ahead();

// The provider in use: cairo unless a test set the fixed-width one.
const text_metrics& current_metrics();
void use_fixed_width_metrics(bool on);

// Maps a font name of a program or style (SWISS, "Times New Roman/bold",
// Courier, ...) to an installed family with its weight and slant.
font_face resolve_font(std::string_view name);

// The text with every byte that is not valid UTF-8 (and every control
// character) replaced, so that measuring and drawing never fail on it.
std::string clean_utf8(std::string_view s);

// Number of characters of a UTF-8 text (broken bytes count one each).
size_t utf8_length(std::string_view s);

}  // namespace host::graphics
