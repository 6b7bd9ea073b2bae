#include "host/data/data_set_options.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "host/core/interface.h"
#include "host/core/messages.h"
#include "host/core/options.h"
#include "host/core/session.h"
#include "host/data/data_messages.h"
#include "host/data/data_set.h"

namespace host::data {

// One node of a WHERE expression.
struct where_node {
  enum kind_t { constant_number, constant_text, variable_ref, compare, in_list, logical_and, logical_or, logical_not };
  kind_t kind = constant_number;
  std::string op;     // comparison: EQ NE LT LE GT GE
  double number = 0;  // constant_number (the missing value for '.')
  std::string text;   // constant_text, or the variable's name
  bool negated = false;  // NOT IN
  std::vector<std::shared_ptr<where_node>> args;
};

namespace {

enum option_message : uint32_t {
  kMsgOptionSyntax = 30,
  kMsgOptionVariable = 31,
  kMsgWhereVariable = 32,
  kMsgObsValue = 33,
  kMsgWhereType = 34,
  kMsgRenameClash = 35,
};

struct lexeme {
  enum kind_t { end, name, numeral, text, op } kind = end;
  std::string value;  // name: upper case; op: the operator; text: unquoted
  std::string spelling;
  double number = 0;
};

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
      std::string rest(s.substr(i));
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
  out.push_back(lexeme{});
  return out;
}

void log_option_error(uint32_t number, const std::string& detail, std::string& error) {
  std::string text = format_message(kDataGroup, number, static_cast<int>(detail.size()), detail.c_str());
  error = text;
  if (!error.empty() && error.back() == '.') error.pop_back();
  session::current().log(kDataGroup, number, severity::error, std::move(text));
}

bool is_option_word(const std::string& w) {
  return w == "KEEP" || w == "DROP" || w == "RENAME" || w == "FIRSTOBS" || w == "OBS" || w == "WHERE" ||
         w == "LABEL";
}

class option_parser {
 public:
  explicit option_parser(std::vector<lexeme> t) : t_(std::move(t)) {}

  bool run(data_set_options& out, std::string& error) {
    while (peek().kind != lexeme::end) {
      const lexeme& word = next();
      if (word.kind != lexeme::name || !is_option_word(word.value) || !accept_op("="))
        return fail(kMsgOptionSyntax, "\"" + word.spelling + "\" is not a data-set option", error);
      const std::string& w = word.value;
      if (w == "KEEP" || w == "DROP") {
        std::vector<std::string>& list = w == "KEEP" ? out.keep : out.drop;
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
        const lexeme& n = next();
        // OBS=0 asks for no observations; the first observation is number 1.
        const double least = w == "OBS" ? 0 : 1;
        if (n.kind != lexeme::numeral || !(n.number >= least) || n.number != std::floor(n.number) || n.number > 9e15)
          return fail(kMsgObsValue, w + "=" + n.spelling + " is not a whole number of at least " + (w == "OBS" ? "0" : "1"),
                      error);
        if (w == "FIRSTOBS")
          out.firstobs = static_cast<int64_t>(n.number);
        else
          out.obs = static_cast<int64_t>(n.number);
      } else if (w == "WHERE") {
        if (!accept_op("(")) return fail(kMsgOptionSyntax, "WHERE= needs an expression in parentheses", error);
        auto e = expression();
        if (e == nullptr || !accept_op(")"))
          return fail(kMsgOptionSyntax, "WHERE= expression is not valid near \"" + peek().spelling + "\"", error);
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

  const lexeme& peek(size_t k = 0) const { return t_[std::min(i_ + k, t_.size() - 1)]; }
  const lexeme& next() { return t_[i_ < t_.size() - 1 ? i_++ : i_]; }
  bool peek_op(size_t k, const char* o) const { return peek(k).kind == lexeme::op && peek(k).value == o; }
  bool accept_op(const char* o) {
    if (!peek_op(0, o)) return false;
    ++i_;
    return true;
  }
  bool accept_word(const char* w) {
    if (peek().kind != lexeme::name || peek().value != w) return false;
    ++i_;
    return true;
  }
  bool fail(uint32_t number, const std::string& detail, std::string& error) {
    log_option_error(number, detail, error);
    return false;
  }

  using node_ptr = std::shared_ptr<where_node>;
  node_ptr make(where_node::kind_t k) {
    auto n = std::make_shared<where_node>();
    n->kind = k;
    return n;
  }

  // left {word left}, grouped to the left: OR over AND over NOT.
  node_ptr chain(node_ptr (option_parser::*operand)(), const char* word, const char* symbol, where_node::kind_t kind) {
    node_ptr left = (this->*operand)();
    while (left != nullptr && (accept_word(word) || accept_op(symbol))) {
      node_ptr right = (this->*operand)();
      if (right == nullptr) return nullptr;
      node_ptr n = make(kind);
      n->args = {left, right};
      left = n;
    }
    return left;
  }
  node_ptr expression() { return chain(&option_parser::conjunction, "OR", "|", where_node::logical_or); }
  node_ptr conjunction() { return chain(&option_parser::negation, "AND", "&", where_node::logical_and); }
  node_ptr negation() {
    if (accept_word("NOT")) {
      node_ptr inner = negation();
      if (inner == nullptr) return nullptr;
      node_ptr n = make(where_node::logical_not);
      n->args = {inner};
      return n;
    }
    return comparison();
  }
  static std::string comparison_op(const lexeme& t) {
    if (t.kind == lexeme::op) {
      if (t.value == "=") return "EQ";
      if (t.value == "^=" || t.value == "~=" || t.value == "<>") return "NE";
      if (t.value == "<") return "LT";
      if (t.value == "<=") return "LE";
      if (t.value == ">") return "GT";
      if (t.value == ">=") return "GE";
    }
    if (t.kind == lexeme::name &&
        (t.value == "EQ" || t.value == "NE" || t.value == "LT" || t.value == "LE" || t.value == "GT" || t.value == "GE"))
      return t.value;
    return {};
  }
  node_ptr comparison() {
    node_ptr left = operand();
    if (left == nullptr) return nullptr;
    std::string op = comparison_op(peek());
    if (!op.empty()) {
      ++i_;
      node_ptr right = operand();
      if (right == nullptr) return nullptr;
      node_ptr n = make(where_node::compare);
      n->op = op;
      n->args = {left, right};
      return n;
    }
    bool negated = false;
    if (peek().kind == lexeme::name && peek().value == "NOT" && peek(1).kind == lexeme::name && peek(1).value == "IN") {
      ++i_;
      negated = true;
    }
    if (accept_word("IN")) {
      if (!accept_op("(")) return nullptr;
      node_ptr n = make(where_node::in_list);
      n->negated = negated;
      n->args.push_back(left);
      while (!accept_op(")")) {
        node_ptr v = constant();
        if (v == nullptr) return nullptr;
        n->args.push_back(v);
        accept_op(",");
      }
      if (n->args.size() < 2) return nullptr;
      return n;
    }
    if (negated) return nullptr;
    return left;
  }
  node_ptr constant() {
    const lexeme& t = peek();
    if (t.kind == lexeme::numeral) {
      node_ptr n = make(where_node::constant_number);
      n->number = next().number;
      return n;
    }
    if (t.kind == lexeme::op && t.value == "-" && peek(1).kind == lexeme::numeral) {
      ++i_;
      node_ptr n = make(where_node::constant_number);
      n->number = -next().number;
      return n;
    }
    if (t.kind == lexeme::op && t.value == ".") {
      ++i_;
      node_ptr n = make(where_node::constant_number);
      n->number = missing_value();
      return n;
    }
    if (t.kind == lexeme::text) {
      node_ptr n = make(where_node::constant_text);
      n->text = next().value;
      return n;
    }
    return nullptr;
  }
  node_ptr operand() {
    if (accept_op("(")) {
      node_ptr e = expression();
      if (e == nullptr || !accept_op(")")) return nullptr;
      return e;
    }
    if (peek().kind == lexeme::name && !(peek().value == "AND" || peek().value == "OR" || peek().value == "NOT")) {
      node_ptr n = make(where_node::variable_ref);
      n->text = next().spelling;
      return n;
    }
    return constant();
  }
};

// A WHERE value: a number (possibly missing) or a text.
struct where_value {
  bool is_text = false;
  double number = 0;
  std::string text;
};

struct bound_where {
  const data_set* source = nullptr;
  // variable name (upper case) -> source variable index
  std::vector<std::pair<std::string, int>> names;

  int find(const std::string& name) const {
    std::string u = upper(name);
    for (const auto& [n, i] : names)
      if (n == u) return i;
    return -1;
  }

  // Checks names and types before any observation is read.
  bool check(const where_node& n, bool& is_text, std::string& error) const {
    switch (n.kind) {
      case where_node::constant_number: is_text = false; return true;
      case where_node::constant_text: is_text = true; return true;
      case where_node::variable_ref: {
        int i = find(n.text);
        if (i < 0) {
          log_option_error(kMsgWhereVariable, n.text, error);
          return false;
        }
        is_text = !source->variables()[static_cast<size_t>(i)].numeric();
        return true;
      }
      case where_node::compare:
      case where_node::in_list: {
        bool first = false;
        if (!check(*n.args[0], first, error)) return false;
        for (size_t k = 1; k < n.args.size(); ++k) {
          bool other = false;
          if (!check(*n.args[k], other, error)) return false;
          if (other != first) {
            log_option_error(kMsgWhereType, "a comparison of a number with a text", error);
            return false;
          }
        }
        is_text = false;
        return true;
      }
      default: {
        for (const auto& a : n.args) {
          bool t = false;
          if (!check(*a, t, error)) return false;
        }
        is_text = false;
        return true;
      }
    }
  }

  where_value value(const where_node& n, const std::byte* rec) const {
    where_value v;
    switch (n.kind) {
      case where_node::constant_number: v.number = n.number; break;
      case where_node::constant_text:
        v.is_text = true;
        v.text = n.text;
        break;
      case where_node::variable_ref: {
        int i = find(n.text);
        if (source->variables()[static_cast<size_t>(i)].numeric()) {
          v.number = source->number(rec, i);
        } else {
          v.is_text = true;
          v.text = std::string(source->chars(rec, i));
        }
        break;
      }
      default: v.number = truth(n, rec) ? 1 : 0;
    }
    return v;
  }

  // Missing values sort below every number; texts compare without trailing blanks.
  static int order(const where_value& a, const where_value& b) {
    if (a.is_text) {
      std::string x = a.text, y = b.text;
      while (!x.empty() && x.back() == ' ') x.pop_back();
      while (!y.empty() && y.back() == ' ') y.pop_back();
      return x < y ? -1 : x > y ? 1 : 0;
    }
    bool ma = is_missing(a.number), mb = is_missing(b.number);
    if (ma || mb) {
      if (ma && mb) return 0;
      return ma ? -1 : 1;
    }
    return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
  }

  bool truth(const where_node& n, const std::byte* rec) const {
    switch (n.kind) {
      case where_node::logical_and: return truth(*n.args[0], rec) && truth(*n.args[1], rec);
      case where_node::logical_or: return truth(*n.args[0], rec) || truth(*n.args[1], rec);
      case where_node::logical_not: return !truth(*n.args[0], rec);
      case where_node::compare: {
        int c = order(value(*n.args[0], rec), value(*n.args[1], rec));
        const std::string& op = n.op;
        return op == "EQ" ? c == 0 : op == "NE" ? c != 0 : op == "LT" ? c < 0 : op == "LE" ? c <= 0 : op == "GT" ? c > 0 : c >= 0;
      }
      case where_node::in_list: {
        where_value v = value(*n.args[0], rec);
        bool found = false;
        for (size_t k = 1; k < n.args.size() && !found; ++k) found = order(v, value(*n.args[k], rec)) == 0;
        return found != n.negated;
      }
      default: {
        where_value v = value(n, rec);
        if (v.is_text) return !v.text.empty() && v.text.find_first_not_of(' ') != std::string::npos;
        return !is_missing(v.number) && v.number != 0;
      }
    }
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

bool select_variables(const std::vector<std::string>& names, const data_set_options& options,
                      std::vector<std::pair<int, std::string>>& kept, std::string& error) {
  auto index_of = [&](const std::string& n) {
    std::string u = upper(n);
    for (size_t i = 0; i < names.size(); ++i)
      if (upper(names[i]) == u) return static_cast<int>(i);
    return -1;
  };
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
  for (const auto& [from, to] : options.rename) {
    int i = index_of(from);
    if (i < 0) {
      log_option_error(kMsgOptionVariable, "RENAME= " + from, error);
      return false;
    }
    for (auto& [k, name] : kept)
      if (k == i) name = to;
  }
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

host_data_set* apply_input_options(host_data_set* source_handle, const data_set_options& options, std::string& error) {
  data_set& source = data_set::of(source_handle);
  std::vector<std::string> names;
  for (const variable& v : source.variables()) names.push_back(v.name);
  std::vector<std::pair<int, std::string>> kept;
  if (!select_variables(names, options, kept, error)) return nullptr;
  bound_where where;
  where.source = &source;
  for (const auto& [i, name] : kept) where.names.emplace_back(upper(name), i);
  if (options.where != nullptr) {
    bool is_text = false;
    if (!where.check(*options.where, is_text, error)) return nullptr;
  }
  host_data_set* handle = create_temporary();
  data_set& d = data_set::of(handle);
  d.set_identity(source.library(), source.member(), std::string());
  d.set_label(source.label());
  for (const auto& [i, name] : kept) {
    variable v = source.variables()[static_cast<size_t>(i)];
    v.name = name;
    d.add_variable(v);
  }
  int64_t selected = 0;
  source_lines lines;
  for (int64_t r = 0; r < source.observations(); ++r) {
    const std::byte* rec = source.record(r);
    if (options.where != nullptr && !where.truth(*options.where, rec)) continue;
    ++selected;
    if (selected < options.firstobs) continue;
    if (options.obs && selected > *options.obs) break;
    std::byte* out = d.append_record();
    for (size_t k = 0; k < kept.size(); ++k) {
      const variable& from = source.variables()[static_cast<size_t>(kept[k].first)];
      const variable& to = d.variables()[k];
      if (from.numeric())
        std::memcpy(out + to.offset, rec + from.offset, sizeof(double));
      else
        d.set_chars(out, static_cast<int>(k), source.chars(rec, kept[k].first));
    }
    lines.push(source.source_line(r));
  }
  d.set_source_lines(std::move(lines));
  d.complete = true;
  return handle;
}

}  // namespace host::data
