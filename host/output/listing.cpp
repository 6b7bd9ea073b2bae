// The listing: plain text, titles centred, columns aligned.
#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "host/output/render.h"

namespace host::output {
namespace {

constexpr size_t kLineSize = 100;

std::string centred(const std::string& s, size_t width = kLineSize) {
  size_t w = display_width(s);
  return w >= width ? s : std::string((width - w) / 2, ' ') + s;
}

// Tabs and line ends in values would break the alignment.
std::string one_line(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return s;
}

// A cell padded to its column, made one line as it goes in. The listing is
// the longest text a run writes: nothing here makes a string of its own.
void append_cell(std::string& out, std::string_view s, size_t width, bool right) {
  const size_t w = display_width(s);
  const size_t fill = w < width ? width - w : 0;
  if (right) out.append(fill, ' ');
  const size_t at = out.size();
  out += s;
  for (size_t i = at; i < out.size(); ++i)
    if (out[i] == '\n' || out[i] == '\r' || out[i] == '\t') out[i] = ' ';
  if (!right) out.append(fill, ' ');
}

void write_table(std::string& out, const shown_table& t, const text_spill& spill) {
  // Tabs and line ends count one character each, as the blanks that replace them.
  std::vector<size_t> widths(t.headers.size(), 0);
  for (size_t i = 0; i < t.headers.size(); ++i) widths[i] = display_width(t.headers[i]);
  for (size_t row = 0; row < t.cells.size(); ++row) {
    const shown_cells::row_view r = t.cells[row];
    const bool printable = r.printable();
    for (size_t i = 0; i < r.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], printable ? r[i].size() : display_width(r[i]));
  }
  size_t total = 0;
  for (size_t w : widths) total += w + 2;
  out += '\n';
  for (const std::string& line : t.title) out += centred(one_line(line), std::max(total, display_width(line))) + '\n';
  if (!t.title.empty()) out += '\n';
  bool any_header = false;
  for (const std::string& h : t.headers) any_header = any_header || !h.empty();
  auto write_row = [&](const auto& r) {
    const size_t start = out.size();
    for (size_t i = 0; i < widths.size(); ++i) {
      out += "  ";
      append_cell(out, i < r.size() ? std::string_view(r[i]) : std::string_view(), widths[i], t.numeric[i]);
    }
    size_t end = out.size();
    while (end > start && out[end - 1] == ' ') --end;
    out.resize(end);
    out += '\n';
  };
  // A row of printable ASCII cells, a column a byte with nothing to replace,
  // is no wider than the columns: it is laid out in room made once, not cell
  // by cell through the string's appends.
  auto write_printable_row = [&](const shown_cells::row_view& r) {
    const size_t start = out.size();
    out.resize(start + total + 1);
    char* const begin = out.data() + start;
    char* p = begin;
    for (size_t i = 0; i < widths.size(); ++i) {
      const std::string_view s = i < r.size() ? r[i] : std::string_view();
      const size_t fill = widths[i] - s.size();
      *p++ = ' ';
      *p++ = ' ';
      if (t.numeric[i]) {
        std::memset(p, ' ', fill);
        std::memcpy(p + fill, s.data(), s.size());
      } else {
        std::memcpy(p, s.data(), s.size());
        std::memset(p + s.size(), ' ', fill);
      }
      p += widths[i];
    }
    while (p > begin && p[-1] == ' ') --p;
    *p++ = '\n';
    out.resize(static_cast<size_t>(p - out.data()));
  };
  if (any_header) write_row(t.headers);
  for (size_t row = 0; row < t.cells.size(); ++row) {
    const shown_cells::row_view r = t.cells[row];
    if (r.printable())
      write_printable_row(r);
    else
      write_row(r);
    if (spill) spill(out);
  }
}

void write_items(std::string& out, const std::vector<std::unique_ptr<item>>& items, std::string& by_line,
                 shown_cache& shown, const text_spill& spill);

struct listing_visitor {
  std::string& out;
  std::string& by_line;
  shown_cache& shown;
  const text_spill& spill;
  void operator()(const table_item& t) const {
    if (t.shown) write_table(out, shown.of(t), spill);
  }
  void operator()(const keyvalue_item& k) const { write_table(out, shown.of(k), spill); }
  void operator()(const note_item& n) const { out += "\nNote: " + n.text + '\n'; }
  void operator()(const matrix_item& m) const { write_table(out, shown.of(m), spill); }
  // A device graph is named with its files; template graphs have no listing form.
  void operator()(const graph_item& g) const {
    if (g.device.empty()) return;
    out += "\nGraph " + one_line(g.name) + (g.label.empty() ? "" : ": " + one_line(g.label)) + '\n';
    for (const std::string& f : g.files) out += "  " + f + '\n';
  }
  void operator()(const group_item& g) const {
    if (!g.label.empty()) out += '\n' + centred("- " + one_line(g.label) + " -") + '\n';
    write_items(out, g.items, by_line, shown, spill);
  }
};

void write_items(std::string& out, const std::vector<std::unique_ptr<item>>& items, std::string& by_line,
                 shown_cache& shown, const text_spill& spill) {
  for (const auto& it : items) listing_item(out, *it, by_line, shown, spill);
}

}  // namespace

void listing_item(std::string& out, const item& it, std::string& by_line, shown_cache& shown,
                  const text_spill& spill) {
  if (it.by_line != by_line) {
    by_line = it.by_line;
    if (!by_line.empty()) out += '\n' + centred("---------- " + one_line(by_line) + " ----------") + '\n';
  }
  std::visit(listing_visitor{out, by_line, shown, spill}, it.content);
}

size_t decoded_display_width(std::string_view s) {
  // The C library's Unicode tables give each character its columns: none for
  // combining marks ("u" and a diaeresis are one "ü"), two for wide East Asian
  // characters. They are asked under a UTF-8 locale of this thread only, so the
  // process locale plays no part; without one, every character is one column.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  const locale_t before = utf8 != locale_t(0) ? uselocale(utf8) : locale_t(0);
  std::mbstate_t state{};
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    wchar_t wc = 0;
    const size_t used = utf8 != locale_t(0) ? std::mbrtowc(&wc, s.data() + i, s.size() - i, &state) : 0;
    if (utf8 == locale_t(0) || used == 0 || used > s.size() - i) {
      // Broken UTF-8 (or no tables): a lead byte is a character, a stray continuation byte is not.
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
      state = std::mbstate_t{};
      ++i;
      continue;
    }
    const int w = wcwidth(wc);
    n += w < 0 ? 1 : static_cast<size_t>(w);
    i += used;
  }
  if (before != locale_t(0)) uselocale(before);
  return n;
}

size_t display_width(std::string_view s) {
  // Nearly every cell, header and title is printable ASCII, a column a byte
  // in any locale: only what follows the first other byte is decoded. The
  // decoding starts afresh there, as it would after a whole character.
  size_t i = 0;
  while (i < s.size() && s[i] >= ' ' && s[i] <= '~') ++i;
  return i == s.size() ? i : i + decoded_display_width(s.substr(i));
}

std::string listing_step_head(const step_record& step) {
  std::string out;
  for (const std::string& t : step.titles) out += centred(one_line(t)) + '\n';
  if (!step.procedure_title.empty()) {
    if (!step.titles.empty()) out += '\n';
    out += centred(one_line(step.procedure_title)) + '\n';
  }
  return out;
}

}  // namespace host::output
