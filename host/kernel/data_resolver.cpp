// The statement parser resolves data sets and variables through the data-set
// layer.
#include <memory>

#include "host/data/data_set.h"
#include "host/data/data_set_options.h"
#include "host/kernel/runner.h"
#include "host/parser/resolver.h"

namespace host {
namespace {

// Handles pass through the parser as void* but are host_data_set pointers, so variables and set_by
// cast them back and check for null and is_live before using one. A failed open gives a null
// pointer, and the two open_input methods then also set reason.
class data_set_resolver final : public parser::data_resolver {
 public:
  void* open_input(const std::string& library, const std::string& member, std::string& reason) override {
    host_data_set* ds = data::open_data_set(library + "." + member);
    if (ds == nullptr) reason = "it cannot be read";
    return ds;
  }
  void* open_input_with_options(const std::string& library, const std::string& member, const std::string& options,
                                std::string& reason) override {
    host_data_set* ds = data::open_data_set(library + "." + member);
    if (ds == nullptr) {
      reason = "it cannot be read";
      return nullptr;
    }
    // Without options the opened data set is itself the answer, and it stays open for the caller.
    if (options.empty()) return ds;
    data::data_set_options parsed;
    host_data_set* selected = nullptr;
    // Options are applied only once they have parsed. When parsing fails, selected stays null and
    // the parser's reason is the one reported.
    if (data::parse_data_set_options(options, parsed, reason)) selected = data::apply_input_options(ds, parsed, reason);
    // The plain handle is closed on success and failure alike, because the caller receives only
    // selected and could not close ds itself.
    data::close_data_set(ds);
    return selected;
  }
  void* default_input() override {
    std::string last = data::last_created();
    // When no last data set is known, the answer is null and carries no reason.
    return last.empty() ? nullptr : data::open_data_set(last);
  }
  std::vector<parser::variable_info> variables(void* ds) override {
    std::vector<parser::variable_info> out;
    auto* handle = static_cast<host_data_set*>(ds);
    if (handle == nullptr || !data::data_set::is_live(handle)) return out;
    const auto& vars = data::data_set::of(handle).variables();
    for (size_t i = 0; i < vars.size(); ++i) {
      // Variable numbers count from 1, so vars[0] is reported as number 1.
      out.push_back({vars[i].name, static_cast<uint32_t>(i + 1), vars[i].numeric(), std::string()});
      if (!vars[i].numeric()) out.back().character_reason = data::why_character(vars[i]).text;
    }
    return out;
  }
  std::string set_by(void* ds, const std::vector<std::pair<uint32_t, bool>>& by, bool notsorted) override {
    auto* handle = static_cast<host_data_set*>(ds);
    if (handle == nullptr || !data::data_set::is_live(handle)) return "the input data set is not open";
    std::vector<std::pair<int, bool>> numbers;
    for (const auto& [number, descending] : by) numbers.emplace_back(static_cast<int>(number), descending);
    return data::data_set::of(handle).set_by_numbers(numbers, notsorted);
  }
};

}  // namespace

void install_data_set_resolver() { parser::install_resolver(std::make_shared<data_set_resolver>()); }

}  // namespace host
