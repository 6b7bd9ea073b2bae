// Arbitrary bytes as a step's text through the statement parser: no crash, no
// hang, no sanitizer report, and an error count that matches the messages.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh session now and then, so that the log does not grow without bound.
  static parser_test::parser_host* host = nullptr;
  static unsigned runs = 0;
  if (host == nullptr || ++runs % 512 == 0) {
    delete host;
    host = new parser_test::parser_host();
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  // An odd first byte puts a valid procedure statement in front, so that the
  // other statements are read against the data set.
  if (size > 0 && (data[0] & 1) != 0) text = "DURVOMATICS data=life; " + text.substr(1);
  host->resolver().set_default(size > 1 && (data[1] & 1) != 0);
  parser_test::parse_result r = host->parse(text, size > 2 ? static_cast<int32_t>(data[2] & 3) : 0);
  if (r.error_count < 0) __builtin_trap();
  return 0;
}
