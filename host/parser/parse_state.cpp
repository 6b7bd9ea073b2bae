/*
 * Keeps the single live step_parse in a static holder tied to the current session, along with the
 * installed data resolver. current_parse makes the parse on demand and registers a step-end hook
 * that drops it; release_parse can drop it earlier. Dropping it frees its arena, so pointers
 * handed out from there last no longer than the parse. dump_node turns a finished statement node
 * into one line of text, using the slot kinds recorded in the parse to decide how each slot is
 * read.
 */
#include "host/parser/parse_state.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/core/session.h"
#include "host/parser/resolver.h"

namespace host::parser {
namespace {

struct parse_holder {
  // Compared by address only, to notice a change of session; the holder does not own it.
  const session* owner = nullptr;
  std::unique_ptr<step_parse> parse;
};
parse_holder& holder() {
  static parse_holder h;
  return h;
}

std::shared_ptr<data_resolver>& resolver_slot() {
  static std::shared_ptr<data_resolver> r;
  return r;
}

// Fifteen significant digits print 0.1 as 0.1, without binary rounding noise. A NaN prints as a
// single point.
std::string number_text(double v) {
  if (std::isnan(v)) return ".";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

}  // namespace

// Replaces the earlier resolver, which is destroyed if nobody else shares it. Pointers from
// installed_resolver do not keep it alive.
void install_resolver(std::shared_ptr<data_resolver> resolver) { resolver_slot() = std::move(resolver); }
data_resolver* installed_resolver() { return resolver_slot().get(); }

void* arena::allocate(std::size_t bytes) {
  // Rounds up to whole alignment units: with 16-byte units, 20 bytes need (20 + 15) / 16 = 2
  // units, or 32 bytes.
  std::size_t n = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  // A request for zero bytes still gets a block of its own, so the result is a usable, distinct
  // pointer.
  if (n == 0) n = 1;
  // Each request is a separate heap block. Growth of the vector moves only the owning pointers, so
  // addresses already given out stay valid.
  blocks_.push_back(std::make_unique<std::max_align_t[]>(n));
  void* p = blocks_.back().get();
  std::memset(p, 0, n * sizeof(std::max_align_t));
  return p;
}

char* arena::copy_text(std::string_view text) {
  // The extra byte is already zero from allocate and serves as the terminator.
  char* p = static_cast<char*>(allocate(text.size() + 1));
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  return p;
}

// Looks up with find, not [], so asking about an unrecorded slot adds no entry and gives the kind
// none.
slot_info step_parse::kind_of(const statement_node* node, int slot) const {
  auto it = slot_kinds.find(node);
  if (it == slot_kinds.end()) return {};
  auto jt = it->second.find(slot);
  return jt == it->second.end() ? slot_info{} : jt->second;
}

step_parse* current_parse(bool create) {
  parse_holder& h = holder();
  session& s = session::current();
  // This check runs even when create is false, so a mere query from a new session also discards
  // the old parse.
  if (h.owner != &s) {
    // A fresh session: whatever was parsed before belongs to another run.
    h.parse.reset();
    h.owner = &s;
  }
  if (!h.parse && create) {
    h.parse = std::make_unique<step_parse>();
    h.parse->step_number = s.step().index;
    step_parse* made = h.parse.get();
    // The hook holds the address for comparison only and never reads through it, since the parse
    // may have been released before the step ends.
    s.on_step_end([made] {
      parse_holder& hh = holder();
      if (hh.parse.get() == made) hh.parse.reset();
    });
  }
  return h.parse.get();
}

// Acts only on the parse the holder has now; null or another pointer leaves everything as it is.
void release_parse(step_parse* parse) {
  parse_holder& h = holder();
  if (parse != nullptr && h.parse.get() == parse) h.parse.reset();
}

std::string dump_node(const statement_node* node, const step_parse* parse) {
  // The keyword may fill its whole array with no terminator, hence the bounded length.
  std::string out(node->keyword, strnlen(node->keyword, sizeof node->keyword));
  std::string flags;
  for (int k = 0; k < 64; ++k)
    if (hostabi::statement_flag(node, k)) flags += (flags.empty() ? "" : ",") + std::to_string(k);
  if (!flags.empty()) out += " flags=" + flags;
  // highest_id is itself a valid index, so the loop includes it.
  for (int id = 0; id <= node->highest_id; ++id) {
    const option_slot& s = node->slots[id];
    if (s.given == 0) continue;
    // Without a parse the kinds are unknown, and every given slot prints through the none case.
    slot_info info = parse != nullptr ? parse->kind_of(node, id) : slot_info{};
    out += " " + std::to_string(id) + ":";
    // The marker appears only when given is not 1: slot 5 with given 2 and number 0.05 prints as
    // 5:num#2=0.05.
    std::string marker = s.given == 1 ? "" : "#" + std::to_string(s.given);
    switch (info.content) {
      case slot_content::number:
        out += "num" + marker + "=" + number_text(s.value.number);
        break;
      case slot_content::name:
      case slot_content::label:
        // Names are fixed fields of 8 bytes; padding is printed too.
        out += std::string(info.content == slot_content::name ? "name" : "label") + marker + "='" +
               std::string(s.value.name, 8) + "'";
        break;
      case slot_content::text:
        out += "text" + marker + "(" + std::to_string(s.value.count) + ")='" +
               std::string(static_cast<const char*>(s.list), static_cast<size_t>(s.value.count)) + "'";
        break;
      case slot_content::data_set:
        out += "data" + marker + "=" + (s.list != nullptr ? static_cast<const char*>(s.list) : "?");
        break;
      case slot_content::variables: {
        out += "vars" + marker + "(" + std::to_string(s.value.count) + ")=[";
        const uint32_t* v = static_cast<const uint32_t*>(s.list);
        for (int i = 0; i < s.value.count; ++i) out += (i ? "," : "") + std::to_string(v[i]);
        out += "]";
        break;
      }
      case slot_content::numbers: {
        out += "nums" + marker + "(" + std::to_string(s.value.count) + ")=[";
        const double* v = static_cast<const double*>(s.list);
        for (int i = 0; i < s.value.count; ++i) out += (i ? "," : "") + number_text(v[i]);
        out += "]";
        break;
      }
      case slot_content::names: {
        out += "names" + marker + "(" + std::to_string(s.value.count) + ")=[";
        const char* v = static_cast<const char*>(s.list);
        // Entries lie end to end without terminators, so the third name starts at byte 16.
        for (int i = 0; i < s.value.count; ++i) out += (i ? "," : "") + std::string("'") + std::string(v + 8 * i, 8) + "'";
        out += "]";
        break;
      }
      case slot_content::texts: {
        out += "texts" + marker + "(" + std::to_string(s.value.count) + ")=[";
        // Entries are text_width bytes apart and each is read up to its NUL. With width 40 the
        // third starts at byte 80.
        const char* v = static_cast<const char*>(s.list);
        for (int i = 0; i < s.value.count; ++i)
          out += (i ? "," : "") + std::string("'") + std::string(v + static_cast<size_t>(info.text_width) * i) + "'";
        out += "]";
        break;
      }
      case slot_content::effects: {
        out += "effects" + marker + "(" + std::to_string(s.value.count) + ")=[";
        bool first = true;
        // Follows the next links to the end; the count printed above does not limit the walk.
        for (const parsed_effect* e = static_cast<const parsed_effect*>(s.list); e != nullptr; e = e->next) {
          out += first ? "" : ";";
          first = false;
          out += std::string(e->name, static_cast<size_t>(e->name_length));
          // Empty groups are left out: an effect with only cont members 3 and 4 prints { c=3,4 }
          // after its name.
          auto members = [&](const char* tag, int32_t n, const int32_t* m) {
            if (n == 0) return;
            out += std::string(" ") + tag + "=";
            for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(m[i]);
          };
          out += "{";
          members("c", e->cont_count, e->cont);
          members("x", e->crossed_count, e->crossed);
          members("n", e->nested_count, e->nested);
          out += " }";
        }
        out += "]";
        break;
      }
      case slot_content::none:
        out += "given" + marker + "=" + number_text(s.value.number);
        break;
    }
  }
  return out;
}

}  // namespace host::parser
