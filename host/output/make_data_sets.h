// MAKE requests: the rows of a named table become a data set, written as
// member.csv with member.schema.json in the library's folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/output/document.h"
#include "host/output/service.h"
#include "host/output/templates.h"

namespace host::output {

struct make_request {
  std::string table;
  make_target target;
  bool noprint = false;  // the table is left out of the listing and the HTML
};

struct make_result {
  std::string error;  // empty on success
  // A file of the member that MAKE did not make: nothing was written.
  std::string foreign_file;
  int64_t observations = 0;
  int variables = 0;
};

// The member name is a data set name and the library is one of the run's.
bool check_make_target(const make_target& target, std::string& why);
// The folder of a library of the run, or empty.
std::filesystem::path library_folder(const std::string& library);

// The key and value that mark a schema as written by MAKE: only a member whose
// files carry it is replaced.
inline constexpr const char* kMadeByKey = "made_by";
inline constexpr const char* kMadeByMake = "MAKE";

// Writes the data set from the pieces of the table (every piece in order),
// replacing an existing one whole when MAKE made it, else refusing it
// (foreign_file set).
make_result write_make_data_set(const make_request& request, const std::vector<const table_item*>& pieces,
                                const table_template* tmpl);

// One CSV field as RFC 4180 writes it.
std::string csv_field(std::string_view text, bool character);

}  // namespace host::output
