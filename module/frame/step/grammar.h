// The procedure's statement grammar: a declarative table of statements and
// options that the host parser interprets (see abi/parser.h for the
// record formats and action codes).
#pragma once
#include <cstdint>

#include "abi/parser.h"

// The statements of the procedure, the procedure statement first.
extern const grammar_statement kGrammarStatements[];
extern const uint16_t kGrammarStatementCount;
// Every keyword of the grammar, in alphabetical order.
extern const char* const kGrammarKeywords[];
extern const uint16_t kGrammarKeywordCount;

// The static descriptor that build_grammar_descriptor copies.
const grammar_descriptor* grammar_template();

// A copy of the descriptor in the host's own pool (flags 0x2004); null, with the
// step ended with 1016, when the pool cannot give it.
grammar_descriptor* build_grammar_descriptor();

// Builders for the vocabulary tables.
namespace grammar_build {

using namespace hostabi;

constexpr grammar_action act(uint8_t code, int16_t a = 0, int16_t b = 0, int16_t c = 0) {
  return grammar_action{code, {a, b, c}};
}

constexpr grammar_option opt(const char* names, uint8_t form, grammar_action a1) {
  grammar_option o{};
  o.names = names;
  o.form = form;
  o.action_count = 1;
  o.actions[0] = a1;
  return o;
}
constexpr grammar_option opt(const char* names, uint8_t form, grammar_action a1, grammar_action a2) {
  grammar_option o = opt(names, form, a1);
  o.action_count = 2;
  o.actions[1] = a2;
  return o;
}
constexpr grammar_option opt(const char* names, uint8_t form, grammar_action a1, grammar_action a2,
                             grammar_action a3) {
  grammar_option o = opt(names, form, a1, a2);
  o.action_count = 3;
  o.actions[2] = a3;
  return o;
}
// An option that is accepted and sets nothing.
constexpr grammar_option ignored(const char* names) {
  grammar_option o{};
  o.names = names;
  return o;
}

constexpr grammar_option flag(const char* names, int16_t k) { return opt(names, VF_NONE, act(ACT_SET_FLAG, k)); }
constexpr grammar_option constant(const char* names, int16_t slot, int16_t value) {
  return opt(names, VF_NONE, act(ACT_STORE_CONSTANT, slot, value));
}
// A keyword value of a choice; slot -1 is the slot of the option it belongs to.
constexpr grammar_option value(const char* names, int16_t v) { return constant(names, -1, v); }

constexpr grammar_option number(const char* names, int16_t slot) {
  return opt(names, VF_EQUALS, act(ACT_STORE_VALUE, slot, SK_NUMBER));
}
constexpr grammar_option ranged(grammar_option o, uint8_t range, double lower, double upper = 0) {
  o.range = range;
  o.lower = lower;
  o.upper = upper;
  return o;
}
constexpr grammar_option probability(const char* names, int16_t slot) {
  return ranged(number(names, slot), RC_OPEN, 0, 1);
}
constexpr grammar_option percent(const char* names, int16_t slot) {
  return ranged(number(names, slot), RC_OPEN, 0, 100);
}
constexpr grammar_option positive(const char* names, int16_t slot) {
  return ranged(number(names, slot), RC_ABOVE, 0);
}
constexpr grammar_option integer(const char* names, int16_t slot) {
  return ranged(number(names, slot), RC_INTEGER, 0);
}
constexpr grammar_option name8(const char* names, int16_t slot) {
  return opt(names, VF_EQUALS, act(ACT_STORE_VALUE, slot, SK_NAME));
}
constexpr grammar_option text(const char* names, int16_t slot, int16_t max) {
  return opt(names, VF_EQUALS, act(ACT_STORE_VALUE, slot, SK_TEXT, max));
}
constexpr grammar_option name_or_text(const char* names, int16_t slot, int16_t max) {
  return opt(names, VF_EQUALS, act(ACT_STORE_VALUE, slot, SK_NAME_OR_TEXT, max));
}
constexpr grammar_option numbers(const char* names, int16_t slot) {
  return opt(names, VF_EQUALS, act(ACT_STORE_LIST, slot, SK_NUMBERS));
}
constexpr grammar_option names8(const char* names, int16_t slot) {
  return opt(names, VF_EQUALS, act(ACT_STORE_LIST, slot, SK_NAMES));
}
constexpr grammar_option one_variable(const char* names, int16_t slot) {
  return opt(names, VF_EQUALS, act(ACT_STORE_LIST, slot, SK_ONE_VARIABLE));
}
// One quoted text (marked 2) or a parenthesised list of texts (marked 3).
constexpr grammar_option labels(const char* names, int16_t slot) {
  return opt(names, VF_EQUALS, act(ACT_APPEND_TEXT, slot, SK_TEXT, 16));
}
constexpr grammar_option data_set(const char* names, int16_t slot) {
  return opt(names, VF_EQUALS, act(ACT_DATA_SET, slot));
}

template <std::size_t N>
constexpr grammar_option choice(const char* names, int16_t slot, const grammar_option (&choices)[N]) {
  grammar_option o = opt(names, VF_EQUALS, act(ACT_STORE_CONSTANT, slot, 0));
  o.choices = choices;
  o.choice_count = static_cast<uint16_t>(N);
  return o;
}
// A value option that also takes keyword choices (PPLEGEND= name or NONE).
template <std::size_t N>
constexpr grammar_option or_choices(grammar_option o, const grammar_option (&choices)[N]) {
  o.choices = choices;
  o.choice_count = static_cast<uint16_t>(N);
  return o;
}
template <std::size_t N>
constexpr grammar_option with_sub(grammar_option o, const grammar_option (&sub)[N]) {
  o.sub = sub;
  o.sub_count = static_cast<uint16_t>(N);
  return o;
}
template <std::size_t N>
constexpr grammar_option with_modifiers(grammar_option o, const grammar_option (&mods)[N]) {
  o.modifiers = mods;
  o.modifier_count = static_cast<uint16_t>(N);
  return o;
}
constexpr grammar_option form(grammar_option o, uint8_t f) {
  o.form = f;
  return o;
}

template <std::size_t N>
constexpr grammar_option_list list(const grammar_option (&options)[N]) {
  return grammar_option_list{options, static_cast<uint16_t>(N)};
}

}  // namespace grammar_build
