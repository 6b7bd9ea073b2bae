// The Markdown pages of the reference as the doc tests read them: fenced blocks
// with an info string of a language and key=value attributes.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace doc_pages {

struct block {
  std::string lang;
  std::map<std::string, std::vector<std::string>> attrs;  // a key may repeat (table=)
  std::string text;       // the lines between the fences, each ending in '\n'
  std::size_t first = 0;  // line index of the opening fence
  std::size_t last = 0;   // line index of the closing fence
  std::string attr(const std::string& k, const std::string& fallback = "") const {
    auto it = attrs.find(k);
    return it == attrs.end() || it->second.empty() ? fallback : it->second.front();
  }
};

// Splits an info string: the language, then key=value or key="value with blanks".
inline void parse_info(const std::string& info, block& b) {
  std::size_t i = 0;
  auto skip = [&] {
    while (i < info.size() && info[i] == ' ') ++i;
  };
  skip();
  while (i < info.size() && info[i] != ' ') b.lang += info[i++];
  while (true) {
    skip();
    if (i >= info.size()) break;
    std::string key, value;
    while (i < info.size() && info[i] != '=' && info[i] != ' ') key += info[i++];
    if (i < info.size() && info[i] == '=') {
      ++i;
      if (i < info.size() && info[i] == '"') {
        ++i;
        while (i < info.size() && info[i] != '"') value += info[i++];
        if (i < info.size()) ++i;
      } else {
        while (i < info.size() && info[i] != ' ') value += info[i++];
      }
    }
    b.attrs[key].push_back(value);
  }
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// The fenced blocks of a page, in order. A fence is a line of three backticks
// with nothing before them.
inline std::vector<block> blocks(const std::vector<std::string>& lines) {
  std::vector<block> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("```", 0) != 0) continue;
    block b;
    b.first = i;
    parse_info(lines[i].substr(3), b);
    std::size_t j = i + 1;
    while (j < lines.size() && lines[j].rfind("```", 0) != 0) b.text += lines[j++] + "\n";
    b.last = j;
    out.push_back(std::move(b));
    i = j;
  }
  return out;
}

}  // namespace doc_pages
