// The generic statement parser: reads a step's tokens statement by statement,
// interprets the module's grammar tables and builds the statement records.
// An error ends only its statement: the parse goes on after the next semicolon.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/core/messages.h"
#include "host/core/options.h"
#include "host/core/session.h"
#include "host/parser/lexer.h"
#include "host/parser/parse_state.h"
#include "host/parser/parser_messages.h"
#include "host/nls/dates.h"
#include "host/parser/resolver.h"

namespace host::parser {
namespace {

using namespace hostabi;

// Number lists with TO may not grow past this many values.
constexpr std::size_t kMaxListValues = 100000;
// Names and labels are stored in fixed fields of eight characters padded with blanks, so a longer
// one is refused instead of cut. Library and member names of data sets have their own limit of 32.
constexpr int kNameWidth = 8;
constexpr int kLabelWidth = 8;
constexpr int kMaxMemberName = 32;

// Thrown by error() once the message is logged, and caught in engine::run. It carries nothing
// because the user has already been told.
struct statement_abort {};

// Caps the text length that goes into a message at 200 characters. The length is passed next to
// the pointer, which matters because token spellings are views into the source and not
// zero-terminated.
int clamp_length(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, 200)); }

// `names` holds alternatives separated by single blanks, and `word` must equal one of them whole:
// in "CENSOR CENSORED" the word CENSORED matches but CENS does not. The comparison is
// case-sensitive, so callers pass the token's upper-case value.
bool names_match(const char* names, std::string_view word) {
  if (names == nullptr) return false;
  std::string_view all(names);
  std::size_t i = 0;
  while (i < all.size()) {
    std::size_t j = all.find(' ', i);
    if (j == std::string_view::npos) j = all.size();
    if (all.substr(i, j - i) == word) return true;
    i = j + 1;
  }
  return false;
}

// The first alternative serves as the name shown in messages. Without a blank, find gives npos and
// the whole text is returned; null gives an empty name.
std::string first_name(const char* names) {
  std::string_view all(names == nullptr ? "" : names);
  return std::string(all.substr(0, all.find(' ')));
}


// The actions that take a value from the source text. Flags and constants are left out, because
// run_plain carries those out without reading anything.
bool is_store(uint8_t code) {
  return code == ACT_STORE_VALUE || code == ACT_APPEND_TEXT || code == ACT_STORE_LIST || code == ACT_DATA_SET ||
         code == ACT_CATALOGUE || code == ACT_OUT_DATA_SET || code == ACT_EFFECTS;
}

// Fifteen significant digits show a bound as it was written: 0.1 prints as 0.1 and not with the
// tail of its binary value.
std::string format_number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// One object parses one text. run() splits it into statements; parse_statement picks the grammar
// entry, opens a record with begin_statement, reads the body and options through the store
// functions, and closes it with end_statement. The grammar tables decide which form an option has
// and which slot it fills. Errors leave by exception, so a statement that fails is never linked
// into the record list.
class engine {
 public:
  engine(const grammar_descriptor& g, parse_record& record, step_parse& parse, int32_t trace,
         const parser_callback_block* callbacks, std::string_view text, int first_line)
      : g_(g), record_(record), parse_(parse), callbacks_(callbacks), text_(text), first_line_(first_line) {
    // Bit 1 of `trace` turns on the semantic trace and bit 2 the syntax trace; 3 gives both.
    syntax_trace_ = (trace & 2) != 0;
    semantic_trace_ = (trace & 1) != 0;
    // The whole text is tokenized once. Spellings point into `text`, so the caller's buffer must
    // outlive the engine, and references to tokens stay valid because the vector is not changed
    // afterwards.
    tokens_ = tokenize(text, first_line);
  }

  // Reads statements until RUN, QUIT or the end of the text, then resolves the effects. Records
  // already in the parse record are kept, and new ones are linked after them.
  void run() {
    statement_node** tail = &record_.head;
    while (*tail != nullptr) tail = &(*tail)->next;
    tail_ = tail;
    // Empty statements and comments do not use up `first`, but a statement that fails does. The
    // error for a missing procedure statement is therefore given once and not for each statement
    // that follows.
    bool first = true;
    while (peek().kind != token_kind::end) {
      if (peek().is(';')) {
        next();
        continue;
      }
      // skip_statement reads no token through next(), so an unclosed quote or odd character token
      // inside a comment is not reported.
      if (peek().is('*')) {
        // A comment statement runs to the next semicolon.
        skip_statement();
        continue;
      }
      // The word is left unread; the loop simply ends, and what stands behind it is not parsed.
      if (peek().is_word("RUN") || peek().is_word("QUIT")) break;
      try {
        parse_statement(first);
      } catch (const statement_abort&) {
        // One failed statement counts as one error here, whatever number of messages it logged.
        ++parse_.error_count;
        skip_statement();
        // Without its procedure statement the step is not run, but its other
        // statements are still checked against the data set it would read.
        if (st_ == &g_.statements[0] && parse_.data_set == nullptr && installed_resolver() != nullptr)
          parse_.data_set = installed_resolver()->default_input();
      }
      first = false;
    }
    // Effect terms name CLASS variables that may be given after them.
    for (statement_node* n = record_.head; n != nullptr; n = n->next) {
      // Statements without effect terms have no entry in the map. Terms of a failed statement may
      // still be in it, but its node is not in this list and so they are not resolved.
      if (parse_.effects.count(n) == 0) continue;
      // The record may bring its own routine in place of resolve_effects. It is called the same
      // way and its result is added as a number of errors.
      fn_effect_terms routine = record_.effect_routine != nullptr
                                    ? reinterpret_cast<fn_effect_terms>(record_.effect_routine)
                                    : &resolve_effects;
      parse_.error_count += routine(&record_, n);
    }
  }

 private:
  const grammar_descriptor& g_;
  parse_record& record_;
  step_parse& parse_;
  const parser_callback_block* callbacks_;
  std::string_view text_;
  int first_line_;
  bool syntax_trace_ = false;
  bool semantic_trace_ = false;
  // All tokens of the step, and below it the place of the next one to read. The token just
  // consumed is tokens_[pos_ - 1], which the storing code uses to point its messages at a value.
  std::vector<token> tokens_;
  std::size_t pos_ = 0;
  // The address of the pointer that will receive the next finished record: the list's head at
  // first when it is empty, then the `next` of the last record.
  statement_node** tail_ = nullptr;

  // The statement being built.
  const grammar_statement* st_ = nullptr;
  // Comes from the parse's arena, so a record given up after an error needs no release. It becomes
  // visible to others in end_statement.
  statement_node* node_ = nullptr;
  std::string keyword_;
  // Values gathered item by item, indexed by slot id, with the cell width of the texts beside
  // them. begin_statement empties them and end_statement writes what is there into slots.
  std::vector<std::vector<double>> appended_numbers_;
  std::vector<std::vector<std::string>> appended_texts_;
  std::vector<int> appended_text_width_;
  // The BY variables with their directions, gathered by parse_by. They reach the step's state in
  // merge_into_procedure, so a BY statement that fails leaves the earlier setting alone.
  std::vector<by_variable> by_;
  bool notsorted_ = false;
  // A DATA= data set failed, and the data layer said why: the variables that
  // could not be looked up in it are the same fault.
  bool input_refused_ = false;

  // ---- Tokens -------------------------------------------------------------------

  const token& peek(std::size_t k = 0) const {
    std::size_t i = std::min(pos_ + k, tokens_.size() - 1);
    return tokens_[i];
  }
  // Moves on one token but stays on the last one, so repeated calls at the end are harmless. The
  // position is advanced before check_token may throw, which lets recovery start after the faulty
  // token.
  const token& next() {
    const token& t = tokens_[std::min(pos_, tokens_.size() - 1)];
    if (pos_ < tokens_.size() - 1) ++pos_;
    if (syntax_trace_)
      log(kMsgSyntaxTrace, severity::note,
          format_message(kParserGroup, kMsgSyntaxTrace, t.line, t.column, token_kind_name(t.kind),
                         clamp_length(t.spelling.size()), t.spelling.data()));
    check_token(t);
    return t;
  }
  bool at_statement_end() const { return peek().is(';') || peek().kind == token_kind::end; }
  // Consumes the character token if it is next, and otherwise leaves the position alone. Optional
  // commas and equals signs are handled this way.
  bool accept(char c) {
    if (!peek().is(c)) return false;
    next();
    return true;
  }
  // syntax() does not return, so next() is reached just when the character matched.
  void expect(char c) {
    if (!peek().is(c)) syntax(peek(), std::string("\"") + c + "\"");
    next();
  }
  // Moves the position directly instead of calling next(), so skipped text is neither traced nor
  // checked for lexical faults. A fault in a statement already given up would otherwise throw
  // outside the handler in run().
  void skip_statement() {
    while (!at_statement_end()) {
      if (pos_ < tokens_.size() - 1) ++pos_;
    }
    if (peek().is(';')) ++pos_;
  }

  // Lexical faults are reported where the token is read.
  void check_token(const token& t) {
    if (t.kind == token_kind::unclosed) {
      error(t, kMsgUnclosedText, format_message(kParserGroup, kMsgUnclosedText, t.line, t.column));
    }
    if (t.kind == token_kind::bad_literal)
      error(t, kMsgBadLiteral,
            format_message(kParserGroup, kMsgBadLiteral, t.line, t.column, clamp_length(t.spelling.size()),
                           t.spelling.data()));
    // An invalid token that begins with a digit is a number the lexer could not represent, and
    // gets the range message. out_of_range does not return, so the bad-character message is for
    // the rest.
    if (t.kind == token_kind::invalid) {
      if (!t.spelling.empty() && (t.spelling[0] >= '0' && t.spelling[0] <= '9'))
        out_of_range(t, "the number", "a finite number");
      error(t, kMsgBadCharacter,
            format_message(kParserGroup, kMsgBadCharacter, t.line, t.column,
                           t.spelling.empty() ? 0 : static_cast<int>(static_cast<unsigned char>(t.spelling[0]))));
    }
  }

  // ---- Messages -----------------------------------------------------------------

  void log(uint32_t number, severity level, std::string text) {
    session::current().log(kParserGroup, number, level, std::move(text));
  }
  // The single way a statement is given up: log the message, echo the source line, throw. Code
  // after a call may rely on the tested condition.
  [[noreturn]] void error(const token& t, uint32_t number, std::string text) {
    log(number, severity::error, std::move(text));
    echo_line(t.line);
    throw statement_abort{};
  }
  // Shows the source line a message refers to. A log level of -2 turns the echo off.
  void echo_line(int line) {
    if (parse_.log_level == -2) return;
    int index = line - first_line_;
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
      std::size_t nl = text_.find('\n', start);
      if (nl == std::string_view::npos) return;
      start = nl + 1;
    }
    std::size_t end = text_.find('\n', start);
    std::string_view l = text_.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // In text with CR LF line ends the CR is left at the end of the line and would go into the
    // log.
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    log(kMsgSourceEcho, severity::note,
        format_message(kParserGroup, kMsgSourceEcho, clamp_length(l.size()), l.data()));
  }
  [[noreturn]] void syntax(const token& t, const std::string& expected) {
    // A token that is wrong in itself is reported as such, not as misplaced.
    check_token(t);
    // The end token has no useful spelling of its own, so a phrase stands in for it in the
    // message.
    std::string_view shown = t.kind == token_kind::end ? std::string_view("the end of the step") : t.spelling;
    error(t, kMsgSyntax,
          format_message(kParserGroup, kMsgSyntax, t.line, t.column, clamp_length(shown.size()), shown.data(),
                         expected.c_str()));
  }
  // `negative`: the value was written with a minus sign before its token.
  [[noreturn]] void out_of_range(const token& t, const std::string& option, const std::string& rule,
                                 bool negative = false) {
    // The lexer keeps the minus sign as a token of its own, so -5 would be shown as 5 unless the
    // sign is put back.
    const std::string shown = (negative ? "-" : "") + std::string(t.spelling);
    error(t, kMsgOutOfRange,
          format_message(kParserGroup, kMsgOutOfRange, t.line, t.column, clamp_length(shown.size()), shown.c_str(),
                         clamp_length(option.size()), option.c_str(), rule.c_str()));
  }
  // The trace's text is made only when the trace is on: a statement's dump
  // costs more than parsing it.
  template <typename Text>
  void semantic(const Text& text) {
    // The callable is not run when the trace is off, so it must do nothing but build text; any
    // side effect in it would depend on the trace setting.
    if (!semantic_trace_) return;
    const std::string what = text();
    log(kMsgSemanticTrace, severity::note,
        format_message(kParserGroup, kMsgSemanticTrace, clamp_length(what.size()), what.c_str()));
  }

  // ---- Statements ---------------------------------------------------------------

  const grammar_statement* find_statement_def(std::string_view word) const {
    for (uint16_t i = 0; i < g_.statement_count; ++i)
      if (names_match(g_.statements[i].names, word)) return &g_.statements[i];
    return nullptr;
  }

  // Reads an optional label and the keyword, then lets the grammar's body kind choose the reader.
  // A case consumes what belongs to its body, and the check after the switch refuses anything left
  // before the semicolon.
  void parse_statement(bool first) {
    st_ = nullptr;
    std::optional<token> label;
    // Three tokens are needed to know a label: a name, a colon and another name, as in "fit:
    // model". Without the third the text is read as a plain statement.
    if (peek().kind == token_kind::name && peek(1).is(':') && peek(2).kind == token_kind::name) {
      label = next();
      next();
    }
    const token& kw = next();
    if (kw.kind != token_kind::name) syntax(kw, "a statement keyword");
    const grammar_statement* st = find_statement_def(kw.value);
    // Entry 0 of the grammar is the procedure statement. Many tests in this class compare with its
    // address, so its place in the table must not change.
    bool is_proc = st == &g_.statements[0];
    if (first && !is_proc)
      error(kw, kMsgNotFirst,
            format_message(kParserGroup, kMsgNotFirst, kw.line, kw.column, clamp_length(kw.spelling.size()),
                           kw.spelling.data()));
    // A second procedure statement in the same step is refused with the same message as an unknown
    // keyword.
    if (st == nullptr || (is_proc && !first))
      error(kw, kMsgUnknownStatement,
            format_message(kParserGroup, kMsgUnknownStatement, kw.line, kw.column, clamp_length(kw.spelling.size()),
                           kw.spelling.data()));
    begin_statement(st, kw);
    // The label waits until begin_statement has made the record that slot 25 belongs to.
    if (label) {
      if ((st->response_forms & RF_LABEL) == 0) syntax(*label, "a statement keyword (this statement takes no label)");
      store_name8(25, label->spelling, *label, slot_content::label);
    }
    switch (st->body) {
      case BODY_PROC:
        parse_options(false);
        // Without DATA= the default data set is taken. This has to wait until the options are
        // read, because DATA= may stand anywhere among them.
        if (!node_->slots[3].given) {
          data_resolver* r = installed_resolver();
          void* ds = r != nullptr ? r->default_input() : nullptr;
          if (ds != nullptr) {
            node_->slots[3].given = 1;
            node_->slots[3].value.handle = ds;
            node_->slots[3].list = parse_.memory.copy_text("_LAST_");
            parse_.set_kind(node_, 3, slot_content::data_set);
            semantic([&] { return "slot 3: the default data set"; });
          }
        }
        // Later statements look up their variables here. It stays null when there is neither a
        // DATA= nor a default, and the first use of a variable then reports it.
        parse_.data_set = node_->slots[3].given ? node_->slots[3].value.handle : nullptr;
        break;
      case BODY_BY:
        parse_by();
        break;
      case BODY_VARS: {
        std::vector<uint32_t> vars = st->body_kind == SK_ONE_VARIABLE ? one_variable() : variable_list();
        if (vars.empty()) syntax(peek(), "a variable name");
        store_variables(st->body_slot, vars);
        parse_options(true);
        break;
      }
      // A statement that is a single choice, with or without an equals sign. The body slot is
      // passed as the parent, so choices whose action names no slot of their own store there.
      case BODY_CHOICE: {
        accept('=');
        const token& t = next();
        const grammar_option* c = match(st->items, t);
        if (c == nullptr) syntax(t, "one of " + choice_names(st->items.options, st->items.count));
        run_plain(*c, st->body_slot, t);
        break;
      }
      case BODY_RESPONSE:
        parse_response();
        parse_options(true);
        break;
      case BODY_EFFECTS:
        parse_effects(st->body_slot);
        parse_options(true);
        break;
      case BODY_FMODE:
        parse_fmode();
        parse_options(true);
        break;
      // The table name is stored before the options are read, with a limit of 256 characters.
      case BODY_MAKE: {
        const token& t = next();
        if (t.kind != token_kind::text) syntax(t, "the quoted name of a table");
        store_text(1, t.value, 256, t, "MAKE");
        parse_make_options();
        break;
      }
      case BODY_INSET:
        parse_inset();
        parse_options(true);
        break;
      default:
        syntax(kw, "a statement keyword");
    }
    // Catches text that the body's reader stopped at, such as a stray number after a variable
    // list.
    if (!at_statement_end()) syntax(peek(), "the end of the statement");
    end_statement(kw);
  }

  // Starts a fresh record with all slots from 0 to the highest id. A negative highest_id in the
  // grammar marks a statement that fills the procedure statement: its temporary record takes that
  // statement's size, so slot ids mean the same in both.
  void begin_statement(const grammar_statement* st, const token& kw) {
    st_ = st;
    keyword_ = kw.value;
    int highest = st->highest_id >= 0 ? st->highest_id : g_.statements[0].highest_id;
    node_ = static_cast<statement_node*>(parse_.memory.allocate(sizeof(statement_node)));
    // At most one byte less than the field is copied. The terminating zero is not written here and
    // comes from the arena's memory being zero.
    std::memcpy(node_->keyword, keyword_.data(), std::min<std::size_t>(keyword_.size(), sizeof node_->keyword - 1));
    node_->highest_id = highest;
    node_->slots = parse_.memory.make_array<option_slot>(static_cast<std::size_t>(highest) + 1);
    appended_numbers_.assign(static_cast<std::size_t>(highest) + 1, {});
    appended_texts_.assign(static_cast<std::size_t>(highest) + 1, {});
    appended_text_width_.assign(static_cast<std::size_t>(highest) + 1, 0);
    by_.clear();
    notsorted_ = false;
    semantic([&] { return "begin " + keyword_ + ", option ids 0 to " + std::to_string(highest); });
  }

  void end_statement(const token& kw) {
    // Lists appended to item by item become slots at the end.
    for (std::size_t id = 0; id < appended_numbers_.size(); ++id) {
      if (!appended_numbers_[id].empty()) {
        std::vector<double>& v = appended_numbers_[id];
        // The INSET code list is closed with 300 after its last entry, so the stored count is one
        // more than the codes that were read.
        if (static_cast<int>(id) == st_->body_slot && st_->body == BODY_INSET) v.push_back(300);
        store_numbers(static_cast<int>(id), v, 3);
      }
      if (!appended_texts_[id].empty())
        store_texts(static_cast<int>(id), appended_texts_[id], appended_text_width_[id], 1);
    }
    // A small statement ends by merging. Its record is not linked into the list, and the statement
    // callback is not called for it.
    if (st_->highest_id < 0) {
      merge_into_procedure(kw);
      return;
    }
    // Set after the whole procedure statement has parsed. If it fails, `procedure` is not set, and
    // merge_into_procedure and resolve_effects then do nothing.
    if (st_ == &g_.statements[0]) parse_.procedure = node_;
    *tail_ = node_;
    tail_ = &node_->next;
    parse_.current = node_;
    semantic([&] { return "end " + dump_node(node_, &parse_); });
    // The callback sees the record after its lists are stored and it is linked, but effect terms
    // are still unresolved then because that waits for the end of the step.
    if (callbacks_ != nullptr && callbacks_->on_statement != nullptr)
      callbacks_->on_statement(&record_, node_, &parse_, nullptr);
  }

  // BY, CLASS, FREQ and the other small statements fill the procedure statement.
  void merge_into_procedure(const token& kw) {
    statement_node* proc = parse_.procedure;
    if (proc == nullptr) return;  // the procedure statement failed: its error stops the step
    bool replaced = false;
    // Copies just the slots this statement gave, so FREQ does not erase what CLASS stored. The
    // content kind lives outside the slot and has to be carried over separately.
    for (int id = 0; id <= node_->highest_id && id <= proc->highest_id; ++id) {
      if (node_->slots[id].given == 0) continue;
      // A second CLASS statement replaces the first one's list and does not add to it; the warning
      // below tells the user.
      if (proc->slots[id].given != 0) replaced = true;
      proc->slots[id] = node_->slots[id];
      slot_info info = parse_.kind_of(node_, id);
      parse_.set_kind(proc, id, info.content, info.text_width);
    }
    // Flags are joined and not replaced, so one set by an earlier statement stays set.
    for (int b = 0; b < 8; ++b) proc->flags[b] |= node_->flags[b];
    if (st_->body == BODY_BY) {
      parse_.by = by_;
      parse_.by_notsorted = notsorted_;
    }
    if (replaced)
      log(kMsgRepeatedStatement, severity::warning,
          format_message(kParserGroup, kMsgRepeatedStatement, kw.line, kw.column, clamp_length(kw.spelling.size()),
                         kw.spelling.data()));
    semantic([&] { return "into the procedure statement: " + dump_node(proc, &parse_); });
  }

  // ---- Options ------------------------------------------------------------------

  const grammar_option* match(const grammar_option_list& list, const token& t) const {
    if (t.kind != token_kind::name) return nullptr;
    for (uint16_t i = 0; i < list.count; ++i)
      if (names_match(list.options[i].names, t.value)) return &list.options[i];
    return nullptr;
  }
  const grammar_option* match(const grammar_option* options, uint16_t count, const token& t) const {
    return match(grammar_option_list{options, count}, t);
  }
  // The lists are searched in the statement's order. name_list also relies on this to see where a
  // list without parentheses ends.
  const grammar_option* find_option(const token& t) const {
    for (const grammar_option_list& l : st_->option_lists) {
      const grammar_option* o = match(l, t);
      if (o != nullptr) return o;
    }
    return nullptr;
  }
  // Stops adding once the text has reached 150 characters, so a long table gives a shortened list
  // in the message.
  std::string choice_names(const grammar_option* options, uint16_t count) const {
    std::string out;
    for (uint16_t i = 0; i < count && out.size() < 150; ++i) out += (i ? ", " : "") + first_name(options[i].names);
    return out;
  }

  // Reads options up to the end of the statement. With `after_slash` they must be introduced by
  // "/", and having none at all is allowed. A comma after an option is accepted and ignored.
  void parse_options(bool after_slash) {
    if (after_slash) {
      if (at_statement_end()) return;
      expect('/');
    }
    while (!at_statement_end()) {
      const token& t = peek();
      if (t.kind != token_kind::name) syntax(t, "an option name");
      const grammar_option* o = find_option(t);
      if (o == nullptr) {
        // An unknown name followed by "=" is a covariate with its values where the statement
        // allows that. The option table is searched first, so a variable that shares an option's
        // name is read as the option.
        if ((st_->response_forms & RF_COVARIATE) != 0 && peek(1).is('=')) {
          parse_covariate();
          continue;
        }
        error(t, kMsgUnknownOption,
              format_message(kParserGroup, kMsgUnknownOption, t.line, t.column, clamp_length(t.spelling.size()),
                             t.spelling.data(), clamp_length(keyword_.size()), keyword_.c_str()));
      }
      token kw = next();
      apply_option(*o, -1, kw);
      accept(',');
    }
  }

  // Here options may stand before and after a single slash. A second slash is not a name and ends
  // in the syntax error below.
  void parse_make_options() {
    bool slash = false;
    while (!at_statement_end()) {
      if (!slash && accept('/')) {
        slash = true;
        continue;
      }
      const token& t = peek();
      const grammar_option* o = find_option(t);
      if (o == nullptr) {
        if (t.kind != token_kind::name) syntax(t, "an option name");
        error(t, kMsgUnknownOption,
              format_message(kParserGroup, kMsgUnknownOption, t.line, t.column, clamp_length(t.spelling.size()),
                             t.spelling.data(), clamp_length(keyword_.size()), keyword_.c_str()));
      }
      token kw = next();
      apply_option(*o, -1, kw);
    }
  }

  // A negative slot in an action means the slot of the enclosing option, which lets one table of
  // choices or sub-options serve several options.
  int target_slot(const grammar_action& a, int parent_slot) const { return a.op[0] < 0 ? parent_slot : a.op[0]; }

  // Carries out the actions that need no value from the text. Store actions are passed over and
  // left to store_value. No range is checked, since the constants come from the grammar.
  void run_plain(const grammar_option& o, int parent_slot, const token& kw) {
    for (uint8_t i = 0; i < o.action_count; ++i) {
      const grammar_action& a = o.actions[i];
      if (a.code == ACT_SET_FLAG) {
        set_statement_flag(node_, a.op[0]);
        semantic([&] { return kw.value + ": flag " + std::to_string(a.op[0]); });
      } else if (a.code == ACT_STORE_CONSTANT) {
        int slot = target_slot(a, parent_slot);
        store_number(slot, a.op[1], kw, nullptr);
      }
    }
  }

  // Keeps the grammar's order, which matters: the first entry decides how a single value is read,
  // and a list of numbers fills the slots in this order.
  std::vector<const grammar_action*> store_actions(const grammar_option& o) const {
    std::vector<const grammar_action*> out;
    for (uint8_t i = 0; i < o.action_count; ++i)
      if (is_store(o.actions[i].code)) out.push_back(&o.actions[i]);
    return out;
  }

  // Reads what follows an option keyword already consumed, as its form prescribes, then its
  // sub-options in parentheses, then its modifiers. It calls itself for choices, sub-options and
  // modifiers, with parent_slot telling where an action without its own slot stores; -1 means
  // there is no such slot.
  void apply_option(const grammar_option& o, int parent_slot, const token& kw) {
    std::string label = kw.value;
    switch (o.form) {
      case VF_NONE:
        run_plain(o, parent_slot, kw);
        break;
      case VF_EQUALS:
        expect('=');
        value_after_equals(o, parent_slot, kw);
        break;
      case VF_OPT_EQUALS:
        accept('=');
        value_after_equals(o, parent_slot, kw);
        break;
      case VF_OPT_VALUE:
        // The plain meaning is stored first, and a value after "=" may then replace it.
        if (o.choice_count == 0) run_plain(o, parent_slot, kw);
        if (accept('=')) {
          value_after_equals(o, parent_slot, kw);
        } else if (o.choice_count != 0) {
          // Given alone it stores the first choice's meaning: 1.
          for (uint8_t i = 0; i < o.action_count; ++i)
            if (o.actions[i].code == ACT_STORE_CONSTANT) store_number(o.actions[i].op[0], 1, kw, nullptr);
        }
        break;
      // The option's flags and constants apply in any case, and a number directly behind the
      // keyword is read as its value when there is one.
      case VF_TRAILING:
        run_plain(o, parent_slot, kw);
        if (starts_signed_number()) store_value(o, kw, false);
        break;
      case VF_PAREN:
        run_plain(o, parent_slot, kw);
        expect('(');
        store_value(o, kw, true);
        expect(')');
        break;
      case VF_OPT_PAREN:
        run_plain(o, parent_slot, kw);
        if (accept('(')) {
          store_value(o, kw, true);
          expect(')');
        }
        break;
      // Two numbers such as =0.5/2, the second one optional. The slash is taken just when a number
      // follows it, so a slash that introduces options is left alone. The grammar must give such
      // an option two store actions.
      case VF_PAIR_SLASH: {
        expect('=');
        auto s = store_actions(o);
        store_number(s[0]->op[0], read_number(o, kw), tokens_[pos_ - 1], &o);
        if (peek().is('/') && signed_number_at(1)) {
          next();
          store_number(s[1]->op[0], read_number(o, kw), tokens_[pos_ - 1], &o);
        }
        break;
      }
      case VF_RELATIONS:
        parse_relations(o, kw);
        break;
      default:
        syntax(kw, "a known option form");
    }
    // The parenthesis is looked at just for options that have sub-options; elsewhere it stays
    // unread for the caller.
    if (o.sub_count != 0 && accept('(')) parse_sub_options(o.sub, o.sub_count, parent_slot);
    apply_modifiers(o);
    // Comes last because the store functions clear the whole slot, place included, when they write
    // a value.
    mark_place(o, parent_slot, kw);
  }

  // The module names an option's place when it refuses its value: the first
  // keyword that gave the slot.
  void mark_place(const grammar_option& o, int parent_slot, const token& kw) {
    if (node_ == nullptr || node_->slots == nullptr) return;
    for (uint8_t i = 0; i < o.action_count; ++i) {
      const grammar_action& a = o.actions[i];
      if (!is_store(a.code) && a.code != ACT_STORE_CONSTANT) continue;
      const int slot = target_slot(a, parent_slot);
      if (slot < 0 || slot > node_->highest_id) continue;
      option_slot& s = node_->slots[slot];
      // A slot that already has a place keeps it. In NAME=CHOICE the choice is applied by an inner
      // apply_option, so a slot it stored carries the choice's position and not that of NAME.
      if (s.given == 0 || s.line != 0) continue;
      s.line = static_cast<uint32_t>(kw.line > 0 ? kw.line : 0);
      // The field holds 16 bits; a column that does not fit is stored as 0 and not as a wrapped
      // number.
      s.column = static_cast<uint16_t>(kw.column > 0 && kw.column <= 65535 ? kw.column : 0);
    }
  }

  // Modifiers are words that follow an option's value without any punctuation. The loop ends at
  // the first word that is not in the option's own table, which is then read as the next option.
  void apply_modifiers(const grammar_option& o) {
    while (o.modifier_count != 0) {
      const grammar_option* m = match(o.modifiers, o.modifier_count, peek());
      if (m == nullptr) break;
      token t = next();
      apply_option(*m, -1, t);
    }
  }

  // Entered after the opening parenthesis and consumes the closing one. Commas between sub-options
  // may be left out, and empty parentheses are accepted.
  void parse_sub_options(const grammar_option* sub, uint16_t count, int parent_slot) {
    while (!peek().is(')')) {
      if (at_statement_end()) syntax(peek(), "\")\"");
      const token& t = peek();
      const grammar_option* s = match(sub, count, t);
      if (s == nullptr) syntax(t, "one of " + choice_names(sub, count));
      token kw = next();
      apply_option(*s, parent_slot, kw);
      accept(',');
    }
    next();
  }

  // A word from the option's choices is preferred to a plain value. The choice is applied with
  // this option's slot as its parent. If nothing matches and the option has no store action, the
  // choices are listed in the error.
  void value_after_equals(const grammar_option& o, int parent_slot, const token& kw) {
    int slot = o.action_count > 0 ? target_slot(o.actions[0], parent_slot) : parent_slot;
    if (o.choice_count != 0) {
      const grammar_option* c = match(o.choices, o.choice_count, peek());
      if (c != nullptr) {
        token ct = next();
        apply_option(*c, slot, ct);
        return;
      }
      if (store_actions(o).empty()) syntax(peek(), "one of " + choice_names(o.choices, o.choice_count));
    }
    store_value(o, kw, false);
  }

  // The value of an option, by its first store action; "(a, b)" spreads numbers
  // over several number slots.
  void store_value(const grammar_option& o, const token& kw, bool opened) {
    auto s = store_actions(o);
    if (s.empty()) return;
    std::vector<const grammar_action*> numeric;
    for (const grammar_action* a : s)
      if (a->code == ACT_STORE_VALUE && a->op[1] == SK_NUMBER) numeric.push_back(a);
    // With two or more number slots, a parenthesis means the numbers are spread over them. For
    // three slots "(1, 2)" fills the first two and leaves the third as it was; at least one number
    // is required.
    bool tuple = numeric.size() >= 2 && (opened || peek().is('('));
    if (tuple) {
      bool own_paren = !opened && accept('(');
      std::size_t i = 0;
      while (i < numeric.size() && starts_signed_number()) {
        double v = read_number(o, kw);
        store_number(numeric[i]->op[0], v, tokens_[pos_ - 1], &o);
        ++i;
        accept(',');
      }
      if (i == 0) syntax(peek(), "a number");
      if (own_paren) expect(')');
      return;
    }
    // Outside such a list just the first store action is used, and its op[1] selects the kind of
    // value.
    const grammar_action& a = *s[0];
    int slot = a.op[0];
    switch (a.code) {
      case ACT_STORE_VALUE:
        switch (a.op[1]) {
          case SK_NUMBER: {
            double v = read_number(o, kw);
            store_number(slot, v, tokens_[pos_ - 1], &o);
            break;
          }
          case SK_NAME: {
            const token& t = next();
            if (t.kind != token_kind::name && t.kind != token_kind::text) syntax(t, "a name");
            // Quoted text is taken without its quotes; a bare name keeps the case it was typed in.
            store_name8(slot, t.kind == token_kind::text ? std::string_view(t.value) : t.spelling, t,
                        slot_content::name);
            break;
          }
          case SK_TEXT: {
            const token& t = next();
            if (t.kind != token_kind::text) syntax(t, "a quoted text");
            // op[2] is the longest text allowed, where 0 means no limit.
            store_text(slot, t.value, a.op[2], t, kw.value);
            break;
          }
          case SK_NAME_OR_TEXT: {
            const token& t = next();
            if (t.kind != token_kind::text && t.kind != token_kind::name) syntax(t, "a name or a quoted text");
            store_text(slot, t.kind == token_kind::text ? std::string_view(t.value) : t.spelling, a.op[2], t,
                       kw.value);
            break;
          }
          default:
            syntax(kw, "a known value kind");
        }
        break;
      case ACT_APPEND_TEXT: {
        std::vector<std::string> texts;
        // One byte more than the longest text allowed, so a text of full length still ends in a
        // zero within its cell.
        int width = a.op[2] + 1;
        if (accept('(')) {
          while (!accept(')')) {
            const token& t = next();
            if (t.kind != token_kind::text) syntax(t, "a quoted text or \")\"");
            check_length(t, kw.value, a.op[2]);
            texts.push_back(t.value);
            accept(',');
          }
          if (texts.empty()) syntax(tokens_[pos_ - 1], "a quoted text");
          store_texts(slot, texts, width, 3);
        } else {
          const token& t = next();
          if (t.kind != token_kind::text) syntax(t, "a quoted text or a list in parentheses");
          check_length(t, kw.value, a.op[2]);
          store_text(slot, t.value, a.op[2], t, kw.value);
          // `given` tells the two forms apart: 2 for a single text with its length in count, 3 for
          // a list of fixed-width cells with the number of texts in count.
          node_->slots[slot].given = 2;
        }
        break;
      }
      case ACT_STORE_LIST:
        switch (a.op[1]) {
          case SK_NUMBERS: {
            std::vector<double> v = number_list(o, kw, opened);
            store_numbers(slot, v, 3);
            break;
          }
          case SK_NAMES: {
            std::vector<std::string> names = name_list(opened);
            store_names(slot, names);
            break;
          }
          case SK_ONE_VARIABLE: {
            std::vector<uint32_t> v = one_variable();
            if (v.empty()) syntax(peek(), "a variable name");
            store_variables(slot, v);
            break;
          }
          case SK_VARIABLES: {
            std::vector<uint32_t> v = variable_list();
            if (v.empty()) syntax(peek(), "a variable name");
            store_variables(slot, v);
            break;
          }
          default:
            syntax(kw, "a known list kind");
        }
        break;
      case ACT_DATA_SET: {
        // A copy of the name's first token, kept so that a failure after the whole name and its
        // options are read still points at the name.
        token first = peek();
        auto [library, member] = data_set_name();
        std::string options = data_set_options_text();
        // What follows the name is checked before the data set is looked for:
        // "data=a/b" is the same syntax error whether or not A exists.
        if (!at_statement_end() && !peek().is(',') && !peek().is(')') && peek().kind != token_kind::name)
          syntax(peek(), "an option name");
        data_resolver* r = installed_resolver();
        std::string reason = "no data sets are available";
        // Comparing this count after the call shows whether the data layer logged an error of its
        // own. If so the statement ends with just the source line echoed; otherwise `reason` goes
        // into a message here.
        const uint64_t errors_before = session::current().errors_logged();
        void* ds = r != nullptr ? r->open_input_with_options(library, member, options, reason) : nullptr;
        std::string full = library + "." + member;
        if (ds == nullptr) {
          // Later statements that name variables would fail for the same cause. all_variables sees
          // this mark and gives them up without another message.
          if (st_ == &g_.statements[0]) input_refused_ = true;
          // One message per fault: where the data layer told why, it is not said again.
          if (session::current().errors_logged() > errors_before) {
            echo_line(first.line);
            throw statement_abort{};
          }
          error(first, kMsgDataSetUnavailable,
                format_message(kParserGroup, kMsgDataSetUnavailable, first.line, first.column,
                               clamp_length(full.size()), full.c_str(), reason.c_str()));
        }
        node_->slots[slot].given = 1;
        node_->slots[slot].value.handle = ds;
        node_->slots[slot].list = parse_.memory.copy_text(full);
        parse_.set_kind(node_, slot, slot_content::data_set);
        // Set at once and not at the end of the statement, so options further on in the procedure
        // statement can already look up variables in this data set.
        if (st_ == &g_.statements[0] && slot == 3) parse_.data_set = ds;
        semantic([&] { return kw.value + ": slot " + std::to_string(slot) + " data set " + full; });
        break;
      }
      case ACT_OUT_DATA_SET: {
        token first = peek();
        auto [library, member] = data_set_name();
        std::string full = library + "." + member;
        std::string options = data_set_options_text();
        // The options ride after the name; the output service takes them apart.
        if (!options.empty()) full += " (" + options + ")";
        // The name and options go in as one text, for example "WORK.A (KEEP=X)". The limit 0 turns
        // the length check off.
        store_text(slot, full, 0, first, kw.value);
        break;
      }
      case ACT_CATALOGUE: {
        token first = peek();
        auto [library, member] = data_set_name();
        // The two parts go to two slots and must each fit eight characters, although data_set_name
        // itself allows 32.
        store_name8(a.op[0], library, first, slot_content::name);
        store_name8(a.op[1], member, first, slot_content::name);
        break;
      }
      default:
        syntax(kw, "a known action");
    }
  }

  // The text of "( options )" after a data set's name, as written; empty when
  // no parenthesis follows. Parentheses nest (WHERE=, RENAME=).
  std::string data_set_options_text() {
    // Scans the source characters from the opening parenthesis to its partner and then moves the
    // token position past it. This works because spellings point into text_.
    if (!peek().is('(')) return std::string();
    // Read as characters: WHERE= uses operators the statement language does not.
    const token open = tokens_[pos_];
    const char* from = open.spelling.data() + 1;
    const char* end = text_.data() + text_.size();
    const char* q = from;
    int depth = 1;
    char quote = 0;
    for (; q < end; ++q) {
      char c = *q;
      // Inside quotes parentheses and semicolons are ordinary characters. A doubled quote closes
      // and reopens at once, so it needs no case of its own.
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ';') {
        // A semicolon outside quotes means the parenthesis was never closed. Stopping here keeps
        // the scan from running into the following statements.
        break;
      } else if (c == ')' && --depth == 0) {
        break;
      }
    }
    if (q >= end || *q != ')') syntax(open, "\")\" closing the data-set options");
    while (pos_ < tokens_.size() - 1 && tokens_[pos_].spelling.data() <= q) ++pos_;
    // The text between the outer parentheses, without them. The tokens passed over were not read
    // through next(), so characters the lexer rejects cause no error here.
    return std::string(from, static_cast<size_t>(q - from));
  }

  // lib.member or member (library WORK), upper case, checked as names.
  std::pair<std::string, std::string> data_set_name() {
    const token& a = next();
    if (a.kind != token_kind::name) syntax(a, "a data set name");
    // One name alone is the member. If a dot follows, the first name turns out to be the library
    // and the second the member.
    std::string library = "WORK", member = a.value;
    token last = a;
    if (accept('.')) {
      const token& b = next();
      if (b.kind != token_kind::name) syntax(b, "a member name");
      library = a.value;
      member = b.value;
      last = b;
    }
    // Both parts are tested after the whole name is read, and either fault is reported at its last
    // token.
    for (const std::string* n : {&library, &member}) {
      bool ok = n->size() <= static_cast<std::size_t>(kMaxMemberName) &&
                n->find('$') == std::string::npos;
      if (!ok)
        error(last, kMsgNameTooLong,
              format_message(kParserGroup, kMsgNameTooLong, last.line, last.column, clamp_length(n->size()),
                             n->c_str(), kMaxMemberName));
    }
    return {library, member};
  }

  // ---- Values -------------------------------------------------------------------

  bool signed_number_at(std::size_t k) const {
    return peek(k).kind == token_kind::number || (peek(k).is('-') && peek(k + 1).kind == token_kind::number);
  }
  bool starts_signed_number() const { return signed_number_at(0); }

  // Reads a number with an optional minus sign and leaves the number token at tokens_[pos_ - 1].
  // The range is not checked here; callers do that when they store the value or add it to a list.
  double read_number(const grammar_option& o, const token& kw) {
    (void)o;
    bool negative = false;
    if (peek().is('-') && peek(1).kind == token_kind::number) {
      next();
      negative = true;
    }
    const token& t = next();
    if (t.kind != token_kind::number) syntax(t, "a number after " + kw.value);
    return negative ? -t.number : t.number;
  }

  // Compares a value with the limits in the option's grammar entry and ends the statement if it
  // does not fit. Values from the grammar itself are passed with a null option and are not
  // checked.
  void check_range(const grammar_option* o, double v, const token& t) {
    if (o == nullptr) return;
    std::string name = first_name(o->names);
    // True when the value is negative but the token shows no sign, because the minus was a
    // separate token. The message then adds it.
    const bool signed_apart = v < 0 && t.kind == token_kind::number && !t.spelling.empty() && t.spelling[0] != '-';
    auto refuse = [&](const std::string& rule) { out_of_range(t, name, rule, signed_apart); };
    switch (o->range) {
      case RC_OPEN:
        // Testing for "not inside" instead of "outside" also refuses NaN, for which both
        // comparisons are false.
        if (!(v > o->lower && v < o->upper))
          refuse("greater than " + format_number(o->lower) + " and less than " + format_number(o->upper));
        break;
      case RC_CLOSED:
        if (!(v >= o->lower && v <= o->upper))
          refuse("from " + format_number(o->lower) + " to " + format_number(o->upper));
        break;
      case RC_ABOVE:
        if (!(v > o->lower)) refuse("greater than " + format_number(o->lower));
        break;
      case RC_INTEGER:
      {
        // A whole number may also have bounds.
        const bool bounded = o->lower < o->upper;
        const std::string rule =
            bounded ? "a whole number from " + format_number(o->lower) + " to " + format_number(o->upper)
                    : std::string("a whole number");
        if (v != std::floor(v) || (bounded && !(v >= o->lower && v <= o->upper))) refuse(rule);
        // Whole numbers must also fit a 32-bit integer, even where the grammar sets no bounds.
        if (std::fabs(v) > 2147483647.0)
          error(t, kMsgTooLarge,
                format_message(kParserGroup, kMsgTooLarge, t.line, t.column, clamp_length(t.spelling.size()),
                               t.spelling.data(), clamp_length(name.size()), name.c_str()));
        break;
      }
      default:
        break;
    }
  }

  // Numbers separated by blanks or commas, each a value or "a TO b [BY c]".
  std::vector<double> number_list(const grammar_option& o, const token& kw, bool opened) {
    // The caller may have consumed the parenthesis already (`opened`). Only a parenthesis taken
    // here is closed here, but inside either kind commas are free.
    bool own_paren = !opened && accept('(');
    bool in_paren = opened || own_paren;
    std::vector<double> out;
    while (starts_signed_number()) {
      double a = read_number(o, kw);
      token at = tokens_[pos_ - 1];
      check_range(&o, a, at);
      if (peek().is_word("TO")) {
        next();
        double b = read_number(o, kw);
        token bt = tokens_[pos_ - 1];
        check_range(&o, b, bt);
        double step = 1;
        token st = bt;
        // Named intervals are tested before the numeric step, because read_number would refuse the
        // word.
        if (peek().is_word("BY") && peek(1).kind == token_kind::name && nls::is_interval_name(peek(1).value)) {
          // BY a named interval: the first value, then each interval start up to the last.
          next();
          st = next();
          // Named intervals run forward, so the first value must not lie above the last, and both
          // must be finite.
          if (!(a <= b) || !std::isfinite(a) || !std::isfinite(b))
            error(st, kMsgBadInterval,
                  format_message(kParserGroup, kMsgBadInterval, st.line, st.column, clamp_length(st.spelling.size()),
                                 st.spelling.data()));
          out.push_back(a);
          // Each start is computed from the first value and the step number k, not from the value
          // before. The loop ends when there is no further start or it lies past b; b itself is
          // included if it is a start.
          for (int64_t k = 1;; ++k) {
            std::optional<double> v = nls::next_interval_start(st.value, a, k);
            if (!v || *v > b) break;
            if (out.size() >= kMaxListValues)
              error(st, kMsgListTooLong,
                    format_message(kParserGroup, kMsgListTooLong, st.line, st.column, static_cast<int>(kMaxListValues)));
            out.push_back(*v);
          }
        } else {
          std::string step_text(st.spelling);
          if (peek().is_word("BY")) {
            next();
            // Remembers where the step begins, so a message about it points at the minus sign if
            // there is one and shows the step in full.
            size_t from = pos_;
            step = read_number(o, kw);
            st = tokens_[from];
            // The step as written, its sign included.
            step_text.clear();
            for (size_t i = from; i < pos_; ++i) step_text += tokens_[i].spelling;
          }
          // The step must lead from a towards b: 10 TO 1 needs a negative BY, because the default
          // step of 1 gives a product of -9. When a equals b any finite step except 0 is accepted.
          if (step == 0 || !std::isfinite(step) || (b - a) * step < 0)
            error(st, kMsgBadStep,
                  format_message(kParserGroup, kMsgBadStep, st.line, st.column, clamp_length(step_text.size()),
                                 step_text.c_str()));
          // b - a can overflow where each end and the step are finite.
          double span = std::isfinite(b - a) ? (b - a) / step : b / step - a / step;
          // The small addition absorbs rounding. For 0 TO 0.3 BY 0.1 the division gives just under
          // 3, which floor would make 2; with it the result is 3, plus 1 for the first value, so 4
          // values.
          double count = std::floor(span + 1e-9) + 1;
          // Compared as doubles before the conversion to long below, so a huge count is refused
          // while it can still be represented.
          if (count + static_cast<double>(out.size()) > static_cast<double>(kMaxListValues))
            error(st, kMsgListTooLong,
                  format_message(kParserGroup, kMsgListTooLong, st.line, st.column, static_cast<int>(kMaxListValues)));
          // Each value is computed from the start with one rounding, so errors do not add up along
          // a long list.
          for (long i = 0; i < static_cast<long>(count); ++i) out.push_back(std::fma(step, static_cast<double>(i), a));
        }
      } else {
        if (out.size() >= kMaxListValues)
          error(at, kMsgListTooLong,
                format_message(kParserGroup, kMsgListTooLong, at.line, at.column, static_cast<int>(kMaxListValues)));
        out.push_back(a);
      }
      // Outside parentheses a comma is consumed just when a number or a minus sign follows. A
      // comma that separates this option from the next is left for parse_options.
      if (in_paren) accept(',');
      else if (peek().is(',') && (peek(1).kind == token_kind::number || peek(1).is('-'))) next();
    }
    if (out.empty()) syntax(peek(), "a number");
    if (own_paren) expect(')');
    return out;
  }

  // Names until one that is an option of the statement (or in parentheses).
  std::vector<std::string> name_list(bool opened) {
    bool own_paren = !opened && accept('(');
    bool in_paren = opened || own_paren;
    std::vector<std::string> out;
    while (peek().kind == token_kind::name || peek().kind == token_kind::text) {
      // Without parentheses the list has no end mark, so it stops at an option name or at any word
      // followed by "=". The first word is taken in any case, even if it is also an option's name.
      if (!in_paren && !out.empty() && (find_option(peek()) != nullptr || peek(1).is('='))) break;
      const token& t = next();
      std::string_view v = t.kind == token_kind::text ? std::string_view(t.value) : t.spelling;
      // store_names copies each name into a cell of this width without testing again, so the limit
      // has to be enforced here.
      if (v.size() > static_cast<std::size_t>(kNameWidth))
        error(t, kMsgNameTooLong,
              format_message(kParserGroup, kMsgNameTooLong, t.line, t.column, clamp_length(v.size()), v.data(),
                             kNameWidth));
      out.emplace_back(v);
      if (in_paren) accept(',');
    }
    if (out.empty()) syntax(peek(), "a name");
    if (own_paren) expect(')');
    return out;
  }

  void check_length(const token& t, const std::string& option, int max) {
    if (max > 0 && t.value.size() > static_cast<std::size_t>(max))
      error(t, kMsgTextTooLong,
            format_message(kParserGroup, kMsgTextTooLong, t.line, t.column, clamp_length(option.size()),
                           option.c_str(), max));
  }

  // ---- Variables ----------------------------------------------------------------

  std::vector<variable_info> all_variables(const token& t) {
    data_resolver* r = installed_resolver();
    // The failure of DATA= was already reported. The statement still counts as an error in run(),
    // but no second message appears.
    if (parse_.data_set == nullptr && input_refused_) throw statement_abort{};
    if (parse_.data_set == nullptr || r == nullptr)
      error(t, kMsgNoDataSet,
            format_message(kParserGroup, kMsgNoDataSet, t.line, t.column, clamp_length(t.spelling.size()),
                           t.spelling.data()));
    return r->variables(parse_.data_set);
  }

  // Names are compared in upper case, so `wanted` must already be upper case, as token values are.
  // Gives the position in the list, which differs from the variable's number.
  std::optional<std::size_t> position_of(const std::vector<variable_info>& vars, const std::string& wanted) {
    for (std::size_t i = 0; i < vars.size(); ++i)
      if (upper(vars[i].name) == wanted) return i;
    return std::nullopt;
  }

  std::size_t lookup(const std::vector<variable_info>& vars, const token& t) {
    auto p = position_of(vars, t.value);
    if (!p)
      error(t, kMsgUnknownVariable,
            format_message(kParserGroup, kMsgUnknownVariable, t.line, t.column, clamp_length(t.spelling.size()),
                           t.spelling.data()));
    return *p;
  }

  // An empty result means the next token is not a name and nothing was consumed; the caller
  // decides whether that is an error. An unknown name does not return but ends the statement.
  std::vector<uint32_t> one_variable() {
    if (peek().kind != token_kind::name) return {};
    const token& t = next();
    auto vars = all_variables(t);
    return {vars[lookup(vars, t)].number};
  }

  [[noreturn]] void bad_range(const token& a, const token& b, const char* why) {
    error(a, kMsgBadRange,
          format_message(kParserGroup, kMsgBadRange, a.line, a.column, clamp_length(a.spelling.size()),
                         a.spelling.data(), clamp_length(b.spelling.size()), b.spelling.data(), why));
  }

  // Splits x12 into ("X", 12); false without a numeric suffix.
  static bool split_numbered(const std::string& name, std::string& prefix, long& number, std::size_t& digits) {
    std::size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    // Refuses names without a numeric end, names made of digits alone, and more than nine digits.
    // Nine digits fit a 32-bit long, so the conversion below cannot overflow.
    if (i == name.size() || i == 0 || name.size() - i > 9) return false;
    prefix = name.substr(0, i);
    digits = name.size() - i;
    number = std::stol(name.substr(i));
    return true;
  }

  // One part of a variable list: a name, a range, a prefix or a special list.
  void variable_part(std::vector<uint32_t>& out) {
    const token& t = next();
    auto vars = all_variables(t);
    if (t.value == "_ALL_" || t.value == "_NUMERIC_" || t.value == "_CHARACTER_" || t.value == "_CHAR_") {
      // _ALL_ takes every variable; the others select by type, in data set order.
      for (const variable_info& v : vars)
        if (t.value == "_ALL_" || v.numeric == (t.value == "_NUMERIC_")) out.push_back(v.number);
      return;
    }
    if (peek().is(':')) {
      next();
      // Remembers the length so that a prefix which matches nothing, as in "zz:", is an error and
      // does not vanish silently. Variables added by earlier parts do not count.
      std::size_t before = out.size();
      for (const variable_info& v : vars)
        if (upper(v.name).compare(0, t.value.size(), t.value) == 0) out.push_back(v.number);
      if (out.size() == before)
        error(t, kMsgUnknownVariable,
              format_message(kParserGroup, kMsgUnknownVariable, t.line, t.column, clamp_length(t.spelling.size()),
                             t.spelling.data()));
      return;
    }
    // The three range forms are told apart by looking ahead before anything is consumed. If none
    // fits, the name counts as a single variable and the minus sign stays for the caller.
    if (peek().is('-')) {
      // a--b, a-NUMERIC-b, a-CHARACTER-b: by position; a1-a5: by number.
      if (peek(1).is('-') && peek(2).kind == token_kind::name) {
        next();
        next();
        const token& b = next();
        positional(vars, t, b, 0, out);
        return;
      }
      if (peek(1).kind == token_kind::name && peek(2).is('-') && peek(3).kind == token_kind::name &&
          (peek(1).value == "NUMERIC" || peek(1).value == "CHARACTER" || peek(1).value == "CHAR")) {
        next();
        // The codes that positional() expects: 1 keeps numeric variables and 2 character ones; the
        // plain a--b form passes 0 for both.
        int type = next().value == "NUMERIC" ? 1 : 2;
        next();
        const token& b = next();
        positional(vars, t, b, type, out);
        return;
      }
      if (peek(1).kind == token_kind::name) {
        next();
        const token& b = next();
        std::string pa, pb;
        long na = 0, nb = 0;
        std::size_t da = 0, db = 0;
        // x1-x5 needs the same prefix on both sides, so x1-y5 is refused here.
        if (!split_numbered(t.value, pa, na, da) || !split_numbered(b.value, pb, nb, db) || pa != pb)
          bad_range(t, b, "both names must be one prefix followed by numbers");
        if (nb < na) bad_range(t, b, "the second number is below the first");
        if (nb - na >= static_cast<long>(kMaxListValues)) bad_range(t, b, "the range is too long");
        // Names are built and looked up one by one, so the variables need not lie next to each
        // other in the data set, but each must exist. The error names the missing one and points
        // at the range's end.
        for (long k = na; k <= nb; ++k) {
          std::string name = pa + std::to_string(k);
          auto p = position_of(vars, name);
          if (!p)
            error(b, kMsgUnknownVariable,
                  format_message(kParserGroup, kMsgUnknownVariable, b.line, b.column, clamp_length(name.size()),
                                 name.c_str()));
          out.push_back(vars[*p].number);
        }
        return;
      }
    }
    out.push_back(vars[lookup(vars, t)].number);
  }

  void positional(const std::vector<variable_info>& vars, const token& a, const token& b, int type,
                  std::vector<uint32_t>& out) {
    // Both ends are included, and the order is that of the data set. An end that does not have the
    // wanted type is left out without an error.
    std::size_t i = lookup(vars, a), j = lookup(vars, b);
    if (j < i) bad_range(a, b, "the second variable comes before the first");
    for (std::size_t k = i; k <= j; ++k)
      if (type == 0 || vars[k].numeric == (type == 1)) out.push_back(vars[k].number);
  }

  // Reads parts for as long as a name comes next. Commas do not separate variables here, and an
  // empty result is left to the caller to report.
  std::vector<uint32_t> variable_list() {
    std::vector<uint32_t> out;
    while (peek().kind == token_kind::name) variable_part(out);
    return out;
  }

  void parse_by() {
    std::vector<uint32_t> vars;
    bool descending = false;
    // Builds two things side by side: the plain list of variables for slot 0, and by_ with the
    // directions, which the data set's BY groups need later.
    while (peek().kind == token_kind::name) {
      if (peek().value == "DESCENDING") {
        next();
        descending = true;
        continue;
      }
      if (peek().value == "NOTSORTED") {
        next();
        notsorted_ = true;
        continue;
      }
      std::size_t before = vars.size();
      variable_part(vars);
      // DESCENDING belongs to the first variable of the next part alone: "descending x1-x3" marks
      // x1, while x2 and x3 stay ascending.
      for (std::size_t i = before; i < vars.size(); ++i) by_.push_back(by_variable{vars[i], descending && i == before});
      descending = false;
    }
    if (vars.empty()) syntax(peek(), "a variable name");
    store_variables(0, vars);
  }

  // ---- Statement bodies ---------------------------------------------------------

  void parse_response() {
    // Reads the response in one of the forms the statement's bits allow, notes which form it was,
    // and then reads what follows an equals sign: effects, one group variable or a list of them.
    uint16_t forms = st_->response_forms;
    // Goes into slot 4: 0 for a single variable, 1 with censoring, 2 for the parenthesised forms,
    // 4 with a trials variable.
    int form = 0;
    // A statement whose data can come as options may leave the response out.
    if ((forms & RF_OPTIONAL) != 0 && (peek().is('/') || peek().is(';'))) return;
    if (peek().is('(')) {
      token open = next();
      if ((forms & RF_MCF) != 0) {
        // Alternative keywords and target slots for the four parts, in fixed order. A keyword is
        // optional and is taken only with "=" behind it; the second part has none. All four
        // variables are required.
        static const char* const kParts[] = {"INTERVAL ENDPOINTS", "", "RECURRENCES", "CENSOR CENSORED"};
        static const int kSlots[] = {1, 2, 3, 123};
        for (int i = 0; i < 4; ++i) {
          if (i > 0) accept(',');
          if (kParts[i][0] != '\0' && peek().kind == token_kind::name && names_match(kParts[i], peek().value) &&
              peek(1).is('=')) {
            next();
            next();
          }
          std::vector<uint32_t> v = one_variable();
          if (v.empty()) syntax(peek(), "a variable name");
          store_variables(kSlots[i], v);
        }
      } else if ((forms & RF_INTERVAL) != 0) {
        std::vector<uint32_t> l = one_variable();
        if (l.empty()) syntax(peek(), "a variable name");
        accept(',');
        std::vector<uint32_t> r = one_variable();
        if (r.empty()) syntax(peek(), "a variable name");
        store_variables(1, l);
        // Some statements use slot 2 for something else in this form, so their grammar sends the
        // second variable to slot 5.
        store_variables((forms & RF_RIGHT_IN_5) != 0 ? 5 : 2, r);
      } else {
        syntax(open, "a response variable");
      }
      expect(')');
      form = 2;
    } else {
      std::vector<uint32_t> y = one_variable();
      if (y.empty()) syntax(peek(), "a response variable");
      store_variables(1, y);
      if (peek().is('*') && (forms & RF_CENSORED) != 0) {
        next();
        std::vector<uint32_t> c = one_variable();
        if (c.empty()) syntax(peek(), "a censoring variable");
        store_variables(2, c);
        if (!peek().is('(')) syntax(peek(), "the censoring values in parentheses");
        // A stand-alone option entry, made so that number_list can be used here. Its name is what
        // a range message would show.
        grammar_option values{};
        values.names = "censoring values";
        token kw = tokens_[pos_ - 1];
        std::vector<double> v = number_list(values, kw, false);
        store_numbers(3, v, 3);
        form = 1;
      } else if (peek().is('(') && (forms & RF_TRIALS) != 0) {
        next();
        std::vector<uint32_t> t = one_variable();
        if (t.empty()) syntax(peek(), "a variable name");
        store_variables(2, t);
        expect(')');
        form = 4;
      } else if ((forms & RF_SINGLE) == 0) {
        syntax(peek(), "\"*\" and the censoring variable");
      }
    }
    // Stored once the form has been read without error. With an omitted response the function has
    // returned earlier, and slot 4 is not given.
    store_number(4, form, tokens_[pos_ - 1], nullptr);
    // Without an equals sign there is no right-hand side, and whatever slots it would fill stay
    // empty.
    if (!accept('=')) return;
    if ((forms & RF_EFFECTS) != 0) {
      parse_effects(15);
    } else if ((forms & RF_ONE_GROUP) != 0) {
      std::vector<uint32_t> v = one_variable();
      if (v.empty()) syntax(peek(), "a variable name");
      store_variables(5, v);
    } else {
      // MCFPLOT takes its group variables also as a parenthesised list.
      const bool listed = (forms & RF_MCF) != 0 && accept('(');
      std::vector<uint32_t> v = variable_list();
      if (v.empty()) syntax(peek(), "a variable name");
      if (listed) expect(')');
      store_variables(5, v);
    }
  }

  // Effect terms are kept as written; they resolve once the CLASS list is known.
  void parse_effects(int slot) {
    // Reads expressions such as A|B(C)@2 into a structure of names and places. No name is looked
    // up here, so unknown variables are reported when the step has been read.
    pending_effects pending;
    pending.slot = slot;
    auto name = [&]() {
      const token& t = next();
      if (t.kind != token_kind::name) syntax(t, "a variable name");
      return effect_name{t.value, t.line, t.column};
    };
    while (peek().kind == token_kind::name) {
      effect_expression e;
      for (;;) {
        effect_term term;
        // Each term gets a crossed name before anything else, so resolve_effects can rely on
        // `crossed` not being empty.
        term.crossed.push_back(name());
        while (accept('*')) term.crossed.push_back(name());
        if (accept('(')) {
          term.nested.push_back(name());
          while (!accept(')')) {
            // Nested names may be separated by "*", by a comma or by a blank alone.
            if (!accept('*')) accept(',');
            term.nested.push_back(name());
          }
        }
        e.terms.push_back(std::move(term));
        if (!accept('|')) break;
      }
      if (accept('@')) {
        const token& n = next();
        // The order must be at least 1 because a max_order of 0 stands for "no @ given" in
        // resolve_effects.
        if (n.kind != token_kind::number || n.number < 1 || n.number != std::floor(n.number) || n.number > 1000)
          syntax(n, "a whole number of at least 1 after \"@\"");
        e.max_order = static_cast<int>(n.number);
      }
      pending.expressions.push_back(std::move(e));
    }
    // Marks the slot as given while its count and list are still empty. resolve_effects fills them
    // in after the last statement.
    node_->slots[slot].given = 1;
    parse_.set_kind(node_, slot, slot_content::effects);
    parse_.effects[node_] = std::move(pending);
    semantic([&] { return keyword_ + ": effects into slot " + std::to_string(slot); });
  }

  void parse_fmode() {
    const token& t = next();
    // The mode word comes first, its flags or constants are stored, and then the variable goes to
    // slot 11 and the optional values in parentheses to slot 12.
    const grammar_option* mode = match(st_->items, t);
    if (mode == nullptr) syntax(t, "ELIMINATE, KEEP or COMBINE");
    run_plain(*mode, -1, t);
    expect('=');
    std::vector<uint32_t> vars = variable_list();
    if (vars.empty()) syntax(peek(), "the failure-mode variable");
    store_variables(11, vars);
    if (accept('(')) {
      std::vector<std::string> values;
      while (!accept(')')) {
        const token& v = next();
        if (v.kind != token_kind::text && v.kind != token_kind::number) syntax(v, "a quoted mode value or \")\"");
        // A number is kept as the text that was typed, so 1 and 1.0 are different mode values
        // here.
        std::string text = v.kind == token_kind::text ? v.value : std::string(v.spelling);
        if (text.size() > static_cast<std::size_t>(hostabi::kFmodeTextMax))
          error(v, kMsgTextTooLong,
                format_message(kParserGroup, kMsgTextTooLong, v.line, v.column, 5, "FMODE", hostabi::kFmodeTextMax));
        values.push_back(text);
        accept(',');
      }
      if (!values.empty()) store_texts(12, values, hostabi::kFmodeTextMax + 1, 1);
    }
  }

  // Turns the items into one list of codes in the body slot. A quoted label puts its text in slot
  // 10 and the code 100 directly after its item, so the labels are matched to their items by
  // order.
  void parse_inset() {
    int slot = st_->body_slot;
    auto one_item = [&](const grammar_option& item, const token& t) {
      appended_numbers_[static_cast<std::size_t>(slot)].push_back(item.actions[0].op[1]);
      semantic([&] { return "INSET item " + t.value + " code " + std::to_string(item.actions[0].op[1]); });
    };
    auto label = [&]() {
      if (!accept('=')) return;
      const token& l = next();
      if (l.kind != token_kind::text) syntax(l, "a quoted label");
      check_length(l, "INSET", 24);
      appended_texts_[10].push_back(l.value);
      appended_text_width_[10] = 25;
      appended_numbers_[static_cast<std::size_t>(slot)].push_back(100);
    };
    while (peek().kind == token_kind::name) {
      const grammar_option* item = match(st_->items, peek());
      if (item == nullptr) syntax(peek(), "an INSET item");
      token t = next();
      one_item(*item, t);
      // An item with sub-items is written before and after them, so the list brackets the group:
      // item, part, part, item. Labels belong to the parts, not to the group.
      if (item->sub_count != 0) {
        expect('(');
        while (!accept(')')) {
          const grammar_option* p = match(item->sub, item->sub_count, peek());
          if (p == nullptr) syntax(peek(), "one of " + choice_names(item->sub, item->sub_count));
          token pt = next();
          one_item(*p, pt);
          label();
          accept(',');
        }
        one_item(*item, t);
      } else {
        label();
      }
      accept(',');
    }
    // Tested before the closing 300 is added in end_statement, which happens for a non-empty list
    // alone.
    if (appended_numbers_[static_cast<std::size_t>(slot)].empty()) syntax(peek(), "an INSET item");
  }

  // RPLOT's "variable = numbers": a covariate and its values.
  void parse_covariate() {
    // parse_options calls this just when a name followed by "=" is next, so the variable cannot be
    // missing. Both slots are stored after the numbers have been read.
    std::vector<uint32_t> v = one_variable();
    token kw = tokens_[pos_ - 1];
    expect('=');
    grammar_option values{};
    values.names = "covariate values";
    std::vector<double> nums = number_list(values, kw, false);
    store_variables(117, v);
    store_numbers(118, nums, 3);
  }

  // MODEL's RELATION=: one relation, or up to three with their covariates.
  void parse_relations(const grammar_option& o, const token& kw) {
    expect('=');
    // Action i of the option describes relation i: op[0] is the slot for the relation's code and
    // op[1] the slot for its covariate. The code itself comes from the matched choice.
    auto relation = [&](int i) {
      const token& t = next();
      const grammar_option* c = match(o.choices, o.choice_count, t);
      if (c == nullptr) syntax(t, "one of " + choice_names(o.choices, o.choice_count));
      store_number(o.actions[i].op[0], c->actions[0].op[1], t, nullptr);
    };
    // Without parentheses exactly one relation is read, and no covariate can follow it.
    if (!accept('(')) {
      relation(0);
      return;
    }
    // Each relation may name its covariate, bare or in parentheses:
    // (ARR temp, POW volt), (ARR(temp), POW(volt)); the commas may be left out.
    int i = 0;
    while (!accept(')')) {
      if (at_statement_end()) syntax(peek(), "\")\"");
      // The option's actions are indexed by i, so this limit also keeps the index within three
      // entries.
      if (i >= 3)
        error(peek(), kMsgTooManyRelations,
              format_message(kParserGroup, kMsgTooManyRelations, peek().line, peek().column));
      relation(i);
      if (accept('(')) {
        std::vector<uint32_t> v = one_variable();
        if (v.empty()) syntax(peek(), "a variable name");
        expect(')');
        store_variables(o.actions[i].op[1], v);
      } else if (peek().kind == token_kind::name && match(o.choices, o.choice_count, peek()) == nullptr) {
        std::vector<uint32_t> v = one_variable();
        store_variables(o.actions[i].op[1], v);
      }
      ++i;
      accept(',');
    }
    if (i == 0) syntax(tokens_[pos_ - 1], "a relation");
    (void)kw;
  }

  // ---- Storing ------------------------------------------------------------------

  option_slot& slot_at(int id, const token& t) {
    // Slot ids come from grammar tables and from constants in this class, and the record has just
    // as many slots as its statement declares. This check stops an id that the statement lacks.
    if (id < 0 || id > node_->highest_id) syntax(t, "an option of this statement");
    return node_->slots[id];
  }

  void store_number(int id, double v, const token& t, const grammar_option* o) {
    // The range is checked before the slot is touched, so a refused value does not overwrite an
    // earlier one. A repeated option simply replaces what was stored.
    check_range(o, v, t);
    option_slot& s = slot_at(id, t);
    s = option_slot{};
    s.given = 1;
    s.value.number = v;
    parse_.set_kind(node_, id, slot_content::number);
    semantic([&] { return "slot " + std::to_string(id) + " number " + format_number(v); });
  }

  void store_name8(int id, std::string_view v, const token& t, slot_content c) {
    int width = c == slot_content::label ? kLabelWidth : kNameWidth;
    if (v.size() > static_cast<std::size_t>(width))
      error(t, kMsgNameTooLong,
            format_message(kParserGroup, kMsgNameTooLong, t.line, t.column, clamp_length(v.size()), v.data(), width));
    option_slot& s = slot_at(id, t);
    s = option_slot{};
    s.given = 1;
    // The field is blank-padded and has no terminating zero, so readers must go by its width. The
    // length test above is what keeps the copy within it.
    std::memset(s.value.name, ' ', sizeof s.value.name);
    std::memcpy(s.value.name, v.data(), v.size());
    parse_.set_kind(node_, id, c);
    semantic([&] { return "slot " + std::to_string(id) + " name " + std::string(v); });
  }

  void store_text(int id, std::string_view v, int max, const token& t, const std::string& option) {
    if (max > 0 && v.size() > static_cast<std::size_t>(max))
      error(t, kMsgTextTooLong,
            format_message(kParserGroup, kMsgTextTooLong, t.line, t.column, clamp_length(option.size()),
                           option.c_str(), max));
    option_slot& s = slot_at(id, t);
    s = option_slot{};
    s.given = 1;
    // For a text `count` is its length in characters, while for the list kinds it is the number of
    // entries.
    s.value.count = static_cast<int32_t>(v.size());
    s.list = parse_.memory.copy_text(v);
    parse_.set_kind(node_, id, slot_content::text);
    semantic([&] { return "slot " + std::to_string(id) + " text of " + std::to_string(v.size()); });
  }

  void store_variables(int id, const std::vector<uint32_t>& v) {
    option_slot& s = slot_at(id, peek());
    s = option_slot{};
    s.given = 1;
    s.value.count = static_cast<int32_t>(v.size());
    // The list is copied into the arena because the caller's vector ends with the statement, while
    // the record lives on.
    uint32_t* list = parse_.memory.make_array<uint32_t>(v.size());
    std::copy(v.begin(), v.end(), list);
    s.list = list;
    parse_.set_kind(node_, id, slot_content::variables);
    semantic([&] { return "slot " + std::to_string(id) + " " + std::to_string(v.size()) + " variables"; });
  }

  void store_numbers(int id, const std::vector<double>& v, uint8_t marker) {
    option_slot& s = slot_at(id, peek());
    s = option_slot{};
    // `marker` becomes the slot's `given` value, which is more than a yes or no; the number lists
    // in this class pass 3.
    s.given = marker;
    s.value.count = static_cast<int32_t>(v.size());
    double* list = parse_.memory.make_array<double>(v.size());
    std::copy(v.begin(), v.end(), list);
    s.list = list;
    parse_.set_kind(node_, id, slot_content::numbers);
    semantic([&] { return "slot " + std::to_string(id) + " " + std::to_string(v.size()) + " numbers"; });
  }

  void store_names(int id, const std::vector<std::string>& v) {
    option_slot& s = slot_at(id, peek());
    s = option_slot{};
    s.given = 1;
    s.value.count = static_cast<int32_t>(v.size());
    // Cells of eight characters, one after another, blank-padded and without separators: two names
    // take 16 bytes, and the second starts at byte 8.
    char* list = parse_.memory.make_array<char>(v.size() * kNameWidth);
    std::memset(list, ' ', v.size() * kNameWidth);
    for (std::size_t i = 0; i < v.size(); ++i) std::memcpy(list + i * kNameWidth, v[i].data(), v[i].size());
    s.list = list;
    parse_.set_kind(node_, id, slot_content::names);
    semantic([&] { return "slot " + std::to_string(id) + " " + std::to_string(v.size()) + " names"; });
  }

  void store_texts(int id, const std::vector<std::string>& v, int width, uint8_t marker) {
    option_slot& s = slot_at(id, peek());
    s = option_slot{};
    s.given = marker;
    s.value.count = static_cast<int32_t>(v.size());
    // Cells of `width` bytes each. At most width - 1 characters are copied, and the rest of a cell
    // is left as the arena gave it, so a terminating zero depends on zeroed memory.
    char* list = parse_.memory.make_array<char>(v.size() * static_cast<std::size_t>(width));
    for (std::size_t i = 0; i < v.size(); ++i)
      std::memcpy(list + i * static_cast<std::size_t>(width), v[i].data(),
                  std::min<std::size_t>(v[i].size(), static_cast<std::size_t>(width - 1)));
    s.list = list;
    parse_.set_kind(node_, id, slot_content::texts, width);
    semantic([&] { return "slot " + std::to_string(id) + " " + std::to_string(v.size()) + " texts"; });
  }
};

}  // namespace

// Parses one text into `record` and `parse`, applies the BY groups to the input data set and logs
// a closing error count. Returns 0 even when statements failed: callers must look at
// record.error_count. Another status means just that the grammar has no statements.
int32_t run_parser(const grammar_descriptor& grammar, parse_record& record, step_parse& parse, int32_t trace,
                   const parser_callback_block* callbacks, std::string_view text, int first_line) {
  if (grammar.statements == nullptr || grammar.statement_count == 0) return kStatusInvalidArgument;
  // The counters may already hold errors from earlier work on the same step, so the summary is
  // based on the difference.
  int before = parse.error_count;
  const size_t logged_before = session::current().log_entries().size();
  engine e(grammar, record, parse, trace, callbacks, text, first_line);
  e.run();
  // The BY groups of the input data set follow the BY statement.
  if (parse.data_set != nullptr && !parse.by.empty() && installed_resolver() != nullptr) {
    std::vector<std::pair<uint32_t, bool>> by;
    for (const by_variable& b : parse.by) by.emplace_back(b.number, b.descending);
    // Done after the whole parse, when the data set and the merged BY list are both final. An
    // empty reason means the data set accepted the groups.
    std::string reason = installed_resolver()->set_by(parse.data_set, by, parse.by_notsorted);
    if (!reason.empty()) {
      ++parse.error_count;
      session::current().log(kParserGroup, kMsgBadBy, severity::error,
                             format_message(kParserGroup, kMsgBadBy, reason.c_str()));
    }
  }
  int errors = parse.error_count;
  // The record's field has 16 bits, so the count stops at 32767 and does not wrap to a negative
  // number.
  record.error_count = static_cast<int16_t>(std::min(errors, 32767));
  if (errors > before) {
    // The count is of the errors the user was shown; one fault can log several.
    int shown = 0;
    const auto& log = session::current().log_entries();
    for (size_t i = logged_before; i < log.size(); ++i) shown += log[i].level == severity::error;
    // Errors can be counted without an error entry appearing in the log; the summary then falls
    // back on the number of counted errors and does not say 0.
    if (shown == 0) shown = errors - before;
    session::current().log(kParserGroup, kMsgErrorCount, severity::error,
                           format_message(kParserGroup, kMsgErrorCount, shown, shown == 1 ? "" : "s"));
  }
  return 0;
}

}  // namespace host::parser
