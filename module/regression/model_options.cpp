// The MODEL and LOGSCALE option readers: the fit's settings, the distribution's
// callbacks and labels, the relations of the covariates, the responses and the
// design records of both models.
#include <cmath>
#include <cstring>

#include "design/design.h"
#include "design/levels.h"
#include "design/model_setup.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/option_steps.h"
#include "frame/statement.h"
#include "numerics/normal.h"
#include "numerics/probability.h"
#include "plots/draw/relation_transforms.h"
#include "regression/model.h"
#include "regression/model_predict.h"
#include "util/text.h"

using option_steps::flag;

namespace {

// The lower limit for a scale given as an option, and for a shape under distribution code 2, whose
// reciprocal becomes the scale.
constexpr double kTiny = 1.110223024625157e-16;

// Slot numbers for options that carry values. The numbers passed to flag() are a separate series:
// slot 4 here is the response form, while flag 4 asks for the covariance matrix.
enum model_ids : int32_t {
  kIdResponse = 1,
  kIdCensorVar = 2,
  kIdCensorValues = 3,
  kIdForm = 4,
  kIdUpper = 5,
  kIdConverge = 7,
  kIdMaxit = 8,
  kIdSingular = 9,
  kIdIntercept = 11,
  kIdScale = 12,
  kIdThreshold = 13,
  kIdOrder = 14,
  kIdEffects = 15,
  kIdConfidence = 19,
  kIdShape = 20,
  kIdResidAdj = 21,
  kIdResidAlpha = 22,
  kIdControl = 23,
  kIdQuantiles = 24,
  kIdInitial = 25,
  kIdPstable = 27,
  kIdConvh = 28,
};
// Indexed by relation number 1 to 3, as the relation arrays in the state are; entry 0 is a filler.
constexpr int32_t kRelationCodeIds[4] = {0, 26, 30, 35};
constexpr int32_t kRelationVarIds[4] = {0, 32, 33, 34};

// The field is padded with blanks and gets no terminator, so readers must go by its width or trim
// it. Number 0 means no label and leaves it blank; longer text is cut at the width.
void label_into(char* field, int32_t width, uint32_t number) {
  std::memset(field, ' ', static_cast<size_t>(width));
  if (number == 0) return;
  char buffer[64];
  int32_t n = host_format_message(buffer, static_cast<int32_t>(sizeof buffer), 510, number);
  if (n < 0) n = 0;
  if (n > width) n = width;
  std::memcpy(field, buffer, static_cast<size_t>(n));
}

// Returns the statement's own parsed array, not a copy, so it is usable only as long as the
// statement. An option that is absent or empty gives null with count 0, and callers can loop on
// the count alone.
const double* number_list(const statement_node* node, int32_t id, int32_t* count) {
  const option_slot* s = statement_slot(node, id);
  if (s == nullptr || !s->given || s->value.count <= 0 || s->list == nullptr) {
    *count = 0;
    return nullptr;
  }
  *count = s->value.count;
  return static_cast<const double*>(s->list);
}

struct distribution_row {
  int32_t code;
  family_value_fn value;
  family_derivs_fn derivs;
  family_setup_fn setup;
  model_quantile_fn quantile;
  uint8_t log_scale;  // 1 ln, 2 log10
  // The number of parameters after the location: 1 for a scale, 2 for a scale and a shape.
  // write_model_obstats relies on it to find them among the estimates.
  int32_t extra;
  // Message numbers from which label_into makes the parameter labels; 0 stands for no label.
  uint32_t name, location, scale, shape;
  bool threshold_used;
};

// Several codes share one family and differ only in the scale of the response: codes 0, 1 and 11
// use the normal callbacks on the raw, ln and log10 value. Codes 2, 3 and 4 do the same with the
// extreme value family.
const distribution_row kDistributions[] = {
    {0, normal_family_value, normal_family_derivs, nullptr, model_normal_quantile, 0, 1, 52, 55, 56, 0, false},
    {1, normal_family_value, normal_family_derivs, nullptr, model_normal_quantile, 1, 1, 54, 55, 56, 0, true},
    {2, extreme_value_family_value, extreme_value_family_derivs, nullptr, model_sev_quantile, 1, 1, 50, 558, 281, 0,
     true},
    {3, extreme_value_family_value, extreme_value_family_derivs, nullptr, model_sev_quantile, 0, 1, 53, 55, 281, 0,
     false},
    {4, extreme_value_family_value, extreme_value_family_derivs, nullptr, model_sev_quantile, 1, 1, 51, 56, 59, 0,
     true},
    {6, logistic_family_value, logistic_family_derivs, nullptr, model_logistic_quantile, 0, 1, 57, 55, 56, 0, false},
    {7, logistic_family_value, logistic_family_derivs, nullptr, model_logistic_quantile, 1, 1, 58, 55, 56, 0, true},
    {8, loggamma_family_value, loggamma_family_derivs, loggamma_family_setup, model_log_gamma_quantile, 1, 2, 79, 55,
     56, 59, true},
    {11, normal_family_value, normal_family_derivs, nullptr, model_normal_quantile, 2, 1, 54, 55, 56, 0, true},
};

// Runs after the numeric options are read, because code 4 overrides the scale they gave. A nonzero
// result ends the reading of the statement.
int32_t install_distribution(proc_context* ctx, model_state* s, const statement_node* node) {
  const int32_t code = ctx->dist_code;
  if (code == 9 || code == 10) {
    host_log_message(510, code == 9 ? 87 : 88);
    return 1;
  }
  for (auto& l : s->parm_labels) std::memset(l, ' ', sizeof l);
  // A threshold is switched on only below, for a distribution that takes one, so the rest of the
  // fit can subtract it without looking at the distribution.
  s->threshold_on = s->log_scale = s->log10_scale = 0;
  s->threshold = 0;
  for (const distribution_row& d : kDistributions) {
    if (d.code != code) continue;
    s->family_value = d.value;
    s->family_derivs = d.derivs;
    s->family_setup = d.setup;
    s->model_quantile = d.quantile;
    s->log_scale = d.log_scale == 1;
    s->log10_scale = d.log_scale == 2;
    s->model_extra_parms = d.extra;
    // Code 8 is allowed 20 characters for its name where the others get 16; the whole field was
    // blanked above, so the remainder stays blank.
    label_into(s->parm_labels[3], code == 8 ? 20 : 16, d.name);
    label_into(s->parm_labels[0], 16, d.location);
    label_into(s->parm_labels[1], 16, d.scale);
    label_into(s->parm_labels[2], 16, d.shape);
    const bool given = statement_slot(node, kIdThreshold) != nullptr && statement_slot(node, kIdThreshold)->given;
    if (given) {
      if (d.threshold_used) {
        s->threshold_on = 1;
        s->threshold = get_option_value(node, kIdThreshold, 0);
      } else {
        // A threshold on a distribution without one is reported by name and ignored; the fit goes
        // on.
        int32_t n = trimmed_length(s->parm_labels[3], 20);
        host_log_message(510, 166, n, s->parm_labels[3]);
      }
    }
    if (code == 4) {
      // Code 4 is code 2's family with the scale held at 1, whatever scale was requested.
      s->scale_fixed = 1;
      s->model_scale = 1;
    }
    // Tells read_fit to call family_setup, which only this distribution supplies.
    if (code == 8) s->has_shape_parm = 1;
    return 0;
  }
  return 0;
}

// Two passes: the first reads codes and variables and checks that they agree, the second fills in
// variables left out. The defaults come from the model's continuous variables, so the design must
// be set up first.
int32_t read_relations(proc_context* ctx, model_state* s, const statement_node* node) {
  lev_model* m = s->model_context->model;
  int32_t with_var = 0, with_code = 0;
  for (int32_t j = 1; j <= 3; ++j) {
    s->relation_code[j] = static_cast<int32_t>(get_option_value(node, kRelationCodeIds[j], 0));
    std::memset(s->relation_label[j], ' ', 40);
    s->relation_fn[j] = nullptr;
    uint32_t message = 0;
    if (s->relation_code[j] != 0) {
      s->relation_fn[j] = relation_transform_of(s->relation_code[j], &message);
      // A code without a transform is turned off, so it counts neither in the check below nor in
      // the second pass.
      if (s->relation_fn[j] == nullptr) s->relation_code[j] = 0;
      label_into(s->relation_label[j], 40, message);
    }
    const int32_t* vars = slot_variable_numbers(node, kRelationVarIds[j]);
    s->relation_var[j] = vars != nullptr ? vars[0] : -1;
    if (s->relation_code[j] != 0) {
      ++with_code;
      if (s->relation_var[j] > 0) ++with_var;
    }
  }
  // Either each active relation names its variable or none does. Two relations with only one
  // variable are refused, because it would be unclear which covariate the other one means.
  if (with_var != 0 && with_var != with_code) {
    host_log_message(510, 690);
    return 2000;
  }
  for (int32_t j = 1; j <= 3; ++j) {
    if (s->relation_code[j] == 0) continue;
    if (s->relation_var[j] <= 0) {
      // Without a named variable relation j takes the j-th continuous covariate: relation 2 takes
      // the second. If there are fewer than j, the relation is dropped without a message.
      if (m->cont_count < j) {
        s->relation_code[j] = 0;
        continue;
      }
      s->relation_var[j] = m->cont_vars[j - 1].info.number;
    }
    host_get_variable_info(ctx->input_data_set, s->relation_var[j], &s->relation_var_info[j]);
  }
  return 0;
}

// Sets the response form and its variables in the state, and hands the same records to the design
// context that will read them. Returns 0, or a nonzero code that stops the reader.
int32_t read_responses(proc_context* ctx, model_state* s, const statement_node* node) {
  int32_t form = static_cast<int32_t>(get_option_value(node, kIdForm, 0));
  if (s->readout) {
    // Readout data imply their own form, so one given explicitly is a conflict and not an
    // override.
    if (form != 0) {
      s->response_form = form;
      host_log_message(510, 105);
      return 2000;
    }
    form = RESPONSE_READOUT;
  }
  s->response_form = form;
  s->form_single = form == 0;
  s->form_censor_var = form == 1;
  s->form_interval = form == 2 || form == 3;
  // Only forms 1 and 2 need a second variable, the censoring variable and the upper end
  // respectively. Form 3 counts as interval data but reads one response.
  s->response_count = form == 1 || form == 2 ? 2 : 1;
  s->model_ready = 1;
  const int32_t* r1 = slot_variable_numbers(node, kIdResponse);
  const int32_t* r2 = form == 2 ? slot_variable_numbers(node, kIdUpper) : form == 1 ? slot_variable_numbers(node, kIdCensorVar) : nullptr;
  if (r1 == nullptr || (s->response_count == 2 && r2 == nullptr)) {
    host_log_message(510, 80, 1, " ");
    return 1;
  }
  s->response_vars[0] = r1[0];
  if (s->response_count == 2) s->response_vars[1] = r2[0];
  // Two records are allocated even for a single response, because readout data may use the second
  // for the entered count.
  s->responses = static_cast<lev_cont_var*>(lev_allocate(ctx->by_group_pool, sizeof(lev_cont_var) * 2));
  if (s->responses == nullptr) return 1016;
  for (int32_t i = 0; i < s->response_count; ++i) {
    host_get_variable_info(ctx->input_data_set, s->response_vars[i], &s->responses[i].info);
    s->response_info[i] = s->responses[i].info;
  }
  s->censor_values = number_list(node, kIdCensorValues, &s->censor_value_count);
  lev_context* lc = s->model_context;
  lc->responses = s->responses;
  lc->response_count = s->response_count;
  // Readout data read each observation's entered count beside its time.
  if (form == RESPONSE_READOUT && ctx->nenter_count > 0) {
    s->responses[1].info = ctx->nenter_info;
    // Only the context's count rises to 2; the state's response_count stays 1, so the entered
    // count is read but is not taken for a response.
    lc->response_count = 2;
  }
  return 0;
}

}  // namespace

// The standardized smallest extreme value quantile, which inverts 1 - exp(-exp(w)): p = 0.5 gives
// ln(0.693) = -0.367. p must lie strictly between 0 and 1. With no shape, out[1] is left as the
// caller set it.
int32_t model_sev_quantile(double* out, double p, const double*) {
  out[0] = std::log(-std::log(1 - p));
  return 0;
}
int32_t model_normal_quantile(double* out, double p, const double*) {
  out[0] = normal_quantile(p);
  return 0;
}
// The log odds of p, for example ln 3 = 1.099 at p = 0.75. As with the other quantiles without a
// shape, out[1] is not written.
int32_t model_logistic_quantile(double* out, double p, const double*) {
  out[0] = std::log(p / (1 - p));
  return 0;
}

// Quantile w = ln(k^2 q / 2) / k, where q is a chi-square quantile with 2 / k^2 degrees of
// freedom, and its derivative in k. With k = 1 and p = 0.5, q is 1.386 and w is -0.367, the
// extreme value result. Returns nonzero if a chi-square quantile fails.
int32_t model_log_gamma_quantile(double* out, double p, const double* shape) {
  const double k = *shape;
  // As k nears 0 the degrees of freedom grow without bound and the formula divides by k, so the
  // series takes over. It also ensures that k - 0.0001 and k + 0.0001 below have the same sign.
  if (std::fabs(k) <= 0.03125) {
    // Near the normal limit: the first terms of the expansion in k.
    const double z = normal_quantile(p);
    out[0] = z - k / 3 - k * z * z / 6;
    // The exact derivative in k of the expression above it, so value and slope agree in this
    // branch.
    out[1] = -(1.0 / 3 + z * z / 6);
    return 0;
  }
  // Dividing by a negative k reverses the order of the values, so the lower p point of w comes
  // from the upper tail of the chi-square.
  if (k < 0) p = 1 - p;
  double w[2];
  int32_t status = 0;
  const double ks[2] = {k - 0.0001, k + 0.0001};
  for (int i = 0; i < 2; ++i) {
    double q = 0;
    status |= chisq_quantile(p, 2 / (ks[i] * ks[i]), &q);
    if (status != 0) return status;
    // A quantile that has underflowed to 0 has no logarithm, so it is reported as a failure.
    if (!(q > 0)) return 1;
    w[i] = (std::log(q / 2) + 2 * std::log(std::fabs(ks[i]))) / ks[i];
  }
  // The function is evaluated on both sides of k. The mean stands for the value at k, and the
  // difference over the 0.0002 step is a central difference for the slope.
  out[0] = (w[0] + w[1]) / 2;
  out[1] = (w[1] - w[0]) / 0.0002;
  return 0;
}

// Fills the scale model's effects from the parsed list, with the intercept in front. The main
// model must be complete by now, since its variables are reused. Returns 0, or 1016 when memory
// runs out.
int32_t build_logscale_effects(proc_context* ctx, lev_model* model, statement_node* node) {
  model_state* s = model_of(ctx);
  int32_t n = 0;
  const option_slot* slot = statement_slot(node, 1);
  auto* first = slot != nullptr && slot->given ? static_cast<parsed_effect*>(slot->list) : nullptr;
  for (parsed_effect* e = first; e != nullptr; e = e->next) ++n;
  auto* effects = static_cast<lev_effect*>(lev_allocate(ctx->by_group_pool, sizeof(lev_effect) * (n + 1)));
  if (effects == nullptr) return 1016;
  const bool noint = flag(node, 2);
  s->logscale_intercept = get_option_value(node, 2, noint ? 0.0 : host_missing_value());
  // A known intercept is held fixed unless flag 1 says it is only a starting value. Suppressing
  // the intercept supplies the value 0 and so normally fixes it there.
  s->logscale_intercept_fixed = !is_missing_value(s->logscale_intercept) && !flag(node, 1);
  s->logscale_initial = number_list(node, 3, &s->logscale_initial_count);
  // The parsed effects start at 1 because record 0 is kept for the intercept.
  int32_t k = 1;
  for (parsed_effect* e = first; e != nullptr; e = e->next, ++k)
    if (lev_init_effect_record(&effects[k], e, ctx->by_group_pool) != 0) return 1016;
  // The intercept column stays in the design even when the intercept is suppressed; its value is
  // then fixed at 0 instead of the column being removed.
  model->flags = static_cast<uint8_t>(model->flags & ~kLevNoIntercept);
  auto* name = static_cast<char*>(lev_allocate(ctx->by_group_pool, 10));
  if (name == nullptr) return 1016;
  std::memcpy(name, "Intercept", 10);
  effects[0].name = name;
  effects[0].model = model;
  for (int32_t i = 0; i <= n; ++i) effects[i].model = model;
  model->effects = effects;
  model->effect_count = n + 1;
  lev_model* main = s->model_context->model;
  // Both models refer to the same variable arrays, so a class level has the same index in each.
  // Only the pointers are copied, and the arrays remain the main model's.
  model->cont_count = main->cont_count;
  model->cont_vars = main->cont_vars;
  model->class_count = main->class_count;
  model->class_vars = main->class_vars;
  // The working row and product of each effect are kept apart from the main model's, so
  // classifying for one model does not disturb the other.
  model->effect_work = static_cast<lev_effect_work*>(lev_allocate(ctx->by_group_pool, sizeof(lev_effect_work) * (n + 1)));
  return model->effect_work == nullptr ? 1016 : 0;
}

// Builds the state of one fit from the MODEL statement and an optional LOGSCALE. The order
// matters: numbers come before the distribution, which may override them, and the design comes
// before the relations and the LOGSCALE effects, which use its variables. Any nonzero return
// leaves the state partly filled, so no fit should follow.
int32_t read_model_options(proc_context* ctx) {
  auto* s = static_cast<model_state*>(lev_allocate(ctx->by_group_pool, sizeof(model_state)));
  if (s == nullptr) return 1016;
  // Published early because build_logscale_effects finds the state through the context.
  ctx->model_fit = s;
  ctx->model_readers = &kModelFitReaders;
  statement_node* node = ctx->current_statement;
  const double missing = host_missing_value();

  // 1-2. Flags and numbers.
  s->covb = flag(node, 4);
  s->corrb = flag(node, 5);
  s->lr_limits = flag(node, 7);
  s->wald_limits = flag(node, 8);
  s->itprint = flag(node, 9);
  s->obstats = flag(node, 12);
  s->readout = flag(node, 41);
  {
    // Listed in the order of the statistics table's columns: entry k sets bit k, so flags 15 and
    // 18 give binary 1010, x'b and the residual.
    const int32_t stat_flags[8] = {13, 15, 16, 18, 19, 20, 21, 22};
    s->obstats_flags = 0;
    for (int32_t k = 0; k < 8; ++k)
      if (flag(node, stat_flags[k])) s->obstats_flags |= 1u << k;
    s->obstats_q = number_list(node, kIdQuantiles, &s->obstats_q_count);
    s->resid_adjust = get_option_value(node, kIdResidAdj, 1.0);
    s->resid_alpha = get_option_value(node, kIdResidAlpha, 0.5);
    const int32_t* control = slot_variable_numbers(node, kIdControl);
    // 0 means no control variable, and the statistics then cover all observations.
    s->control_var = control != nullptr ? control[0] : 0;
  }
  s->no_center_scale = flag(node, 42);
  s->xcenter = flag(node, 43);
  const bool noint = flag(node, 44);
  s->max_iterations = static_cast<int32_t>(get_option_value(node, kIdMaxit, 50));
  s->converge_criterion = get_option_value(node, kIdConverge, 0.001);
  s->gradient_criterion = get_option_value(node, kIdConvh, 1e-4);
  s->singular_criterion = get_option_value(node, kIdSingular, 1.110223024625157e-9);
  // Stored as the error probability: confidence 0.95 becomes alpha 0.05.
  s->alpha = 1 - get_option_value(node, kIdConfidence, 0.95);
  s->model_intercept = get_option_value(node, kIdIntercept, noint ? 0.0 : missing);
  s->model_scale = get_option_value(node, kIdScale, missing);
  s->model_shape = get_option_value(node, kIdShape, missing);
  s->pstable = get_option_value(node, kIdPstable, missing);
  // Missing stands for not given. A given intercept, scale or shape is held fixed unless its
  // companion flag makes it a starting value only. Suppressing the intercept supplies 0 here, so
  // the intercept is fixed by the same rule.
  s->intercept_fixed = !is_missing_value(s->model_intercept) && !flag(node, 1);
  s->scale_fixed = !is_missing_value(s->model_scale) && !flag(node, 3);
  s->shape_fixed = !is_missing_value(s->model_shape) && !flag(node, 10);

  // 3. Values no fit can start from.
  if (!is_missing_value(s->model_scale) && s->model_scale < kTiny) {
    option_steps::refuse_option(node, kIdScale, 89, s->model_scale, kTiny);
    return 1;
  }
  if (ctx->dist_code == 2 && !is_missing_value(s->model_shape) && s->model_shape < kTiny) {
    option_steps::refuse_option(node, kIdShape, 185, s->model_shape, kTiny);
    return 1;
  }
  // A stable point at probability 0 or 1 is an infinite quantile.
  if (!is_missing_value(s->pstable) && !(s->pstable > 0 && s->pstable < 1)) {
    host_log_message(510, 191);
    return 1;
  }

  // 4-6. The distribution.
  int32_t st = install_distribution(ctx, s, node);
  if (st != 0) return st;
  // Under code 2 the scale is the reciprocal of the shape, so a scale given directly is reported
  // and dropped. This must precede the conversion below, which would otherwise lose its result.
  if (ctx->dist_code == 2 && !is_missing_value(s->model_scale) && statement_slot(node, kIdScale)->given) {
    host_log_message(510, 183);
    s->model_scale = missing;
    s->scale_fixed = 0;
  }
  if (!is_missing_value(s->model_shape)) {
    if (ctx->dist_code == 2) {
      // A shape of 2 becomes a scale of 0.5, and whether it is fixed carries over. The earlier
      // check against kTiny keeps the division finite.
      s->model_scale = 1 / s->model_shape;
      // Only code 8 keeps the shape as a parameter of its own; for the remaining distributions it
      // is reported and discarded.
      s->scale_fixed = s->shape_fixed;
    } else if (ctx->dist_code != 8) {
      host_log_message(510, 184);
      s->model_shape = missing;
      s->shape_fixed = 0;
    }
  }

  // 7. The MODEL design records: described once per step, levelized per BY group.
  s->model_context = ctx->model_design;
  lev_context* lc = s->model_context;
  lev_model* m = lc->model;
  lc->data_access->data_set = ctx->input_data_set;
  lc->data_access->pool = ctx->by_group_pool;
  // Columns left from the previous BY group are released before this group's levels are formed.
  if (m->column_count != 0) lev_end_by_group(lc);
  if (m->effects == nullptr) {
    m->flags = static_cast<uint8_t>((m->flags & ~kLevFullRank) | (s->xcenter ? 0 : kLevNoCentring));
    const int32_t truncate_length = static_cast<int32_t>(get_option_value(ctx->proc_statement, 14, 0));
    const option_slot* truncate = statement_slot(ctx->proc_statement, 14);
    // -1 records that no truncation was requested, which a plain length of 0 could not tell apart
    // from an explicit 0.
    m->width_rule = truncate != nullptr && truncate->given ? truncate_length : -1;
    lev_setup_model_effects(m, ctx->input_data_set, 1, 2, node, kIdEffects, 0, 0);
    if (m->effects == nullptr) return 1016;
  }

  // 8. Relations.
  if ((st = read_relations(ctx, s, node)) != 0) return st;
  // 9, 12. Responses.
  if ((st = read_responses(ctx, s, node)) != 0) return st;
  if (ctx->freq_count > 0) {
    s->frequency.info = ctx->freq_info;
    lc->frequency = &s->frequency;
  } else {
    // Cleared explicitly, because the shared context could otherwise still point into an earlier
    // group's state.
    lc->frequency = nullptr;
  }
  // 10. The single effect after the intercept.
  if (m->effect_count == 2) {
    s->single_effect_ncont = m->effects[1].cont_count;
    s->single_effect_nclass = m->effects[1].class_count;
  }
  // 11.
  // The level sorter reads the choice as its ORDER letter.
  static const char kOrderLetters[5] = {'M', 'D', 'M', 'F', 'I'};
  const int32_t order = static_cast<int32_t>(get_option_value(node, kIdOrder, 2));
  // Choices 1 to 4 select D, M, F and I; anything outside that range is read as 2, the default, so
  // the index stays inside the table.
  s->model_order = kOrderLetters[order >= 1 && order <= 4 ? order : 2];
  label_into(s->method_label, 40, 222);
  s->initial_values = number_list(node, kIdInitial, &s->initial_count);

  // 13-14. LOGSCALE.
  statement_node* logscale = nullptr;
  // The count decides the path: none leaves a single scale, one builds the second model, and more
  // are refused.
  const int32_t n = find_statement("LOGSCALE", &logscale);
  if (n == 0) {
    s->has_logscale = 0;
    return 0;
  }
  if (n > 1) {
    host_log_message(510, 689);
    return 2000;
  }
  // The scale model gets its own context and data access but reads the same data set and takes the
  // main model's width rule, so class values are cut alike in both.
  auto* ls_ctx = static_cast<lev_context*>(lev_allocate(ctx->by_group_pool, sizeof(lev_context)));
  auto* ls_model = static_cast<lev_model*>(lev_allocate(ctx->by_group_pool, sizeof(lev_model)));
  auto* ls_access = static_cast<lev_data_access*>(lev_allocate(ctx->by_group_pool, sizeof(lev_data_access)));
  if (ls_ctx == nullptr || ls_model == nullptr || ls_access == nullptr) return 1016;
  ls_model->flags = kLevNoCentring;
  ls_model->width_rule = m->width_rule;
  ls_access->data_set = ctx->input_data_set;
  ls_access->pool = ctx->by_group_pool;
  ls_ctx->model = ls_model;
  ls_ctx->data_access = ls_access;
  s->logscale_context = ls_ctx;
  s->has_logscale = 1;
  // A scale that varies with covariates cannot also be held at one value. Code 4 always comes
  // here, because its distribution sets a fixed scale of 1.
  if (s->scale_fixed || (ctx->dist_code == 4)) {
    host_log_message(510, 688);
    s->scale_fixed = 0;
    s->model_scale = missing;
  }
  // The shape was already cleared for the other distributions, so this concerns code 2, where
  // fixing the shape fixes the scale. Code 8 may keep its fixed shape, which is separate from the
  // scale.
  if (s->shape_fixed && ctx->dist_code != 8) {
    host_log_message(510, 688);
    s->shape_fixed = 0;
    s->scale_fixed = 0;
    s->model_scale = missing;
  }
  return build_logscale_effects(ctx, ls_model, logscale);
}
