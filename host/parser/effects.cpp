// Effect terms of MODEL and LOGSCALE: names resolve against the CLASS list and
// the data set once the whole step is read; bars expand into their crossings.
#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/core/messages.h"
#include "host/core/options.h"
#include "host/core/session.h"
#include "host/parser/parse_state.h"
#include "host/parser/parser_messages.h"
#include "host/parser/resolver.h"

namespace host::parser {
namespace {

// An effect's printed name is cut at this length unless the record asks for another. A requested
// length is held to kMaxNameLength, and zero or less counts as not given.
constexpr int kDefaultNameLength = 20;
constexpr int kMaxNameLength = 1000;
// A|B|... with more terms would expand past any model a fit could use.
constexpr std::size_t kMaxBarTerms = 12;

// One resolved name of a term. Repeats and duplicates are judged by `variable`, the data set's
// number, while `index` is what goes into the finished record. An index has a meaning just
// together with is_class, which says which list it counts in.
struct member {
  bool is_class = false;
  int32_t index = 0;     // into the CLASS list or the continuous list
  uint32_t variable = 0;
  std::string name;
};
// An effect with its names resolved. Member order decides the printed name, so the lists are left
// unsorted and effect_key sorts copies.
struct resolved_term {
  std::vector<member> crossed;  // continuous and CLASS members in written order
  std::vector<member> nested;
};

int clamp_length(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, 200)); }


void report(uint32_t number, const effect_name& n) {
  session::current().log(kParserGroup, number, severity::error,
                         format_message(kParserGroup, number, n.line, n.column, clamp_length(n.name.size()),
                                        n.name.c_str()));
}

// Looks through crossed and nested members together. In A|A*B the mask holding both terms gives
// A*A*B, which repeats A; B crossed with A(B) gives A*B(B), which repeats B across the two lists.
bool has_repeats(const resolved_term& t) {
  std::vector<uint32_t> seen;
  for (const auto* list : {&t.crossed, &t.nested})
    for (const member& m : *list) {
      if (std::find(seen.begin(), seen.end(), m.variable) != seen.end()) return true;
      seen.push_back(m.variable);
    }
  return false;
}

// Two crossings are one effect when they have the same members in any order.
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> effect_key(const resolved_term& t) {
  // Sorted numbers make A*B and B*A equal. Crossed and nested stay separate halves of the key, so
  // A*B and A(B) remain different effects.
  auto key = [](const std::vector<member>& v) {
    std::vector<uint32_t> k;
    for (const member& m : v) k.push_back(m.variable);
    std::sort(k.begin(), k.end());
    return k;
  };
  return {key(t.crossed), key(t.nested)};
}

}  // namespace

// Turns the terms that parse_effects kept for `node` into a linked list of parsed_effect records
// in the parse's arena. Returns how many expressions failed, which engine::run adds to the step's
// error count; 0 also when nothing is pending for the node. It must run after the whole step is
// read, because CLASS may come after MODEL.
int32_t resolve_effects(parse_record* record, statement_node* node) {
  step_parse* parse = current_parse(false);
  if (parse == nullptr || node == nullptr) return 0;
  auto it = parse->effects.find(node);
  if (it == parse->effects.end()) return 0;
  const pending_effects& pending = it->second;
  statement_node* proc = parse->procedure;
  if (proc == nullptr) return 0;  // the procedure statement's own error stops the step

  int name_length = kDefaultNameLength;
  if (record != nullptr && record->effect != nullptr && record->effect->name_length > 0)
    name_length = std::min(record->effect->name_length, kMaxNameLength);

  // Working copies of the procedure statement's CLASS list (slot 2) and continuous list (slot 1).
  // cont_list begins with what the slot already holds, so indices handed out earlier keep their
  // meaning as new variables are added at the end.
  std::vector<uint32_t> class_list, cont_list;
  const option_slot& cls = proc->slots[2];
  if (cls.given != 0 && cls.list != nullptr)
    class_list.assign(static_cast<const uint32_t*>(cls.list), static_cast<const uint32_t*>(cls.list) + cls.value.count);
  const option_slot& cont = proc->slots[1];
  if (cont.given != 0 && cont.list != nullptr)
    cont_list.assign(static_cast<const uint32_t*>(cont.list),
                     static_cast<const uint32_t*>(cont.list) + cont.value.count);

  data_resolver* resolver = installed_resolver();
  std::vector<variable_info> vars;
  if (resolver != nullptr && parse->data_set != nullptr) vars = resolver->variables(parse->data_set);

  int32_t errors = 0;
  // Finds one name in the data set, reports what is wrong with it, and gives its place in the
  // CLASS or continuous list. The comparison upper-cases the data set's name alone, so n.name must
  // arrive in upper case.
  auto resolve = [&](const effect_name& n, bool must_be_class) -> std::optional<member> {
    if (resolver == nullptr || parse->data_set == nullptr) {
      report(kMsgNoDataSet, n);
      return std::nullopt;
    }
    auto v = std::find_if(vars.begin(), vars.end(), [&](const variable_info& x) { return upper(x.name) == n.name; });
    if (v == vars.end()) {
      report(kMsgUnknownVariable, n);
      return std::nullopt;
    }
    member m;
    m.variable = v->number;
    m.name = v->name;
    // CLASS is searched first, so a variable that stands in both lists is treated as a CLASS
    // variable.
    auto c = std::find(class_list.begin(), class_list.end(), v->number);
    if (c != class_list.end()) {
      m.is_class = true;
      m.index = static_cast<int32_t>(c - class_list.begin());
      return m;
    }
    if (must_be_class) {
      report(kMsgNestedNotClass, n);
      return std::nullopt;
    }
    if (!v->numeric) {
      session::current().log(kParserGroup, kMsgEffectNotClass, severity::error,
                             format_message(kParserGroup, kMsgEffectNotClass, n.line, n.column,
                                            clamp_length(v->name.size()), v->name.c_str(),
                                            v->character_reason.c_str()));
      return std::nullopt;
    }
    // A numeric variable outside CLASS joins the continuous list on first use. With a list of {7},
    // variable 9 is added and gets index 1; a second mention of 9 finds index 1 again.
    auto k = std::find(cont_list.begin(), cont_list.end(), v->number);
    if (k == cont_list.end()) {
      cont_list.push_back(v->number);
      k = cont_list.end() - 1;
    }
    m.index = static_cast<int32_t>(k - cont_list.begin());
    return m;
  };

  std::vector<resolved_term> effects;
  // All names of an expression are resolved even after one fails, so each bad name gets its own
  // message, yet the expression counts as one error and adds no effect.
  for (const effect_expression& e : pending.expressions) {
    std::vector<resolved_term> terms;
    bool ok = true;
    for (const effect_term& t : e.terms) {
      resolved_term r;
      for (const effect_name& n : t.crossed) {
        auto m = resolve(n, false);
        if (!m) ok = false;
        else r.crossed.push_back(*m);
      }
      for (const effect_name& n : t.nested) {
        auto m = resolve(n, true);
        if (!m) ok = false;
        else r.nested.push_back(*m);
      }
      terms.push_back(std::move(r));
    }
    if (!ok) {
      ++errors;
      continue;
    }
    // A lone term without @n is taken as written. The repeat test below is not applied to it, so
    // x*x stays a valid effect.
    if (terms.size() == 1 && e.max_order == 0) {
      effects.push_back(std::move(terms[0]));
      continue;
    }
    // A|B|C: every crossing of the terms in counting order (A, B, A*B, C, ...),
    // without a variable twice, up to @n members.
    if (terms.size() > kMaxBarTerms) {
      // Index kMaxBarTerms is the thirteenth term, the first one over the limit, so the message
      // points there.
      const effect_name& at = e.terms[kMaxBarTerms].crossed.front();
      session::current().log(kParserGroup, kMsgListTooLong, severity::error,
                             format_message(kParserGroup, kMsgListTooLong, at.line, at.column,
                                            static_cast<int>(kMaxBarTerms)));
      ++errors;
      continue;
    }
    std::size_t n = terms.size();
    std::vector<resolved_term> expanded;
    std::set<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> seen;
    // Bit i of the mask selects term i: 1 is A, 2 is B, 3 is A*B, 4 is C. With at most 12 terms
    // there are at most 4095 masks.
    for (unsigned long mask = 1; mask < (1ul << n); ++mask) {
      resolved_term r;
      for (std::size_t i = 0; i < n; ++i) {
        if ((mask & (1ul << i)) == 0) continue;
        r.crossed.insert(r.crossed.end(), terms[i].crossed.begin(), terms[i].crossed.end());
        // A nesting variable shared by several terms is kept once, so A(C)|B(C) yields A*B(C) and
        // is not dropped as a repeat.
        for (const member& m : terms[i].nested)
          if (std::none_of(r.nested.begin(), r.nested.end(), [&](const member& x) { return x.variable == m.variable; }))
            r.nested.push_back(m);
      }
      // The order counts crossed members and leaves out nested ones: A|B|C@2 loses just A*B*C.
      if (e.max_order > 0 && r.crossed.size() > static_cast<std::size_t>(e.max_order)) continue;
      if (terms.size() > 1 && has_repeats(r)) continue;
      // The first of equal effects stays. In A|B|A*B, mask 3 and mask 4 both give A*B, and the
      // second is skipped.
      if (!seen.insert(effect_key(r)).second) continue;
      expanded.push_back(std::move(r));
    }
    for (resolved_term& r : expanded) effects.push_back(std::move(r));
  }

  // The records, in statement order.
  arena& mem = parse->memory;
  parsed_effect* head = nullptr;
  parsed_effect** tail = &head;
  for (const resolved_term& r : effects) {
    // No constructor runs here and `next` is not set for the last record, so the end of the list
    // relies on the arena handing out zeroed memory.
    parsed_effect* p = static_cast<parsed_effect*>(mem.allocate(sizeof(parsed_effect)));
    std::vector<int32_t> c, x, ns;
    for (const member& m : r.crossed) (m.is_class ? x : c).push_back(m.index);
    for (const member& m : r.nested) ns.push_back(m.index);
    // An empty list is stored as count 0 with a null pointer.
    auto put = [&](const std::vector<int32_t>& v, int32_t& count, int32_t*& list) {
      count = static_cast<int32_t>(v.size());
      list = v.empty() ? nullptr : mem.make_array<int32_t>(v.size());
      if (!v.empty()) std::copy(v.begin(), v.end(), list);
    };
    put(c, p->cont_count, p->cont);
    put(x, p->crossed_count, p->crossed);
    put(ns, p->nested_count, p->nested);
    std::string name;
    // The name is built as A*B(C*D), with the data set's own spelling of each variable, and then
    // cut to name_length.
    for (std::size_t i = 0; i < r.crossed.size(); ++i) name += (i ? "*" : "") + r.crossed[i].name;
    if (!r.nested.empty()) {
      name += "(";
      for (std::size_t i = 0; i < r.nested.size(); ++i) name += (i ? "*" : "") + r.nested[i].name;
      name += ")";
    }
    if (name.size() > static_cast<std::size_t>(name_length)) name.resize(static_cast<std::size_t>(name_length));
    p->name = mem.copy_text(name);
    p->name_length = static_cast<int32_t>(name.size());
    *tail = p;
    tail = &p->next;
  }
  // The count is that of the effects after expansion; when no expression succeeded it is 0 and the
  // list is null.
  option_slot& s = node->slots[pending.slot];
  s.given = 1;
  s.value.count = static_cast<int32_t>(effects.size());
  s.list = head;

  // Writes the grown continuous list back to the procedure statement, since the indices in the
  // records count in this list and not in the one the slot held before.
  option_slot& out = proc->slots[1];
  if (!cont_list.empty()) {
    uint32_t* list = mem.make_array<uint32_t>(cont_list.size());
    std::copy(cont_list.begin(), cont_list.end(), list);
    out = option_slot{};
    out.given = 1;
    out.value.count = static_cast<int32_t>(cont_list.size());
    out.list = list;
    parse->set_kind(proc, 1, slot_content::variables);
  }
  return errors;
}

}  // namespace host::parser
