// A small well-formedness check of XML: tags balanced and named alike,
// attributes quoted, every & an entity, no raw < in text or attributes.
#pragma once
#include <cctype>
#include <string>
#include <vector>

namespace testing_support {

// One pass from left to right keeps the names of open elements on a stack: a start tag pushes its
// name, an end tag must match the top and pops it. The first fault ends the scan with why set; on
// success why is left as it was. An empty string passes.
inline bool xml_well_formed(const std::string& s, std::string& why) {
  std::vector<std::string> open;
  size_t i = 0;
  // at is the index of the &, and the ; may lie at most 10 characters further on. For &amp; at 0,
  // semi is 4 and e is amp. The size test keeps &#; from passing as a numeric reference.
  auto entity_ok = [&](size_t at) {
    size_t semi = s.find(';', at);
    if (semi == std::string::npos || semi - at > 10) return false;
    std::string e = s.substr(at + 1, semi - at - 1);
    if (e == "lt" || e == "gt" || e == "amp" || e == "quot" || e == "apos") return true;
    if (e.size() > 1 && e[0] == '#') return true;
    return false;
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == '&') {
      if (!entity_ok(i)) return why = "bad entity at " + std::to_string(i), false;
      ++i;
      continue;
    }
    if (c != '<') {
      ++i;
      continue;
    }
    // Comments are tested before the other <! forms because they may hold a >: <!-- a > b -->
    // would otherwise end at its first one.
    if (s.compare(i, 4, "<!--") == 0) {
      size_t e = s.find("-->", i);
      if (e == std::string::npos) return why = "open comment", false;
      i = e + 3;
      continue;
    }
    if (s.compare(i, 2, "<?") == 0 || s.compare(i, 2, "<!") == 0) {
      size_t e = s.find('>', i);
      if (e == std::string::npos) return why = "open declaration", false;
      i = e + 1;
      continue;
    }
    bool closing = i + 1 < s.size() && s[i + 1] == '/';
    size_t j = i + (closing ? 2 : 1);
    size_t name_start = j;
    while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == ':' || s[j] == '-' || s[j] == '_'))
      ++j;
    std::string name = s.substr(name_start, j - name_start);
    if (name.empty()) return why = "raw < at " + std::to_string(i), false;
    // Attributes: name="value" with no < or raw & inside.
    bool self_closing = false;
    while (j < s.size() && s[j] != '>') {
      // Stepping onto the > ends the loop, so j stands on it after either kind of tag.
      if (s[j] == '/' && j + 1 < s.size() && s[j + 1] == '>') {
        self_closing = true;
        ++j;
        continue;
      }
      // A quoted value is skipped whole, so a > inside it, as in title="a>b", does not end the
      // tag.
      if (s[j] == '"' || s[j] == '\'') {
        char q = s[j];
        size_t e = s.find(q, j + 1);
        if (e == std::string::npos) return why = "open attribute", false;
        for (size_t k = j + 1; k < e; ++k) {
          if (s[k] == '<') return why = "< in attribute", false;
          if (s[k] == '&' && !entity_ok(k)) return why = "& in attribute", false;
        }
        j = e + 1;
        continue;
      }
      ++j;
    }
    if (j >= s.size()) return why = "open tag " + name, false;
    if (closing) {
      if (open.empty() || open.back() != name) return why = "mismatched </" + name + ">", false;
      open.pop_back();
    } else if (!self_closing) {
      open.push_back(name);
    }
    i = j + 1;
  }
  if (!open.empty()) return why = "unclosed <" + open.back() + ">", false;
  return true;
}

}  // namespace testing_support
