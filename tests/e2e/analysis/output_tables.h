// Reading the recorded output of a durvo run: items by name, table cells by
// column name.
#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_durvo.h"

namespace e2e {

using nlohmann::json;

inline const json* find_item(const json& items, const std::string& name) {
  for (const json& x : items)
    if (x.value("name", "") == name) return &x;
  return nullptr;
}

inline std::vector<const json*> find_items(const json& items, const std::string& name) {
  std::vector<const json*> out;
  for (const json& x : items)
    if (x.value("name", "") == name) out.push_back(&x);
  return out;
}

inline std::vector<std::string> column_names(const json& table) {
  std::vector<std::string> names;
  for (const json& c : table["columns"]) names.push_back(c["name"].get<std::string>());
  return names;
}

// The cell of a table row by column name; a test failure and null when absent.
inline json cell(const json& table, size_t row, const std::string& column) {
  const std::vector<std::string> names = column_names(table);
  for (size_t k = 0; k < names.size(); ++k)
    if (names[k] == column) {
      if (row < table["rows"].size()) return table["rows"][row][k];
      ADD_FAILURE() << table["name"] << " has no row " << row;
      return nullptr;
    }
  ADD_FAILURE() << table["name"] << " has no column " << column;
  return nullptr;
}

inline double number(const json& table, size_t row, const std::string& column) {
  const json c = cell(table, row, column);
  return c.is_number() ? c.get<double>() : -1e300;
}

// A program run on the given data files; the JSON record of its output.
struct run {
  testing_support::scratch_dir dir;
  testing_support::durvo_result result;
  json doc;
  run(const std::string& program, const std::vector<std::pair<std::string, std::string>>& files,
      const std::vector<std::string>& extra = {}) {
    for (const auto& [name, text] : files) dir.write(name, text);
    auto p = dir.write("p.durvo", program);
    std::vector<std::string> args{p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string(),
                                  "--json", (dir.path() / "o.json").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    result = testing_support::run_durvo(args);
    const std::string text = testing_support::read_file(dir.path() / "o.json");
    doc = text.empty() ? json::object() : json::parse(text);
  }
  const json& items() const { return doc["steps"][0]["items"]; }
};

inline std::string source_file(const std::string& relative) {
  return testing_support::read_file(std::string(DURVO_SOURCE_DIR "/") + relative);
}

// The data file of examples/data/NAME.csv, as a run's file.
inline std::vector<std::pair<std::string, std::string>> example_data(const std::string& name) {
  return {{name + ".csv", source_file("examples/data/" + name + ".csv")}};
}

inline int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace e2e
