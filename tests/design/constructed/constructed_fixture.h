// A model with EFFECT statements made by hand in the parse record's list,
// over a small CSV data set.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "design/constructed_effects.h"
#include "design/design_fixture.h"

namespace constructed_testing {

// Builds one parsed statement and owns the memory its slots point into. The deques matter: adding
// at the end leaves earlier elements in place, so pointers already stored in slots stay valid. A
// copy would still point into the original's buffers, so a statement should stay where it was
// made.
struct effect_statement {
  step_testing::fake_statement s{"EFFECT", 30};
  std::deque<std::vector<unsigned char>> blocks;
  std::deque<std::vector<double>> numbers;
  std::deque<std::string> texts;

  effect_statement(const std::string& name, int32_t kind) {
    // A counted-name block: header, then a length byte and the name.
    std::vector<unsigned char> block(24 + 1 + name.size() + 8, 0);
    // The length takes one byte, so a name may have at most 255 characters. For mm, byte 24 holds
    // 2 and the letters follow at 25 and 26.
    block[24] = static_cast<unsigned char>(name.size());
    std::copy(name.begin(), name.end(), block.begin() + 25);
    blocks.push_back(std::move(block));
    s.slots[1].given = 1;
    s.slots[1].list = blocks.back().data();
    s.number(2, kind);
  }
  effect_statement& number(int32_t id, double v) {
    s.number(id, v);
    return *this;
  }
  effect_statement& flag(int32_t k) {
    // Bits count from the highest of each byte: flag 9 is byte 1, mask 0x40.
    s.node.flags[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
    return *this;
  }
  effect_statement& list(int32_t id, std::vector<double> values) {
    numbers.push_back(std::move(values));
    s.slots[id].given = 3;
    s.slots[id].value.count = static_cast<int32_t>(numbers.back().size());
    s.slots[id].list = numbers.back().data();
    return *this;
  }
  effect_statement& text(int32_t id, const std::string& t) {
    texts.push_back(t);
    s.slots[id].given = 1;
    // The count includes the terminating null, so "**" is stored with 3.
    s.slots[id].value.count = static_cast<int32_t>(t.size()) + 1;
    s.slots[id].list = texts.back().data();
    return *this;
  }
};

class constructed_fixture : public design_testing::model_fixture {
 public:
  // A deque again, because statement() returns references and build() links node addresses, and
  // both must outlast later additions.
  std::deque<effect_statement> statements;
  size_t log_start = 0;  // messages() reads the log from here on

  effect_statement& statement(const std::string& name, int32_t kind, const std::vector<const char*>& members) {
    statements.emplace_back(name, kind);
    std::vector<int32_t> numbers;
    for (const char* m : members) numbers.push_back(var(m));
    // Slot 3 takes the members and slot 4, filled by weights(), the weight variables.
    statements.back().s.variables(3, numbers);
    return statements.back();
  }
  void weights(effect_statement& e, const std::vector<const char*>& members) {
    std::vector<int32_t> numbers;
    for (const char* m : members) numbers.push_back(var(m));
    e.s.variables(4, numbers);
  }
  // Links the statements after the procedure statement and builds the records.
  int32_t build() {
    // Linking starts at the procedure statement on each call, so a test can replace the queued
    // statements and build again.
    statement_node* last = &proc.node;
    for (auto& e : statements) {
      last->next = &e.s.node;
      last = &e.s.node;
    }
    int32_t* index = nullptr;
    return lev_build_constructed_effects(&model, ds, &index);
  }
  lev_constructed_effect& record(int32_t i) { return lev_constructed_records(&model)[i]; }
  std::string name(int32_t i) { return std::string(record(i).name, static_cast<size_t>(record(i).name_length)); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < model.constructed_count; ++i) out.push_back(name(i));
    return out;
  }
  // "group/number" of the log's messages of group 174.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    const auto lines = host.log_lines();
    // rfind from position 0 can match only at the start of a line, so it serves as a prefix test.
    // Cutting at the first blank leaves, for instance, 174/34.
    for (size_t i = log_start; i < lines.size(); ++i)
      if (lines[i].rfind("174/", 0) == 0) out.push_back(lines[i].substr(0, lines[i].find(' ')));
    return out;
  }
  std::vector<std::string> message_texts() {
    std::vector<std::string> out;
    const auto lines = host.log_lines();
    for (size_t i = log_start; i < lines.size(); ++i)
      if (lines[i].rfind("174/", 0) == 0) out.push_back(lines[i]);
    return out;
  }
};

}  // namespace constructed_testing
