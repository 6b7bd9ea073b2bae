// The recorded output of a run: every table, key/value table, note, matrix,
// output group and graph request of each step, in the order they were made.
// Destinations render this record; tests read it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/core/atomic_file.h"
#include "host/core/messages.h"
#include "host/core/table_record.h"
#include "host/output/growing_file.h"

namespace host {
struct log_entry;
}

namespace host::output {

// The table record is shared with the template graphs (host/core/table_record.h).
using host::cell;
using host::cell_ref;
using host::cell_is_missing;
using host::column;
using host::column_type;
using host::dynamics;
using host::row;
using host::table_item;
using host::table_rows;

struct keyvalue_line {
  std::string label;
  cell value;
  bool has_value = false;
  std::string second;  // the entry's second line (its label), when given
  bool has_second = false;
};

struct keyvalue_item {
  std::string name, title, label, template_name;
  std::vector<keyvalue_line> lines;
};

struct note_item {
  std::string text;
};

struct matrix_item {
  std::string name, label, title, template_name;
  std::vector<std::string> row_labels, column_labels;
  std::vector<std::vector<double>> values;
  int32_t decimals = -1;  // -1: the best form
};

struct graph_item {
  std::string name, label, second_label, template_name;
  std::vector<std::string> data_sources;  // names of the phantom tables
  dynamics dyn;
  // A device graph: its device, the files it was written to and, for SVG, the
  // file's text that the HTML report puts inline.
  std::string device;
  std::vector<std::string> files;
  made_text svg;  // ready once the file's text is made
};

struct item;

struct group_item {
  std::string name, label;
  std::vector<std::unique_ptr<item>> items;
};

struct item {
  std::string by_line;  // the BY line in force when the item was made
  std::variant<table_item, keyvalue_item, note_item, matrix_item, graph_item, group_item> content;
};

struct step_rendering;  // render.h
class text_spool;

struct step_record {
  int index = 0;
  std::vector<std::string> titles;
  std::string procedure_title;
  int32_t status = 0;
  bool open = false;  // the output root of the step is live
  std::vector<std::unique_ptr<item>> items;
  // What the destinations already have of the step: the text of its first
  // `rendered` items and of the `released` items before them, which the record
  // no longer holds (durvo keeps no item its documents have).
  std::shared_ptr<step_rendering> rendering;
  size_t rendered = 0;
  size_t released = 0;
};

struct document {
  std::vector<std::unique_ptr<step_record>> steps;
  // The JSON text of the log entries the session has archived (render.h).
  std::shared_ptr<text_spool> archived_log;
  size_t archived_log_entries = 0;
  // Which run's document: its log only grows within one.
  uint64_t serial = 0;
  // The keys of the listing's, the HTML's and the JSON's pieces as last given
  // (render.h), kept so that a checkpoint works out only the last step's.
  mutable std::array<std::vector<piece_key>, 3> piece_keys;
  // For each, where its final keys end (growing_file.h's settled_pieces).
  mutable std::array<size_t, 3> settled_keys{};
};

// The run's document; reset at the start of a run.
document& current_document();
void reset_document();

// The kind of a missing value: '.' for the ordinary one, '_' for the
// underscore kind, 'A' to 'Z' for the lettered ones.
char missing_kind(double d);

// The JSON form of the document, with the log of the run; of one item, and of
// one entry of the log.
nlohmann::ordered_json to_json(const document& doc, bool with_log = true);
nlohmann::ordered_json item_json(const item& it);
nlohmann::ordered_json log_entry_json(const log_entry& e);

const char* column_type_name(column_type t);
const char* severity_name(severity s);

}  // namespace host::output
