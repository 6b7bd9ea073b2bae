#include "statgraph/inset_variables.h"

#include <cstring>

#include "frame/host/core.h"
#include "mcf/mcf.h"
#include "util/text.h"

using namespace hostabi;

namespace {

constexpr const char* kAutoAlign = "topleft topright bottomright bottomleft right left top bottom";

struct pair_writer {
  out_arg* array;
  int32_t count;
  void name(host_text t) {
    out_arg& g = array[count++];
    g = out_arg{};
    g.id = OUT_A_DYNAMIC_NAME;
    g.type = OUT_T_TEXT;
    g.text = t;
  }
  void text(const char* n, const char* chars, int32_t length) {
    name(host_text_from_chars(n, -1));
    value_text(host_text_from_chars(chars, length));
  }
  void value_text(host_text t) {
    out_arg& g = array[count++];
    g = out_arg{};
    g.id = OUT_A_VALUE;
    g.type = OUT_T_TEXT;
    g.text = t;
  }
  void value_i32(int32_t v) {
    out_arg& g = array[count++];
    g = out_arg{};
    g.id = OUT_A_VALUE;
    g.type = OUT_T_I32;
    g.i32 = v;
  }
};

struct alignment {
  char keyword[9];
  const char* h;
  const char* v;
};
constexpr alignment kAlignments[] = {
    {"NW      ", "left", "top"},     {"SW      ", "left", "bottom"}, {"NE      ", "right", "top"},
    {"SE      ", "right", "bottom"}, {"N       ", "center", "top"},  {"S       ", "center", "bottom"},
    {"W       ", "left", "center"},  {"E       ", "right", "center"},
};

}  // namespace

void build_inset_graph_variables(proc_context* ctx, const inset_contents* inset, out_arg** array, int32_t* count) {
  *array = nullptr;
  *count = 0;
  const int32_t n = inset->line_count;
  const int64_t records = 4 * int64_t{n} + (inset->position_kind != 0 ? 12 : 8);
  auto* room = static_cast<out_arg*>(pool_allocate(ctx->analysis_pool, uint64_t(records) * sizeof(out_arg), 0x3006));
  if (room == nullptr) {
    // Without room the graph goes without its inset rather than failing.
    host_report_no_memory(uint64_t(records) * sizeof(out_arg));
    return;
  }
  pair_writer w{room, 0};
  if (inset->header_length != 0) w.text("_IHead", inset->header, inset->header_length);
  int32_t i = 0;
  for (const inset_line* l = inset->lines; l != nullptr && i < n; l = l->next) {
    ++i;
    w.name(host_text_printf("_ILabel%i", -1, i));
    w.value_text(host_text_from_chars(l->label, l->label_length));
    w.name(host_text_printf("_IValue%i", -1, i));
    w.value_text(host_text_from_chars(l->value, l->value_length));
  }
  w.name(host_text_from_chars("_INrow", -1));
  w.value_i32(i);
  w.name(host_text_from_chars("_IFrame", -1));
  w.value_i32(inset->no_frame ? 0 : 1);
  bool placed = false;
  if (inset->position_kind != 0) {
    for (const alignment& a : kAlignments)
      if (std::memcmp(inset->position, a.keyword, 8) == 0) {
        w.text("_HAlign", a.h, -1);
        w.text("_VAlign", a.v, -1);
        w.text("_AutoAlign", "none", -1);
        placed = true;
        break;
      }
    if (!placed) host_log_message(510, 657, 8, inset->position);
  }
  if (!placed) w.text("_AutoAlign", kAutoAlign, -1);
  *array = room;
  *count = w.count;
}

namespace {

inset_line* add_line(proc_context* ctx, inset_contents* c, inset_line** tail, uint32_t label_message) {
  auto* l = static_cast<inset_line*>(pool_allocate(ctx->analysis_pool, sizeof(inset_line), 0x3006));
  if (l == nullptr) {
    host_report_no_memory(sizeof(inset_line));
    return nullptr;
  }
  std::memset(l, 0, sizeof *l);
  std::memset(l->label, ' ', sizeof l->label);
  std::memset(l->value, ' ', sizeof l->value);
  l->label_length = host_format_message(l->label, sizeof l->label, 510, label_message);
  if (l->label_length < 0) l->label_length = 0;
  if (l->label_length > int32_t(sizeof l->label)) l->label_length = sizeof l->label;
  *tail = l;
  ++c->line_count;
  return l;
}

int32_t add_count(proc_context* ctx, inset_contents* c, inset_line*** tail, uint32_t message, double value) {
  inset_line* l = add_line(ctx, c, *tail, message);
  if (l == nullptr) return 1016;
  char field[8];
  host_format_int(static_cast<int64_t>(value), 8, field);
  copy_blank_padded(field, 8, l->value, sizeof l->value);
  align_in_field(l->value, sizeof l->value, 'l', &l->value_length, nullptr);
  l->value_length = trimmed_length(l->value, sizeof l->value);
  *tail = &l->next;
  return 0;
}

}  // namespace

int32_t build_mcf_inset_contents(proc_context* ctx, const mcf_statement* m, const mcf_group* g, inset_contents** out) {
  auto* c = static_cast<inset_contents*>(pool_allocate(ctx->analysis_pool, sizeof(inset_contents), 0x3006));
  if (c == nullptr) {
    host_report_no_memory(sizeof(inset_contents));
    return 1016;
  }
  std::memset(c, 0, sizeof *c);
  std::memset(c->position, ' ', sizeof c->position);
  inset_line** tail = &c->lines;
  int32_t st = 0;
  const bool per_unit = m->response_form == 1;
  if (m->difference) {
    if (m->diff_title_given) {
      c->header_length = m->diff_title_length < 40 ? m->diff_title_length : 40;
      std::memcpy(c->header, m->diff_title, size_t(c->header_length));
    }
    st = add_count(ctx, c, &tail, 127, g->diff_units1);
    if (st == 0) st = add_count(ctx, c, &tail, 128, g->diff_events1);
    if (st == 0) st = add_count(ctx, c, &tail, 129, g->diff_units2);
    if (st == 0) st = add_count(ctx, c, &tail, 130, g->diff_events2);
  } else {
    st = add_count(ctx, c, &tail, 125, g->unit_total);
    if (st == 0) st = add_count(ctx, c, &tail, 126, per_unit ? g->event_weight : g->event_count);
  }
  if (st == 0 && !m->no_conf) {
    inset_line* l = add_line(ctx, c, tail, 103);
    if (l == nullptr) return 1016;
    char field[24] = {};
    host_format_double((1 - m->alpha) * 100, -6, 99, field);
    copy_blank_padded(field, static_cast<int32_t>(strnlen(field, sizeof field)), l->value, sizeof l->value);
    align_in_field(l->value, sizeof l->value, 'l', &l->value_length, nullptr);
    l->value_length = trimmed_length(l->value, sizeof l->value);
    if (l->value_length < int32_t(sizeof l->value)) l->value[l->value_length++] = '%';
  }
  if (st != 0) return st;
  *out = c;
  return 0;
}
