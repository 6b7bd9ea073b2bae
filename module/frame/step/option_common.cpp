// The steps the plot and ANALYZE option readers share.
#include <cmath>
#include <cstring>

#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/step/option_readers.h"
#include "frame/statement.h"
#include "lifedist/plotting_positions.h"
#include "lifedist/std_quantiles.h"
#include "frame/plot_layout.h"
#include "util/text.h"

namespace option_steps {

namespace {

constexpr int32_t kSlotLabel = 25;

void message_field(char* field, int32_t width, uint32_t number) { host_format_message(field, width, 510, number); }

int32_t field_length(const char* field, int32_t width) { return trimmed_length(field, width); }

}  // namespace

// Runs before the response variable is looked for, so the confidence level, the prediction value
// and the tolerance are set for counts given as options as well as for data.
int32_t read_label_and_confidence(proc_context* ctx, const statement_node* node) {
  const option_slot* label = statement_slot(node, kSlotLabel);
  // A label of eight blanks is treated as no label. Otherwise the pointer leads into the
  // statement's slot, not to a copy, so it is valid only while the statement node exists.
  ctx->statement_label =
      label != nullptr && label->given && !all_bytes_equal(' ', label->value.name, 8) ? label->value.name : nullptr;
  double confidence = value(node, 16, 0.95);
  // The level is a fraction: 0.95 gives an alpha of 0.05, while 95 is refused. The negated test
  // also catches NaN.
  if (!(confidence > 0 && confidence < 1)) {
    host_log_message(510, 904, confidence);
    return 2000;
  }
  ctx->alpha = 1 - confidence;
  ctx->counts.predict_given = given(node, 23);
  ctx->counts.predict = value(node, 23, host_missing_value());
  ctx->counts.tolerance_given = given(node, 26);
  ctx->counts.tolerance = ctx->counts.tolerance_given ? value(node, 26, 0) : 0;
  ctx->parameters.count = 2;
  return 0;
}

// Index 0 reads slot 1 and index 1 reads slot 2, taking the first variable of the slot. When the
// slot is empty it returns false and leaves ctx unchanged, so callers use it as the test for
// whether a response was given. The count becomes index + 1, so index 1 is meant to follow a
// successful index 0.
bool read_response_variable(proc_context* ctx, const statement_node* node, int index) {
  const int32_t* vars = slot_variable_numbers(node, index + 1);
  if (vars == nullptr) return false;
  ctx->variables.response_numbers[index] = vars[0];
  ctx->response_given[index] = 1;
  if (ctx->input_data_set != nullptr) host_get_variable_info(ctx->input_data_set, vars[0], &ctx->response_info[index]);
  ctx->variables.response_count = index + 1;
  return true;
}

void read_fit_criteria(proc_context* ctx, const statement_node* node) {
  fit_criteria& c = ctx->criteria;
  const double missing = host_missing_value();
  c.maxiter = int_value(node, 13, 50);
  c.converge = value(node, 14, 0.001);
  c.convh = value(node, 108, 1e-4);
  c.singular = value(node, 15, 1.110223024625157e-9);
  c.pstable = value(node, 45, missing);
  // Comparing the value with itself is false for NaN, so a missing default skips the check. A
  // given 0.3 is kept; a given 1 is reported and replaced by missing, and the statement goes on.
  if (c.pstable == c.pstable && !(c.pstable > 0 && c.pstable < 1)) {
    // Its standardized quantile would be infinite: the data's own probability is used.
    host_log_message(510, 5901, c.pstable);
    c.pstable = missing;
  }
  c.maxitem = int_value(node, 103, 10000);
  c.maxitem_history = int_value(node, 106, 10);
  c.tollike = value(node, 104, 1e-8);
  c.tolprob = value(node, 105, missing);
}

// More than two variables are refused before anything is stored. With no variables the loop does
// not run, so the number list is not touched and the layout is 0.
int32_t read_group_variables(proc_context* ctx, const statement_node* node) {
  int32_t count = slot_list_count(node, 5);
  if (count > 2) {
    host_log_message(510, 506);
    return 1;
  }
  statement_variables& v = ctx->variables;
  const int32_t* numbers = slot_variable_numbers(node, 5);
  ctx->layout = count;
  ctx->group_variable_count = count;
  for (int i = 0; i < count; ++i) {
    host_variable_info& info = v.group_info[i];
    ctx->group_variables[i] = numbers[i];
    if (ctx->input_data_set != nullptr) host_get_variable_info(ctx->input_data_set, numbers[i], &info);
    ctx->group_numeric[i] = info.type == 1;
    v.group_name_length[i] = trimmed_length(info.name, sizeof info.name);
    // A label that trims to nothing counts as not given, and its pointer is then null. The length
    // is tested first so that an absent label is not read.
    int32_t label_length = info.label_length > 0 ? trimmed_length(info.label, info.label_length) : 0;
    v.group_label_given[i] = label_length > 0;
    v.group_label_length[i] = label_length;
    // The text is referenced through the stored variable information, not copied, so that
    // information must stay in place while the label is used.
    v.group_label[i] = label_length > 0 ? info.label : nullptr;
  }
  v.one_variable = count == 1;
  v.two_variables = count == 2;
  ctx->group_missing_kept[0] = flag(node, 16);
  ctx->group_missing_kept[1] = flag(node, 17);
  return 0;
}

// Settles the form of the response and, from it, how many doubles a data row takes. It reads
// dist_code, plot_kind, the flags and the layout, so the steps that set those come first. A
// refused combination returns 2000.
int32_t read_response_form(proc_context* ctx, const statement_node* node) {
  plot_flags& f = ctx->flags;
  const bool counts = ctx->dist_code == 9 || ctx->dist_code == 10;
  const bool fmode = ctx->fmode.variable_count > 0;
  int32_t form = int_value(node, 4, 0);
  if (ctx->plot_kind == PLOT_KIND_ANALYZE && counts) {
    // READOUT has to be refused before the form is tested, because further down it would replace
    // the events form that an analysis of counts requires.
    if (f.readout) {
      host_log_message(510, 665);
      return 2000;
    }
    if (form != RESPONSE_EVENTS) {
      host_log_message(510, ctx->dist_code == 9 ? 175 : 176);
      return 2000;
    }
  }
  if (f.readout) {
    // Readout data need both a frequency variable and a number entering; either one missing ends
    // the statement.
    if (ctx->freq_count == 0 || ctx->nenter_count == 0) {
      host_log_message(510, 85);
      return 2000;
    }
    form = RESPONSE_READOUT;
  }
  if (fmode) {
    // The form may already have become readout above, so this test also refuses READOUT together
    // with failure modes.
    if (form != RESPONSE_SINGLE && form != RESPONSE_CENSORED) {
      host_log_message(510, 71);
      return 2000;
    }
    if (ctx->fmode.mode == FMODE_COMBINE && ctx->layout > 0) {
      host_log_message(510, 918);
      return 2000;
    }
    if (ctx->fmode.mode == FMODE_COMBINE && f.lrcl) {
      // Likelihood ratio limits are switched off with a message when modes are combined; unlike
      // the checks above, this does not stop the statement.
      f.lrcl = 0;
      host_log_message(510, 574);
    }
    if (form == RESPONSE_SINGLE) {
      // Failure modes need a censoring column even when the response has none, so the single form
      // becomes the censored one and censor_forced records that the column was added. With one
      // frequency variable the row grows from 2 doubles to 3.
      form = RESPONSE_CENSORED;
      ctx->censor_forced = 1;
    }
  }
  ctx->response_form = form;
  const int32_t freq = ctx->freq_count;
  // Shared by the forms other than the censored one, so that settings for censored marks do not
  // stay on without a censoring column.
  auto no_censored_marks = [&] {
    f.cenbin = f.ccenbin = 0;
    f.censored_marks_plotted = 0;
  };
  switch (form) {
    case RESPONSE_SINGLE:
      ctx->variables.single_value = 1;
      no_censored_marks();
      ctx->doubles_per_row = freq + 1;
      break;
    case RESPONSE_CENSORED:
      ctx->censor_column = 1;
      // Combined modes take three more doubles in a row: with one frequency variable a row has 6
      // doubles, against 3 for other censored data.
      ctx->doubles_per_row = freq + 2 + (fmode && ctx->fmode.mode == FMODE_COMBINE ? 3 : 0);
      break;
    case RESPONSE_INTERVAL:
      ctx->interval_form = 1;
      no_censored_marks();
      ctx->doubles_per_row = freq + 2;
      break;
    case RESPONSE_READOUT:
      ctx->variables.readout_form = 1;
      no_censored_marks();
      // A readout row has a fixed width that does not depend on the frequency count.
      ctx->doubles_per_row = 3;
      break;
    case RESPONSE_EVENTS:
      // The check near the top covers ANALYZE with count distributions; this one refuses the
      // events form for the other distributions.
      if (!counts) {
        host_log_message(510, 150);
        return 2000;
      }
      ctx->doubles_per_row = freq + 2;
      no_censored_marks();
      break;
    default:
      host_log_message(510, 150);
      return 2000;
  }
  f.pconfplt = flag(node, 48);
  const option_slot* values = statement_slot(node, 3);
  if (values != nullptr && values->given) {
    ctx->censor_value_count = values->value.count;
    // The censoring values are used where the statement holds them; no copy is made.
    ctx->censor_values = static_cast<const double*>(values->list);
  } else {
    ctx->censor_value_count = 0;
    ctx->censor_values = nullptr;
  }
  ctx->rows_per_block = kRowsPerBlock;
  return 0;
}

// Reads location, scale and shape into positions 0, 1 and 2. A status of 'C' means the value is
// held fixed, and '1' means it is not. These are still the parameters as typed;
// install_distribution rearranges them for codes 2 and 4.
int32_t read_fixed_parameters(proc_context* ctx, const statement_node* node) {
  fixed_parameters& p = ctx->parameters;
  // Four bytes are copied so that the terminating zero comes along with the three statuses.
  std::memcpy(p.status, "111", 4);
  p.count = 2;
  static const int32_t ids[3] = {6, 7, 8};
  static const int init_flags[3] = {31, 42, 43};
  for (int i = 0; i < 3; ++i) {
    p.given[i] = given(node, ids[i]);
    p.value[i] = p.given[i] ? value(node, ids[i], 0) : 0;
    // A scale or shape at or near zero would reach a logarithm or a division.
    if (i > 0 && p.given[i] && !(p.value[i] >= kSmallest)) {
      refuse_option(node, ids[i], i == 1 ? 11 : 12, p.value[i], kSmallest);
      return 1;
    }
    // With its initial-value flag set, a given number is kept but its status stays '1', so it
    // serves as a start and not as a fixed value.
    if (p.given[i] && !flag(node, init_flags[i])) p.status[i] = 'C';
  }
  return 0;
}

// Must run between read_fixed_parameters and install_distribution, since it interprets the
// statuses by their typed positions.
void read_fit_method(proc_context* ctx, const statement_node* node) {
  fixed_parameters& p = ctx->parameters;
  int32_t fit = int_value(node, 12, FIT_MLE);
  const bool location = p.status[0] == 'C', scale = p.status[1] == 'C', shape = p.status[2] == 'C';
  const int32_t d = ctx->dist_code;
  // Nothing is left to estimate when the parameters that the distribution uses are fixed: scale
  // and shape for code 2, scale alone for code 4, location and scale for the others. The method
  // given in the statement is then overridden.
  if ((d != 2 && d != 4 && location && scale) || (d == 2 && scale && shape) || (d == 4 && scale)) fit = FIT_ALL_FIXED;
  ctx->fit_method_code = fit;
  // Marks a maximum likelihood fit in which some parameter is held fixed while others are still
  // estimated.
  ctx->flags.fixed_under_mle = (location || scale || shape) && fit == FIT_MLE;
  if (fit != FIT_MLE) ctx->flags.lrcl = ctx->flags.lrclper = 0;
}

int32_t name_fit_method(proc_context* ctx) {
  fixed_parameters& p = ctx->parameters;
  uint32_t number = 0;
  switch (ctx->fit_method_code) {
    case FIT_MLE: number = 222; break;
    case FIT_LSYX: number = 223; break;
    case FIT_NONE:
      number = 224;
      ctx->flags.no_fit_line = 1;
      break;
    case FIT_ALL_FIXED: number = 260; break;
    case FIT_WEIBAYES:
      number = 502;
      // This method works with distribution 2 whatever code was set before, so
      // install_distribution must look up its row after this point.
      ctx->dist_code = 2;
      // The shape has to be both given and fixed. A shape given as an initial value has status '1'
      // and is refused too.
      if (!(p.given[2] && p.status[2] == 'C')) {
        host_log_message(510, 503);
        return 1;
      }
      if (p.value[2] > kExpLimit) {
        host_log_message(510, 903);
        return 1;
      }
      if (ctx->flags.readout) {
        host_log_message(510, 504);
        return 1;
      }
      break;
    case FIT_LSXY: number = 507; break;
    case FIT_MODEL: number = 509; break;
    default: number = 0; break;
  }
  if (number != 0)
    message_field(ctx->fit_method_name, sizeof ctx->fit_method_name, number);
  else
    std::memset(ctx->fit_method_name, ' ', sizeof ctx->fit_method_name);
  // A method code without a message of its own is not an error here; its name is left blank.
  return 0;
}

// Looks up the row for dist_code, copies its functions and log settings into ctx, and turns the
// typed parameters into the location and scale that the fit works with. Code that needs the
// parameters as typed must run earlier.
void install_distribution(proc_context* ctx, const statement_node* node) {
  struct row {
    int32_t code;
    uint8_t log_natural, log_base10, threshold_used;
    std_quantile_fn quantile;
    family_value_fn family_value;
    family_derivs_fn family_derivs;
    uint32_t name, label[2];
  };
  static const row table[] = {
      {0, 0, 0, 0, normal_std_quantile, normal_family_value, normal_family_derivs, 52, {55, 56}},
      {1, 1, 0, 1, normal_std_quantile, normal_family_value, normal_family_derivs, 54, {55, 56}},
      {2, 1, 0, 1, sev_std_quantile, extreme_value_family_value, extreme_value_family_derivs, 50, {558, 281}},
      {3, 0, 0, 0, ev_std_quantile, extreme_value_family_value, extreme_value_family_derivs, 53, {55, 56}},
      {4, 1, 0, 1, sev_std_quantile, extreme_value_family_value, extreme_value_family_derivs, 51, {558, 281}},
      {6, 0, 0, 0, logistic_std_quantile, logistic_family_value, logistic_family_derivs, 57, {55, 56}},
      {7, 1, 0, 1, logistic_std_quantile, logistic_family_value, logistic_family_derivs, 58, {55, 56}},
      {11, 0, 1, 1, normal_std_quantile, normal_family_value, normal_family_derivs, 54, {55, 56}},
  };
  // Cleared before the lookup, so count distributions, which return early, end with no log scale
  // and no threshold.
  ctx->threshold_in_force = ctx->log_natural = ctx->log_base10 = 0;
  ctx->distribution.widest_label = 0;
  const row* r = nullptr;
  for (const row& candidate : table)
    if (candidate.code == ctx->dist_code) r = &candidate;
  if (r == nullptr) return;  // counts: the caller names them
  distribution_settings& d = ctx->distribution;
  fixed_parameters& p = ctx->parameters;
  ctx->log_natural = r->log_natural;
  ctx->log_base10 = r->log_base10;
  d.std_quantile = r->quantile;
  d.family_value = r->family_value;
  d.family_derivs = r->family_derivs;
  std::memset(ctx->distribution_name, 0, sizeof ctx->distribution_name);
  message_field(ctx->distribution_name, kParameterLabelWidth, r->name);
  for (int i = 0; i < 2; ++i) {
    message_field(d.parameter_label[i], kParameterLabelWidth, r->label[i]);
    int32_t n = message_text_length(510, r->label[i]);
    if (n > d.widest_label) d.widest_label = n;
  }
  const int32_t name_length = field_length(ctx->distribution_name, kParameterLabelWidth);
  const char* name = ctx->distribution_name;
  if (ctx->dist_code == 2 || ctx->dist_code == 4) {
    // The measured widths of the longer labels the tables may show.
    const uint32_t longer[2] = {ctx->dist_code == 2 ? 800u : 801u, 810u};
    for (uint32_t m : longer)
      if (message_text_length(510, m) > d.widest_label) d.widest_label = message_text_length(510, m);
    if (ctx->dist_code == 2) {
      if (p.given[0]) {
        host_log_message(510, 158, name_length, name);
        p.given[0] = 0;
        p.status[0] = '1';
      }
      // The typed values are saved first because positions 0 and 1 are overwritten while both are
      // still needed.
      const double s = p.value[1], b = p.value[2];
      const uint8_t sg = p.given[1], bg = p.given[2];
      const char ss = p.status[1], bs = p.status[2];
      p.given[0] = sg;
      p.status[0] = ss;
      // On the log scale the location is the log of the scale parameter, and the new scale is 1
      // over the shape. A scale of 100 with a shape of 2 gives a location of about 4.605 and a
      // scale of 0.5. Parameters not given are stored as 0, so the conditions avoid log(0) and a
      // division by zero.
      p.value[0] = sg ? std::log(s) : 0;
      p.given[1] = bg;
      p.status[1] = bs;
      p.value[1] = bg ? 1 / b : 0;
      p.given[2] = 0;
      p.status[2] = '1';
      p.value[2] = 0;
    } else {
      if (p.given[0] || p.given[2]) host_log_message(510, 157, name_length, name);
      const double s = p.value[1];
      p.given[0] = p.given[1];
      p.status[0] = p.status[1];
      p.value[0] = p.given[1] ? std::log(s) : 0;
      // Distribution 4 is the case with a shape of 1, so the scale is fixed at 1 and just the
      // location, the log of the typed scale, can be estimated. A typed scale of 50 gives about
      // 3.912.
      p.given[1] = 1;
      p.status[1] = 'C';
      p.value[1] = 1;
      p.given[2] = 0;
      p.status[2] = '1';
      p.value[2] = 0;
    }
  } else if (p.given[2]) {
    host_log_message(510, 159, name_length, name, name_length, name);
    p.given[2] = 0;
    p.status[2] = '1';
  }
  if (given(node, 20)) {
    // A threshold is taken for the distributions fitted on a log scale; the others report it and
    // leave threshold_in_force at 0.
    if (r->threshold_used) {
      ctx->threshold_in_force = 1;
      ctx->threshold = value(node, 20, 0);
    } else {
      host_log_message(510, 166, name_length, name);
    }
  }
  // Tested after the rearrangement, so for code 2 position 1 now holds the status of the typed
  // shape.
  if (p.status[0] == 'C' || p.status[1] == 'C' || ctx->dist_code == 4) ctx->flags.covb = ctx->flags.corrb = 0;
}

void read_plotting_position(proc_context* ctx, const statement_node* node, int32_t id) {
  static const plotting_position_fn rules[] = {ppos_expected_rank,   ppos_median_rank_approx,
                                               ppos_median_rank_exact, ppos_kaplan_meier,
                                               ppos_modified_kaplan_meier, ppos_nelson_aalen};
  int32_t code = int_value(node, id, 4);
  // A code outside the table falls back to 4, the modified Kaplan-Meier rule, which is also the
  // default; this keeps the index below within bounds.
  if (code < 0 || code > 5) code = 4;
  ctx->plotting_position_code = code;
  ctx->distribution.plotting_position = rules[code];
}

void read_survival_times(proc_context* ctx, const statement_node* node) {
  const option_slot* s = statement_slot(node, 17);
  axis_settings& a = ctx->axes;
  a.survival_time_count = s != nullptr && s->given ? s->value.count : 0;
  a.survival_times = a.survival_time_count > 0 ? static_cast<const double*>(s->list) : nullptr;
  // A time of zero or less has no logarithm. If the list starts with one, the whole list is
  // dropped by setting its count to 0; the pointer is left as it was, so readers must go by the
  // count.
  if (ctx->log_natural && a.survival_time_count > 0 && !(a.survival_times[0] > 0)) {
    host_log_message(510, 66);
    a.survival_time_count = 0;
  }
}

void read_order_kinds(proc_context* ctx, const statement_node* node) {
  // ORDER1=/ORDER2= choices FREQ, DATA, INTERNAL, FORMATTED to the group orderer's kinds.
  static const uint8_t kinds[5] = {ORDER_INTERNAL, ORDER_FREQ, ORDER_DATA, ORDER_INTERNAL, ORDER_FORMATTED};
  for (int i = 0; i < 2; ++i) {
    int32_t choice = int_value(node, 9 + i, 0);
    // Choice 0, meaning not given, and codes outside 1 to 4 mean the internal order, so entry 0 of
    // the table is just a placeholder. Choice 1 gives the frequency order.
    uint8_t kind = choice >= 1 && choice <= 4 ? kinds[choice] : static_cast<uint8_t>(ORDER_INTERNAL);
    ctx->panels.order_kind[i] = kind;
    ctx->order_kind[i] = kind;
    ctx->panels.order_key[i] = kind == ORDER_FREQ || kind == ORDER_DATA;
  }
}

int32_t default_percent_list(proc_context* ctx) {
  static const double defaults[kDefaultPercentCount] = {
      1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 0.001, 0.01, 0.1, 0.2, 0.5, 1,  2,      5,
      10,    20,   30,   40,   50,   60,   70,   80,    90,   95,  99,  99.9, 99.99, 99.999, 99.9999};
  constexpr uint64_t bytes = sizeof defaults;
  // The defaults are copied because the axes hold a pointer to changeable data, and one statement
  // must not alter the next one's list. The copy belongs to the statement pool.
  auto* list = static_cast<double*>(pool_allocate(ctx->statement_pool, bytes, 0x2004));
  if (list == nullptr) {
    host_report_no_memory(bytes);
    return 1;
  }
  std::memcpy(list, defaults, bytes);
  ctx->axes.percents = list;
  ctx->axes.percent_count = kDefaultPercentCount;
  plot_layout* l = ctx->plot_layout_record;
  // These are positions in the list above: 9 is 0.1 percent, 24 is 95 and 26 is 99.9. The
  // estimates therefore run two entries further than the percentiles shown.
  l->first_shown_percent = 9;
  l->last_shown_percent = 24;
  l->first_estimate_percent = 9;
  l->last_estimate_percent = 26;
  return 0;
}

// Needs the final fit method. It sets the flag for the listed methods and otherwise leaves it as
// it was, so an earlier request to omit the curves stands.
void drop_confidence_curves_of_fit(proc_context* ctx) {
  const int32_t fit = ctx->fit_method_code;
  if (fit == FIT_LSYX || fit == FIT_NONE || fit == FIT_ALL_FIXED || fit == FIT_WEIBAYES || fit == FIT_LSXY)
    ctx->flags.no_confidence_curves = 1;
}

// Walks from the last value to the first, comparing each with its right-hand neighbour and the
// last with end_value. For 10, 50, 90 and an end value of 100 it tests 90 < 100, 50 < 90 and 10 <
// 50. The limits low and high are themselves allowed, and NaN fails. An empty list returns true,
// so a caller that needs values must check n itself.
bool percents_increasing(const double* v, int32_t n, double end_value, double low, double high) {
  for (int32_t i = n - 1; i >= 0; --i) {
    double next = i == n - 1 ? end_value : v[i + 1];
    if (!(v[i] < next) || !(v[i] >= low) || !(v[i] <= high)) return false;
  }
  return true;
}

}  // namespace option_steps
