/*
 * Works out what an inset box says, how large it is and where it goes, and then draws it.
 * build_inset_contents must run first: it reads the INSET statement that follows the plot
 * statement, picks the items and has the builder turn them into a linked list of lines. draw_inset
 * draws nothing: it places the box, shrinks it into the frame and, for a BLANK fill, clips its
 * area. draw_inset_background draws box and text and removes that clip. They share the record in
 * ctx->plot.inset, where a cleared inset_on makes the later steps draw nothing.
 */
#include "plots/draw/inset.h"

#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/gfx_draw.h"
#include "frame/groups.h"
#include "frame/option_steps.h"
#include "plots/draw/option_values.h"
#include "frame/statement.h"
#include "plots/draw/colors.h"
#include "plots/draw/prob_plot_geometry.h"
#include "util/text.h"

namespace {

// Slack for comparing positions, so that rounding alone does not count as crossing an edge.
constexpr double kTolerance = 1.110223024625157e-13;
// Length of the built-in item list, end mark included. default_items uses fixed positions in it,
// so the two must change together.
constexpr int32_t kDefaultPlaces = 14;

// INSET statement slots.
enum inset_slot : int32_t {
  IS_ITEMS = 1,
  IS_POSITION = 2,
  IS_HEADER = 3,
  IS_FONT = 4,
  IS_HEIGHT = 5,
  IS_CFRAME = 6,
  IS_CTEXT = 7,
  IS_CFILL = 8,
  IS_CHEADER = 9,
  IS_LABELS = 10,
  IS_CFILLH = 12,
  IS_X = 15,
  IS_Y = 16,
  IS_REFPOINT = 17,
};
constexpr int kInsetLabelWidth = 25;  // 24 characters and a NUL

bool given(const statement_node* n, int32_t id) {
  const option_slot* s = n != nullptr ? statement_slot(n, id) : nullptr;
  return s != nullptr && s->given != 0;
}
// The slot is used without a null test, so call given() for the same option first.
const char* name8(const statement_node* n, int32_t id) { return statement_slot(n, id)->value.name; }
// Names fill eight bytes without needing a NUL; blanks and NULs both count as empty.
bool blank8(const char* s) {
  for (int i = 0; i < 8; ++i)
    if (s[i] != ' ' && s[i] != 0) return false;
  return true;
}
void set8(char* out, const char* in) { std::memcpy(out, in, 8); }
// Keywords are compared in upper case, however the user wrote them.
void set8_upper(char* out, const char* in) {
  for (int i = 0; i < 8; ++i) out[i] = in[i] >= 'a' && in[i] <= 'z' ? static_cast<char>(in[i] - 'a' + 'A') : in[i];
}
int32_t trimmed(const char* s, int32_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == 0)) --n;
  return n;
}

bool is_mcf(const proc_context* ctx) { return ctx->plot_kind == PLOT_KIND_MCFPLOT; }
// Failure modes drawn as one combined fit: there is no single set of parameters, so the inset
// shows counts instead.
bool combined(const proc_context* ctx) { return ctx->fmode.variable_count > 0 && ctx->fmode.mode == FMODE_COMBINE; }
bool margin_position(const char* p) {
  return std::memcmp(p, "TM      ", 8) == 0 || std::memcmp(p, "BM      ", 8) == 0 ||
         std::memcmp(p, "RM      ", 8) == 0 || std::memcmp(p, "LM      ", 8) == 0;
}

// The codes from 50 up mark the start and the end of a parameter group in an item list. Plain
// items lie below 20, and that limit is how lines() tells the two apart.
int32_t distribution_group_code(int32_t dist_code) {
  switch (dist_code) {
    case 0: return 52;
    case 1: return 53;
    case 2: return 54;
    case 3: return 51;
    case 4: return 50;
    case 6: return 56;
    case 7: return 57;
    case 11: return 58;
    default: return 55;
  }
}

uint32_t fit_method_message(int32_t method) {
  switch (method) {
    case FIT_MLE: return 2140;
    case FIT_LSYX: return 2141;
    case FIT_NONE: return 109;
    case FIT_ALL_FIXED: return 108;
    case FIT_WEIBAYES: return 502;
    case FIT_LSXY: return 167;
    case FIT_MODEL: return 508;
    default: return 109;
  }
}

// A group whose fit failed has no parameters to show: its inset leaves them
// out, with the level and the method, as for a group drawn without a line.
bool unfitted(const proc_context* ctx, const group_record* g) {
  return !is_mcf(ctx) && g != nullptr && g->fit_status != 0;
}

bool r_square_shown(const proc_context* ctx, const group_record* g) {
  // The last test compares the value with itself, which fails only for a value that is not a
  // number, so a missing R-square is left out.
  return (ctx->fit_method_code == FIT_LSYX || ctx->fit_method_code == FIT_LSXY) && g != nullptr &&
         g->outcome.r_square == g->outcome.r_square;
}

void default_items(const proc_context* ctx, const group_record* g, double* items) {
  // Everything starts as an empty place. Empty places are passed over when the lines are built, so
  // an item can be dropped without moving the others.
  for (int i = 0; i < kDefaultPlaces; ++i) items[i] = INSET_EMPTY;
  if (is_mcf(ctx)) {
    // Units and events (of both groups for a difference), then the level.
    int32_t k = 0;
    if (ctx->plot.mcf_difference)
      for (int32_t code = 5; code <= 8; ++code) items[k++] = code;
    else
      items[k++] = 3, items[k++] = 4;
    items[k++] = ctx->flags.no_confidence_curves ? INSET_EMPTY : INSET_CONFIDENCE;
    // The end mark comes right after the last item used; the places behind it are not read.
    items[k] = INSET_END;
    return;
  }
  const double thr = ctx->threshold_in_force ? 4 : INSET_EMPTY;
  const int32_t grp = distribution_group_code(ctx->dist_code);
  // A parameter list holds codes for parameter_line(): 0 and 1 are the first two fitted
  // parameters, 2 and 3 the Weibull scale and shape, 4 the threshold.
  const double loc_scale[3] = {0, 1, INSET_EMPTY};
  const double* p = loc_scale;
  const double weibull[3] = {2, 3, thr};
  const double expo[3] = {2, INSET_EMPTY, thr};
  const double log_loc[3] = {0, 1, thr};
  switch (ctx->dist_code) {
    case 2: p = weibull; break;
    case 4: p = expo; break;
    case 1:
    case 7:
    case 11: p = log_loc; break;
    default: break;
  }
  // The group code stands on both sides of the parameters. For distribution code 2 without a
  // threshold, places 0 to 4 hold 54, 2, 3, empty, 54.
  items[0] = items[4] = grp;
  items[1] = p[0], items[2] = p[1], items[3] = p[2];
  items[5] = INSET_UNCENSORED;
  items[6] = INSET_RIGHT;
  if (ctx->response_form >= RESPONSE_INTERVAL) items[7] = INSET_LEFT, items[8] = INSET_INTERVAL;
  // A group without a line, whether by option or because its fit failed, loses its parameters and
  // its fit line further down.
  const bool no_line = ctx->flags.no_fit_line || unfitted(ctx, g);
  // R-square and the confidence level share one place, with R-square first. A Weibayes fit without
  // failures shows the level even when confidence curves are turned off.
  if (r_square_shown(ctx, g))
    items[11] = INSET_RSQUARE;
  else if (ctx->fit_method_code == FIT_WEIBAYES && g != nullptr && g->failure_frequency == 0)
    items[11] = INSET_CONFIDENCE;
  else if (ctx->flags.no_confidence_curves || no_line)
    items[11] = INSET_EMPTY;
  else
    items[11] = INSET_CONFIDENCE;
  items[12] = no_line ? INSET_EMPTY : INSET_FIT;
  items[13] = INSET_END;
  // Clears both group codes along with the parameters, so no half-open group is left behind.
  if (no_line)
    for (int i = 0; i < 5; ++i) items[i] = INSET_EMPTY;
  // Comes last because it overrides the choices above: the parameters and the counts by censoring
  // give way to the total and the number of modes.
  if (combined(ctx)) {
    for (int i = 0; i < 9; ++i) items[i] = INSET_EMPTY;
    items[9] = INSET_N;
    items[10] = INSET_FAILURE_MODES;
  }
}

uint32_t item_label_message(int32_t code) {
  static const uint32_t k[] = {675, 676, 103, 125, 126, 127, 128, 129, 130, 102, 164, 677, 678, 100, 571};
  // Indexed by item code; a code outside 0 to 14 gives message 0 instead of a read past the table.
  return code >= 0 && code <= 14 ? k[code] : 0;
}
uint32_t parameter_label_message(int32_t code) {
  static const uint32_t k[] = {55, 56, 56, 59, 110, 145};
  return code >= 0 && code <= 5 ? k[code] : 0;
}

// Turns the item list into lines. The position in the list is kept in the contents record, not in
// a local, because take_label moves it on while lines() is looping over it.
struct builder {
  proc_context* ctx;
  group_record* g;
  inset_contents* in;
  const statement_node* inset;  // the INSET statement, or null
  // Address of the link that the next line is hung on: first the head of the list, then the last
  // line's next field, so lines keep their order without a search.
  inset_line** tail;

  // The INSET label of the next entry, when that entry says one follows; the
  // entry and the label are consumed either way so later labels keep their items.
  const char* take_label(int32_t* length) {
    const double* items = in->items;
    // Reading one place ahead is within the list because an end mark follows the last item, and
    // lines() stops at that mark.
    if (items[in->item_index + 1] != INSET_LABEL_FOLLOWS) return nullptr;
    ++in->item_index;
    // Counted even when no text is found, so label k belongs to the k-th item that announced one.
    const int32_t k = in->label_index++;
    if (inset == nullptr || !given(inset, IS_LABELS) || k >= slot_list_count(inset, IS_LABELS)) return nullptr;
    // The labels lie one after another in fixed widths, so label 2 starts at byte 50.
    const char* text = static_cast<const char*>(statement_slot(inset, IS_LABELS)->list) + kInsetLabelWidth * k;
    int32_t n = 0;
    while (n < 24 && text[n] != 0) ++n;
    *length = n;
    return text;
  }

  int32_t add_line(uint32_t label_message, const char* value, int32_t value_length) {
    auto* line = static_cast<inset_line*>(pool_allocate(ctx->analysis_pool, sizeof(inset_line), 0));
    if (line == nullptr) {
      host_report_no_memory(sizeof(inset_line));
      return 1016;
    }
    // Zeroing also clears the link, which ends the list at this line until another is added.
    std::memset(line, 0, sizeof *line);
    std::memset(line->label, ' ', 24);
    std::memset(line->value, ' ', 24);
    int32_t n = 0;
    if (const char* user = take_label(&n); user != nullptr) {
      std::memcpy(line->label, user, static_cast<size_t>(n));
      line->label_length = trimmed(line->label, n);
    } else {
      char buf[25];
      std::memset(buf, ' ', sizeof buf);
      host_format_message(buf, 24, 510, label_message);
      std::memcpy(line->label, buf, 24);
      line->label_length = trimmed(line->label, 24);
    }
    // Numbers may come padded on the left. The blanks are dropped so that the measured width is
    // that of the visible digits, and what is left is cut to 24 characters.
    int32_t lead = 0;
    while (lead < value_length && value[lead] == ' ') ++lead;
    const int32_t vn = value_length - lead < 24 ? value_length - lead : 24;
    if (vn > 0) std::memcpy(line->value, value + lead, static_cast<size_t>(vn));
    line->value_length = trimmed(line->value, 24);
    *tail = line;
    tail = &line->next;
    ++in->line_count;
    return 0;
  }

  int32_t count_line(int32_t code, double value) {
    char f[9];
    std::memset(f, ' ', sizeof f);
    // A count that is not a number is shown as 0, since converting it to an integer would be
    // undefined.
    host_format_int(value == value ? static_cast<int64_t>(value) : 0, 8, f);
    return add_line(item_label_message(code), f, 8);
  }
  int32_t number_line(uint32_t label, double value) {
    char f[9];
    std::memset(f, ' ', sizeof f);
    host_format_double(value, 8, 82, f);
    return add_line(label, f, 8);
  }

  int32_t item_line(int32_t code) {
    const group_record& r = *g;
    switch (code) {
      case INSET_UNCENSORED: return count_line(code, r.failure_frequency);
      // The failures of modes FMODE leaves out are plotted as censored: they
      // are counted with them, so that the counts add up to the units plotted.
      case INSET_RIGHT: return count_line(code, r.right_censored_frequency + r.excluded_failure_frequency);
      case INSET_LEFT: return count_line(code, r.left_censored_frequency);
      case INSET_INTERVAL: return count_line(code, r.interval_censored_frequency);
      case INSET_N: return count_line(code, r.total_frequency);
      case INSET_FAILURE_MODES: return count_line(code, ctx->driver.mode_count);
      case INSET_CONFIDENCE: {
        // Both sources are fractions turned into percent: an alpha of 0.05 gives 95, and the value
        // line gets a percent sign after its last digit.
        const double pct = ctx->fit_method_code == FIT_WEIBAYES ? ctx->weibayes_confidence * 100 : (1 - ctx->alpha) * 100;
        char f[16];
        std::memset(f, ' ', sizeof f);
        host_format_double(pct, -6, 99, f);
        int32_t n = 0;
        while (n < 5 && f[n] != 0) ++n;
        // Trimming before the sign is added keeps a blank from standing between the number and the
        // percent sign.
        n = trimmed(f, n);
        f[n++] = '%';
        return add_line(103, f, n);
      }
      case INSET_RSQUARE: return number_line(164, r.outcome.r_square);
      case INSET_FIT: {
        char f[25];
        std::memset(f, ' ', sizeof f);
        host_format_message(f, 24, 510, fit_method_message(ctx->fit_method_code));
        return add_line(102, f, 24);
      }
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
      // The counting of events is left to the upper layer, and other kinds of plot get 0.
      case 8: return count_line(code, is_mcf(ctx) ? ctx->upper->recurrence_count(ctx, g, code) : 0);
      default: return count_line(code, 0);
    }
  }

  int32_t parameter_line(int32_t code) {
    const group_record& r = *g;
    // The default result, so an unknown code or a group without a fitted mean shows the host's
    // missing value instead of a stale number.
    const double missing = host_missing_value();
    double v = missing;
    switch (code) {
      case 0: v = r.parameters[0]; break;
      case 1: v = r.parameters[1]; break;
      case 2: v = r.outcome.weibull_scale; break;
      case 3: v = r.outcome.weibull_shape; break;
      case 4: v = ctx->threshold; break;
      case 5: v = r.dist_fit != nullptr ? r.dist_fit->mean.value : missing; break;
      default: break;
    }
    return number_line(parameter_label_message(code), v);
  }

  // An item this plot cannot show: its message, and false.
  bool item_fits(int32_t code) {
    const bool mcf = is_mcf(ctx);
    // The comma expression logs the message and then yields false. The kind of plot is tested
    // before the fit method, so an item gets one message at most.
    if (!mcf && code >= 3 && code <= 8) return host_log_message(510, 131), false;
    if (mcf && !(code == INSET_CONFIDENCE || (code >= 3 && code <= 8))) return host_log_message(510, 601), false;
    if (!mcf && code == INSET_RSQUARE && !(ctx->fit_method_code == FIT_LSYX || ctx->fit_method_code == FIT_LSXY))
      return host_log_message(510, 165), false;
    if (combined(ctx) && !(code == INSET_CONFIDENCE || code == INSET_N || code == INSET_FAILURE_MODES))
      return host_log_message(510, 572), false;
    return true;
  }

  // Walks the item list once and adds lines. Checking is for the user's own items; the built-in
  // list was already made to suit the plot and passes without messages.
  int32_t lines(bool checked) {
    const double* items = in->items;
    for (in->item_index = 0; in->item_index < in->item_places && items[in->item_index] != INSET_END;
         ++in->item_index) {
      const int32_t code = static_cast<int32_t>(items[in->item_index]);
      // A label mark met here belongs to no item, since take_label steps over the mark of the item
      // before it.
      if (code == INSET_EMPTY || code == INSET_LABEL_FOLLOWS) continue;
      if (code < 20) {
        if (checked && !item_fits(code)) {
          int32_t ignored = 0;
          // A refused item still uses up its label, or the labels after it would move to the wrong
          // items.
          take_label(&ignored);
          continue;
        }
        if (int32_t st = item_line(code); st != 0) return st;
        continue;
      }
      // A distribution group: its parameters up to its closing code.
      int32_t close = in->item_index + 1;
      while (close < in->item_places && items[close] != code && items[close] != INSET_END) ++close;
      // A group can be passed over silently, when there is no fit to show, or with a message, when
      // the user named a group that does not suit the plot or its distribution.
      bool skip = false;
      if (checked && is_mcf(ctx)) {
        host_log_message(510, 600);
        skip = true;
      } else if (ctx->fit_method_code == FIT_NONE || combined(ctx) || unfitted(ctx, g)) {
        skip = true;
      } else if (checked && code != distribution_group_code(ctx->dist_code)) {
        host_log_message(510, 114);
        skip = true;
      }
      // Ends on the closing code, which the outer loop then steps over. For 54, 2, 3, empty, 54 it
      // adds two lines and the outer loop goes on at place 5. An unclosed group runs to the end
      // mark.
      for (++in->item_index; in->item_index < close; ++in->item_index) {
        const int32_t p = static_cast<int32_t>(items[in->item_index]);
        if (p == INSET_LABEL_FOLLOWS || p == INSET_EMPTY) continue;
        if (skip) {
          int32_t ignored = 0;
          take_label(&ignored);
          continue;
        }
        if (int32_t st = parameter_line(p); st != 0) return st;
      }
    }
    return 0;
  }
};

double measure(gfx_text_block* b, const char* text, int32_t n) {
  // An empty text has no width and leaves the block as it was.
  if (n <= 0) return 0;
  b->text = text;
  b->length = static_cast<int16_t>(n);
  b->x = b->y = 0;
  host_gfx_measure_text(b);
  return b->width;
}

// Widths of the text block from its lines and header; label widths are rounded
// up to whole units on request so that a label never ends inside its value.
void measure_lines(inset_contents* in, gfx_text_block* b, bool whole_units) {
  in->label_width = in->value_width = 0;
  for (inset_line* l = in->lines; l != nullptr; l = l->next) {
    double w = measure(b, l->label, l->label_length);
    if (whole_units) w = std::ceil(w);
    in->label_width = std::fmax(in->label_width, w);
    in->value_width = std::fmax(in->value_width, measure(b, l->value, l->value_length));
  }
  if (in->header_length > 0) in->header_width = measure(b, in->header, in->header_length);
  // Without any value the box needs no gap and no second column. The side margins are not part of
  // this width; tw() adds them.
  in->box_width = in->value_width > 0 ? in->label_width + in->column_gap + in->value_width : in->label_width;
  if (in->box_width < in->header_width) in->box_width = in->header_width;
}

void full_box_height(inset_contents* in) {
  const int32_t n = in->line_count;
  // Three lines of height 4 with gap and margin 1 need 12 + 2 + 2 = 16. A header adds 4 + 2,
  // giving 22, or twice the line height in a compact box.
  in->box_height = n * in->line_height + (n > 0 ? (n - 1) * in->line_gap : 0) + 2 * in->margin;
  if (in->header_length > 0)
    in->box_height += in->compact ? 2 * in->line_height : in->line_height + 2 * in->margin;
}

gfx_context* graphics(const proc_context* ctx) {
  return static_cast<gfx_context*>(ctx->plot_layout_record->graphics_context);
}

// HEADER= of the INSET statement, else the MCF difference's title; true when
// the inset has a header.
bool inset_header(const proc_context* ctx, inset_contents* in, int32_t from_inset, const statement_node* inset) {
  // The statement's header wins over the combined title. At most 40 bytes are kept, to fit the
  // header field.
  const char* text = nullptr;
  int32_t n = 0;
  if (from_inset && inset != nullptr && given(inset, IS_HEADER)) {
    text = static_cast<const char*>(statement_slot(inset, IS_HEADER)->list);
    while (text != nullptr && n < 40 && text[n] != 0) ++n;
  } else if (ctx->driver.combined_title_length > 0 && is_mcf(ctx)) {
    text = ctx->driver.combined_title;
    n = utf8_cut_length(text, ctx->driver.combined_title_length, 40);  // its group labels may be whole
  } else {
    return false;
  }
  std::memset(in->header, ' ', 40);
  if (n > 0) std::memcpy(in->header, text, static_cast<size_t>(n));
  in->header_length = trimmed(in->header, n);
  // True also for a header that is all blanks, whose trimmed length is zero; drawing goes by the
  // length.
  return true;
}

// Compact insets sit on the text cells. The host snaps to the nearest cell;
// placement wants the cell edge on one side of the value.
double cell_size(const proc_context* ctx, int32_t axis) {
  const gfx_context* gc = graphics(ctx);
  // Zero means the cell size is unknown, and the functions below then return the host's nearest
  // cell as it is.
  if (gc == nullptr || gc->state == nullptr) return 0;
  return axis == 1 ? gc->state->cell_width : gc->state->cell_height;
}
double snap_up(const proc_context* ctx, double v, int32_t axis) {
  const double c = cell_size(ctx, axis);
  double s = host_gfx_snap_to_cell(nullptr, v, axis, 0);
  // With cells at even numbers, 4.6 snaps to 4 and is raised to 6, while 5.2 snaps to 6 and stays.
  if (c > 0 && s < v - kTolerance) s += c;
  return s;
}
double snap_down(const proc_context* ctx, double v, int32_t axis) {
  const double c = cell_size(ctx, axis);
  double s = host_gfx_snap_to_cell(nullptr, v, axis, 0);
  // The mirror case: 5.2 snaps to 6 and is lowered to 4. The tolerance keeps a value already on an
  // edge from moving a whole cell.
  if (c > 0 && s > v + kTolerance) s -= c;
  return s;
}

}  // namespace

// Fills in font, height, colours and spacing, going from the INSET statement's own options to the
// plot's and then to the graphics options. The position must already be stored in the record,
// because margin positions have a font rule of their own.
void set_inset_text_attributes(proc_context* ctx, inset_contents* in, int32_t from_inset, const statement_node* inset,
                               gfx_text_block* block) {
  const plot_layout* l = ctx->plot_layout_record;
  const gfx_context* gc = graphics(ctx);
  const gfx_options* o = gc != nullptr ? gc->options : nullptr;
  // Blank means "not chosen", which the drawing step later turns into the plot's own colour, so
  // leftovers must not remain here.
  std::memset(in->fill_color, ' ', 8);
  std::memset(in->header_fill_color, ' ', 8);
  std::memset(in->text_color, ' ', 8);
  in->fill_given = in->header_fill_given = in->frame_color_given = 0;
  host_gfx_init_text(block);
  // A starting value that later choices replace: the device's cell height, or the layout's text
  // height when the graphics state is absent.
  in->line_height = gc != nullptr && gc->state != nullptr ? gc->state->cell_height : l->text_height;
  set8(in->font, l->value_font);
  set8(in->frame_color, l->axis_colour_name);
  const char* plot_ctext = option_value_count(ctx->current_statement, OPT_CTEXT) > 0
                               ? statement_slot(ctx->current_statement, OPT_CTEXT)->value.name
                               : nullptr;
  auto options_height = [&]() {
    if (o != nullptr && o->text_height > 0) {
      // The option has its own unit and is converted to the vertical units used for the box.
      in->line_height = host_gfx_size_to_units(nullptr, o->text_unit, 2, o->text_height);
      in->height_given = 1;
    }
  };
  auto font_cascade = [&]() {
    if (!blank8(ctx->axes.font))
      set8(in->font, ctx->axes.font);
    else if (o != nullptr && !blank8(o->text_font))
      set8(in->font, o->text_font);
  };
  auto ctext_cascade = [&]() {
    if (plot_ctext != nullptr)
      set8(in->text_color, plot_ctext);
    else if (o != nullptr && !blank8(o->text_color))
      set8(in->text_color, o->text_color);
  };
  const bool device_compact = gc != nullptr && gc->device != nullptr && gc->device->compact == 'Y';
  if (from_inset && inset != nullptr) {
    if (given(inset, IS_HEIGHT)) {
      in->line_height = statement_slot(inset, IS_HEIGHT)->value.number;
      in->height_given = 1;
    } else {
      options_height();
    }
    if (given(inset, IS_FONT)) {
      const option_slot* s = statement_slot(inset, IS_FONT);
      const char* text = s->list != nullptr ? static_cast<const char*>(s->list) : s->value.name;
      // The list form is a string ending in NUL; the short form is an eight-byte name padded with
      // blanks.
      const int32_t n = s->list != nullptr ? static_cast<int32_t>(std::strlen(text)) : trimmed(text, 8);
      host_gfx_resolve_font(text, n, in->font);
    } else if (!blank8(ctx->axes.font) || (o != nullptr && !blank8(o->text_font))) {
      font_cascade();
    } else if (given(inset, IS_POSITION) && margin_position(in->position)) {
      // For a margin position, reached only when neither the statement, the plot nor the graphics
      // options name a font, the layout's value font is dropped.
      std::memset(in->font, ' ', 8);
    }
    if (given(inset, IS_CFRAME)) set8(in->frame_color, name8(inset, IS_CFRAME)), in->frame_color_given = 1;
    if (given(inset, IS_CTEXT))
      set8(in->text_color, name8(inset, IS_CTEXT));
    else
      ctext_cascade();
    // BLANK is a keyword here, whatever case the user wrote it in.
    if (given(inset, IS_CFILL)) set8_upper(in->fill_color, name8(inset, IS_CFILL)), in->fill_given = 1;
    if (given(inset, IS_CFILLH))
      set8_upper(in->header_fill_color, name8(inset, IS_CFILLH)), in->header_fill_given = 1;
    else
      set8(in->header_fill_color, in->fill_color);
    // Uses the text colour as its default, so it has to follow the choice of that colour.
    set8(in->header_text_color, given(inset, IS_CHEADER) ? name8(inset, IS_CHEADER) : in->text_color);
  } else {
    options_height();
    font_cascade();
    ctext_cascade();
    set8(in->header_text_color, in->text_color);
  }
  // Compact needs both a font that is blank or NONE and a device that asks for it. Such a box is
  // laid out in whole text cells.
  in->compact = (blank8(in->font) || std::memcmp(in->font, "NONE    ", 8) == 0) && device_compact;
  block->height = static_cast<float>(in->line_height);
  set8(block->font, in->font);
  // Needs the height and font just put into the block, or the width would be that of other text.
  if (inset_header(ctx, in, from_inset, inset)) in->header_width = measure(block, in->header, in->header_length);
  const double J = gc != nullptr && gc->state != nullptr && gc->state->cell_aspect > 0 ? gc->state->cell_aspect
                                                                                       : (l->cell_aspect > 0 ? l->cell_aspect : 1);
  // A quarter of the line height with a ceiling: height 4 gives 1, height 12 gives 2.5 instead of
  // 3.
  in->margin = std::fmin(0.25 * in->line_height, 2.5);
  in->margin_x = in->margin / J;
  in->column_gap = 3 * in->margin_x;
  // Compact lines follow each other without a gap, since any space between them would take them
  // off the cells.
  in->line_gap = in->compact ? 0 : in->margin;
}

// Returns 0 also when the inset is turned off; 1016 is for a lack of memory. The record and its
// items come from the analysis pool, so they are not freed here.
int32_t build_inset_contents(proc_context* ctx, group_record* g) {
  auto* in = static_cast<inset_contents*>(pool_allocate(ctx->analysis_pool, sizeof(inset_contents), 0));
  if (in == nullptr) {
    host_report_no_memory(sizeof(inset_contents));
    return 1016;
  }
  std::memset(in, 0, sizeof *in);
  ctx->plot.inset = in;
  in->inset_on = 1;
  std::memset(in->position, ' ', 8);
  std::memset(in->reference_point, ' ', 8);
  std::memset(in->header, ' ', 40);
  // The inset belongs to the plot statement just before it, so only the directly following
  // statement counts, and only when its keyword begins with INS.
  const statement_node* inset = ctx->current_statement != nullptr ? ctx->current_statement->next : nullptr;
  if (inset != nullptr && !keyword_begins(inset, "INS")) inset = nullptr;

  const double* user_items = inset != nullptr && given(inset, IS_ITEMS)
                                 ? static_cast<const double*>(statement_slot(inset, IS_ITEMS)->list)
                                 : nullptr;
  const int32_t user_count = user_items != nullptr ? slot_list_count(inset, IS_ITEMS) : 0;
  // One place more than the user's items, for the end mark that lines() and take_label rely on.
  const int32_t places = user_count > 0 ? user_count + 1 : kDefaultPlaces;
  in->items = static_cast<double*>(pool_allocate(ctx->analysis_pool, 8ull * static_cast<uint64_t>(places), 0));
  if (in->items == nullptr) {
    host_report_no_memory(8ull * static_cast<uint64_t>(places));
    return 1016;
  }
  in->item_places = places;
  if (user_count > 0) {
    std::memcpy(in->items, user_items, 8ull * static_cast<uint64_t>(user_count));
    in->items[user_count] = INSET_END;
  } else {
    default_items(ctx, g, in->items);
  }

  gfx_text_block block;
  float corners[8] = {};
  if (inset != nullptr) {
    in->no_frame = option_steps::flag(inset, 1);
    if (given(inset, IS_POSITION)) {
      // 0 means no position was given, 1 a named one and 2 the user's own coordinates.
      in->position_kind = 1;
      set8_upper(in->position, name8(inset, IS_POSITION));
      // Margin positions are for graphs that are not split into panels; otherwise the inset is
      // turned off with a message and the graph goes on.
      if (ctx->layout != LAYOUT_ALL_DATA && margin_position(in->position)) {
        host_log_message(510, 133);
        in->inset_on = 0;
        return 0;
      }
    } else if (given(inset, IS_X) && given(inset, IS_Y)) {
      in->position_kind = 2;
      set8(in->position, "USER    ");
      in->x = statement_slot(inset, IS_X)->value.number;
      in->y = statement_slot(inset, IS_Y)->value.number;
      // 2 stands for data values and 3 for percents of the frame; user_point() branches on it.
      in->unit = option_steps::flag(inset, 2) ? 2 : 3;
    }
    if (given(inset, IS_REFPOINT)) {
      if (in->position_kind == 2)
        set8_upper(in->reference_point, name8(inset, IS_REFPOINT));
      else
        host_log_message(510, 132);
    }
  }
  if (ctx->device_graphics_open) {
    // Comes before the lines are measured because it sets the font, height and gaps that the
    // measuring uses.
    set_inset_text_attributes(ctx, in, inset != nullptr, inset, &block);
    block.box = corners;
  } else {
    // Template graphs measure nothing but still show the header.
    inset_header(ctx, in, inset != nullptr, inset);
  }
  builder b{ctx, g, in, inset, &in->lines};
  // Only items the user listed are checked; an INSET statement without items uses the built-in
  // list unchecked.
  if (int32_t st = b.lines(inset != nullptr && user_count > 0); st != 0) return st;
  if (ctx->device_graphics_open) {
    // If every item was refused there is no box to draw, so the later steps are turned off.
    if (in->line_count == 0) {
      in->inset_on = 0;
      return 0;
    }
    measure_lines(in, &block, false);
    full_box_height(in);
  }
  return 0;
}

namespace {

// Where an inset box goes: the plot area widened by its offsets, the gaps
// kept from its edges, and the box's width and height.
struct inset_frame {
  proc_context* ctx;
  inset_contents* in;
  const plot_layout* l;
  double J = 1, x0 = 0, x1 = 0, y0 = 0, y1 = 0, gx = 0, gy = 0;
  // Width and height of the box with margins as it was before any shrinking. After scale_by() they
  // are out of date, which is why later methods use tw() and box_height.
  double TW = 0, BH = 0;

  bool is(const char* p) const { return std::memcmp(in->position, p, 8) == 0; }
  bool rp(const char* p) const { return std::memcmp(in->reference_point, p, 8) == 0; }
  // A refused position turns the inset off.
  int32_t off(uint32_t message, double v) {
    host_log_message(510, message, v);
    in->inset_on = 0;
    // The value to hand on as a status: nonzero stops the placing.
    return 1;
  }
  void start();
  void size_compact_cells();
  bool to_axis(double* v, bool log_axis, bool probability_axis, uint32_t log_message, uint32_t percent_message);
  int32_t user_point(double* c, double* b);
  int32_t user_corner(double* left, double* bottom);
  int32_t place(double* left, double* bottom);
  void snap_to_cells();
  void header_band();
  void scale_by(double s);
  double tw() const { return in->box_width + 2 * in->margin_x; }
  void keep_vertical(bool keep_bottom, bool keep_top);
  void keep_horizontal(bool keep_left, bool keep_right);
  void remeasure_off_cells();
  void shrink_inside();
  void clip_blank_fill();
};

void inset_frame::start() {
  J = l->cell_aspect > 0 ? l->cell_aspect : 1;
  x0 = l->plot_left - l->horizontal_offset, x1 = l->plot_left + l->plot_width + l->horizontal_offset;
  y0 = l->plot_bottom - l->vertical_offset, y1 = l->plot_bottom + l->plot_height + l->vertical_offset;
  const double K = 0.02 * (x1 - x0);
  // The gap is the pad, but no more than 2 percent of the frame's width, so a wide pad does not
  // push the box far inward.
  gx = l->horizontal_offset > K ? K : l->horizontal_offset;
  gy = gx / J;
}

// The rows of cells a line covers, counted from a cell edge so that the
// answer does not depend on where the measuring point falls; half of it
// above and below the lines, two for a header.
void inset_frame::size_compact_cells() {
  const double edge = snap_up(ctx, 50, 2);
  // With cells 2 high, a line of height 2 gives 2 and a line of height 3 gives 4, since a line
  // that covers part of a cell takes all of it.
  const double cell = edge - snap_down(ctx, edge - in->line_height, 2);
  in->cell_height = cell;
  in->margin = 0.5 * cell;
  // Three lines with cells of 2 give (3 + 1) * 2 = 8, and 12 with a header.
  in->box_height = (in->line_count + 1) * cell + (in->header_length > 0 ? 2 * cell : 0);
}

// A data value on its axis: a decimal logarithm, a standardized quantile of
// a percent, or the value itself; false when refused.
bool inset_frame::to_axis(double* v, bool log_axis, bool probability_axis, uint32_t log_message,
                          uint32_t percent_message) {
  if (log_axis) {
    // Tested before the logarithm is taken. The negated form also refuses a value that is not a
    // number.
    if (!(*v > kTinySigma)) return off(log_message, *v), false;
    *v = std::log10(*v);
  } else if (probability_axis) {
    if (!(*v >= 0 && *v <= 100)) return off(percent_message, *v), false;
    *v = ctx->distribution.std_quantile(*v / 100);
  }
  return true;
}

// The user's point in plot coordinates: percents of the frame, or data values.
int32_t inset_frame::user_point(double* c, double* b) {
  if (in->unit == 3) {
    // Strict limits: a point on the frame itself is refused. With a frame from 10 to 90, x = 25
    // gives 30.
    if (!(in->x > 0 && in->x < 100)) return off(134, in->x);
    if (!(in->y > 0 && in->y < 100)) return off(135, in->y);
    *c = x0 + in->x / 100 * (x1 - x0);
    *b = y0 + in->y / 100 * (y1 - y0);
    return 0;
  }
  double x = in->x, y = in->y;
  const bool rotate = ctx->flags.rotate != 0, mcf = is_mcf(ctx);
  const bool life_log = lifetime_axis_logarithmic(ctx);
  // On a plot that is not an MCF plot, rotation decides which coordinate is the probability and
  // which the lifetime. A value refused here has already been logged, so the caller just stops.
  if (!to_axis(&x, mcf ? ctx->plot.lifetime.horizontal_log != 0 : !rotate && life_log, !mcf && rotate, 141, 142))
    return 1;
  *c = x * l->horizontal_mapping_scale + l->horizontal_mapping_origin;
  // Checks the mapped position, so a value that is valid on its axis but outside the plotted range
  // is refused too. The message quotes the value as the user gave it.
  if (!(*c > l->plot_left - l->horizontal_offset + kTolerance &&
        *c < l->plot_left + l->plot_width + l->right_offset - kTolerance))
    return off(137, in->x);
  if (!to_axis(&y, mcf ? ctx->plot.lifetime.vertical_log != 0 : rotate && life_log, !mcf && !rotate, 143, 144))
    return 1;
  *b = y * l->vertical_mapping_scale + l->vertical_mapping_origin;
  if (!(*b > l->plot_bottom - l->vertical_offset + kTolerance &&
        *b < l->plot_bottom + l->plot_height + l->vertical_offset - kTolerance))
    return off(138, in->y);
  return 0;
}

// The box's lower left corner from the user's point and the corner of the
// box that it names.
int32_t inset_frame::user_corner(double* left, double* bottom) {
  double c, b;
  if (const int32_t st = user_point(&c, &b); st != 0) return st;
  if (rp("TR      ")) {
    *left = c - TW, *bottom = b - BH;
  } else if (rp("TL      ")) {
    *left = c, *bottom = b - BH;
  } else if (rp("BR      ")) {
    *left = c - TW, *bottom = b;
  } else {
    *left = c, *bottom = b;
    // Stored back because shrink_inside() later reads the reference point to decide which edges
    // stay in place.
    set8(in->reference_point, "BL      ");
  }
  return 0;
}

int32_t inset_frame::place(double* left, double* bottom) {
  const bool corner = is("NW      ") || is("NE      ") || is("SW      ") || is("SE      ");
  // Wide gaps are cut to a fixed small one, with the aspect applied along x so that both look
  // alike.
  if (corner && gx > 5 && gy > 5) gx = 2 * J, gy = 2;
  if (is("NW      ")) {
    *left = x0 + gx, *bottom = y1 - gy - BH;
  } else if (is("NE      ")) {
    *left = x1 - gx - TW, *bottom = y1 - gy - BH;
  } else if (is("SW      ")) {
    *left = x0 + gx, *bottom = y0 + gy;
  } else if (is("SE      ")) {
    *left = x1 - gx - TW, *bottom = y0 + gy;
  } else if (is("N       ") || is("S       ")) {
    *left = l->plot_left + l->plot_width / 2 - TW / 2;
    // The same limit for a position that touches only one edge: above 5 the gap becomes 2.
    const double g = gy > 5 ? 2 : gy;
    *bottom = is("N       ") ? y1 - g - BH : y0 + g;
  } else if (is("W       ") || is("E       ")) {
    const double g = gx > 5 ? 2 * J : gx;
    *left = is("W       ") ? x0 + g : x1 - g - TW;
    *bottom = l->plot_bottom + l->plot_height / 2 + BH / 2 - BH;
  } else if (is("USER    ")) {
    return user_corner(left, bottom);
  } else {
    // An unknown name ends here. Because of the failure status, draw_inset stops before any corner
    // is stored.
    host_log_message(510, 136, trimmed(in->position, 8), in->position);
    in->inset_on = 0;
    return 1;
  }
  return 0;
}

// A compact box sits on the cells, inside the frame.
void inset_frame::snap_to_cells() {
  const double cell = in->cell_height;
  if (is("NW      ") || is("NE      ") || is("N       ")) {
    // Half a cell off the grid leaves the half-cell margin around the lines. With cells of 2 and
    // the frame's top at 90, a box top of 89 goes to 90 + 1 = 91 and is brought back to 89.
    double top = snap_up(ctx, in->box_y1, 2) + 0.5 * cell;
    if (top >= y1) top -= cell;
    in->box_y1 = top, in->box_y0 = top - BH;
  } else {
    double b = snap_down(ctx, in->box_y0, 2) - 0.5 * cell;
    // Raises the bottom in whole cells until it is inside the frame; the count bounds the loop if
    // the cells are tiny.
    for (int i = 0; b <= y0 && i < 10000; ++i) b += cell;
    in->box_y0 = b, in->box_y1 = b + BH;
  }
}

void inset_frame::header_band() {
  if (in->header_length <= 0) return;
  in->header_band_x0 = in->box_x0;
  in->header_band_x1 = in->box_x1;
  // Derived from the top edge of the box, so it must be worked out again after each move or change
  // of size.
  in->header_band_y = in->box_y1 - (in->compact ? 2 * in->cell_height : in->line_height + 2 * in->margin);
}

void inset_frame::scale_by(double s) {
  // Text height, widths and margins shrink by one factor, so the box keeps its proportions. The
  // corners are left alone and must be set again by the caller.
  in->line_height *= s, in->box_width *= s, in->margin_x *= s, in->column_gap *= s;
  in->box_height *= s, in->margin *= s, in->line_gap *= s;
}

void inset_frame::keep_vertical(bool keep_bottom, bool keep_top) {
  // Shrinking in one direction also changes the other. This picks the edge that stays where it is,
  // or the middle when neither is named.
  const double bh = in->box_height;
  if (keep_bottom)
    in->box_y1 = in->box_y0 + bh;
  else if (keep_top)
    in->box_y0 = in->box_y1 - bh;
  else {
    const double mid = (in->box_y0 + in->box_y1) / 2;
    in->box_y0 = mid - bh / 2, in->box_y1 = mid + bh / 2;
  }
}

void inset_frame::keep_horizontal(bool keep_left, bool keep_right) {
  const double w = tw();
  if (keep_left)
    in->box_x1 = in->box_x0 + w;
  else if (keep_right)
    in->box_x0 = in->box_x1 - w;
  else {
    const double mid = (in->box_x0 + in->box_x1) / 2;
    in->box_x0 = mid - w / 2, in->box_x1 = mid + w / 2;
  }
}

// Off the cells the box can shrink: measured again in a font of its own,
// its corners where they were.
void inset_frame::remeasure_off_cells() {
  host_log_message(510, 111);
  // A font that can be drawn at any height is needed, since the text is about to be scaled.
  set8(in->font, "SIMPLEX ");
  in->compact = 0;
  // The lines are no longer tied to the cells, so they get the usual gap, and the height has to be
  // worked out with it.
  in->line_gap = in->margin;
  gfx_text_block b;
  float corners[8] = {};
  host_gfx_init_text(&b);
  b.box = corners;
  b.height = static_cast<float>(in->line_height);
  set8(b.font, in->font);
  measure_lines(in, &b, true);
  full_box_height(in);
  header_band();
}

// A box that crosses an edge of the frame shrinks to fit inside it, keeping
// the side its position names.
void inset_frame::shrink_inside() {
  // Must come first: cell text cannot be scaled, and the factors below use the newly measured
  // sizes.
  if (in->compact) remeasure_off_cells();
  const bool user = is("USER    ");
  if (in->box_x0 + kTolerance < x0) {
    const double A = in->box_x1 - x0, total = tw();
    // A is the room between the fixed right edge and the frame. With 40 of room for a box of 50
    // whose margins are 1, the factor is 40 / 50.8 = 0.787, so the box becomes 39.4 wide and stops
    // just short of the edge.
    scale_by(A / (in->box_width + in->margin_x * (2 + A / total)));
    in->box_x0 = in->box_x1 - tw();
    // A box at the bottom keeps its bottom and one at the top its top. For a user's point the
    // bottom stays only if BR was named; the side corner named stays on the right.
    keep_vertical((user && rp("BR      ")) || is("S       ") || is("SE      "), user || is("N       ") || is("NE      "));
    header_band();
  }
  if (in->box_x1 > x1 + kTolerance) {
    const double A = x1 - in->box_x0, total = tw();
    scale_by(A / (in->box_width + in->margin_x * (2 + A / total)));
    in->box_x1 = in->box_x0 + tw();
    keep_vertical((user && rp("BL      ")) || is("S       ") || is("SW      "), user || is("N       ") || is("NW      "));
    header_band();
  }
  if (in->box_y1 > y1 + kTolerance) {
    const double A = y1 - in->box_y0, bh = in->box_height;
    // The same idea for the height: room 40 for a height of 50 and margin 1 gives 40 / 50.8 again.
    scale_by(A / (bh + in->margin * A / bh));
    in->box_y1 = in->box_y0 + in->box_height;
    keep_horizontal((user && rp("BL      ")) || is("W       ") || is("SW      "), user || is("E       ") || is("SE      "));
    header_band();
  }
  if (in->box_y0 + kTolerance < y0) {
    const double A = in->box_y1 - y0, bh = in->box_height;
    scale_by(A / (bh + in->margin * A / bh));
    // The top edge stays and the bottom is set from the height after scaling. The edges are
    // handled one after another, so this step sees what the earlier ones changed.
    in->box_y0 = in->box_y1 - in->box_height;
    keep_horizontal((user && rp("TL      ")) || is("W       ") || is("NW      "), user || is("E       ") || is("NE      "));
    header_band();
  }
}

void inset_frame::clip_blank_fill() {
  // Only a framed box with the keyword BLANK is clipped. The fill name was turned to upper case
  // when it was stored, so one comparison is enough.
  if (!in->inset_on || in->no_frame || std::memcmp(in->fill_color, "BLANK   ", 8) != 0) return;
  const double box[4] = {in->box_x0, in->box_y0, in->box_x1, in->box_y1};
  gfx_clip_request r{};
  r.two = 2;
  r.byte16 = 1;
  r.box = box;
  if (host_gfx_add_clip_area(nullptr, &r, nullptr, 0, 7) == 0) {
    // Kept for draw_inset_background, which removes the clip. If the host refuses the area, the
    // count is left alone and there is nothing to remove.
    in->clip_token = r.token;
    in->clip_count = r.count;
  }
}

}  // namespace

// Works out the final box and draws nothing itself. It belongs before the plot's contents, so that
// a BLANK area is clipped in time, and before draw_inset_background, which uses the corners set
// here.
int32_t draw_inset(proc_context* ctx, group_record*) {
  inset_contents* in = ctx->plot.inset;
  if (in == nullptr) return 0;
  inset_frame f{ctx, in, ctx->plot_layout_record};
  if (in->position_kind == 0) set8(in->position, "NW      ");
  if (!in->inset_on) return 0;
  f.start();
  if (in->compact) f.size_compact_cells();
  // Taken after the compact sizing, which changes the box height.
  f.TW = in->box_width + 2 * in->margin_x, f.BH = in->box_height;
  double left = 0, bottom = 0;
  if (const int32_t st = f.place(&left, &bottom); st != 0) return st;
  in->box_x0 = left, in->box_y0 = bottom, in->box_x1 = left + f.TW, in->box_y1 = bottom + f.BH;
  // Needs the corners just stored, and a cell height above zero, as the steps inside are whole
  // cells.
  if (in->compact && in->cell_height > 0) f.snap_to_cells();
  f.header_band();
  const bool inside = in->box_x0 > f.x0 && in->box_x1 < f.x1 && in->box_y0 > f.y0 && in->box_y1 < f.y1;
  // Shrinking is tried only when the box is not strictly inside the frame, so a box that fits
  // keeps its size.
  if (!inside) f.shrink_inside();
  f.clip_blank_fill();
  return 0;
}

int32_t draw_inset_background(proc_context* ctx) {
  inset_contents* in = ctx->plot.inset;
  if (in == nullptr || !in->inset_on) return 0;
  const int32_t frame = host_gfx_color_index(nullptr, in->frame_color);
  if (in->no_frame) {
    // Without a frame there is no box to fill or colour, so the options meant for it are reported
    // as having no effect.
    if (in->fill_given) host_log_message(510, 661);
    if (in->header_fill_given) host_log_message(510, 662);
    if (in->frame_color_given) host_log_message(510, 663);
  } else {
    char pattern[8], fill[8];
    set8(fill, in->fill_color);
    if (std::memcmp(fill, "BLANK   ", 8) == 0) {
      std::memset(fill, ' ', 8);
      set8(pattern, "EMPTY   ");
      // The clip is lifted before the box and the text are drawn into the same area, and the count
      // is cleared so that a second call does not remove it again.
      if (in->clip_count > 0) host_gfx_remove_clip_area(nullptr, 2, &in->clip_token, in->clip_count, 0, 7);
      in->clip_count = 0;
    } else {
      set8(pattern, in->fill_given ? "SOLID   " : "EMPTY   ");
    }
    const bool header = in->header_length > 0;
    // With a header this box covers only the lines; its top edge is the bottom of the header band.
    host_gfx_draw_box(nullptr, in->box_x0, in->box_y0, header ? in->header_band_x1 : in->box_x1,
                      header ? in->header_band_y : in->box_y1, pattern, host_gfx_color_index(nullptr, fill), 3, frame,
                      1, 1);
    if (header) {
      if (in->fill_given || in->header_fill_given) {
        char hf[8];
        set8(hf, in->header_fill_color);
        const bool blank = std::memcmp(hf, "BLANK   ", 8) == 0;
        if (blank) std::memset(hf, ' ', 8);
        host_gfx_draw_box(nullptr, in->header_band_x0, in->header_band_y, in->box_x1, in->box_y1,
                          blank ? "EMPTY   " : "SOLID   ", host_gfx_color_index(nullptr, hf), 3, frame, 1, 1);
      } else {
        // Three sides are enough for an unfilled header, because the fourth is the top edge of the
        // box already drawn.
        host_gfx_draw_line(nullptr, in->header_band_x0, in->header_band_y, in->header_band_x0, in->box_y1, 1, frame);
        host_gfx_draw_line(nullptr, in->header_band_x0, in->box_y1, in->header_band_x1, in->box_y1, 1, frame);
        host_gfx_draw_line(nullptr, in->header_band_x1, in->box_y1, in->header_band_x1, in->header_band_y, 1, frame);
      }
    } else if (in->header_fill_given) {
      host_log_message(510, 664);
    }
  }
  // A blank text colour is the plot's own.
  int32_t text_color = host_gfx_color_index(nullptr, in->text_color);
  // A negative index stands for a colour that was not chosen. The header takes its turn after the
  // text, so it can fall back on the text's final colour.
  if (text_color < 0) text_color = ctx->plot.colors.text_color;
  int32_t header_color = host_gfx_color_index(nullptr, in->header_text_color);
  if (header_color < 0) header_color = text_color;
  gfx_text_block t;
  host_gfx_init_text(&t);
  set8(t.font, in->font);
  t.height = static_cast<float>(in->line_height);
  double x = in->box_x0 + in->margin_x, right = in->box_x1 - in->margin_x, y = in->box_y1 - in->margin;
  if (in->compact) {
    x = snap_up(ctx, x, 1);
    right = snap_down(ctx, right, 1);
    // Moves the start of the text up to a cell only while it stays below the top edge of the box.
    if (const double s = snap_up(ctx, y, 2); s < in->box_y1) y = s;
  }
  auto below = [&](double v) { return in->compact ? snap_down(ctx, v, 2) : v; };
  auto text = [&](const char* s, int32_t n, double at_x, double at_y, int32_t placement, int32_t color) {
    if (n <= 0) return;
    t.text = s;
    t.length = static_cast<int16_t>(n);
    t.x = static_cast<float>(at_x);
    t.y = static_cast<float>(at_y);
    t.placement = placement;
    t.color = color;
    host_gfx_draw_text(&t);
  };
  if (in->header_length > 0) {
    const double at = below(y - in->line_height);
    text(in->header, in->header_length, x, at, 1, header_color);
    // Passes the band's lower margin and the one above the lines. With the top at 100, margin and
    // gap 1 and height 4, the header sits at 95, the band ends at 94 and the lines sit at 89, 84
    // and so on.
    y = in->compact ? at - in->line_height : at - 2 * in->margin;
  }
  double at = below(y - in->line_height);
  for (const inset_line* l = in->lines; l != nullptr; l = l->next) {
    text(l->label, l->label_length, x, at, 1, text_color);
    // Placement 2 goes with the right margin, so the values line up at their right ends while the
    // labels line up at their left.
    text(l->value, l->value_length, right, at, 2, text_color);
    at = below(at - in->line_gap - in->line_height);
  }
  return 0;
}
