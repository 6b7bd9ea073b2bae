#include "host/core/table_record.h"

#include <cmath>

#include "host/core/interface.h"

namespace host {

bool cell_is_missing(const cell& c) {
  const double* d = std::get_if<double>(&c);
  return d != nullptr && (is_missing(*d) || !std::isfinite(*d));
}

}  // namespace host
