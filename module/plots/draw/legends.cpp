/*
 * Builds up to three legends for a plot and hands each to the host for placing. plot_build_legends
 * runs the group, percentile and mode builders in that order, each only when its flags are set and
 * its symbols exist, and stops at the first failure. A builder gets its record from new_legend,
 * stores it in ctx->plot, fills the item texts and the title through append, and ends in place.
 * Records and texts come from the statement pool; texts are blank-filled fields with separate
 * lengths and no terminator.
 */
#include "plots/draw/legends.h"

#include <cstring>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/gfx_draw.h"
#include "frame/host/gfx_entry.h"
#include "frame/statement.h"
#include "plots/draw/colors.h"
#include "plots/draw/option_values.h"
#include "util/text.h"

namespace {

// The starting size of each item's text, and the title size of the group and percentile legends.
// widen_item can enlarge an item, but titles keep their size.
constexpr int32_t kItemWidth = 40;
constexpr uint32_t kMsgCombinedEntry = 9360;  // the combined curve's legend entry

// The block belongs to the statement pool and is not freed here. The zeroing matters: fields that
// new_legend does not set, such as item lengths, rely on starting at 0.
void* statement_block(proc_context* ctx, uint64_t bytes) {
  void* p = pool_allocate(ctx->statement_pool, bytes, 0x2006);
  if (p != nullptr) std::memset(p, 0, bytes);
  return p;
}

// Blanks rather than zeros, because group_legend leaves a gap between two names by moving its
// position on without writing.
char* blank_text(proc_context* ctx, int32_t size) {
  auto* t = static_cast<char*>(pool_allocate(ctx->statement_pool, static_cast<uint64_t>(size), 0x2006));
  if (t != nullptr) std::memset(t, ' ', static_cast<size_t>(size));
  return t;
}

// A zeroed legend with the fields every legend carries; null after the
// report when the pool has no room.
gfx_legend* new_legend(proc_context* ctx, const char* name8, char kind, int32_t items,
                       plot_symbol_record* symbols, int32_t title_size) {
  auto* L = static_cast<gfx_legend*>(statement_block(ctx, sizeof(gfx_legend)));
  if (L == nullptr) {
    host_report_no_memory(sizeof(gfx_legend));
    return nullptr;
  }
  const statement_node* st = ctx->current_statement;
  if (const char* frame = option_name_at(st, OPT_CFRAME, 0)) std::memcpy(L->frame_color, frame, 8);
  L->kind = kind;
  L->minus1_176 = L->minus1_178 = -1;
  L->flag_192 = 0x08;
  L->minus1_416 = -1;
  L->legend_number = name8 != nullptr ? host_resolve_legend_name(name8) : -1;
  L->item_count = items;
  L->symbols = symbols;
  std::memset(L->blanks_504, ' ', 8);
  L->b_512 = 'B';
  L->e_513 = 'E';
  const auto* c = static_cast<const gfx_context*>(ctx->plot_layout_record->graphics_context);
  // CTEXT= wins, then the text color of the graphics context if it is neither blank nor empty;
  // otherwise the field stays zero.
  if (const char* text = option_name_at(st, OPT_CTEXT, 0))
    std::memcpy(L->text_color, text, 8);
  else if (c != nullptr && c->options != nullptr && c->options->text_color[0] != ' ' &&
           c->options->text_color[0] != '\0')
    std::memcpy(L->text_color, c->options->text_color, 8);

  L->items = items > 0 ? static_cast<gfx_legend_item*>(statement_block(ctx, sizeof(gfx_legend_item) * items)) : nullptr;
  L->title = blank_text(ctx, title_size);
  // A null item array is an error only when items were asked for. The test must precede the loop,
  // which writes through L->items.
  if ((items > 0 && L->items == nullptr) || L->title == nullptr) return nullptr;
  L->title_buffer_length = static_cast<int16_t>(title_size);
  for (int32_t i = 0; i < items; ++i) {
    L->items[i].buffer_length = kItemWidth;
    L->items[i].text = blank_text(ctx, kItemWidth);
    if (L->items[i].text == nullptr) return nullptr;
  }
  return L;
}

// Appends the text's trimmed, left-aligned characters, as many whole ones as
// fit; the new length.
int32_t append(char* field, int32_t size, int32_t at, const char* text, int32_t n) {
  int32_t b = 0;
  while (b < n && text[b] == ' ') ++b;
  // For "  Ab  " with n = 6, b is 2 and the trimmed length 2, so "Ab" is added. A full field takes
  // nothing, and a multibyte character that would not fit is left out whole.
  const int32_t take = at < size ? utf8_cut_length(text + b, trimmed_length(text + b, n - b), size - at) : 0;
  for (int32_t k = 0; k < take; ++k) field[at++] = text[b + k];
  return at;
}

// The variable's label when it has one, else its name.
int32_t append_label_or_name(char* field, int32_t size, int32_t at, const host_variable_info& v) {
  // At most 256 characters of the label are read. A label of blanks trims to 0 and so falls back
  // to the name.
  int32_t n = v.label_length > 0 ? trimmed_length(v.label, v.label_length > 256 ? 256 : v.label_length) : 0;
  if (n > 0) return append(field, size, at, v.label, n);
  return append(field, size, at, v.name, sizeof v.name);
}

// An item's buffer made room for a group's or a mode's label where it is
// longer than the item's width (labels that would read alike are shown whole).
int32_t widen_item(proc_context* ctx, gfx_legend_item* item, int32_t length) {
  // The new buffer replaces the old one without copying its text, so this has to be called before
  // the item is filled.
  if (length <= item->buffer_length) return 0;
  // buffer_length is a 16-bit field, so longer labels are cut at its maximum.
  const int32_t size = length < INT16_MAX ? length : INT16_MAX;
  char* t = blank_text(ctx, size);
  if (t == nullptr) {
    host_report_no_memory(static_cast<uint64_t>(size));
    return 1;
  }
  item->text = t;
  item->buffer_length = static_cast<int16_t>(size);
  return 0;
}

// The host gets a pointer into the layout's own viewport, not a copy, so a change it makes there
// is seen by the next legend and by a plot_compute_layout that runs afterwards. Without a viewport
// it gets null.
int32_t place(proc_context* ctx, gfx_legend* L) {
  gfx_viewport* v = ctx->plot_layout_record->viewport;
  host_gfx_place_legend(nullptr, L, v != nullptr ? &v->x0 : nullptr);
  return 0;
}

int32_t group_legend(proc_context* ctx) {
  const statement_node* st = ctx->current_statement;
  plot_symbols& sym = ctx->plot.symbols;
  const int32_t n = sym.symbol_sets;
  // Groups drawn with markers and fitted lines show both in their entries
  // ('B'), so that overlaid lines can be told apart as well as the points.
  const bool lines = ctx->plot_kind != PLOT_KIND_MCFPLOT && !ctx->flags.no_fit_line && ctx->fit_method_code != FIT_NONE;
  // Hidden plotting positions decide first, giving 'L' even when fitted lines are drawn; an MCF
  // plot with its points shown gets 'S'.
  const char kind = ctx->flags.no_plotting_positions ? 'L' : lines ? 'B' : 'S';
  gfx_legend* L = new_legend(ctx, option_name_at(st, OPT_PPLEGEND, 0), kind, n, sym.points, kItemWidth);
  if (L == nullptr) return 1;
  // Stored before the items are filled, so after a failure further down the pointer refers to a
  // partly filled legend.
  ctx->plot.group_legend = L;
  const statement_variables& v = ctx->variables;
  if (ctx->layout == LAYOUT_ONE_VARIABLE) {
    int32_t i = 0;
    for (const group_record* g = ctx->group_list; g != nullptr && i < n; g = next_group(g), ++i) {
      if (widen_item(ctx, &L->items[i], g->label_length) != 0) return 1;
      L->items[i].length = static_cast<int16_t>(
          append(L->items[i].text, L->items[i].buffer_length, 0, g->formatted_value, g->label_length));
    }
    L->title_length = static_cast<int16_t>(append_label_or_name(L->title, kItemWidth, 0, v.group_info[0]));
  } else if (ctx->layout == LAYOUT_TWO_VARIABLES) {
    int32_t k = 0;
    for (int32_t i = 0; i < ctx->matrix_rows; ++i)
      for (int32_t j = 0; j < ctx->matrix_columns && k < n; ++j) {
        // An empty cell takes no item and k stays put, so entries close up: in a 2 x 2 matrix
        // without cell (0, 1), the other three cells use items 0, 1 and 2.
        if (ctx->group_matrix == nullptr || ctx->group_matrix[i * ctx->matrix_columns + j] == nullptr) continue;
        if (widen_item(ctx, &L->items[k], ctx->row_level_lengths[i] + 2 + ctx->column_level_lengths[j]) != 0) return 1;
        char* t = L->items[k].text;
        const int32_t room = L->items[k].buffer_length;
        int32_t at = append(t, room, 0, ctx->row_level_names[i], ctx->row_level_lengths[i]);
        // Two blanks part the names: "A" and "North" end at 1, 3 and 8, giving "A  North". The
        // clamp keeps the position inside the buffer when the row name fills it.
        at = at + 2 > room ? room : at + 2;
        at = append(t, room, at, ctx->column_level_names[j], ctx->column_level_lengths[j]);
        L->items[k++].length = static_cast<int16_t>(at);
      }
    int32_t at = append_label_or_name(L->title, kItemWidth, 0, v.group_info[0]);
    // The same two-blank gap as in the items, but the title is not widened, so a long pair of
    // labels is cut at kItemWidth.
    at = at + 2 > kItemWidth ? kItemWidth : at + 2;
    L->title_length = static_cast<int16_t>(append_label_or_name(L->title, kItemWidth, at, v.group_info[1]));
  }
  return place(ctx, L);
}

int32_t percentile_legend(proc_context* ctx) {
  const relation_settings& r = ctx->relation;
  plot_symbols& sym = ctx->plot.symbols;
  const int32_t n = sym.percentile_count;
  gfx_legend* L = new_legend(ctx, option_name_at(ctx->current_statement, OPT_RPLEGEND, 0), 'L', n,
                             sym.percentile_lines, kItemWidth);
  if (L == nullptr) return 1;
  ctx->plot.percentile_legend = L;
  for (int32_t i = 0; i < n; ++i) {
    char number[32];
    // Without a list of percents the default percent is used. append then drops any blanks around
    // the formatted number.
    host_format_double(r.plotfit_percents != nullptr ? r.plotfit_percents[i] : r.default_plotfit_percent, -32, 99,
                       number);
    int32_t len = static_cast<int32_t>(strnlen(number, sizeof number));
    L->items[i].length = static_cast<int16_t>(append(L->items[i].text, kItemWidth, 0, number, len));
  }
  const char* title = n == 1 ? "Percentile" : "Percentiles";
  L->title_length = static_cast<int16_t>(append(L->title, kItemWidth, 0, title, static_cast<int32_t>(std::strlen(title))));
  return place(ctx, L);
}

int32_t mode_legend(proc_context* ctx) {
  const fmode_settings& f = ctx->fmode;
  statement_node* fmode = nullptr;
  find_statement("FMODE", &fmode);
  const int32_t n = f.mode_count;
  const bool labelled = f.variable.label_length > 0 && trimmed_length(f.variable.label, f.variable.label_length) > 0;
  // 256 matches the cap in append_label_or_name, so a labelled title is not shortened further.
  const int32_t title_size = labelled ? 256 : 32;
  // The combined curve first, then the modes: every line drawn has its entry.
  gfx_legend* L = new_legend(ctx, option_name_at(fmode, OPT_FMODE_LEGEND, 0), 'L', n + 1, ctx->plot.symbols.combined,
                             title_size);
  if (L == nullptr) return 1;
  ctx->plot.mode_legend = L;
  char combined[kItemWidth];
  const int32_t k = host_format_message(combined, kItemWidth, 510, kMsgCombinedEntry);
  // A message length of 0 or less leaves the entry blank instead of passing a negative count on.
  L->items[0].length = static_cast<int16_t>(append(L->items[0].text, kItemWidth, 0, combined, k > 0 ? k : 0));
  // Mode m goes to item m + 1, as item 0 holds the combined curve. Without mode_texts those items
  // stay blank with length 0.
  for (int32_t m = 0; m < n && f.mode_texts != nullptr; ++m) {
    gfx_legend_item& item = L->items[m + 1];
    if (widen_item(ctx, &item, f.label_lengths[m]) != 0) return 1;
    item.length = static_cast<int16_t>(append(item.text, item.buffer_length, 0, f.mode_texts[m], f.label_lengths[m]));
  }
  L->title_length = static_cast<int16_t>(append_label_or_name(L->title, title_size, 0, f.variable));
  return place(ctx, L);
}

}  // namespace

int32_t plot_build_legends(proc_context* ctx) {
  // Cleared first, so that a legend not built this time does not keep a pointer from an earlier
  // call.
  ctx->plot.group_legend = ctx->plot.percentile_legend = ctx->plot.mode_legend = nullptr;
  // The builder stands last in the condition, so it runs only after its flag and symbols are
  // tested, and a legend that is not wanted does not count as a failure.
  if (ctx->flags.group_legend && ctx->plot.symbols.points != nullptr && group_legend(ctx) != 0) return 1;
  if (ctx->plot_kind == PLOT_KIND_RPLOT && ctx->relation.plotfit && ctx->relation.relation_legend &&
      ctx->plot.symbols.percentile_lines != nullptr && percentile_legend(ctx) != 0)
    return 1;
  if (ctx->fmode.combine && ctx->fmode.mode_legend && ctx->plot.symbols.combined != nullptr && mode_legend(ctx) != 0)
    return 1;
  return 0;
}
