/*
 * Checks option settings against a fixed table and answers lookups from the accepted ones. Both
 * forms of set end in one routine that finds the table entry, validates the value by its kind and
 * stores it as text under the table's name. Reads start from that text: is_on asks number, which
 * parses what text returns, and text falls back to a default when nothing was set. A refused
 * setting returns its reason and leaves the earlier value in force.
 */
#include "host/core/options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace host {
namespace {

// Worked out once, on first use. hardware_concurrency may return 0 when the count is unknown, so
// the result is held to at least 1.
std::string cpu_count_default() {
  static const std::string s = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  return s;
}

// Names must be in upper case, since find compares them with an upper-cased name. Choice entries
// pass 0, 0 for the unused range only to reach the word list behind it.
const option_def kOptions[] = {
    {"DEBUG", option_kind::text, nullptr},
    {"THREADS", option_kind::flag, "1"},
    {"CPUCOUNT", option_kind::number, nullptr, 0, 1024},
    {"VALIDVARNAME", option_kind::choice, "V7", 0, 0, "V7 V6 ANY UPCASE"},
    {"GSTYLE", option_kind::flag, "1"},
    {"TEMPLATEGRAPHICS", option_kind::flag, "0"},
    {"MEMMAXREQUEST", option_kind::number, nullptr, 0, 1e18},
    // Bytes of memory the utility files may hold before one moves to disk:
    // past a few megabytes the file cache serves a store as well as fresh memory.
    {"UTILMEM", option_kind::number, "33554432", 0, 1e18},
    {"GRAPHICS", option_kind::flag, "1"},
    {"DEVICE", option_kind::choice, "SVG", 0, 0, "SVG PNG PDF"},
    {"HSIZE", option_kind::number, "6.4", 1, 40},
    {"VSIZE", option_kind::number, "4.8", 1, 40},
    {"DPI", option_kind::number, "150", 36, 1200},
    // Test settings: a nonzero value lets the levelization use threads where
    // they pay; _TESTTHREAD=2 uses them on any data.
    {"_TESTTHREAD", option_kind::number, nullptr, 0, 2},
    {"_TESTTHREADZLEV", option_kind::number, nullptr, 0, 1},
};

// Reduces the accepted spellings to "1" or "0", so that number can read a flag like any other
// numeric text. On failure out is left as it was.
bool parse_flag(std::string_view v, std::string& out) {
  std::string u = upper(v);
  if (u == "YES" || u == "ON" || u == "1") {
    out = "1";
    return true;
  }
  if (u == "NO" || u == "OFF" || u == "0") {
    out = "0";
    return true;
  }
  return false;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string upper(std::string_view s) {
  // ASCII only: names and keywords must not change with the C locale.
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

options::options() = default;

// The pointer is into the static table, so it stays valid and callers may compare or keep it; null
// means no such option.
const option_def* options::find(std::string_view name) {
  std::string u = upper(name);
  for (const option_def& d : kOptions)
    if (u == d.name) return &d;
  return nullptr;
}

std::string options::set(std::string_view assignment) {
  assignment = trim(assignment);
  std::size_t eq = assignment.find('=');
  // No '=' means no value at all, which only flags accept. "NAME=" passes an empty value instead,
  // and a later '=' stays part of the value because the split is at the first one.
  if (eq == std::string_view::npos) return set(assignment, std::nullopt);
  return set(trim(assignment.substr(0, eq)), trim(assignment.substr(eq + 1)));
}

std::string options::set(std::string_view name, std::optional<std::string_view> value) {
  std::string u = upper(name);
  const option_def* def = find(u);
  bool negated = false;
  // The full name is tried first, so the NO prefix is stripped only from a name the table lacks:
  // NOGSTYLE becomes GSTYLE, negated. Other kinds cannot be negated, so NODPI stays unknown.
  if (def == nullptr && u.size() > 2 && u.compare(0, 2, "NO") == 0) {
    def = find(std::string_view(u).substr(2));
    if (def != nullptr && def->kind != option_kind::flag) def = nullptr;
    negated = def != nullptr;
  }
  if (def == nullptr) return "unknown option " + std::string(name);
  std::string v;
  switch (def->kind) {
    case option_kind::flag:
      if (!value) {
        // A bare flag name turns it on, its NO form off. The NO form together with a value is
        // refused below.
        v = negated ? "0" : "1";
      } else if (negated || !parse_flag(*value, v)) {
        return std::string("option ") + def->name + " takes YES or NO";
      }
      break;
    case option_kind::number: {
      if (!value) return std::string("option ") + def->name + " needs a value";
      double d = 0;
      std::string s(*value);
      char* end = nullptr;
      d = std::strtod(s.c_str(), &end);
      // The whole text must be one number: "150x" stops strtod early and is refused, as are
      // infinities and NaN. Both bounds are allowed, so DPI takes 36 but not 35.
      if (s.empty() || end == nullptr || *end != '\0' || !std::isfinite(d) || d < def->min || d > def->max)
        return std::string("option ") + def->name + " needs a number from " + std::to_string(static_cast<long long>(def->min)) +
               " to " + std::to_string(static_cast<long long>(def->max));
      v = s;
      break;
    }
    case option_kind::choice: {
      if (!value) return std::string("option ") + def->name + " needs a value";
      v = upper(*value);
      std::string_view list = def->choices;
      bool ok = false;
      while (!list.empty()) {
        std::size_t sp = list.find(' ');
        // Compares whole words, so "V" does not match "V7". At the last word sp is npos, and
        // substr then takes all that is left.
        if (list.substr(0, sp) == v) ok = true;
        list = sp == std::string_view::npos ? std::string_view() : list.substr(sp + 1);
      }
      if (!ok) return std::string("option ") + def->name + " takes one of " + def->choices;
      break;
    }
    case option_kind::text:
      if (!value) return std::string("option ") + def->name + " needs a value";
      v = std::string(*value);
      // Strips one pair of matching quotes; the length test keeps a lone quote from counting as
      // both ends.
      if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      break;
  }
  // Reached only once the value has passed its checks. Keyed by the table's name, so any letter
  // case and the NO form share one entry.
  values_[def->name] = v;
  return std::string();
}

std::optional<std::string> options::text(std::string_view name) const {
  const option_def* def = find(name);
  if (def == nullptr) return std::nullopt;
  auto it = values_.find(def->name);
  if (it != values_.end()) return it->second;
  // Applies only while CPUCOUNT is unset; an explicit CPUCOUNT=0 was returned above as "0".
  if (std::string_view(def->name) == "CPUCOUNT") return cpu_count_default();
  if (def->default_value != nullptr) return std::string(def->default_value);
  return std::nullopt;
}

std::optional<double> options::number(std::string_view name) const {
  std::optional<std::string> t = text(name);
  if (!t) return std::nullopt;
  double d = 0;
  auto [p, ec] = std::from_chars(t->data(), t->data() + t->size(), d);
  // Text with anything left after the number gives nothing, as a choice such as "SVG" does.
  if (ec != std::errc() || p != t->data() + t->size()) return std::nullopt;
  return d;
}

bool options::is_on(std::string_view name) const {
  std::optional<double> d = number(name);
  // An unset or non-numeric option counts as off, and any nonzero number as on.
  return d && *d != 0;
}

}  // namespace host
