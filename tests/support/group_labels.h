// Group records, level tables and failure modes as the frame leaves them:
// each value whole and left-aligned, and shown whole (the tests' labels are
// short), for tests that build a context by hand.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "frame/context.h"

namespace testing_support {

// Owns the texts that the records point to.
struct group_labels {
  std::deque<std::string> texts;
  void label(group_record& g, const std::string& text) {
    texts.push_back(text);
    g.formatted_value = texts.back().data();
    g.formatted_length = g.label_length = static_cast<int32_t>(text.size());
  }
};

struct level_table {
  std::vector<std::string> texts;
  std::vector<const char*> names;
  std::vector<int32_t> lengths;
  explicit level_table(std::vector<std::string> levels) : texts(std::move(levels)) {
    for (const std::string& t : texts) {
      names.push_back(t.data());
      lengths.push_back(static_cast<int32_t>(t.size()));
    }
  }
  void rows_of(proc_context& ctx) {
    ctx.row_level_names = names.data();
    ctx.row_level_lengths = lengths.data();
  }
  void columns_of(proc_context& ctx) {
    ctx.column_level_names = names.data();
    ctx.column_level_lengths = lengths.data();
  }
};

// The FMODE statement's modes as set-up leaves them, each label shown whole.
struct mode_list : level_table {
  using level_table::level_table;
  void into(fmode_settings& f) {
    f.mode_count = static_cast<int32_t>(texts.size());
    f.mode_texts = names.data();
    f.mode_lengths = f.label_lengths = lengths.data();
  }
};

}  // namespace testing_support
