// Locale items and the plain number reader behind the module's informats.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "abi/core.h"
#include "host/core/interface.h"
#include "host/core/vectors.h"

namespace host {
namespace {

using namespace hostabi;

struct locale_item {
  int32_t number;
  uint8_t reserved[4];
  int32_t length;  // +8
  char text[52];   // +12
};

// Items with two alternatives hold the plain form, then the styled one.
const locale_item kItems[] = {
    {19, {}, 13, "SIMPLEX;SWISS"},
    {20, {}, 7, "Percent"},
    // Number conventions: decimal, grouping, negative and positive marks, a
    // flag digit (1: negatives in parentheses, 2: positives), then the
    // currency symbols separated by ';'.
    {30, {}, 14, ".,-+0$;US$;USD"},
};

const void* nls_get_item(int32_t item) {
  for (const locale_item& i : kItems)
    if (i.number == item) return &i;
  return nullptr;
}

int32_t nls_query(int32_t query, int32_t item, int32_t argument) {
  const auto* i = static_cast<const locale_item*>(nls_get_item(item));
  if (i == nullptr) return -1;
  if (query == 1) return i->length;
  if (query == 2) return argument >= 0 && argument < i->length ? static_cast<unsigned char>(i->text[argument]) : -1;
  return -1;
}

constexpr int32_t kStatusNotNumber = static_cast<int32_t>(0x8001d820u);

// The number-reading record: w at +0, d at +4, the text at +8, characters
// available at +16, the result at +24, its size at +36.
int32_t read_number(void* record) {
  if (record == nullptr) return kStatusInvalidArgument;
  auto* r = static_cast<unsigned char*>(record);
  int32_t w, d;
  const char* text;
  uint32_t available;
  double* result;
  std::memcpy(&w, r, 4);
  std::memcpy(&d, r + 4, 4);
  std::memcpy(&text, r + 8, sizeof text);
  std::memcpy(&available, r + 16, 4);
  std::memcpy(&result, r + 24, sizeof result);
  if (text == nullptr || result == nullptr || w < 0 || d < 0 || d > 31) return kStatusInvalidArgument;
  size_t n = std::min<size_t>(static_cast<size_t>(w), std::min<size_t>(available, 32));
  std::string s(text, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t start = s.find_first_not_of(' ');
  if (start == std::string::npos) {
    *result = missing_value();
    return 0;
  }
  s = s.substr(start);
  if (s == ".") {
    *result = missing_value();
    return 0;
  }
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || !std::isfinite(v) || s.find_first_of("xXnNiI") != std::string::npos)
    return kStatusNotNumber;
  if (s.find('.') == std::string::npos && s.find_first_of("eE") == std::string::npos && d > 0)
    v /= std::pow(10.0, d);
  *result = v;
  return 0;
}

HOST_ROUTINE(HV_NLS, NLS_GET_ITEM, fn_nls_get_item, nls_get_item);
HOST_ROUTINE(HV_NLS, NLS_READ_NUMBER, fn_read_number, read_number);
HOST_ROUTINE(HV_NLS, NLS_QUERY, fn_nls_query, nls_query);

}  // namespace
}  // namespace host
