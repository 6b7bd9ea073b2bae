/*
 * Chooses entry names that are unique within the run, builds their file paths and starts the
 * writing. Names and paths pass through the same sanitize_part, with the same limit of 8 for an
 * entry, so a name from unique_name reaches the path unchanged. Folders are made at once, while
 * the file itself is left to the atomic writer.
 */
#include "host/graphics/catalog.h"

#include <cctype>
#include <system_error>

#include "host/core/atomic_file.h"

namespace host::graphics {

std::string sanitize_part(std::string_view s, size_t max_length) {
  // Blank-padded names lose their padding first.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  std::string out;
  for (char c : s) {
    if (out.size() >= max_length) break;
    unsigned char u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
    // Each byte gives one character, so "my plot-1" becomes MY_PLOT_1 and a letter of two bytes in
    // UTF-8 becomes two underscores.
    out += (std::isalnum(u) && u < 0x80) || u == '_' ? static_cast<char>(u) : '_';
  }
  if (out.empty()) out = "_";
  return out;
}

std::string catalog_store::unique_name(std::string_view library, std::string_view catalog, std::string_view name) {
  std::string base = sanitize_part(name, 8);
  if (base == "_") base = "GRAPH";
  // Sanitised parts hold no dot, so two different pairs cannot share a key.
  std::set<std::string>& used = used_[sanitize_part(library, 8) + "." + sanitize_part(catalog)];
  if (used.insert(base).second) return base;
  for (unsigned n = 1;; ++n) {
    std::string digits = std::to_string(n);
    // GRAPH is followed by GRAP1, and by GRA10 at the tenth try; a one-letter name keeps its
    // letter, giving A1.
    size_t keep = base.size() > digits.size() ? base.size() - digits.size() : 1;
    if (keep + digits.size() > 8) keep = 8 - digits.size();
    std::string candidate = base.substr(0, keep) + digits;
    if (used.insert(candidate).second) return candidate;
  }
}

catalog_store& run_catalogs() {
  static catalog_store store;
  return store;
}

std::filesystem::path entry_path(const std::filesystem::path& out_dir, std::string_view library,
                                 std::string_view catalog, std::string_view entry, std::string_view extension) {
  std::string lib = sanitize_part(library, 8);
  return out_dir / (lib == "_" ? std::string("WORK") : lib) /
         sanitize_part(catalog) / (sanitize_part(entry, 8) + "." + std::string(extension));
}

bool write_entry_file(const std::filesystem::path& path, text_maker make, made_text* made, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  // Synced at the end of the run, side by side with the documents.
  return write_file_atomically_behind(path, std::move(make), made, error);
}

}  // namespace host::graphics
