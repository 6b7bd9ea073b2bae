/*
 * Turns the text of data-set options into a data_set_options and applies it to an open data set.
 * The text is cut into lexemes, option_parser walks them once, and a WHERE= expression becomes a
 * postfix where_program. For an input data set, select_variables settles which variables stay and
 * under what names, bound_where ties the program to them, and the chosen observations are copied
 * into a new temporary data set. bound_where::check must succeed before truth is called, because
 * it fills the variable indexes that truth reads. A refusal is both logged and handed back in the
 * caller's error text.
 */
#include "host/data/data_set_options.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "host/core/interface.h"
#include "host/core/messages.h"
#include "host/core/options.h"
#include "host/core/session.h"
#include "host/data/data_messages.h"
#include "host/data/data_set.h"

namespace host::data {

// A WHERE expression in postfix order, evaluated on a stack: neither its
// parsing nor its evaluation recurses, so a long machine-written expression
// (10^5 terms joined by AND or OR, a run of NOTs) cannot exhaust the stack.
struct where_program {
  // number, text and variable push one value; compare, logical_and and logical_or replace the top
  // two with one; in_list and logical_not replace the top one. A new operator needs a case in both
  // bound_where::check and bound_where::truth, which must agree on this stack effect.
  enum op_t : uint8_t { number, text, variable, compare, in_list, logical_and, logical_or, logical_not };
  enum cmp_t : uint8_t { eq, ne, lt, le, gt, ge };
  struct constant {
    bool is_text = false;
    double number = 0;  // the missing value for '.'
    std::string text;
  };
  // One operation of the program; op decides which of the other fields mean anything, and the rest
  // keep their defaults.
  struct step {
    op_t op = number;
    cmp_t cmp = eq;
    bool negated = false;  // NOT IN
    double value = 0;      // number
    std::string text;      // text, or the variable's name
    std::vector<constant> list;  // in_list
  };
  std::vector<step> steps;
};

namespace {

// Parentheses of a WHERE= expression nest at most this deep.
constexpr size_t kMaxWhereNesting = 10000;

enum option_message : uint32_t {
  kMsgOptionSyntax = 30,
  kMsgOptionVariable = 31,
  kMsgWhereVariable = 32,
  kMsgObsValue = 33,
  kMsgWhereType = 34,
  kMsgRenameClash = 35,
};

// One token of the option text. A numeral leaves value empty, and a quoted text may hold the same
// characters as an operator or a word, so kind has to be tested along with value.
struct lexeme {
  enum kind_t { end, name, numeral, text, op } kind = end;
  std::string value;  // name: upper case; op: the operator; text: unquoted
  std::string spelling;
  double number = 0;
};

// Cuts the text into lexemes, closed by one of kind end. An empty result means failure, with error
// set; an empty text still yields the end lexeme, so the two cannot be confused.
std::vector<lexeme> lex(std::string_view s, std::string& error) {
  std::vector<lexeme> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    lexeme t;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      t.kind = lexeme::name;
      t.spelling = std::string(s.substr(i, j - i));
      t.value = upper(t.spelling);
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      char* end = nullptr;
      // Only the characters a number can hold: copying the rest of a long text
      // for each number made reading it quadratic.
      size_t j = i;
      while (j < s.size() && j - i < 512 && s[j] != '\0' && std::strchr("0123456789.eE+-", s[j]) != nullptr) ++j;
      // The run may hold more than the number: for "10-3" it is "10-3", strtod stops after "10",
      // and i moves on by 2, so the minus becomes an operator of its own. In the same way "1e"
      // gives the numeral 1 and then the name E.
      std::string rest(s.substr(i, j - i));
      t.number = std::strtod(rest.c_str(), &end);
      size_t n = static_cast<size_t>(end - rest.c_str());
      t.kind = lexeme::numeral;
      t.spelling = rest.substr(0, n);
      i += n;
    } else if (c == '\'' || c == '"') {
      size_t j = i + 1;
      std::string v;
      bool closed = false;
      while (j < s.size()) {
        // A doubled quote stands for one quote character: 'it''s' gives it's. The other kind of
        // quote needs no doubling inside the text.
        if (s[j] == c) {
          if (j + 1 < s.size() && s[j + 1] == c) {
            v += c;
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        v += s[j++];
      }
      if (!closed) {
        error = "a quoted text is not closed";
        return {};
      }
      t.kind = lexeme::text;
      t.value = v;
      t.spelling = std::string(s.substr(i, j - i));
      i = j;
    } else {
      // The two-character operators are tried first; otherwise "<=" would be read as "<" followed
      // by "=".
      static const char* const two[] = {"^=", "~=", "<=", ">=", "<>"};
      t.kind = lexeme::op;
      for (const char* o : two)
        if (s.substr(i, 2) == o) t.value = o;
      if (t.value.empty()) {
        if (std::strchr("=<>().,-&|", c) == nullptr) {
          error = std::string("the character '") + c + "' is not expected";
          return {};
        }
        t.value = std::string(1, c);
      }
      t.spelling = t.value;
      i += t.value.size();
    }
    out.push_back(std::move(t));
  }
  // The closing lexeme lets the parser look ahead without testing for the end: peek and next stay
  // on it.
  out.push_back(lexeme{});
  return out;
}

// Logs the formatted message and returns the same text in error without its final period.
void log_option_error(uint32_t number, const std::string& detail, std::string& error) {
  std::string text = format_message(kDataGroup, number, static_cast<int>(detail.size()), detail.c_str());
  error = text;
  if (!error.empty() && error.back() == '.') error.pop_back();
  session::current().log(kDataGroup, number, severity::error, std::move(text));
}

// These words are not reserved: inside a KEEP= or DROP= list one of them ends the list only when
// "=" follows it, so a variable named LABEL can still be listed.
bool is_option_word(const std::string& w) {
  return w == "KEEP" || w == "DROP" || w == "RENAME" || w == "FIRSTOBS" || w == "OBS" || w == "WHERE" ||
         w == "LABEL";
}

// Reads the lexemes from left to right with one cursor, i_. References returned by peek and next
// stay valid because t_ is not changed after construction.
class option_parser {
 public:
  explicit option_parser(std::vector<lexeme> t) : t_(std::move(t)) {}

  // Repeated KEEP=, DROP= and RENAME= add to their lists, while a later FIRSTOBS=, OBS=, WHERE= or
  // LABEL= replaces the earlier one. After a failure, out may already hold the options read before
  // it.
  bool run(data_set_options& out, std::string& error) {
    while (peek().kind != lexeme::end) {
      const lexeme& word = next();
      if (word.kind != lexeme::name || !is_option_word(word.value) || !accept_op("="))
        return fail(kMsgOptionSyntax, "\"" + word.spelling + "\" is not a data-set option", error);
      const std::string& w = word.value;
      if (w == "KEEP" || w == "DROP") {
        std::vector<std::string>& list = w == "KEEP" ? out.keep : out.drop;
        // The parentheses are optional. Without them the list ends at the next option, so in
        // "KEEP=a b DROP=c" the word DROP is not taken as a third name.
        bool paren = accept_op("(");
        while (peek().kind == lexeme::name && !(is_option_word(peek().value) && peek_op(1, "=")) ) list.push_back(next().spelling);
        if (paren && !accept_op(")")) return fail(kMsgOptionSyntax, w + "= needs a closing parenthesis", error);
        if (list.empty()) return fail(kMsgOptionSyntax, w + "= names no variable", error);
      } else if (w == "RENAME") {
        if (!accept_op("(")) return fail(kMsgOptionSyntax, "RENAME= needs (old=new ...)", error);
        while (!accept_op(")")) {
          if (peek().kind != lexeme::name) return fail(kMsgOptionSyntax, "RENAME= needs (old=new ...)", error);
          std::string from = next().spelling;
          if (!accept_op("=") || peek().kind != lexeme::name)
            return fail(kMsgOptionSyntax, "RENAME= needs (old=new ...)", error);
          out.rename.emplace_back(from, next().spelling);
        }
      } else if (w == "FIRSTOBS" || w == "OBS") {
        // A sign is read with its number, so that the value is shown as written.
        const bool minus = accept_op("-");
        // At the end of the text this is the end lexeme, which gets its own message below because
        // it has no spelling to show.
        const lexeme& n = next();
        // OBS=0 asks for no observations; the first observation is number 1.
        const double least = w == "OBS" ? 0 : 1;
        const std::string rule = std::string(" a whole number of at least ") + (w == "OBS" ? "0" : "1");
        if (n.kind == lexeme::end) return fail(kMsgObsValue, w + "= has no value: it takes" + rule, error);
        // The value may be written in any numeral form as long as it is whole: 1e3 is 1000, and
        // 2.5 is refused. The upper bound keeps it where a double holds whole numbers exactly and
        // the cast to int64_t cannot overflow; it also stops an infinity, which equals its own
        // floor. A minus is refused even before 0.
        if (minus || n.kind != lexeme::numeral || !(n.number >= least) || n.number != std::floor(n.number) ||
            n.number > 9e15)
          return fail(kMsgObsValue, w + "=" + (minus ? "-" : "") + n.spelling + " is not" + rule, error);
        if (w == "FIRSTOBS")
          out.firstobs = static_cast<int64_t>(n.number);
        else
          out.obs = static_cast<int64_t>(n.number);
      } else if (w == "WHERE") {
        if (!accept_op("(")) return fail(kMsgOptionSyntax, "WHERE= needs an expression in parentheses", error);
        // The program is built apart and stored in out only once the closing parenthesis has been
        // read, so a half-read expression never reaches out.where.
        auto e = std::make_shared<where_program>();
        std::string why;
        // where_expression stops in front of the closing parenthesis and leaves it to be accepted
        // here. When why is empty, the message names the lexeme at which reading stopped.
        if (!where_expression(*e, why) || !accept_op(")"))
          return fail(kMsgOptionSyntax,
                      why.empty() ? "WHERE= expression is not valid near \"" + peek().spelling + "\"" : why, error);
        out.where = e;
      } else {  // LABEL
        const lexeme& t = next();
        if (t.kind != lexeme::text) return fail(kMsgOptionSyntax, "LABEL= needs a quoted text", error);
        if (t.value.size() > 256) return fail(kMsgOptionSyntax, "LABEL= is longer than 256 characters", error);
        out.label = t.value;
      }
    }
    if (out.obs && *out.obs < out.firstobs) {
      // OBS= below FIRSTOBS= selects nothing, as users of such systems expect; not an error.
    }
    return true;
  }

 private:
  std::vector<lexeme> t_;
  size_t i_ = 0;

  // Looking past the last lexeme gives the end lexeme again, so peek(1) is valid at any position.
  const lexeme& peek(size_t k = 0) const { return t_[std::min(i_ + k, t_.size() - 1)]; }
  // Returns the current lexeme and steps past it, except at the end lexeme, where the cursor
  // stays.
  const lexeme& next() { return t_[i_ < t_.size() - 1 ? i_++ : i_]; }
  bool peek_op(size_t k, const char* o) const { return peek(k).kind == lexeme::op && peek(k).value == o; }
  bool accept_op(const char* o) {
    if (!peek_op(0, o)) return false;
    // Stepping needs no bound here: an operator is never the last lexeme, since the end lexeme
    // follows it.
    ++i_;
    return true;
  }
  // w must be given in upper case, because names are compared by their upper-case value; that
  // makes the words case-blind.
  bool accept_word(const char* w) {
    if (peek().kind != lexeme::name || peek().value != w) return false;
    ++i_;
    return true;
  }
  bool fail(uint32_t number, const std::string& detail, std::string& error) {
    log_option_error(number, detail, error);
    return false;
  }

  // The kind is tested before the value, so a quoted '=' or 'EQ' stays a text and is not taken for
  // a comparison.
  static std::optional<where_program::cmp_t> comparison_op(const lexeme& t) {
    using c = where_program::cmp_t;
    const std::string& v = t.value;
    if (t.kind == lexeme::op) {
      if (v == "=") return c::eq;
      if (v == "^=" || v == "~=" || v == "<>") return c::ne;
      if (v == "<") return c::lt;
      if (v == "<=") return c::le;
      if (v == ">") return c::gt;
      if (v == ">=") return c::ge;
    }
    if (t.kind == lexeme::name) {
      if (v == "EQ") return c::eq;
      if (v == "NE") return c::ne;
      if (v == "LT") return c::lt;
      if (v == "LE") return c::le;
      if (v == "GT") return c::gt;
      if (v == "GE") return c::ge;
    }
    return std::nullopt;
  }

  // A constant of an IN list or of a comparison: a number (with its sign), '.', or a quoted text.
  bool constant(where_program::constant& out) {
    const lexeme& t = peek();
    if (t.kind == lexeme::numeral) {
      out.number = next().number;
      return true;
    }
    // The sign is consumed only with a numeral behind it; a lone minus leaves the cursor where it
    // was, so the error message points at the minus.
    if (t.kind == lexeme::op && t.value == "-" && peek(1).kind == lexeme::numeral) {
      ++i_;
      out.number = -next().number;
      return true;
    }
    // lex gives "." as an operator only when no digit follows it, so .5 arrives as a numeral and a
    // bare point means the missing value.
    if (t.kind == lexeme::op && t.value == ".") {
      ++i_;
      out.number = missing_value();
      return true;
    }
    if (t.kind == lexeme::text) {
      out.is_text = true;
      out.text = next().value;
      return true;
    }
    return false;
  }

  // The expression up to the parenthesis that closes WHERE=, by operator
  // precedence: OR below AND below NOT below the comparisons. An operand is a
  // variable, a constant or a parenthesized expression; a comparison's operands
  // are operands, and its result is not compared again. False on a syntax error
  // (`why` is then empty) or past the nesting limit (`why` says so).
  bool where_expression(where_program& out, std::string& why) {
    using program = where_program;
    // The order is the precedence: paren 0, op_or 1, op_and 2, op_not 3, op_cmp 4. reduce compares
    // these numbers, so the enumerators must not be reordered.
    enum class pending : uint8_t { paren, op_or, op_and, op_not, op_cmp };
    struct entry {
      pending kind;
      program::cmp_t cmp;
    };
    auto precedence = [](pending k) { return static_cast<int>(k); };
    // Operators still waiting for their right operand, with open parentheses between them.
    // Operands do not wait here; they go straight to out.steps.
    std::vector<entry> ops;
    size_t depth = 0;
    bool want_operand = true;
    bool after_comparison_op = false;  // a NOT may not stand here
    bool compared = false;             // the operand before is a comparison's result
    auto emit = [&](const entry& e) {
      program::step st;
      st.op = e.kind == pending::op_or    ? program::logical_or
              : e.kind == pending::op_and ? program::logical_and
              : e.kind == pending::op_not ? program::logical_not
                                          : program::compare;
      st.cmp = e.cmp;
      out.steps.push_back(std::move(st));
    };
    // Moves waiting operators that bind at least as tightly as `least` to the program, newest
    // first, and stops at an open parenthesis. Taking equal precedence too makes AND and OR group
    // from the left.
    auto reduce = [&](int least) {
      while (!ops.empty() && ops.back().kind != pending::paren && precedence(ops.back().kind) >= least) {
        emit(ops.back());
        ops.pop_back();
      }
    };
    // Alternates between wanting an operand and wanting an operator. "a = 1 OR NOT b > 2 AND c"
    // becomes a 1 = b 2 > NOT c AND OR: the AND first releases > and NOT but leaves OR waiting,
    // and the end releases AND and then OR.
    while (true) {
      if (want_operand) {
        if (accept_op("(")) {
          if (++depth > kMaxWhereNesting) {
            why = "WHERE= nests parentheses more than " + std::to_string(kMaxWhereNesting) + " deep";
            return false;
          }
          ops.push_back({pending::paren, program::eq});
          after_comparison_op = false;
          continue;
        }
        // An operand is still wanted after NOT, so NOT NOT a is accepted. In "a = NOT b" the word
        // falls through to constant, which refuses it; "a = (NOT b)" is accepted.
        if (!after_comparison_op && accept_word("NOT")) {
          ops.push_back({pending::op_not, program::eq});
          continue;
        }
        program::step st;
        const lexeme& t = peek();
        // Only AND, OR and NOT are barred as variable names. Words such as IN or EQ are operators
        // only where an operator is wanted.
        if (t.kind == lexeme::name && t.value != "AND" && t.value != "OR" && t.value != "NOT") {
          st.op = program::variable;
          st.text = next().spelling;
        } else {
          program::constant c;
          if (!constant(c)) return false;
          st.op = c.is_text ? program::text : program::number;
          st.value = c.number;
          st.text = std::move(c.text);
        }
        out.steps.push_back(std::move(st));
        want_operand = false;
        after_comparison_op = false;
        continue;
      }
      // A comparison on top of the stack means the operand just read was its right side, so "a < b
      // < c" is refused here. After an IN list nothing waits on the stack, and compared does the
      // same job.
      const bool comparing = !ops.empty() && ops.back().kind == pending::op_cmp;
      if (std::optional<program::cmp_t> cmp = comparison_op(peek())) {
        if (comparing || compared) return false;
        ++i_;
        // Nothing has to be reduced first: only another comparison binds this tightly, and that
        // was refused above.
        ops.push_back({pending::op_cmp, *cmp});
        want_operand = true;
        after_comparison_op = true;
        continue;
      }
      const bool negated = peek().kind == lexeme::name && peek().value == "NOT" && peek(1).kind == lexeme::name &&
                           peek(1).value == "IN";
      if (negated || (peek().kind == lexeme::name && peek().value == "IN")) {
        if (comparing || compared) return false;
        i_ += negated ? 2 : 1;
        if (!accept_op("(")) return false;
        program::step st;
        st.op = program::in_list;
        st.negated = negated;
        // The commas are optional, so (1 2, 3) and (1, 2, 3) give the same list.
        while (!accept_op(")")) {
          program::constant c;
          if (!constant(c)) return false;
          st.list.push_back(std::move(c));
          accept_op(",");
        }
        if (st.list.empty()) return false;
        // The step can be emitted at once, because its one operand is already in the program just
        // before it.
        out.steps.push_back(std::move(st));
        compared = true;
        continue;
      }
      if (accept_word("AND") || accept_op("&")) {
        reduce(precedence(pending::op_and));
        ops.push_back({pending::op_and, program::eq});
      } else if (accept_word("OR") || accept_op("|")) {
        reduce(precedence(pending::op_or));
        ops.push_back({pending::op_or, program::eq});
      } else if (depth > 0 && accept_op(")")) {
        // Stops at the innermost open parenthesis, which depth > 0 guarantees is on the stack. The
        // group then counts as an operand just read, so an operator is wanted next.
        reduce(0);
        ops.pop_back();  // its parenthesis
        --depth;
        // A comparison in parentheses may be compared again, as in (a = b) = 1; its result is the
        // number 1 or 0.
        compared = false;
        continue;
      } else {
        break;  // the parenthesis that closes WHERE=, or what the caller refuses
      }
      want_operand = true;
      compared = false;
    }
    // A depth above 0 means a parenthesis inside the expression was not closed before reading
    // stopped.
    if (want_operand || depth > 0) return false;
    reduce(0);
    return true;
  }
};

// A WHERE value: a number (possibly missing) or a text.
struct where_value {
  bool is_text = false;
  double number = 0;
  // Only a view, into the program's texts or the source data set's values; both must outlive the
  // evaluation.
  std::string_view text;
};

// A WHERE program bound to a data set's variables.
struct bound_where {
  const data_set* source = nullptr;
  // Null when there is no WHERE=; check and truth must not be called then.
  const where_program* program = nullptr;
  // variable name (upper case) -> source variable index
  std::vector<std::pair<std::string, int>> names;
  // Filled by check and read by truth; -1 for steps that are not variables.
  std::vector<int> variable_of;  // per step: the source variable of a variable step
  // Kept between calls so that its memory is reused from one observation to the next. Because
  // truth changes it, one bound_where must not be evaluated from two threads at once.
  mutable std::vector<where_value> stack;

  int find(const std::string& name) const {
    std::string u = upper(name);
    for (const auto& [n, i] : names)
      if (n == u) return i;
    return -1;
  }

  // Binds the names and checks the types before any observation is read.
  bool check(std::string& error) {
    // Runs the program on types instead of values, true standing for text. The parser emits an
    // operator only after its operands, so the stack is never empty when a step reads it.
    std::vector<bool> text;  // the type of each value on the stack
    variable_of.assign(program->steps.size(), -1);
    for (size_t k = 0; k < program->steps.size(); ++k) {
      const where_program::step& st = program->steps[k];
      switch (st.op) {
        case where_program::number: text.push_back(false); break;
        case where_program::text: text.push_back(true); break;
        case where_program::variable: {
          const int i = find(st.text);
          if (i < 0) {
            log_option_error(kMsgWhereVariable, st.text, error);
            return false;
          }
          variable_of[k] = i;
          text.push_back(!source->variables()[static_cast<size_t>(i)].numeric());
          break;
        }
        case where_program::compare: {
          const bool right = text.back();
          text.pop_back();
          // Both sides must be of one type, since order looks only at the type of its first
          // argument.
          if (text.back() != right) return mixed(error);
          text.back() = false;
          break;
        }
        case where_program::in_list:
          for (const where_program::constant& c : st.list)
            if (c.is_text != text.back()) return mixed(error);
          text.back() = false;
          break;
        // Either type is accepted on both sides, because holds gives a truth value to texts as
        // well as numbers.
        case where_program::logical_and:
        case where_program::logical_or:
          text.pop_back();
          text.back() = false;
          break;
        case where_program::logical_not: text.back() = false; break;
      }
    }
    return true;
  }
  static bool mixed(std::string& error) {
    log_option_error(kMsgWhereType, "a comparison of a number with a text", error);
    return false;
  }

  // Missing values sort below every number; texts compare without trailing blanks.
  static std::string_view trimmed(std::string_view t) {
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
  }
  // Returns -1, 0 or 1; both values must be of the same type, which check has established. A
  // missing x therefore satisfies x < 5, and x = . finds the missing values.
  static int order(const where_value& a, const where_value& b) {
    if (a.is_text) {
      const int c = trimmed(a.text).compare(trimmed(b.text));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    bool ma = is_missing(a.number), mb = is_missing(b.number);
    if (ma || mb) {
      if (ma && mb) return 0;
      return ma ? -1 : 1;
    }
    return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
  }
  // A text counts as true when it holds anything but blanks; a number when it is neither missing
  // nor 0, so -1 is true.
  static bool holds(const where_value& v) {
    if (v.is_text) return v.text.find_first_not_of(' ') != std::string_view::npos;
    return !is_missing(v.number) && v.number != 0;
  }
  static where_value truth_value(bool b) { return where_value{false, b ? 1.0 : 0.0, {}}; }

  // Evaluates the program for one record of the source. check must have returned true for this
  // program, and rec must be a record of source.
  bool truth(const std::byte* rec) const {
    stack.clear();
    for (size_t k = 0; k < program->steps.size(); ++k) {
      const where_program::step& st = program->steps[k];
      switch (st.op) {
        case where_program::number: stack.push_back({false, st.value, {}}); break;
        case where_program::text: stack.push_back({true, 0, st.text}); break;
        case where_program::variable: {
          const int i = variable_of[k];
          if (source->variables()[static_cast<size_t>(i)].numeric())
            stack.push_back({false, source->number(rec, i), {}});
          else
            stack.push_back({true, 0, source->chars(rec, i)});
          break;
        }
        case where_program::compare: {
          // The right operand is on top, the left one below it. It is copied because the pop
          // removes it before the comparison.
          const where_value b = stack.back();
          stack.pop_back();
          const int c = order(stack.back(), b);
          bool r = false;
          switch (st.cmp) {
            case where_program::eq: r = c == 0; break;
            case where_program::ne: r = c != 0; break;
            case where_program::lt: r = c < 0; break;
            case where_program::le: r = c <= 0; break;
            case where_program::gt: r = c > 0; break;
            case where_program::ge: r = c >= 0; break;
          }
          stack.back() = truth_value(r);
          break;
        }
        case where_program::in_list: {
          bool found = false;
          for (size_t j = 0; j < st.list.size() && !found; ++j) {
            const where_program::constant& c = st.list[j];
            found = order(stack.back(), where_value{c.is_text, c.number, c.text}) == 0;
          }
          // Found and negated together give false, and so do not found and not negated. A missing
          // x passes x NOT IN (1, 2), as it equals neither.
          stack.back() = truth_value(found != st.negated);
          break;
        }
        case where_program::logical_and:
        case where_program::logical_or: {
          // Both sides have already been evaluated by earlier steps, so there is no short cut for
          // AND or OR.
          const bool b = holds(stack.back());
          stack.pop_back();
          const bool a = holds(stack.back());
          stack.back() = truth_value(st.op == where_program::logical_and ? a && b : a || b);
          break;
        }
        case where_program::logical_not: stack.back() = truth_value(!holds(stack.back())); break;
      }
    }
    // A parsed expression leaves exactly one value on the stack.
    return holds(stack.back());
  }
};

}  // namespace

bool parse_data_set_options(std::string_view text, data_set_options& out, std::string& error) {
  std::string lex_error;
  std::vector<lexeme> tokens = lex(text, lex_error);
  if (tokens.empty()) {
    log_option_error(kMsgOptionSyntax, lex_error, error);
    return false;
  }
  return option_parser(std::move(tokens)).run(out, error);
}

// Fills kept with pairs of source index and output name, in the order of names whatever the order
// in KEEP=. KEEP= and DROP= use the original names, matched case-blind, and an unknown name in any
// of the three lists is an error.
bool select_variables(const std::vector<std::string>& names, const data_set_options& options,
                      std::vector<std::pair<int, std::string>>& kept, std::string& error) {
  auto index_of = [&](const std::string& n) {
    std::string u = upper(n);
    for (size_t i = 0; i < names.size(); ++i)
      if (upper(names[i]) == u) return static_cast<int>(i);
    return -1;
  };
  // Without KEEP= every variable starts as kept. DROP= is applied afterwards, so a name in both
  // lists is dropped.
  std::vector<bool> keep(names.size(), options.keep.empty());
  for (const std::string& n : options.keep) {
    int i = index_of(n);
    if (i < 0) {
      log_option_error(kMsgOptionVariable, "KEEP= " + n, error);
      return false;
    }
    keep[static_cast<size_t>(i)] = true;
  }
  for (const std::string& n : options.drop) {
    int i = index_of(n);
    if (i < 0) {
      log_option_error(kMsgOptionVariable, "DROP= " + n, error);
      return false;
    }
    keep[static_cast<size_t>(i)] = false;
  }
  kept.clear();
  for (size_t i = 0; i < names.size(); ++i)
    if (keep[i]) kept.emplace_back(static_cast<int>(i), names[i]);
  // Variables are matched by their original index, not their current name, so RENAME=(a=b b=a)
  // swaps the two. Renaming a variable that was dropped has no effect.
  for (const auto& [from, to] : options.rename) {
    int i = index_of(from);
    if (i < 0) {
      log_option_error(kMsgOptionVariable, "RENAME= " + from, error);
      return false;
    }
    for (auto& [k, name] : kept)
      if (k == i) name = to;
  }
  // Checked once all renames are done, so a swap is accepted, and so is taking over the name of a
  // dropped variable.
  for (size_t a = 0; a < kept.size(); ++a)
    for (size_t b = a + 1; b < kept.size(); ++b)
      if (upper(kept[a].second) == upper(kept[b].second)) {
        log_option_error(kMsgRenameClash, kept[b].second, error);
        return false;
      }
  return true;
}

void refuse_input_only_options(std::string& error) {
  log_option_error(kMsgOptionSyntax, "FIRSTOBS=, OBS= and WHERE= apply only to input data sets", error);
}

// Returns the handle of a new temporary data set, or null with error set; the source stays open
// and unchanged. Names and types are checked before the temporary is created, so a refusal leaves
// none behind.
host_data_set* apply_input_options(host_data_set* source_handle, const data_set_options& options, std::string& error) {
  data_set& source = data_set::of(source_handle);
  std::vector<std::string> names;
  for (const variable& v : source.variables()) names.push_back(v.name);
  std::vector<std::pair<int, std::string>> kept;
  if (!select_variables(names, options, kept, error)) return nullptr;
  bound_where where;
  where.source = &source;
  where.program = options.where.get();
  // WHERE= sees the output names: after RENAME=(a=b) it must say b, and a dropped variable cannot
  // be used in it.
  for (const auto& [i, name] : kept) where.names.emplace_back(upper(name), i);
  if (options.where != nullptr && !where.check(error)) return nullptr;
  host_data_set* handle = create_temporary();
  data_set& d = data_set::of(handle);
  // The copy keeps the source's library and member names, but its path is empty, as it has no file
  // of its own.
  d.set_identity(source.library(), source.member(), std::string());
  d.set_label(source.label());
  for (const auto& [i, name] : kept) {
    variable v = source.variables()[static_cast<size_t>(i)];
    v.name = name;
    d.add_variable(v);
  }
  // Counts the observations that pass WHERE=, so FIRSTOBS= and OBS= number those and not the rows
  // of the source.
  int64_t selected = 0;
  source_lines lines;
  for (int64_t r = 0; r < source.observations(); ++r) {
    const std::byte* rec = source.record(r);
    if (options.where != nullptr && !where.truth(rec)) continue;
    ++selected;
    if (selected < options.firstobs) continue;
    // OBS= is the number of the last observation, not a count: FIRSTOBS=2 OBS=3 copies two. OBS=0
    // stops at the first match, and FIRSTOBS=5 OBS=3 skips four and stops at the fifth, so both
    // copy nothing.
    if (options.obs && selected > *options.obs) break;
    std::byte* out = d.append_record();
    for (size_t k = 0; k < kept.size(); ++k) {
      const variable& from = source.variables()[static_cast<size_t>(kept[k].first)];
      const variable& to = d.variables()[k];
      // A numeric slot is copied byte for byte, which preserves missing values. A character slot
      // holds an offset into its own data set's texts and would mean nothing in the copy, so the
      // value is stored anew with set_chars.
      if (from.numeric())
        std::memcpy(out + to.offset, rec + from.offset, sizeof(double));
      else
        d.set_chars(out, static_cast<int>(k), source.chars(rec, kept[k].first));
    }
    // One push per appended record keeps the line numbers in step with the observations, so
    // source_line on the copy still gives the line in the original file.
    lines.push(source.source_line(r));
  }
  d.set_source_lines(std::move(lines));
  d.complete = true;
  return handle;
}

}  // namespace host::data
