/*
 * Decides the look of a plot's markers and lines and stores it in symbol records that the context
 * points to. The records are allocated as blocks whose layout depends on the plot kind, then
 * filled in layers: host defaults, style values, statement options, with the later write winning.
 * The groups are filled first, because mode lines and point classes borrow the first group's
 * colour. The marker sizes found on the way then give the layout its symbol height and the plot
 * its jitter.
 */
#include "plots/draw/symbols.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/gfx_draw.h"
#include "frame/statement.h"
#include "plots/draw/option_values.h"
#include "util/text.h"

namespace {

constexpr int32_t kNoMemory = 1016;

// Null means a count of zero or less as well as a failed allocation, so callers that treat it as
// out of memory must ask for at least one record.
plot_symbol_record* symbol_array(proc_context* ctx, int32_t count) {
  if (count <= 0) return nullptr;
  uint64_t bytes = static_cast<uint64_t>(count) * sizeof(plot_symbol_record);
  auto* r = static_cast<plot_symbol_record*>(pool_allocate(ctx->statement_pool, bytes, 0x2006));
  if (r == nullptr) return nullptr;
  std::memset(r, 0, bytes);
  host_gfx_init_symbols(nullptr, count, r);
  return r;
}

// The negated test sends NaN to 1 together with values below 1. 2.7 is cut to 2 and 40000 becomes
// 32767, which keeps the cast in range.
int16_t clamped_line_type(double v) {
  if (!(v >= 1)) return 1;
  if (v >= 32767) return 32767;
  return static_cast<int16_t>(v);
}

// The line type of style element GraphData<k mod 12 + 1>, or `fallback`.
int16_t style_line_type(const gfx_context* c, int32_t k, int16_t fallback) {
  char name[24];
  const int32_t n = graph_data_element(k, name);
  int32_t v = 0;
  return host_gfx_style_line_type(c, name, n, &v) ? static_cast<int16_t>(v) : fallback;
}

typedef int32_t (*style_color_getter)(const gfx_context*, const char*, int32_t, char*);

// A colour of style element GraphData<k mod 12 + 1> into name8; false, and
// name8 unchanged, when the style lacks it.
bool style_color(const gfx_context* c, int32_t k, style_color_getter get, char* name8) {
  char name[24];
  const int32_t n = graph_data_element(k, name);
  char color[8];
  if (!get(c, name, n, color)) return false;
  std::memcpy(name8, color, 8);
  return true;
}

void lines_only(plot_symbol_record& r) {
  r.lines_only = 'J';
  r.marker_code = -1;
}

}  // namespace

int32_t plot_setup_group_symbols(proc_context* ctx) {
  const statement_node* st = ctx->current_statement;
  const auto* gc = static_cast<const gfx_context*>(ctx->plot_layout_record->graphics_context);
  const bool style = gc != nullptr && gc->options != nullptr && gc->options->style != nullptr;
  plot_symbols& sym = ctx->plot.symbols;
  // The branches below set just the pointers their plot kind uses; clearing first leaves the
  // others null instead of stale.
  std::memset(&sym, 0, sizeof sym);
  const bool relation = ctx->plot_kind == PLOT_KIND_RPLOT;
  const bool model_fit = relation && (ctx->fit_method_code == FIT_MODEL || ctx->fit_method_code == FIT_REGRESSION);
  // A model fit has one symbol set for all groups. The minimum of 1 keeps sym.points[0] valid when
  // no group is plotted.
  const int32_t S = model_fit ? 1 : (ctx->plotted_group_count > 0 ? ctx->plotted_group_count : 1);
  const int32_t P = relation && ctx->relation.plotfit ? ctx->relation.plotfit_count : 0;
  const bool combine = ctx->fmode.combine && !relation;
  const int32_t M = combine ? ctx->fmode.mode_count : 0;
  sym.symbol_sets = S;
  sym.percentile_count = P;

  int32_t filled = S;
  if (!relation) {
    // With failure modes one more record, before theirs: the combined line's
    // entry of the failure-mode legend.
    plot_symbol_record* a = symbol_array(ctx, 2 * S + (M > 0 ? M + 1 : 0));
    // With S = 3 and M = 2 the block holds 9 records: points at 0, censored at 3, the combined
    // line at 6 and the modes at 7.
    if (a == nullptr) return kNoMemory;
    sym.points = a;
    sym.censored = a + S;
    sym.combined = M > 0 ? a + 2 * S : nullptr;
    sym.fmode = M > 0 ? a + 2 * S + 1 : nullptr;
  } else {
    // Large enough for either start of the percentile lines, S + 2 or 3, because S is at least 1.
    plot_symbol_record* a = symbol_array(ctx, P + 2 * S + 2);
    if (a == nullptr) return kNoMemory;
    sym.points = a;
    if (model_fit) {
      // The censored record doubles as the second point class here. No group is filled in the loop
      // below; the class step at the end sets the markers.
      sym.censored = a + 1;
      sym.classes = a;
      filled = 0;
    } else {
      plot_symbol_record* b = symbol_array(ctx, S);
      if (b == nullptr) return kNoMemory;
      sym.censored = b;
      sym.classes = a;
      // Records 1 and 2 are point classes in this layout, so the group loop must stop after record
      // 0.
      if (!ctx->relation.probability_panel_wanted) filled = 1;
    }
    // With PPLOT the point records come first and the classes sit at 0, S, S + 1.
    sym.percentile_lines = ctx->relation.probability_panel_wanted && !model_fit ? a + S + 2 : a + 3;
  }
  sym.filled_count = filled;

  plot_symbol_record& first = sym.points[0];
  // The first record speaks for the whole set: code 1 and two blank names mean that the host
  // supplied no particular symbol, and the groups may then be numbered 1, 2, 3.
  const bool host_default = first.marker_code == 1 && all_bytes_equal(' ', first.marker_name1, 8) &&
                            all_bytes_equal(' ', first.marker_name2, 8);
  const bool noppos = ctx->flags.no_plotting_positions;
  // Groups that share a panel take their colours from the style's data
  // elements, as they take their line types, so that they can be told apart.
  const bool styled_groups = style && host_default && ctx->flags.overlay && filled > 1;
  double largest = 0;
  for (int32_t i = 0; i < filled; ++i) {
    plot_symbol_record& A = sym.points[i];
    plot_symbol_record& B = sym.censored[i];
    if (A.marker_size > largest) largest = A.marker_size;
    if (host_default) {
      A.marker_code = B.marker_code = static_cast<int16_t>(i + 1);
      // Record 0 has been through the loop by the time a later group copies it, so a colour it
      // took from the style or from PPOSCOLOR= passes on to groups without one.
      std::memcpy(A.marker_color, first.marker_color, 8);
      std::memcpy(B.marker_color, first.marker_color, 8);
    }
    bool styled_line = false;
    if (styled_groups && style_color(gc, i, host_gfx_style_color, A.marker_color)) {
      std::memcpy(B.marker_color, A.marker_color, 8);
      styled_line = style_color(gc, i, host_gfx_style_line_color, A.line_color);
    }
    // LFIT= wins over the style. Without either, the groups get types 1, 2, 3 when plotting
    // positions are hidden and type 1 otherwise; a record with a host symbol keeps its own type.
    if (option_value_count(st, OPT_LFIT) > 0)
      A.line_type = clamped_line_type(option_number_at(st, OPT_LFIT, i, 1));
    else if (host_default)
      A.line_type = style ? style_line_type(gc, i, 1) : static_cast<int16_t>(noppos ? i + 1 : 1);
    if (const char* name = option_name_at(st, OPT_PPOSSYMBOL, i))
      A.marker_code = B.marker_code = host_gfx_symbol_code(name);
    // Must follow PPOSSYMBOL=, whose code it replaces in the point record. The censored record
    // keeps its marker.
    if (noppos) lines_only(A);
    if (const char* color = option_name_at(st, OPT_PPOSCOLOR, i)) {
      std::memcpy(A.marker_color, color, 8);
      std::memcpy(B.marker_color, color, 8);
    }
    // CFIT= comes first. A line colour from the style survives unless PPOSCOLOR= is given; in the
    // remaining cases the line takes the colour of its markers.
    if (const char* color = option_name_at(st, OPT_CFIT, i))
      std::memcpy(A.line_color, color, 8);
    else if (!styled_line || option_value_count(st, OPT_PPOSCOLOR) > 0)
      std::memcpy(A.line_color, A.marker_color, 8);
    if (const char* name = option_name_at(st, OPT_CENSYMBOL, i)) B.marker_code = host_gfx_symbol_code(name);
    if (const char* color = option_name_at(st, OPT_CENCOLOR, i)) std::memcpy(B.marker_color, color, 8);
  }

  if (P > 0) {
    // For two or three lines the second one gets type 1; from four lines on the types count up
    // from 1.
    static const int16_t kTwo[] = {2, 1}, kThree[] = {2, 1, 3};
    for (int32_t k = 0; k < P; ++k) {
      plot_symbol_record& L = sym.percentile_lines[k];
      lines_only(L);
      if (style)
        L.line_type = style_line_type(gc, k, 1);
      else
        L.line_type = P == 1 ? 1 : P == 2 ? kTwo[k] : P == 3 ? kThree[k] : static_cast<int16_t>(k + 1);
      if (option_value_count(st, OPT_LPLOTFIT) > 0)
        L.line_type = clamped_line_type(option_number_at(st, OPT_LPLOTFIT, k, 1));
    }
  }

  if (M > 0) {
    const int32_t nl = option_value_count(st, OPT_LFIT), nc = option_value_count(st, OPT_CFIT);
    for (int32_t m = 0; m < M; ++m) {
      plot_symbol_record& F = sym.fmode[m];
      lines_only(F);
      // The first LFIT=/CFIT= value, and under a style the first data
      // element, belong to the combined line: the modes take the ones after.
      if (nl > 0) {
        // The last value repeats when the list runs out: with LFIT values 2, 5, 7 the modes get 5,
        // 7, 7. A single value serves the combined line and the modes alike.
        double v = option_number_at(st, OPT_LFIT, m < nl - 1 ? m + 1 : nl - 1, 1);
        // A value that is not finite or too large for the cast gives type 1.
        F.line_type = std::isfinite(v) && std::fabs(v) < 32767 ? static_cast<int16_t>(v) : 1;
      } else {
        F.line_type = style ? style_line_type(gc, m + 1, static_cast<int16_t>(m + 2)) : static_cast<int16_t>(m + 2);
      }
      if (nc > 0)
        std::memcpy(F.line_color, option_name_at(st, OPT_CFIT, m < nc - 1 ? m + 1 : nc - 1), 8);
      else if (!(style && style_color(gc, m + 1, host_gfx_style_line_color, F.line_color)))
        std::memcpy(F.line_color, first.marker_color, 8);
    }
    // The legend's sample of the combined curve draws as the root's line.
    *sym.combined = first;
    // The copy brought the first group's marker along; this takes it out again.
    lines_only(*sym.combined);
  }

  if (relation) {
    plot_symbol_record* c0 = sym.classes;
    // Must agree with the start of percentile_lines: c2 is the record just before it in both
    // layouts.
    plot_symbol_record* c1 = ctx->relation.probability_panel_wanted && !model_fit ? c0 + S : c0 + 1;
    plot_symbol_record* c2 = c1 + 1;
    if (host_default) {
      copy_blank_padded("TRIANGLE", 8, c1->marker_name1, 8);
      copy_blank_padded("DIAMOND", 7, c2->marker_name1, 8);
      c1->marker_code = host_gfx_symbol_code(c1->marker_name1);
      c2->marker_code = host_gfx_symbol_code(c2->marker_name1);
      std::memcpy(c1->marker_color, first.marker_color, 8);
      std::memcpy(c2->marker_color, first.marker_color, 8);
    }
    // In a relation plot these options go by class, not by group: the first value to the second
    // class, the second value to the third.
    const int32_t ns = option_value_count(st, OPT_CENSYMBOL), nc = option_value_count(st, OPT_CENCOLOR);
    if (ns >= 1) c1->marker_code = host_gfx_symbol_code(option_name_at(st, OPT_CENSYMBOL, 0));
    if (ns >= 2) c2->marker_code = host_gfx_symbol_code(option_name_at(st, OPT_CENSYMBOL, 1));
    if (nc >= 1) std::memcpy(c1->marker_color, option_name_at(st, OPT_CENCOLOR, 0), 8);
    if (nc >= 2) std::memcpy(c2->marker_color, option_name_at(st, OPT_CENCOLOR, 1), 8);
    // The group loop did not run, so no size has been collected yet.
    if (filled == 0) largest = c0->marker_size;
  }

  plot_layout* l = ctx->plot_layout_record;
  l->largest_marker_size = largest;
  l->symbol_height = first.scale * largest;
  double jitter = get_option_value(st, OPT_JITTER, 0.1);
  // The option is a fraction of the symbol's extent: the default 0.1 with a symbol height of 2
  // gives 0.2. ROTATE uses the unscaled size.
  sym.jitter = jitter * (ctx->flags.rotate ? largest : l->symbol_height);

  l->spare_symbol_record = symbol_array(ctx, 1);
  return l->spare_symbol_record == nullptr ? kNoMemory : 0;
}

int32_t graph_data_element(int32_t k, char* name) {
  // The names wrap after twelve: k = 11 gives GraphData12 and k = 12 gives GraphData1 again.
  return std::snprintf(name, 24, "GraphData%d", static_cast<int>(k % 12 + 1));
}
