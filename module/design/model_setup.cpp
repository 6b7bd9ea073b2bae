/*
 * Builds the model record of a regression statement from the parser's option slots, and offers the
 * comparison and lookup of its effects. Control runs in a fixed order: defaults, continuous
 * variables, CLASS variables, effects, then the intercept in front of them. The two variable
 * tables come first because an effect's members are indexes into them, and the effects are
 * range-checked before a record is made for them. Memory comes from one pool and is not released
 * here, so a failing setup leaves the tables built so far in the model.
 */
#include "design/model_setup.h"

#include <cstring>

#include "design/effect_parse.h"
#include "design/levels.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/parser.h"
#include "util/text.h"

namespace {

// Crossed member codes at or below this value stand for constructed effects. The setup refuses
// them, since constructed_count is set to 0.
constexpr int32_t kConstructedCode = -10000000;
const char kIntercept[] = "Intercept";

// Only trailing blanks are forgiven: a 12-byte field with the word and three blanks matches, while
// "Intercept2" fails on its trimmed length of 10.
bool is_intercept_name(const char* name, int32_t length) {
  if (name == nullptr) return false;
  if (length == 9) return compare_padded_collated(name, 9, kIntercept, 9, nullptr) == 0;
  return trimmed_length(name, length) == 9 && compare_padded_collated(name, 9, kIntercept, 9, nullptr) == 0;
}

// The code in the model is only raised, so a higher one already stored stays, but the caller gets
// kLevRcError either way.
int32_t fail(lev_model* model) {
  if (model->rc < kLevRcError) model->rc = kLevRcError;
  return kLevRcError;
}

// highest_id is itself a valid index, so the slots array must hold highest_id + 1 entries. Null
// covers a missing statement, an id out of range and an option that was not given; the setup reads
// all of these as an empty list.
const option_slot* slot_of(const statement_node* s, int32_t id) {
  if (s == nullptr || id < 0 || id > s->highest_id || s->slots == nullptr) return nullptr;
  const option_slot* slot = &s->slots[id];
  return slot->given != 0 ? slot : nullptr;
}

// Order counts: {1,2} and {2,1} differ. Two empty lists are equal without memcmp, because their
// pointers may be null.
bool same_list(int32_t na, const int32_t* a, int32_t nb, const int32_t* b) {
  if (na != nb) return false;
  return na == 0 || std::memcmp(a, b, static_cast<size_t>(na) * 4) == 0;
}

}  // namespace

host_pool* lev_model_pool() {
  return g_module.host->allocator_98 != nullptr ? g_module.host->allocator_98 : g_module.host->pool;
}

// The member lists and the name are copied into the pool, but e->parsed keeps pointing at the
// parser's record, which must live as long as lookups use it. On failure the record stays partly
// filled.
int32_t lev_init_effect_record(lev_effect* e, parsed_effect* p, host_pool* pool) {
  e->parsed = p;
  e->cont_count = p->cont_count;
  if (p->cont_count > 0) {
    e->cont_members = static_cast<int32_t*>(lev_allocate(pool, static_cast<uint64_t>(p->cont_count) * 4));
    if (e->cont_members == nullptr) return kLevRcError;
    std::memcpy(e->cont_members, p->cont, static_cast<size_t>(p->cont_count) * 4);
  }
  e->crossed_count = p->crossed_count;
  e->nested_count = p->nested_count;
  e->class_count = p->crossed_count + p->nested_count;
  if (e->class_count > 0) {
    // Eight bytes are taken per member although each code uses four: three members get 24 bytes,
    // of which the first 12 are filled here.
    e->class_members = static_cast<int32_t*>(lev_allocate(pool, static_cast<uint64_t>(e->class_count) * 8));
    if (e->class_members == nullptr) return kLevRcError;
    // Crossed members come first and nested ones directly behind them in one array. With crossed
    // {0,1} and nested {2} the array is {0,1,2}, and e->nested points at its third entry.
    if (p->crossed_count > 0) std::memcpy(e->class_members, p->crossed, static_cast<size_t>(p->crossed_count) * 4);
    if (p->nested_count > 0)
      std::memcpy(e->class_members + p->crossed_count, p->nested, static_cast<size_t>(p->nested_count) * 4);
    e->crossed = e->class_members;
    e->nested = e->class_members + p->crossed_count;
  }
  const int32_t length = p->name != nullptr ? p->name_length : 0;
  // The extra byte is for the closing NUL. It is not written for ordinary names, so they rely on
  // lev_allocate returning zeroed memory.
  e->name = static_cast<char*>(lev_allocate(pool, static_cast<uint64_t>(length) + 1));
  if (e->name == nullptr) return kLevRcError;
  // An intercept gets the one spelling of kIntercept whatever way it was written. Copying 10 bytes
  // with the NUL fits, since a matching name has at least 9 bytes and the buffer one more.
  if (is_intercept_name(p->name, length))
    std::memcpy(e->name, kIntercept, 10);
  else if (length > 0)
    std::memcpy(e->name, p->name, static_cast<size_t>(length));
  return 0;
}

// Effects are compared by their member codes, not their names, and each of the four lists must
// agree in order as well.
bool lev_same_effect_members(const parsed_effect* a, const parsed_effect* b) {
  return same_list(a->cont_count, a->cont, b->cont_count, b->cont) &&
         same_list(a->crossed_count, a->crossed, b->crossed_count, b->crossed) &&
         same_list(a->nested_count, a->nested, b->nested_count, b->nested) &&
         same_list(a->other_count, a->other, b->other_count, b->other);
}

// No caller yet; kept as the effect lookup the design records offer.
int32_t lev_find_effect(parsed_effect* parsed, lev_model* model, int32_t* first, int32_t* count) {
  // The first match wins. The same parsed record matches at once, otherwise equal members do;
  // names decide only for records without a parsed effect, such as the intercept the setup adds.
  for (int32_t i = 0; i < model->effect_count; ++i) {
    const lev_effect& e = model->effects[i];
    bool match = false;
    if (e.parsed == parsed)
      match = true;
    else if (e.parsed != nullptr)
      match = lev_same_effect_members(e.parsed, parsed);
    else if (e.name != nullptr && parsed->name != nullptr)
      match = std::strlen(e.name) == static_cast<size_t>(parsed->name_length) &&
              std::memcmp(e.name, parsed->name, static_cast<size_t>(parsed->name_length)) == 0;
    if (!match) continue;
    // Copies of an effect must directly follow it, marked by is_copy. An effect at 2 with copies
    // at 3 and 4 gives first 2 and count 3.
    int32_t n = 1;
    while (i + n < model->effect_count && model->effects[i + n].is_copy != 0) ++n;
    *first = i;
    *count = n;
    return 1;
  }
  // Without a match, first and count keep whatever the caller had in them.
  return 0;
}

// width_rule and the remaining bits of flags are read here but not set, so the caller must fill
// them before the call.
int32_t lev_setup_model_effects(lev_model* model, host_data_set* ds, int32_t cont_slot, int32_t class_slot,
                                statement_node* statement, int32_t effect_slot, int32_t no_intercept,
                                int32_t full_rank) {
  host_pool* pool = lev_model_pool();
  model->effect_name_length = lev_effect_name_length();
  model->default_order = 'M';
  model->default_param = 0;
  model->default_missing_level = 0;
  model->default_ref = -2;
  model->default_descending = 0;
  model->level_separator = ' ';
  // Must be cleared up front: fail() only raises the code, so an old one would survive.
  model->rc = 0;

  const parse_record* record = module_parse_record();
  // The variable lists are read from the head statement, the effects from the statement passed in.
  // Without a parse record both variable tables are simply empty.
  const statement_node* proc = record != nullptr ? record->head : nullptr;

  const option_slot* cs = slot_of(proc, cont_slot);
  model->cont_count = cs != nullptr ? cs->value.count : 0;
  model->cont_vars = nullptr;
  if (model->cont_count > 0) {
    model->cont_vars =
        static_cast<lev_cont_var*>(lev_allocate(pool, static_cast<uint64_t>(model->cont_count) * sizeof(lev_cont_var)));
    if (model->cont_vars == nullptr) return fail(model);
    const auto* numbers = static_cast<const int32_t*>(cs->list);
    for (int32_t i = 0; i < model->cont_count; ++i) {
      host_get_variable_info(ds, numbers[i], &model->cont_vars[i].info);
      // Set after the host call, so the entry carries the listed number whatever the call wrote
      // there.
      model->cont_vars[i].info.number = numbers[i];
    }
  }

  const option_slot* ks = slot_of(proc, class_slot);
  model->class_count = ks != nullptr ? ks->value.count : 0;
  model->class_vars = nullptr;
  model->widest_value = 0;
  model->total_width = 0;
  if (model->class_count > 0) {
    const auto* numbers = static_cast<const int32_t*>(ks->list);
    host_check_variables(ds, hostabi::kDsCheckFormats, numbers, model->class_count);
    model->class_vars = static_cast<lev_class_var*>(
        lev_allocate(pool, static_cast<uint64_t>(model->class_count) * sizeof(lev_class_var)));
    if (model->class_vars == nullptr) return fail(model);
    for (int32_t i = 0; i < model->class_count; ++i) {
      lev_class_var& cv = model->class_vars[i];
      // The order starts as 'U' and not from default_order, unlike the settings below that take
      // the model's defaults.
      cv.order = 'U';
      cv.param = model->default_param;
      cv.missing_is_level = model->default_missing_level;
      cv.ref_index = model->default_ref;
      cv.descending = model->default_descending;
      cv.cprefix = -1;
      cv.lprefix = -1;
      host_get_variable_info(ds, numbers[i], &cv.info);
      cv.info.number = numbers[i];
      // Rule 0 means 16, -1 asks the variable, and other values are the width itself. Under -1 a
      // format's width wins; without one a numeric variable gets 12 and a character variable its
      // length.
      if (model->width_rule == 0) {
        cv.formatted_width = 16;
      } else if (model->width_rule == -1) {
        if (cv.info.format_name_length > 0 && cv.info.format_width > 0)
          cv.formatted_width = cv.info.format_width;
        else
          cv.formatted_width = cv.info.type == hostabi::kVarNumeric ? 12 : cv.info.length;
      } else {
        cv.formatted_width = model->width_rule;
      }
      // A width the host cannot format into is no width.
      if (cv.formatted_width < 1) cv.formatted_width = 1;
      // Offsets run end to end without gaps, so the width must be final by now: widths 12, 8 and
      // 16 give offsets 0, 12 and 20 and a total of 36.
      cv.buffer_offset = model->total_width;
      model->total_width += cv.formatted_width;
      if (cv.formatted_width > model->widest_value) model->widest_value = cv.formatted_width;
    }
  }

  // Constructed effects need EFFECT statements, which this procedure has none of.
  model->constructed_count = 0;

  const option_slot* es = slot_of(statement, effect_slot);
  // A negative effect slot asks for the variable tables only; the effect arrays, flags and
  // effect_work are then left as they were.
  if (effect_slot < 0) return 0;
  int32_t parsed_count = 0;
  for (auto* p = es != nullptr ? static_cast<parsed_effect*>(es->list) : nullptr; p != nullptr; p = p->next) {
    for (int32_t m = 0; m < p->crossed_count; ++m)
      if (p->crossed[m] <= kConstructedCode) return fail(model);
    // One index runs over both lists: with two crossed members, m = 2 reads nested[0]. Codes are
    // zero-based positions in the CLASS table, so an effect with class members fails when there is
    // no CLASS list.
    for (int32_t m = 0; m < p->crossed_count + p->nested_count; ++m) {
      const int32_t index = m < p->crossed_count ? p->crossed[m] : p->nested[m - p->crossed_count];
      if (index < 0 || index >= model->class_count) return fail(model);
    }
    for (int32_t m = 0; m < p->cont_count; ++m)
      if (p->cont[m] < 0 || p->cont[m] >= model->cont_count) return fail(model);
    ++parsed_count;
  }
  model->parsed_effect_count = parsed_count;
  model->effect_count = parsed_count;
  if (parsed_count > 0) {
    // Indexed by parsed effect, without the intercept, so entry i belongs to effects[i + 1] once
    // the intercept is in front.
    model->effect_copies = static_cast<int32_t*>(lev_allocate(pool, static_cast<uint64_t>(parsed_count) * 4));
    if (model->effect_copies == nullptr) return fail(model);
    for (int32_t i = 0; i < parsed_count; ++i) model->effect_copies[i] = 1;
  }
  // One record more than the parsed effects is reserved for the intercept. With three effects
  // there are four records, and model->effects starts at the second; it moves back to the first
  // only if an intercept is kept, so it need not be the start of the allocation.
  auto* array = static_cast<lev_effect*>(
      lev_allocate(pool, static_cast<uint64_t>(model->effect_count + 1) * sizeof(lev_effect)));
  if (array == nullptr) return fail(model);
  model->effects = array + 1;
  int32_t k = 0;
  for (auto* p = es != nullptr ? static_cast<parsed_effect*>(es->list) : nullptr; p != nullptr; p = p->next, ++k) {
    lev_effect& e = model->effects[k];
    if (lev_init_effect_record(&e, p, pool) != 0) return fail(model);
    e.model = model;
    // Both pointers share one buffer, so a change to the text through one shows in the other.
    e.parsed_name = e.name;
  }
  model->flags = static_cast<uint8_t>(no_intercept != 0 ? (model->flags | kLevNoIntercept) : (model->flags & ~kLevNoIntercept));
  model->flags = static_cast<uint8_t>(full_rank != 0 ? (model->flags | kLevFullRank) : (model->flags & ~kLevFullRank));
  if ((model->flags & kLevNoIntercept) == 0) {
    lev_effect& e = array[0];
    e.name = static_cast<char*>(lev_allocate(pool, 10));
    if (e.name == nullptr) return fail(model);
    std::memcpy(e.name, kIntercept, 10);
    e.parsed_name = e.name;
    e.model = model;
    model->effects = array;
    ++model->effect_count;
  }
  // Sized after the intercept is counted. An empty model still asks for one entry, so a null
  // result can only mean that memory ran out.
  model->effect_work = static_cast<lev_effect_work*>(
      lev_allocate(pool, static_cast<uint64_t>(model->effect_count > 0 ? model->effect_count : 1) * 16));
  if (model->effect_work == nullptr) return fail(model);
  return 0;
}
