/*
 * Flattens an inset into an array of name and value records that a graph call can pass as dynamic
 * variables. The array is sized up front, then filled in order: heading, lines, row count, frame
 * switch and placement. The caller's array and count are cleared at the start and set only at the
 * end, so a failed allocation leaves null and 0.
 */
#include "statgraph/inset_variables.h"

#include <cstring>

#include "frame/host/core.h"
#include "util/text.h"

using namespace hostabi;

namespace {

constexpr const char* kAutoAlign = "topleft topright bottomright bottomleft right left top bottom";

// Appends without a bounds check, so the array must be sized beforehand. A name record must be
// followed directly by its value record.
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
  // A line takes four records. Heading, row count and frame take six, and placement takes six for
  // a matched keyword or two otherwise, hence 12 or 8. Three lines with a position need 12 + 12 =
  // 24.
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
  // Stopping at n as well as at the list's end keeps the writes within the room; _INrow reports
  // the lines actually written.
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
    // Coordinates have no keyword of their own to name ("USER" is ours).
    if (!placed && inset->position_kind == 2) host_log_message(510, 657, 6, "(x, y)");
    if (!placed && inset->position_kind != 2)
      host_log_message(510, 657, trimmed_length(inset->position, 8), inset->position);
  }
  // A position that matched no keyword also ends up here, with automatic placement.
  if (!placed) w.text("_AutoAlign", kAutoAlign, -1);
  *array = room;
  *count = w.count;
}
