// A table as the output service records it: named columns and rows of cells,
// with the dynamic variables of its template. The template graphs read the
// same record as their plot data, so it lives below both.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/core/by_value.h"

namespace host {

enum class column_type : uint8_t { i32, f64, chars, text };

using dynamics = std::vector<std::pair<std::string, std::string>>;  // in the order set

struct column {
  std::string name;
  std::string label;
  column_type type = column_type::f64;
  int32_t length = 8;  // characters columns: their width; numbers 8; texts their widest value
  std::string column_template;
  dynamics dyn;
};

// A missing double stays a double (the host's missing value or another NaN).
using cell = std::variant<int32_t, double, std::string>;
using row = std::vector<cell>;

struct table_item {
  std::string name, label, template_name;
  dynamics dyn;
  std::vector<column> columns;
  std::vector<row> rows;
  bool continued = false;  // the table goes on in the next group's piece
  bool shown = true;       // phantom data of a template graph is kept but not shown
  std::vector<by_value> by;  // the BY group the rows belong to
};

// A double cell the record shows as missing: a missing value or another NaN or infinity.
bool cell_is_missing(const cell& c);

}  // namespace host
