// Graph catalogues: every finished entry becomes the file
// <out>/<LIB>/<CATALOG>/<ENTRY>.<device>. Entry names are unique within their
// catalogue for the run; every part of the path is reduced to [A-Z0-9_], so
// no name from a program or its data can leave the output folder.
#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "host/core/atomic_file.h"

namespace host::graphics {

// Upper case, every other character than A-Z, 0-9 and _ made _, at most
// max_length characters; "_" when nothing is left.
std::string sanitize_part(std::string_view s, size_t max_length = 32);

class catalog_store {
 public:
  // The entry's name: the sanitised name (GRAPH when blank) the first time, then
  // NAM1, NAM2, ... with the digits over its last characters, at most 8 long.
  std::string unique_name(std::string_view library, std::string_view catalog, std::string_view name);
  void clear() { used_.clear(); }

 private:
  std::map<std::string, std::set<std::string>> used_;
};

// The run's catalogues.
catalog_store& run_catalogs();

std::filesystem::path entry_path(const std::filesystem::path& out_dir, std::string_view library,
                                 std::string_view catalog, std::string_view entry, std::string_view extension);

// Makes the file's text and writes it under a temporary name beside the
// target, renamed over the target when complete, on a thread kept for it while
// the run goes on (a failure then is reported at the end of the run); false,
// with the reason, when the target cannot be written.
bool write_entry_file(const std::filesystem::path& path, text_maker make, made_text* made, std::string& error);

}  // namespace host::graphics
