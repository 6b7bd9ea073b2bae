// The MCFPLOT (MPLOT) statement's options: data form, variance method, group
// variables, tables, axes, reference lines and panels.
#include <cmath>
#include <cstring>

#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/option_steps.h"
#include "frame/statement.h"
#include "mcf/mcf.h"
#include "util/text.h"

namespace {

using hostabi::statement_flag;

enum : int32_t {
  kSlotForm = 4,
  kSlotGroups = 5,
  kSlotConfidence = 6,
  kSlotHLower = 7,
  kSlotHUpper = 8,
  kSlotOrder1 = 9,
  kSlotOrder2 = 10,
  kSlotNHTick = 11,
  kSlotNVTick = 12,
  kSlotLabel = 25,
  kSlotAnnotate = 27,
  kSlotCFrame = 30,
  kSlotHref = 32,
  kSlotHrefLabels = 35,
  kSlotVref = 36,
  kSlotVrefLabels = 39,
  kSlotVLower = 45,
  kSlotVUpper = 46,
  kSlotVAxis = 47,
  kSlotHAxis = 50,
  kSlotVrefLabelPos = 52,
  kSlotHrefLabelPos = 53,
  kSlotNRows = 67,
  kSlotNCols = 68,
  kSlotFont = 69,
  kSlotCensorValues = 3,
  kSlotVariance = 124,
  kSlotInterpolate = 125,
  kSlotNRisk = 126,
};
constexpr int32_t kMaxGroupVariables = 2;

bool given(const statement_node* node, int32_t id) {
  const option_slot* s = statement_slot(node, id);
  return s != nullptr && s->given != 0;
}

// A number list slot: its values and count (a single number counts one).
const double* number_list(const statement_node* node, int32_t id, int32_t* count) {
  const option_slot* s = statement_slot(node, id);
  *count = 0;
  if (s == nullptr || s->given == 0) return nullptr;
  if (s->list == nullptr) {
    *count = 1;
    return &s->value.number;
  }
  *count = s->value.count;
  return static_cast<const double*>(s->list);
}

// One axis: lower, upper, tick count and the list form.
struct axis_slots {
  int32_t lower, upper, ticks, list;
  uint32_t loglog_message;
};

void read_axis(const statement_node* node, const mcf_statement* m, const axis_slots& slots, bool check_order,
               double* lo, double* hi, uint8_t* lo_given, uint8_t* hi_given, int32_t* ticks, uint8_t* ticks_given) {
  int32_t n = 0;
  const double* list = number_list(node, slots.list, &n);
  *ticks = 4;
  if (list == nullptr) {
    if (given(node, slots.lower)) *lo = get_option_value(node, slots.lower, 0), *lo_given = 1;
    if (given(node, slots.upper)) *hi = get_option_value(node, slots.upper, 0), *hi_given = 1;
    if (check_order && *lo_given && *hi_given && !(*hi > *lo)) {
      host_log_message(510, 73);
      *lo_given = *hi_given = 0;
    }
    if (given(node, slots.ticks)) {
      // As on the probability plot: an absurd count would size the tick arrays.
      const int32_t n = option_steps::int_value(node, slots.ticks, 4);
      *ticks = n < 1 ? 1 : n > 100 ? 100 : n;
      *ticks_given = 1;
    }
    return;
  }
  if (m->log_scale) {
    host_log_message(510, slots.loglog_message);
    *lo_given = *hi_given = 0;
    return;
  }
  *lo = list[0];
  *lo_given = 1;
  if (n > 1) {
    *hi = list[n - 1];
    *hi_given = 1;
    *ticks = n - 1;
    *ticks_given = 1;
  }
}

// Reference lines and their labels: one text for one value, or as many as values.
void read_references(const statement_node* node, int32_t values_slot, int32_t labels_slot, uint32_t first_message,
                     const double** values, int32_t* count, const char** labels) {
  *values = number_list(node, values_slot, count);
  *labels = nullptr;
  const option_slot* l = statement_slot(node, labels_slot);
  if (l == nullptr || l->given == 0 || *count == 0) return;
  int32_t texts = l->given == 2 ? 1 : l->value.count;
  if ((l->given == 2 && *count != 1) || (l->given != 2 && texts != *count)) {
    host_log_message(510, first_message);
    host_log_message(510, first_message + 1);
    *values = nullptr;
    *count = 0;
    return;
  }
  *labels = static_cast<const char*>(l->list);
}

uint8_t order_kind_of(double choice) {
  switch (static_cast<int>(choice)) {
    case 1: return ORDER_FREQ;
    case 2: return ORDER_DATA;
    case 4: return ORDER_FORMATTED;
    default: return ORDER_INTERNAL;
  }
}

// Panel rows and columns; 1 after a message that ends the statement.
int32_t read_panels(const statement_node* node, proc_context* ctx, mcf_statement* m) {
  m->panels_side_by_side = m->panels_stacked = 0;
  if (m->overlay || m->difference) {
    m->panel_rows = m->panel_columns = 1;
    return 0;
  }
  const bool rows_given = given(node, kSlotNRows), cols_given = given(node, kSlotNCols);
  double rows = get_option_value(node, kSlotNRows, 1), cols = get_option_value(node, kSlotNCols, 1);
  if (rows_given) {
    if (rows < 1) return host_log_message(510, 25), 1;
    if (rows != std::floor(rows)) return host_log_message(510, 26), 1;
  }
  if (cols_given) {
    if (cols < 1) return host_log_message(510, 27), 1;
    if (cols != std::floor(cols)) return host_log_message(510, 28), 1;
  }
  const int32_t r = static_cast<int32_t>(rows), c = static_cast<int32_t>(cols);
  switch (ctx->layout) {
    case LAYOUT_ALL_DATA:
      if (rows_given && r != 1) host_log_message(510, 29);
      if (cols_given && c != 1) host_log_message(510, 30);
      m->panel_rows = m->panel_columns = 1;
      break;
    case LAYOUT_ONE_VARIABLE:
      if (!rows_given && !cols_given) {
        m->panel_rows = 2, m->panel_columns = 1, m->panels_stacked = 1;
      } else if (!rows_given) {
        m->panel_rows = 1, m->panel_columns = c, m->panels_side_by_side = 1;
      } else if (!cols_given) {
        m->panel_rows = r, m->panel_columns = 1, m->panels_stacked = 1;
      } else if (r == 1) {
        m->panel_rows = 1, m->panel_columns = c, m->panels_side_by_side = 1;
      } else if (c == 1) {
        m->panel_rows = r, m->panel_columns = 1, m->panels_stacked = 1;
      } else {
        host_log_message(510, 31);
        m->panel_rows = 2, m->panel_columns = 1, m->panels_stacked = 1;
        host_log_message(510, 32, 2);
        host_log_message(510, 33, 1);
      }
      break;
    default:
      m->panels_side_by_side = m->panels_stacked = 1;
      m->panel_rows = rows_given ? r : 2;
      m->panel_columns = cols_given ? c : 2;
      if (cols_given && !rows_given) host_log_message(510, 32, 2);
      if (rows_given && !cols_given) host_log_message(510, 33, 2);
      break;
  }
  return 0;
}

}  // namespace

int32_t read_mcf_plot_options(proc_context* ctx, mcf_statement* m) {
  const statement_node* node = ctx->current_statement;
  ctx->plot_kind = PLOT_KIND_MCFPLOT;
  m->page_first_panel = 1;
  const statement_node* next = node->next;
  m->inset_follows = next != nullptr && std::strncmp(next->keyword, "INSET", 5) == 0;

  // Flags.
  m->log_scale = statement_flag(node, 1);
  m->limits = !statement_flag(node, 2);
  m->lawless = statement_flag(node, 3);
  m->overlay = statement_flag(node, 14);
  ctx->group_missing_kept[0] = statement_flag(node, 16);
  ctx->group_missing_kept[1] = statement_flag(node, 17);
  m->inborder = statement_flag(node, 18);
  m->grid = !statement_flag(node, 22);
  m->noframe = statement_flag(node, 23);
  m->legend_on = m->overlay && !statement_flag(node, 24);
  m->no_vticks = statement_flag(node, 25);
  m->no_vlabel = statement_flag(node, 26);
  m->no_hlabel = statement_flag(node, 27);
  m->censor_marks = !statement_flag(node, 29);
  m->difference = statement_flag(node, 30);
  m->minor_log_grid = statement_flag(node, 35);
  m->indinc = statement_flag(node, 36);
  m->log_limits = statement_flag(node, 37) && !m->difference;
  m->inset_on = !statement_flag(node, 46);
  m->no_hticks = statement_flag(node, 55);
  m->no_censored_rows = statement_flag(node, 56);
  m->no_conf = statement_flag(node, 21) || !m->limits;
  if (m->difference) m->censor_marks = 0;
  m->ccenbin = m->censor_marks && statement_flag(node, 53);
  m->cenbin = m->censor_marks && (statement_flag(node, 52) || m->ccenbin);
  if (m->overlay && m->cenbin) {
    host_log_message(510, 161);
    m->cenbin = m->ccenbin = 0;
    m->censor_marks = 1;
  }
  if (m->overlay && m->inset_follows) host_log_message(510, 667);
  if (m->cenbin) m->censor_marks = 0;
  m->diff_title_given = 0;

  // Variance method: VARIANCE= over the INDINC and VARMETHOD2 flags.
  if (given(node, kSlotVariance)) {
    int32_t method = static_cast<int32_t>(get_option_value(node, kSlotVariance, MCF_NELSON));
    m->indinc = method == MCF_INDINC;
    m->lawless = method == MCF_LAWLESS;
    m->poisson = method == MCF_POISSON;
  }
  if (ctx->freq_count > 0 && m->limits && !m->lawless && !m->poisson) {
    // NELSON and INDINC do not take unit weights.
    host_log_message(510, 912);
    m->lawless = 1;
    m->indinc = 0;
  }

  m->href_intersect = m->vref_intersect = 0;
  m->annotate_given = given(node, kSlotAnnotate);
  // The statement's own data set: an earlier plot's must not be drawn here.
  const option_slot* annotate = statement_slot(node, kSlotAnnotate);
  ctx->annotate_data_set = m->annotate_given ? static_cast<host_data_set*>(annotate->value.handle) : nullptr;
  const option_slot* label = statement_slot(node, kSlotLabel);
  m->statement_label = label != nullptr && label->given && !all_bytes_equal(' ', label->value.name, 8)
                           ? label->value.name
                           : nullptr;
  ctx->alpha = m->alpha = 1 - get_option_value(node, kSlotConfidence, 0.95);
  m->response_form = static_cast<int32_t>(get_option_value(node, kSlotForm, 1));
  ctx->response_form = m->response_form;
  m->interpolation = static_cast<int32_t>(get_option_value(node, kSlotInterpolate, 0));

  if (m->response_form == 1) {
    if (ctx->unitid_count == 0) {
      host_log_message(510, 666);
      return 1;
    }
    m->censor_values = number_list(node, kSlotCensorValues, &m->censor_value_count);
  } else {
    host_log_message(510, 910);
    m->cenbin = m->ccenbin = 0;
    m->censor_marks = 0;
    m->censor_values = nullptr;
    m->censor_value_count = 0;
    m->nrisk_values = number_list(node, kSlotNRisk, &m->nrisk_count);
  }

  // Group variables: the context holds two; a longer list is refused before
  // anything is copied.
  const int32_t groups = slot_list_count(node, kSlotGroups);
  if (groups > kMaxGroupVariables) {
    host_log_message(510, 506);
    return 1;
  }
  if (m->difference && groups != 1) {
    host_log_message(510, 147, groups);
    return 1;
  }
  ctx->layout = groups;
  ctx->group_variable_count = groups;
  const int32_t* vars = slot_variable_numbers(node, kSlotGroups);
  for (int32_t i = 0; i < groups; ++i) {
    ctx->group_variables[i] = vars[i];
    host_variable_info& info = m->group_var_info[i];
    if (host_get_variable_info(ctx->input_data_set, vars[i], &info) != 0) {
      host_log_message(510, 16);
      return 1;
    }
    ctx->group_numeric[i] = info.type == hostabi::kVarNumeric;
  }
  ctx->order_kind[0] = order_kind_of(get_option_value(node, kSlotOrder1, 3));
  ctx->order_kind[1] = order_kind_of(get_option_value(node, kSlotOrder2, 3));

  // Axes.
  read_axis(node, m, {kSlotHLower, kSlotHUpper, kSlotNHTick, kSlotHAxis, 668}, true, &m->haxis_min, &m->haxis_max,
            &m->haxis_min_given, &m->haxis_max_given, &m->haxis_ticks, &m->haxis_ticks_given);
  read_axis(node, m, {kSlotVLower, kSlotVUpper, kSlotNVTick, kSlotVAxis, 669}, false, &m->vaxis_min, &m->vaxis_max,
            &m->vaxis_min_given, &m->vaxis_max_given, &m->vaxis_ticks, &m->vaxis_ticks_given);
  m->cframe_given = given(node, kSlotCFrame);

  // Reference lines.
  read_references(node, kSlotVref, kSlotVrefLabels, 42, &m->vref_values, &m->vref_count, &m->vref_labels);
  m->vref_intersect = m->vref_count > 0 && statement_flag(node, 59);
  read_references(node, kSlotHref, kSlotHrefLabels, 44, &m->href_values, &m->href_count, &m->href_labels);
  m->href_intersect = m->href_count > 0 && statement_flag(node, 58);
  m->href_label_pos = option_steps::int_value(node, kSlotHrefLabelPos, 1);
  if (m->href_label_pos < 1 || m->href_label_pos > 6) {
    host_log_message(510, 187);
    m->href_label_pos = 1;
  }
  m->vref_label_pos = option_steps::int_value(node, kSlotVrefLabelPos, 1);
  if (m->vref_label_pos < 1 || m->vref_label_pos > 2) {
    host_log_message(510, 188);
    m->vref_label_pos = 1;
  }

  // The font is resolved by the device pages; here its name is kept.
  std::memset(m->font_name, ' ', 8);
  const option_slot* font = statement_slot(node, kSlotFont);
  if (font != nullptr && font->given && font->list != nullptr) {
    std::memset(m->font_name, 0, sizeof m->font_name);
    std::strncpy(m->font_name, static_cast<const char*>(font->list), sizeof m->font_name - 1);
  }

  if (read_panels(node, ctx, m) != 0) return 1;
  ctx->rows_per_block = kMcfRowsPerBlock;
  ctx->doubles_per_row = static_cast<int32_t>(sizeof(mcf_estimate) / sizeof(double));
  return 0;
}
