// The HTML document: one file. Graphs stand in their <figure class="graph">:
// SVG inline, PNG as images of their files, other devices as links, both by
// paths relative to the HTML file.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/core/session.h"
#include "host/output/render.h"

namespace host::output {
namespace {

constexpr const char* kStyle = R"css(
body { font-family: "DejaVu Sans", Arial, sans-serif; margin: 2em; color: #111; }
.step { margin-bottom: 3em; }
.titles p { text-align: center; margin: 0.2em 0; }
h1.procedure { text-align: center; font-size: 1.2em; font-weight: normal; }
p.byline { text-align: center; border-top: 1px solid #999; border-bottom: 1px solid #999; padding: 0.2em; }
section.group > h2 { text-align: center; font-size: 1em; font-weight: bold; }
figure { margin: 1.5em auto; display: table; }
table { border-collapse: collapse; margin: 0 auto; }
caption { font-weight: bold; padding-bottom: 0.4em; }
caption span { display: block; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; }
th { background: #eef; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
td.text { text-align: left; white-space: pre-wrap; }
p.note { margin: 1em auto; max-width: 50em; }
figure.graph svg, figure.graph img { max-width: 100%; height: auto; }
)css";

// The SVG element of an SVG file, without the XML declaration before it.
std::string_view inline_svg(std::string_view file) {
  size_t at = file.find("<svg");
  return at == std::string_view::npos ? std::string_view() : file.substr(at);
}

std::string attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + html_escape(value) + "\"";
}

// A graph file as a URL relative to the folder of the HTML file, so that the
// report finds its graphs wherever it is opened from; characters that a URL
// path cannot hold are percent-encoded.
std::string file_link(const std::string& file, const std::filesystem::path& html_folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = fs::absolute(fs::path(file), ec).lexically_normal();
  fs::path base = fs::absolute(html_folder.empty() ? fs::path(".") : html_folder, ec).lexically_normal();
  fs::path rel = ec ? fs::path(file) : target.lexically_relative(base);
  // No relative way (another root): the absolute file URL.
  const bool absolute = rel.empty();
  const std::string path = (absolute ? target : rel).generic_string();
  static const char* kHex = "0123456789ABCDEF";
  std::string out = absolute ? "file://" : "";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void write_table(std::string& out, const shown_table& t, const std::string& kind, const std::string& name,
                 const std::string& template_name, const text_spill& spill) {
  out += "<figure class=\"" + kind + "\"" + attr("data-name", name);
  if (!template_name.empty()) out += attr("data-template", template_name);
  out += "><table>";
  if (!t.title.empty()) {
    out += "<caption>";
    for (const std::string& line : t.title) out += "<span>" + html_escape(line) + "</span>";
    out += "</caption>";
  }
  bool any_header = false;
  for (const std::string& h : t.headers) any_header = any_header || !h.empty();
  if (any_header) {
    out += "<thead><tr>";
    for (const std::string& h : t.headers) out += "<th scope=\"col\">" + html_escape(h) + "</th>";
    out += "</tr></thead>";
  }
  out += "<tbody>\n";
  static constexpr std::string_view kNum = "<td class=\"num\">", kText = "<td class=\"text\">", kEnd = "</td>";
  static constexpr std::string_view kRow = "<tr>", kRowEnd = "</tr>\n";
  // The cells straight into the page: the report is written for every BY group.
  // A row of plain cells is as long as its cells and tags: it is laid out in
  // room made once, not through an append for each.
  std::vector<std::string_view> opens;
  size_t tags = kRow.size() + kRowEnd.size();
  for (size_t i = 0; i < t.headers.size(); ++i) {
    opens.push_back(t.numeric[i] ? kNum : kText);
    tags += opens.back().size() + kEnd.size();
  }
  auto put = [](char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
  };
  for (size_t row = 0; row < t.cells.size(); ++row) {
    const shown_cells::row_view r = t.cells[row];
    if (r.plain_html()) {
      const size_t cells = std::min(r.size(), opens.size());
      size_t length = tags;
      for (size_t i = 0; i < cells; ++i) length += r[i].size();
      const size_t start = out.size();
      out.resize(start + length);
      char* p = put(out.data() + start, kRow);
      for (size_t i = 0; i < opens.size(); ++i) {
        p = put(p, opens[i]);
        if (i < cells) p = put(p, r[i]);
        p = put(p, kEnd);
      }
      put(p, kRowEnd);
    } else {
      out += kRow;
      for (size_t i = 0; i < opens.size(); ++i) {
        out += opens[i];
        if (i < r.size()) append_html_escaped(out, r[i]);
        out += kEnd;
      }
      out += kRowEnd;
    }
    if (spill) spill(out);
  }
  out += "</tbody></table></figure>\n";
}

void write_items(std::string& out, const std::vector<std::unique_ptr<item>>& items, std::string& by_line,
                 shown_cache& shown, const std::filesystem::path& html_folder, const text_spill& spill);

struct html_visitor {
  std::string& out;
  std::string& by_line;
  shown_cache& shown;
  const std::filesystem::path& html_folder;
  const text_spill& spill;
  void operator()(const table_item& t) const {
    if (t.shown) write_table(out, shown.of(t), "table", t.name, t.template_name, spill);
  }
  void operator()(const keyvalue_item& k) const {
    write_table(out, shown.of(k), "keyvalue", k.name, k.template_name, spill);
  }
  void operator()(const note_item& n) const { out += "<p class=\"note\">" + html_escape(n.text) + "</p>\n"; }
  void operator()(const matrix_item& m) const {
    write_table(out, shown.of(m), "matrix", m.name, m.template_name, spill);
  }
  void operator()(const graph_item& g) const {
    out += "<figure class=\"graph\"" + attr("data-name", g.name) + attr("data-template", g.template_name) + ">";
    // A device graph's SVG is inline, a PNG shown from its file; other
    // devices are linked by their file.
    const std::shared_ptr<const std::string> svg = g.svg.valid() ? g.svg.get() : nullptr;
    if (svg && !svg->empty()) {
      spill.append(out, inline_svg(*svg));
    } else if (!g.files.empty()) {
      const std::string link = file_link(g.files.front(), html_folder);
      if (g.device == "png")
        out += "<a" + attr("href", link) + "><img" + attr("src", link) + attr("alt", g.label) + "></a>";
      else
        out += "<p><a" + attr("href", link) + ">" + html_escape(g.files.front()) + "</a></p>";
    }
    out += "<figcaption>" + html_escape(g.label) + "</figcaption></figure>\n";
  }
  void operator()(const group_item& g) const {
    out += "<section class=\"group\"" + attr("data-name", g.name) + ">";
    if (!g.label.empty()) out += "<h2>" + html_escape(g.label) + "</h2>";
    out += "\n";
    write_items(out, g.items, by_line, shown, html_folder, spill);
    out += "</section>\n";
  }
};

void write_items(std::string& out, const std::vector<std::unique_ptr<item>>& items, std::string& by_line,
                 shown_cache& shown, const std::filesystem::path& html_folder, const text_spill& spill) {
  for (const auto& it : items) html_item(out, *it, by_line, shown, html_folder, spill);
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8_sequence(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  if (n == 2 && c < 0xC2) return 0;                       // overlong
  if (n == 3 && c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
  if (n == 3 && c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
  if (n == 4 && (c > 0xF4 || (c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) >= 0x90))) return 0;
  return n;
}

}  // namespace

std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_html_escaped(out, s);
  return out;
}

void append_html_escaped(std::string& out, std::string_view s) {
  auto plain = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
  };
  for (size_t i = 0; i < s.size();) {
    // A run of characters that stand as they are goes in at once.
    size_t j = i;
    while (j < s.size() && plain(s[j])) ++j;
    if (j > i) {
      out.append(s, i, j - i);
      i = j;
      continue;
    }
    size_t n = utf8_sequence(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(s, i, n);
      i += n;
      continue;
    }
    char c = s[i++];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Control characters other than line ends have no place in a page.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
          out += "\xEF\xBF\xBD";
        else
          out += c;
    }
  }
}

void html_item(std::string& out, const item& it, std::string& by_line, shown_cache& shown,
               const std::filesystem::path& html_folder, const text_spill& spill) {
  if (it.by_line != by_line) {
    by_line = it.by_line;
    if (!by_line.empty()) out += "<p class=\"byline\">" + html_escape(by_line) + "</p>\n";
  }
  std::visit(html_visitor{out, by_line, shown, html_folder, spill}, it.content);
}

std::string html_document_head(const std::string& title) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                    html_escape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<main>\n";
  // Errors outside the steps (a program that cannot be read or parsed) are the
  // whole story of a failed run.
  std::string errors;
  for (const log_entry& e : session::current().log_entries())
    if (e.step == 0 && e.level == severity::error) errors += "<p>ERROR: " + html_escape(e.text) + "</p>";
  if (!errors.empty()) out += "<section class=\"errors\">\n" + errors + "\n</section>\n";
  return out;
}

std::string html_step_head(const step_record& s) {
  std::string out = "<section class=\"step\"" + attr("id", "step-" + std::to_string(s.index)) + ">\n";
  if (!s.titles.empty()) {
    out += "<div class=\"titles\">";
    for (const std::string& t : s.titles) out += "<p>" + html_escape(t) + "</p>";
    out += "</div>\n";
  }
  if (!s.procedure_title.empty()) out += "<h1 class=\"procedure\">" + html_escape(s.procedure_title) + "</h1>\n";
  return out;
}

const char* const kHtmlStepFoot = "</section>\n";
const char* const kHtmlDocumentFoot = "</main>\n</body>\n</html>\n";

}  // namespace host::output
