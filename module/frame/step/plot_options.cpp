// The options of a PROBPLOT or RPLOT statement, turned into the settings of
// the proc_context that the analysis and the drawing read.
#include <cmath>
#include <cstring>

#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/step/option_readers.h"
#include "frame/statement.h"
#include "frame/plot_layout.h"
#include "plots/draw/relation_transforms.h"
#include "regression/model_predict.h"
#include "util/text.h"

using namespace option_steps;

namespace {

// Labels of one reference list into 17-byte NUL-ended entries: a single text
// for a single value, else one per value; a mismatch drops the list.
int32_t read_reference_list(proc_context* ctx, const statement_node* node, int32_t values_id, int32_t labels_id,
                            uint32_t message_a, uint32_t message_b, reference_list* out) {
  *out = reference_list{};
  // An absent option or an empty list is no error: the caller gets a zeroed list, and its count of
  // 0 means nothing to draw.
  const option_slot* v = statement_slot(node, values_id);
  if (v == nullptr || !v->given || v->value.count <= 0) return 0;
  out->count = v->value.count;
  // The values are not copied. They stay in the option slot's own list, whereas the labels below
  // are copied into memory of the statement pool.
  out->values = static_cast<const double*>(v->list);
  const option_slot* l = statement_slot(node, labels_id);
  if (l == nullptr || !l->given) return 0;
  // A given code of 2 means that the list pointer holds one plain text, not an array of 17-byte
  // entries, so the label count has to be taken as 1 here.
  const bool single = l->given == 2;
  const int32_t label_count = single ? 1 : l->value.count;
  // Three values with two labels, or two values with one single text, end here. Values and labels
  // are both dropped, yet the return is 0, so the statement goes on without these reference lines.
  if ((single && out->count != 1) || label_count != out->count) {
    host_log_message(510, message_a);
    host_log_message(510, message_b);
    *out = reference_list{};
    return 0;
  }
  const uint64_t bytes = static_cast<uint64_t>(out->count) * kReferenceLabelWidth;
  auto* labels = static_cast<char*>(pool_allocate(ctx->statement_pool, bytes, 0x2006));
  if (labels == nullptr) {
    host_report_no_memory(bytes);
    return 1;
  }
  // The zero fill supplies the closing NUL of each entry, because the copies below stop at 16
  // characters and write none. Three labels take 51 bytes, and entry i starts at byte 17 * i.
  std::memset(labels, 0, bytes);
  const char* source = static_cast<const char*>(l->list);
  if (single)
    std::memcpy(labels, source, strnlen(source, kReferenceLabelWidth - 1));
  else
    for (int32_t i = 0; i < out->count; ++i)
      std::memcpy(labels + i * kReferenceLabelWidth, source + i * kReferenceLabelWidth,
                  strnlen(source + i * kReferenceLabelWidth, kReferenceLabelWidth - 1));
  out->labels = labels;
  return 0;
}

// Turns the switches of the statement into plot flags. Several slots switch something off and are
// stored negated, so that leaving them out keeps the feature on. The order matters, since later
// flags are derived from earlier ones, and the plot layout record must already exist because the
// last test reads it.
void read_flags(proc_context* ctx, const statement_node* node) {
  plot_flags& f = ctx->flags;
  f.show_multiples = flag(node, 1);
  f.no_plotting_positions = flag(node, 2);
  f.overlay = flag(node, 14);
  f.inborder = flag(node, 18);
  f.rotate = flag(node, 19);
  f.no_fit_line = flag(node, 20);
  f.no_confidence_curves = flag(node, 21);
  f.grid = !flag(node, 22);
  f.no_frame = flag(node, 23);
  f.no_vertical_ticks = flag(node, 25);
  f.no_horizontal_ticks = flag(node, 55);
  f.no_stress_ticks = flag(node, 56);
  f.no_vertical_label = flag(node, 26);
  f.no_horizontal_label = flag(node, 27);
  f.no_stress_label = flag(node, 57);
  // Template graphs draw the points all the same (their note names NOPPOS): the censored marks stay with them.
  f.censored_marks_plotted = !flag(node, 29) && (!f.no_plotting_positions || ctx->template_graphics);
  f.group_legend = !flag(node, 24);
  f.itprint = flag(node, 32);
  f.lrcl = flag(node, 33);
  f.mpgrid = flag(node, 34);
  f.minor_log_grid = flag(node, 35);
  f.percentile_output = !flag(node, 40);
  // Depends on percentile_output from the line above. The caller may still turn this flag on
  // afterwards, when the interval code is 5.
  f.lrclper = flag(node, 36) && f.percentile_output;
  f.readout = flag(node, 41);
  f.inset = !flag(node, 46);
  f.ppout = flag(node, 49);
  f.corrb = flag(node, 50);
  f.covb = flag(node, 51);
  // Binned censored marks need censored marks that would be plotted at all, so both bin flags test
  // the flag before it is cleared further down.
  f.cenbin = flag(node, 52) && f.censored_marks_plotted;
  f.ccenbin = flag(node, 53) && f.censored_marks_plotted;
  f.polishing = !flag(node, 13);
  f.itprintem = flag(node, 60);
  f.printprobs = flag(node, 61);
  f.noexclude = flag(node, 63);
  // ccenbin implies cenbin, and binning replaces the single marks. With slot 53 alone, ccenbin and
  // cenbin end up 1 and censored_marks_plotted 0. Moving these two lines above the bin flags would
  // make the bin flags read a cleared value.
  if (f.ccenbin) f.cenbin = 1;
  if (f.cenbin) f.censored_marks_plotted = 0;
  // Overlaid plots cannot bin. Setting the plotted flag back to 1 restores its earlier value,
  // because cenbin could not have been set without it.
  if (f.overlay && f.cenbin) {
    host_log_message(510, 161);
    f.cenbin = f.ccenbin = 0;
    f.censored_marks_plotted = 1;
  }
  if (f.overlay && ctx->plot_layout_record->inset_follows) host_log_message(510, 667);
}

// Exchanges the horizontal and vertical switches for a turned plot; the stress switches stay as
// they are. It must run once per statement, since a second call would undo the first.
void swap_axis_flags(plot_flags& f) {
  uint8_t t = f.no_horizontal_label;
  f.no_horizontal_label = f.no_vertical_label;
  f.no_vertical_label = t;
  t = f.no_horizontal_ticks;
  f.no_horizontal_ticks = f.no_vertical_ticks;
  f.no_vertical_ticks = t;
}

// Reads the shared fit criteria first, then the ones the plots add. The simultaneous bounds take
// the host's missing value when absent, so a reader can tell them from given numbers. The caller
// later adjusts pintervals: to 0 without confidence curves, and with a special case for 5.
void read_plot_criteria(proc_context* ctx, const statement_node* node) {
  read_fit_criteria(ctx, node);
  fit_criteria& c = ctx->criteria;
  const double missing = host_missing_value();
  ctx->weibayes_confidence = value(node, 80, 0.95);
  c.npintervals = int_value(node, 109, 0);
  c.pintervals = int_value(node, 110, 4);
  c.simultaneous_bounds[0] = value(node, 111, missing);
  c.simultaneous_bounds[1] = value(node, 112, missing);
  c.npoints = int_value(node, 123, 100);
}

// The percent list of the probability axis and its four indices.
int32_t read_percents(proc_context* ctx, const statement_node* node) {
  axis_settings& a = ctx->axes;
  plot_layout* l = ctx->plot_layout_record;
  a.percent_upper_given = given(node, 57);
  a.percent_upper = value(node, 57, 0);
  // The test is written as a negated range so that a NaN fails it too. A bound of exactly 0 or 100
  // is refused; it is then treated as not given, and the statement continues.
  if (a.percent_upper_given && !(a.percent_upper > 0 && a.percent_upper < 100)) {
    host_log_message(510, 900);
    a.percent_upper_given = 0;
  }
  a.percent_lower_given = given(node, 58);
  a.percent_lower = value(node, 58, 0);
  if (a.percent_lower_given && !(a.percent_lower > 0 && a.percent_lower < 100)) {
    host_log_message(510, 900);
    a.percent_lower_given = 0;
  }
  // Equal bounds count as crossed. Both are dropped, since neither can be preferred over the
  // other.
  if (a.percent_lower_given && a.percent_upper_given && a.percent_upper <= a.percent_lower) {
    host_log_message(510, 72);
    a.percent_lower_given = a.percent_upper_given = 0;
  }
  // Slot 11 wins when both lists are given; 0 stands for neither, which selects the default
  // percents.
  const int32_t list_id = given(node, 11) ? 11 : given(node, 99) ? 99 : 0;
  if (list_id == 0) {
    if (default_percent_list(ctx) != 0) return 1;
    double* p = a.percents;
    if (a.percent_lower_given) {
      // Looks downward for the last default percent not above the bound and overwrites it, so the
      // list stays increasing. With neighbours 5 and 10 and a bound of 7, the 5 becomes 7 and is
      // the first percent shown. If no entry is low enough, the search ends at entry 0, which
      // takes the bound.
      int32_t i = 29;
      while (i >= 1 && !(p[i] <= a.percent_lower)) --i;
      if (i < 1) i = 0;
      p[i] = a.percent_lower;
      l->first_shown_percent = i;
    }
    if (a.percent_upper_given) {
      // The mirror search: the first entry not below the bound takes its value, so with neighbours
      // 90 and 95 and a bound of 92 the 95 becomes 92. The first and last estimate indices are
      // left alone for the default list.
      int32_t i = 0;
      while (i <= 28 && !(p[i] >= a.percent_upper)) ++i;
      p[i] = a.percent_upper;
      l->last_shown_percent = i;
    }
    return 0;
  }
  const option_slot* s = statement_slot(node, list_id);
  const int32_t n = s->value.count;
  const bool own = list_id == 11;
  const char* option = own ? "PCTLIST=" : "DEFPCTLIST$=";
  const int32_t option_length = static_cast<int32_t>(std::strlen(option));
  if (n < 2) {
    refuse_option(node, list_id, 173, option_length, option);
    return 1;
  }
  // The end values go outside the given list as entries 0 and n + 1. They depend on which option
  // supplied the list, as does the lowest value accepted from it.
  const double first_end = own ? 0 : 1e-10, last_end = own ? 100 : kPercentMax;
  const double lowest = own ? kPercentMin : 1e-10;
  const auto* values = static_cast<const double*>(s->list);
  // Refuses a repeated or falling value as well as one out of range: 5, 50, 50 fails because the
  // second value is not below the third. The searches further down rely on this order.
  if (!percents_increasing(values, n, 100, lowest, kPercentMax)) {
    refuse_option(node, list_id, 160, option_length, option, lowest, kPercentMax);
    return 1;
  }
  // Two extra entries hold the ends. A PCTLIST= of 10, 50, 90 becomes 0, 10, 50, 90, 100 with a
  // count of 5, and the shown and estimate indices run from 1 to 3, leaving the ends out.
  const uint64_t bytes = static_cast<uint64_t>(n + 2) * sizeof(double);
  auto* p = static_cast<double*>(pool_allocate(ctx->statement_pool, bytes, 0x2004));
  if (p == nullptr) {
    host_report_no_memory(bytes);
    return 1;
  }
  p[0] = first_end;
  p[n + 1] = last_end;
  std::memcpy(p + 1, values, static_cast<size_t>(n) * sizeof(double));
  ctx->flags.mpgrid = 0;
  a.percents = p;
  a.percent_count = n + 2;
  l->first_shown_percent = l->first_estimate_percent = 1;
  l->last_shown_percent = l->last_estimate_percent = n;
  if (a.percent_lower_given) {
    // A bound inside the list replaces the nearest entry at or below it: with 10, 50, 90 and a
    // bound of 20, entry 1 becomes 20. A bound below the list, such as 5, is stored in the end
    // entry instead, and both the shown and the estimate range are widened to index 0.
    if (a.percent_lower >= p[1]) {
      int32_t i = n + 1;
      while (i >= 1 && !(p[i] <= a.percent_lower)) --i;
      if (i < 1) i = 0;
      p[i] = a.percent_lower;
      l->first_shown_percent = i;
    } else {
      p[0] = a.percent_lower;
      l->first_shown_percent = l->first_estimate_percent = 0;
    }
  }
  if (a.percent_upper_given) {
    // Same choice at the upper side. With 10, 50, 90, a bound of 80 turns entry 3 into 80 and
    // keeps it last, while 95 goes into entry 4 and extends both ranges to it.
    if (a.percent_upper <= p[n]) {
      int32_t i = 0;
      while (i <= n && !(p[i] >= a.percent_upper)) ++i;
      p[i] = a.percent_upper;
      l->last_shown_percent = i;
    } else {
      p[n + 1] = a.percent_upper;
      l->last_shown_percent = l->last_estimate_percent = n + 1;
    }
  }
  return 0;
}

// Takes the limits and tick count of the lifetime axis either from the list in slot 50 or from the
// separate options, not from a mix: once the list is given, slots 56, 59 and 60 are not read for
// them. The list is refused on a log scale, which leaves the defaults.
int32_t read_lifetime_axis(proc_context* ctx, const statement_node* node) {
  axis_settings& a = ctx->axes;
  const bool log_scale = ctx->log_natural || ctx->log_base10;
  a.life_lower_given = a.life_upper_given = a.tick_count_given = 0;
  a.tick_count = 4;
  const option_slot* laxis = statement_slot(node, 50);
  if (laxis == nullptr || !laxis->given) {
    a.life_lower_given = given(node, 60);
    a.life_lower = value(node, 60, 0);
    a.life_upper_given = given(node, 59);
    a.life_upper = value(node, 59, 0);
    if (a.life_lower_given && a.life_upper_given && a.life_upper <= a.life_lower) {
      host_log_message(510, 73);
      a.life_lower_given = a.life_upper_given = 0;
    }
    if (given(node, 56)) {
      // An absurd NTICK= would size the tick arrays; keep it to what an axis can show.
      int32_t n = int_value(node, 56, 4);
      a.tick_count = n < 1 ? 1 : n > 100 ? 100 : n;
      a.tick_count_given = 1;
    }
  } else if (!log_scale) {
    const auto* v = static_cast<const double*>(laxis->list);
    const int32_t n = laxis->value.count;
    if (n >= 1 && v != nullptr) {
      a.life_lower = v[0];
      a.life_lower_given = 1;
      // The count is that of the intervals between ticks: 0, 100, 200, 300 gives limits 0 and 300
      // and a count of 3. The inner values are not used. A single value sets just the lower limit
      // and keeps the count of 4.
      a.tick_count = n >= 2 ? n - 1 : 4;
      if (n >= 2) {
        a.life_upper = v[n - 1];
        a.life_upper_given = 1;
        a.tick_count_given = 1;
      }
    }
  } else {
    host_log_message(510, 670);
  }
  if (!log_scale && ctx->flags.minor_log_grid) {
    int32_t n = trimmed_length(ctx->distribution_name, kParameterLabelWidth);
    host_log_message(510, 192, n, ctx->distribution_name);
  }
  // A log axis needs a positive lower limit. The refusal names slot 60 because on a log scale the
  // limit can come from no other option.
  if (log_scale && a.life_lower_given && a.life_lower <= kSmallest) {
    refuse_option(node, 60, 170, a.life_lower, kSmallest);
    return 2000;
  }
  return 0;
}

// The screen font from FONT=: the name, upper-cased, in an 8-character field.
void read_font(proc_context* ctx, const statement_node* node) {
  // Blanks are set first, so the early return below leaves a blank font name when no font is given
  // or template graphics are in use.
  std::memset(ctx->axes.font, ' ', sizeof ctx->axes.font);
  const option_slot* s = statement_slot(node, 69);
  if (s == nullptr || !s->given || ctx->template_graphics || s->list == nullptr) return;
  const char* text = static_cast<const char*>(s->list);
  int32_t n = static_cast<int32_t>(strnlen(text, 256));
  copy_blank_padded(text, n, ctx->axes.font, sizeof ctx->axes.font);
  host_upcase_text(ctx->axes.font, sizeof ctx->axes.font);
}

// Settings particular to RPLOT. It overrides flags and panel counts that were read earlier, and it
// needs the fit method and the group variables to be known already, so the caller runs it last
// among the readers.
int32_t read_relation_plot(proc_context* ctx, const statement_node* node) {
  relation_settings& r = ctx->relation;
  plot_flags& f = ctx->flags;
  r.stress_axis_wanted = 1;
  r.model_curves = ctx->fit_method_code == FIT_MODEL;
  r.probability_panel_wanted = flag(node, 38);
  if (r.probability_panel_wanted && ctx->fit_method_code == FIT_REGRESSION) {
    host_log_message(510, 830);
    r.probability_panel_wanted = 0;
  }
  // pconfplt has no place to draw without the probability panel, so this follows the regression
  // test above, which may just have dropped the panel.
  if (!r.probability_panel_wanted && f.pconfplt) {
    host_log_message(510, 198);
    f.pconfplt = 0;
  }
  if (read_reference_list(ctx, node, 93, 96, 44, 45, &ctx->references.stress) != 0) return 1;
  ctx->references.stress_label_position = int_value(node, 97, 1);
  if (!r.probability_panel_wanted) f.group_legend = 0;
  // The relation is drawn against one numeric group variable, which serves as the stress. None,
  // two, or a character variable ends the statement.
  if (slot_list_count(node, 5) != 1) {
    host_log_message(510, 67);
    return 1;
  }
  if (!ctx->group_numeric[0]) {
    host_log_message(510, 68);
    return 1;
  }
  ctx->panels.order_kind[0] = ctx->order_kind[0] = 0;
  // An RPLOT is turned and overlaid whatever the statement says. The flags are forced after
  // read_flags has made its own overlay test, which is why the binned marks are tested again
  // below.
  f.rotate = f.overlay = 1;
  ctx->panels.rows = 1;
  ctx->panels.columns = r.probability_panel_wanted ? 2 : 1;
  if (f.cenbin) {
    host_log_message(510, 161);
    f.cenbin = 0;
    f.censored_marks_plotted = 1;
  }
  if (given(node, 68)) {
    double c = value(node, 68, 1);
    // Zero, negative numbers and NaN get the first message, a fraction such as 2.5 or a number
    // above a million the second. What passes fits the int32_t cast.
    if (!(c >= 1)) {
      host_log_message(510, 27);
      return 1;
    }
    if (c != std::floor(c) || c > 1e6) {
      host_log_message(510, 28);
      return 1;
    }
    ctx->panels.columns = static_cast<int32_t>(c);
  }
  r.relation_given = given(node, 71);
  r.relation_code = int_value(node, 71, 2);
  uint32_t label = 0;
  r.transform = relation_transform_of(r.relation_code, &label);
  // An unknown relation code falls back to code 2, and the second call also refreshes the label,
  // so the name formatted below matches the transform in use.
  if (r.transform == nullptr) {
    r.relation_code = 2;
    r.transform = relation_transform_of(2, &label);
  }
  host_format_message(r.relation_name, sizeof r.relation_name, 510, label);
  r.plotfit = flag(node, 14);
  if (r.plotfit) {
    r.relation_legend = !flag(node, 39);
    // Plotting a fit needs one, so a fit method of none becomes maximum likelihood here, with its
    // name. no_fit_line is read afresh from its slot to fit the new method.
    if (ctx->fit_method_code == FIT_NONE) {
      host_log_message(510, 84);
      ctx->fit_method_code = FIT_MLE;
      host_format_message(ctx->fit_method_name, sizeof ctx->fit_method_name, 510, 222);
      f.no_fit_line = flag(node, 20);
    }
  }
  if (!given(node, 90)) {
    // Without a choice in slot 90, the data points are shown unless the fit is plotted; with
    // readout on, the fit is plotted instead.
    if (!f.readout)
      r.show_data_points = !r.plotfit;
    else
      r.plotfit = 1;
  } else {
    // Choice 1 shows points, 2 boxes and 3 medians; another number leaves all three off, as the
    // caller cleared them. None of the three goes together with readout. Regression fits turn
    // boxes and medians into points.
    int32_t choice = int_value(node, 90, 1);
    if (choice >= 1 && choice <= 3 && f.readout) {
      host_log_message(510, 174);
      return 2000;
    }
    const bool regression = ctx->fit_method_code == FIT_REGRESSION;
    if (choice == 1) r.show_data_points = 1;
    if (choice == 2 || choice == 3) {
      if (regression) {
        host_log_message(510, 691);
        r.show_data_points = 1;
      } else {
        (choice == 2 ? r.show_boxes : r.show_medians) = 1;
      }
    }
  }
  r.stress_lower_given = given(node, 73);
  r.stress_lower = value(node, 73, 0);
  r.stress_upper_given = given(node, 72);
  r.stress_upper = value(node, 72, 0);
  if (r.stress_lower_given && r.stress_upper_given && r.stress_upper <= r.stress_lower) {
    host_log_message(510, 74);
    r.stress_lower_given = r.stress_upper_given = 0;
  }
  r.stress_tick_count_given = given(node, 74);
  {
    int32_t n = int_value(node, 74, 4);
    r.stress_tick_count = n < 1 ? 1 : n > 100 ? 100 : n;
  }
  r.default_plotfit_percent = 50;
  const option_slot* pf = statement_slot(node, 75);
  if (pf != nullptr && pf->given && pf->value.count > 0) {
    r.plotfit_count = pf->value.count;
    r.plotfit_percents = static_cast<const double*>(pf->list);
    // Each percent is checked by itself, so order and repeats do not matter here. The first one
    // out of range, or NaN, ends the whole step rather than being skipped.
    for (int32_t i = 0; i < r.plotfit_count; ++i)
      if (!(r.plotfit_percents[i] >= kPercentMin && r.plotfit_percents[i] <= kPercentMax)) {
        host_log_message(510, 172);
        host_end_step(1008, 0);
        return 1;
      }
  } else {
    r.plotfit_count = 1;
    // The pointer leads into this same relation_settings, so a copy of the structure would still
    // point at the original's default percent of 50.
    r.plotfit_percents = &r.default_plotfit_percent;
  }
  return 0;
}

int32_t read_panel_count(const statement_node* node, int32_t id, uint32_t below_one, uint32_t not_whole,
                         int32_t* out) {
  // An absent option yields 1 and passes, so a caller that must tell it from a given 1 has to test
  // the slot itself. The output is written on success alone.
  double v = value(node, id, 1);
  if (!(v >= 1)) {
    refuse_option(node, id, below_one);
    return 1;
  }
  if (v != std::floor(v) || v > 1e6) {
    refuse_option(node, id, not_whole);
    return 1;
  }
  *out = static_cast<int32_t>(v);
  return 0;
}

// FIT=MODEL groups come in the MODEL's level order unless ORDER1= says otherwise.
void follow_model_order(proc_context* ctx) {
  uint8_t kind = ORDER_INTERNAL;
  switch (model_order_letter(ctx)) {
    case 'D':
      kind = ORDER_DATA;
      break;
    case 'F':
      kind = ORDER_FREQ;
      break;
    case 'M':
      kind = ORDER_FORMATTED;
      break;
    default:
      break;
  }
  ctx->panels.order_kind[0] = ctx->order_kind[0] = kind;
  // The key flag is set just for the frequency and data orders; the internal and formatted orders
  // clear it.
  ctx->panels.order_key[0] = kind == ORDER_FREQ || kind == ORDER_DATA;
}

// Settles the panel grid of a PROBPLOT. An overlaid plot is one panel and does not even read the
// row and column options; otherwise the grid depends on how many group variables the layout has.
int32_t read_probability_plot_panels(proc_context* ctx, const statement_node* node) {
  panel_settings& p = ctx->panels;
  plot_flags& f = ctx->flags;
  ctx->relation.probability_panel_wanted = 1;
  ctx->relation.stress_axis_wanted = 0;
  ctx->relation.relation_legend = 0;
  if (!f.overlay) f.group_legend = 0;
  p.rows = p.columns = 1;
  p.top_strip = p.side_strip = 0;
  if (!f.overlay) {
    int32_t rows = 1, columns = 1;
    if (read_panel_count(node, 67, 25, 26, &rows) != 0) return 1;
    if (read_panel_count(node, 68, 27, 28, &columns) != 0) return 1;
    const bool rows_given = given(node, 67), columns_given = given(node, 68);
    switch (ctx->layout) {
      case LAYOUT_ALL_DATA:
        if (rows != 1) host_log_message(510, 29);
        if (columns != 1) host_log_message(510, 30);
        break;
      case LAYOUT_ONE_VARIABLE:
        if (!rows_given && !columns_given) {
          p.rows = 2;
          // One group variable fills a single row or a single column. Columns win when rows are
          // absent or are 1: 1 by 3 gives three columns with a top strip. A given 4 by 1 gives
          // four rows with a side strip. Asking for 2 by 3 cannot be met, so it falls back to two
          // rows after messages.
          p.side_strip = 1;
        } else if (!rows_given || (columns_given && rows == 1)) {
          p.columns = columns;
          p.top_strip = 1;
        } else if (!columns_given || columns == 1) {
          p.rows = rows;
          p.side_strip = 1;
        } else {
          host_log_message(510, 31);
          host_log_message(510, 32, 2);
          host_log_message(510, 33, 1);
          p.rows = 2;
          p.side_strip = 1;
        }
        break;
      case LAYOUT_TWO_VARIABLES:
        p.top_strip = p.side_strip = 1;
        // Two variables use both directions. A missing number becomes 2, with a message if the
        // other one was given: columns of 3 alone gives 2 by 3.
        if (!rows_given && !columns_given) {
          p.rows = p.columns = 2;
        } else if (!rows_given) {
          p.rows = 2;
          p.columns = columns;
          host_log_message(510, 32, 2);
        } else if (!columns_given) {
          p.rows = rows;
          p.columns = 2;
          host_log_message(510, 33, 2);
        } else {
          p.rows = rows;
          p.columns = columns;
        }
        break;
    }
  }
  // The general order options come first, because follow_model_order then overwrites the first
  // variable's order when slot 9 is absent.
  read_order_kinds(ctx, node);
  if (ctx->fit_method_code == FIT_MODEL && !given(node, 9)) follow_model_order(ctx);
  return 0;
}

// PREF= and LREF= name the probability and lifetime axes; they replace the
// screen-axis lists whichever way the plot is turned.
void apply_axis_reference_lists(proc_context* ctx) {
  reference_lines& r = ctx->references;
  // Giving either list replaces both screen lists, so the other may become empty. The rotate flag
  // decides the mapping and must be final, hence the call after read_relation_plot, which forces
  // it on.
  if (ctx->template_graphics || (r.probability.count == 0 && r.lifetime.count == 0)) return;
  if (!ctx->flags.rotate) {
    r.horizontal = r.lifetime;
    r.vertical = r.probability;
  } else {
    r.horizontal = r.probability;
    r.vertical = r.lifetime;
  }
}

int32_t make_parameter_texts(proc_context* ctx) {
  distribution_settings& d = ctx->distribution;
  // These texts come from the by-group pool, not the statement pool used for the lists above. The
  // labels must already be in place, so the distribution is installed before this call.
  const uint64_t bytes = 2 * sizeof(host_text);
  auto* texts = static_cast<host_text*>(pool_allocate(ctx->by_group_pool, bytes, 0x3006));
  if (texts == nullptr) {
    host_report_no_memory(bytes);
    return 1;
  }
  for (int i = 0; i < 2; ++i)
    texts[i] = host_text_from_chars(d.parameter_label[i], trimmed_length(d.parameter_label[i], kParameterLabelWidth));
  d.parameter_texts = texts;
  return 0;
}

}  // namespace

// Runs the readers in the order their results are needed and stops at the first non-zero status,
// passing it on. Settings written up to that point stay in the context, so after a failure they
// are incomplete.
int32_t read_plot_statement_options(proc_context* ctx) {
  statement_node* node = ctx->current_statement;
  if (node == nullptr) return 1;
  if (ctx->dist_code == 8) {
    host_log_message(510, 156);
    return 1;
  }
  if (ctx->dist_code == 9 || ctx->dist_code == 10) {
    host_log_message(510, 526);
    return 1;
  }
  const bool relation = keyword_begins(node, "RPLOT") || keyword_begins(node, "RELATION");
  ctx->plot_kind = relation ? PLOT_KIND_RPLOT : PLOT_KIND_PROBPLOT;
  ctx->counts_from_options = 0;
  ctx->flags = plot_flags{};
  ctx->references = reference_lines{};
  // The row store is carried across the reset; clearing it with the rest would lose the handle of
  // the utility file.
  host_utility_file store = ctx->relation.row_store;
  ctx->relation = relation_settings{};
  ctx->relation.row_store = store;
  int32_t st = read_label_and_confidence(ctx, node);
  if (st != 0) return st;
  read_response_variable(ctx, node, 0);

  if (allocate_plot_layout(ctx) != 0) return 1;
  plot_layout* layout = ctx->plot_layout_record;
  layout->inset_follows = node->next != nullptr && keyword_begins(node->next, "INSET");

  read_flags(ctx, node);
  plot_flags& f = ctx->flags;
  // The relation test is needed as well because an RPLOT has its rotate flag forced on much later.
  if (f.rotate || relation) swap_axis_flags(f);
  read_plot_criteria(ctx, node);
  const option_slot* annotate = statement_slot(node, 27);
  ctx->annotate_given = annotate != nullptr && annotate->given;
  ctx->annotate_data_set = ctx->annotate_given ? static_cast<host_data_set*>(annotate->value.handle) : nullptr;
  const option_slot* position = statement_slot(node, 113);
  if (position != nullptr && position->given)
    std::memcpy(f.show_multiples_position, position->value.name, 8);
  else
    copy_blank_padded("NW", 2, f.show_multiples_position, 8);
  if (f.no_confidence_curves)
    ctx->criteria.pintervals = 0;
  else if (ctx->criteria.pintervals == 5)
    f.lrclper = 1;
  if (read_response_variable(ctx, node, 1)) ctx->variables.response_count = 2;
  if ((st = read_group_variables(ctx, node)) != 0) return st;
  if ((st = read_response_form(ctx, node)) != 0) return st;
  if ((st = read_percents(ctx, node)) != 0) return st;
  f.cframe_given = given(node, 30);
  if ((st = read_fixed_parameters(ctx, node)) != 0) return st;
  read_fit_method(ctx, node);
  if ((st = name_fit_method(ctx)) != 0) return st;
  // Taken after the fit method is settled. This copy does not follow the change to maximum
  // likelihood that read_relation_plot may make.
  const int32_t fit = ctx->fit_method_code;
  if (fit == FIT_MODEL) {
    if (ctx->layout > 2) {
      host_log_message(510, 697);
      return 1;
    }
    if (!ctx->model_set_up_in_group) {
      host_log_message(510, 162);
      return 1;
    }
    // For a MODEL fit the check returns the number of the message to print, with 0 meaning a
    // match; the regression branch below uses it as a yes or no and prints one fixed message.
    if (const int32_t message = model_plot_mismatch(ctx, true); message != 0) {
      host_log_message(510, message);
      return 1;
    }
  } else if (fit == FIT_REGRESSION) {
    if (find_statement("MODEL", nullptr) == 0) {
      host_log_message(510, 695);
      return 1;
    }
    if (model_plot_mismatch(ctx, false) != 0) {
      host_log_message(510, 823);
      return 1;
    }
  }
  // Curves of several variables need room for their labels at the upper end.
  const double upper_margin = fit == FIT_REGRESSION && model_variable_count(ctx) >= 2 ? 10 : 5;
  // Percents become fractions: 5 is stored as 0.05, and the wider default of 10 for several
  // regression variables as 0.10.
  ctx->criteria.pcntl_lower = value(node, 119, 5) / 100;
  ctx->criteria.pcntl_upper = value(node, 120, upper_margin) / 100;
  if (fit != FIT_MLE && fit != FIT_MODEL) f.covb = f.corrb = 0;
  install_distribution(ctx, node);
  if ((st = make_parameter_texts(ctx)) != 0) return st;
  if ((st = read_lifetime_axis(ctx, node)) != 0) return st;
  drop_confidence_curves_of_fit(ctx);
  read_plotting_position(ctx, node, 92);

  f.linear_ticks = !ctx->log_natural;
  read_survival_times(ctx, node);
  reference_lines& r = ctx->references;
  if (read_reference_list(ctx, node, 36, 39, 42, 43, &r.vertical) != 0) return 1;
  // An intersection with the fit needs a fit line, so the switch is ignored when that line is
  // suppressed.
  r.vertical_intersect = flag(node, 59) && !f.no_fit_line;
  if (read_reference_list(ctx, node, 32, 35, 44, 45, &r.horizontal) != 0) return 1;
  r.horizontal_intersect = flag(node, 58);
  r.horizontal_label_position = int_value(node, 53, 1);
  if (r.horizontal_label_position < 1 || r.horizontal_label_position > 6) {
    host_log_message(510, 187);
    r.horizontal_label_position = 1;
  }
  r.vertical_label_position = int_value(node, 52, 1);
  if (r.vertical_label_position < 1 || r.vertical_label_position > 2) {
    host_log_message(510, 188);
    r.vertical_label_position = 1;
  }
  if (read_reference_list(ctx, node, 127, 128, 581, 582, &r.probability) != 0) return 1;
  if (r.probability.count > 0) r.vertical_intersect = flag(node, 59) && !f.no_fit_line;
  if (read_reference_list(ctx, node, 125, 126, 583, 584, &r.lifetime) != 0) return 1;
  if (r.lifetime.count > 0) r.horizontal_intersect = flag(node, 58);
  read_font(ctx, node);
  // Cleared for both plot kinds; a PROBPLOT leaves them off, and an RPLOT sets those it wants.
  ctx->relation.plotfit = 0;
  ctx->relation.show_data_points = ctx->relation.show_boxes = ctx->relation.show_medians = 0;
  st = relation ? read_relation_plot(ctx, node) : read_probability_plot_panels(ctx, node);
  if (st != 0) return st;
  apply_axis_reference_lists(ctx);
  return 0;
}
