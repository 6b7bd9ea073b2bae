// The JSON text of the document's items and log entries, written straight
// from the record: the same text nlohmann gives of item_json and
// log_entry_json dumped with an indent of 2, without building the tree of
// every item of every step first.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "host/output/document.h"

namespace host::output {

struct text_spill;

// A string, quoted and escaped as nlohmann dumps it (invalid UTF-8 replaced).
void append_json_string(std::string& out, std::string_view s);
// An array of strings `depth` levels down.
void append_json_strings(std::string& out, const std::vector<std::string>& texts, int depth);
// A cell's value: an integer, a double in nlohmann's shortest form, a string,
// or null for a missing or non-finite double.
void append_json_cell(std::string& out, const cell_ref& c);

// An item `depth` levels down (its first line not indented): a table's rows
// and a group's items handed to `spill` as they are written, when it is set.
void append_item_json(std::string& out, const item& it, int depth, const text_spill& spill);
void append_log_entry_json(std::string& out, const log_entry& e, int depth);

// nlohmann's own text of a value `depth` levels down: the plain answer the
// writers above give without the tree.
std::string json_at(const nlohmann::ordered_json& v, int depth);

}  // namespace host::output
