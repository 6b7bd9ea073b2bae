// One BY variable of the BY group being processed, as output data sets carry it.
#pragma once
#include <string>

namespace host {

struct by_value {
  std::string name, label;
  bool character = false;
  double number = 0;  // numeric variables
  std::string text;   // character variables, trailing blanks removed
};

}  // namespace host
