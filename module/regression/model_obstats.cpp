// Statistics of each observation under the fitted MODEL: the linear
// predictor, the fitted survival, residuals and percentiles with their
// standard errors and limits (delta method on the reported covariance).
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "design/levels.h"
#include "design/observations.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/output_writer.h"
#include "numerics/normal.h"
#include "numerics/packed_matrix.h"
#include "regression/model.h"
#include "util/text.h"

namespace {

// The smallest value treated as above zero: read_fit compares the fitted scale with it, and
// residuals() requires a survival above it before asking for a conditional quantile.
constexpr double kTiny = 1.110223024625157e-16;
// ln of the largest finite double. An exponent at or above it is reported as missing, so exp never
// puts an infinity in the table.
constexpr double kMaxExp = 709.782712893384;
constexpr double kLn10 = 2.302585092994046;

// The order is a contract: entry k is bit k of obstats_flags as read_model_options sets it, and
// the index into shown, stat and stat_names. Reordering it means changing all of these together.
enum obstat_column { kCen, kXbeta, kSurv, kResid, kSresid, kGresid, kDresid, kAresid, kStatCount };

// Host names are blank-padded to 32 characters without a terminator, so the trimmed text is copied
// into the statement pool with one added. Returns null when the pool has no room.
char* variable_name(proc_context* ctx, const host_variable_info& info) {
  const int32_t n = trimmed_length(info.name, 32);
  auto* name = static_cast<char*>(lev_allocate(ctx->statement_pool, static_cast<uint64_t>(n) + 1));
  if (name == nullptr) return nullptr;
  std::memcpy(name, info.name, static_cast<size_t>(n));
  name[n] = '\0';
  return name;
}

// The stored length is clamped to 0..256 before trimming, and a blank label becomes null rather
// than an empty text.
host_text variable_label(const host_variable_info& info) {
  const int32_t n = trimmed_length(info.label, info.label_length < 0 ? 0 : (info.label_length > 256 ? 256 : info.label_length));
  return n > 0 ? host_text_from_chars(info.label, n) : nullptr;
}

// ASCII letters compare without regard to case. The loop stops at the shorter name's end, so the
// last test tells a prefix from a match: "Low" against "LOWER" compares '\0' with 'E' and fails.
bool same_name(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    const char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// The table's column names so far. A variable's name can be a statistic's
// (a covariate Xbeta, interval ends lower and upper) or another variable's (a
// response that is also a covariate): a column whose name is taken gets _2,
// _3, ... (within 32 characters) until it is unique; the others keep theirs.
struct column_names {
  // Must have room for each column that will be added, since unique() appends without a bounds
  // check. define_table allocates it.
  const char** names;
  int32_t count;

  // Returns the name to use and records it. Earlier columns win: with a covariate Xbeta already
  // added, the statistic becomes Xbeta_2. One 33-byte buffer is reused for successive tries, so a
  // pool block is taken only for a name that clashes.
  const char* unique(proc_context* ctx, const char* name) {
    const char* chosen = name;
    char* made = nullptr;
    for (int32_t n = 2; taken(chosen); ++n) {
      if (made == nullptr) made = static_cast<char*>(lev_allocate(ctx->statement_pool, 33));
      if (made == nullptr) return name;  // the host refuses the column, and says so
      char suffix[12];
      const int32_t sl = std::snprintf(suffix, sizeof suffix, "_%d", n);
      int32_t keep = static_cast<int32_t>(std::strlen(name));
      // The base is cut to make room for the suffix: a 32-character name keeps 30 characters
      // before _2 and 29 before _10.
      if (keep > 32 - sl) keep = 32 - sl;
      std::memcpy(made, name, static_cast<size_t>(keep));
      // The extra byte copies the suffix's terminator; 32 characters plus that byte fill the
      // buffer exactly.
      std::memcpy(made + keep, suffix, static_cast<size_t>(sl) + 1);
      chosen = made;
    }
    names[count++] = chosen;
    return chosen;
  }

  bool taken(const char* name) const {
    for (int32_t i = 0; i < count; ++i)
      if (same_name(names[i], name)) return true;
    return false;
  }
};

// exp of a log-scale value (ln or log10), missing past the largest exponent.
double to_time(const model_state* s, double v) {
  const double e = s->log10_scale ? v * kLn10 : v;
  return e >= kMaxExp ? host_missing_value() : std::exp(e);
}

// One observation-statistics table: the fit's values it reads, the buffers
// its columns are bound to, and the row being filled.
struct obstats_table {
  proc_context* ctx;
  model_state* s;
  lev_context* mc;
  lev_model* m;
  lev_model* lm;
  // P counts the location model's columns and n all parameters. The estimates, gradient and
  // covariance share one order: location coefficients at 0..P-1, then the scale at P or the
  // LOGSCALE coefficients from P, then the shape when there is one.
  int32_t P, n;
  double missing;
  double z = 0;
  double sigma_hat = 0;
  double ralpha = 0;
  family_params fp{};
  int32_t shape_at = 0;
  bool shape = false;
  double shape_value = 0;
  // The standardized quantile of each probability (and its derivative in the shape).
  double* quantiles = nullptr;
  // 0 marks a probability that has no usable quantile. Its rows are still written, with the
  // percentile columns missing.
  uint8_t* in_range = nullptr;
  int32_t probabilities = 0;
  bool shown[kStatCount];
  int32_t nc = 0, nv = 0;
  double* cont = nullptr;
  int32_t* widths = nullptr;
  int32_t class_area = 0;
  char* class_text = nullptr;
  // These members, like pct, stat, cont and class_text, are bound to the columns by address in
  // define_table. A row is made by filling them and calling output_add_row, so neither the object
  // nor its buffers may move until the table is ended.
  double y_raw[2] = {0, 0}, freq_value = 0, cen = 0, scale_value = 0, prob = 0;
  double pct[4] = {0, 0, 0, 0};
  double stat[kStatCount];
  output_object* table = nullptr;
  output_object* handle = nullptr;
  column_names taken{nullptr, 0};
  // The current observation: whether each model classifies it, its linear
  // predictor, scale and analysed time.
  bool location = false, scale_ok = false;
  double xb = 0, sigma = 0, y = 0;
  // True for both ln and log10 responses. write_rows sets it together with the threshold before
  // the first observation.
  bool log = false;
  double threshold = 0;

  // lm stays null without a LOGSCALE statement, and the methods test that pointer to choose
  // between one fitted scale and a scale for each observation.
  obstats_table(proc_context* context, model_state* state)
      : ctx(context),
        s(state),
        mc(state->model_context),
        m(state->model_context->model),
        lm(state->has_logscale ? state->logscale_context->model : nullptr),
        P(state->model_columns),
        n(state->param_count),
        missing(host_missing_value()) {}

  void read_fit();
  void standard_quantiles();
  void choose_statistics();
  bool allocate_row_buffers();
  void add(int32_t type, const char* name, host_text label, int32_t length, const char* column_template, void* buffer);
  bool define_table();
  void write_rows();
  void copy_class_texts();
  void linear_predictors(int32_t flags);
  void censoring_and_time();
  void residuals();
  void percentile(int32_t j);
};

void obstats_table::read_fit() {
  // The two-sided normal multiplier for the limits: alpha 0.05 gives the 0.975 quantile, about
  // 1.96.
  z = normal_quantile(1 - s->alpha / 2);
  // With a LOGSCALE model position P holds a coefficient, not a scale, so 1.0 stands here and
  // linear_predictors computes sigma for each observation.
  sigma_hat = !s->has_logscale && s->model_extra_parms > 0 ? s->estimates[P] : 1.0;
  // Written as a negated comparison so that a NaN scale is reported too. The table is still
  // produced.
  if (ctx->dist_code == 2 && !s->has_logscale && !(sigma_hat > kTiny)) host_log_message(510, 182);
  ralpha = s->resid_alpha;
  // ralpha enters a probability in residuals(), so a value outside (0, 1), NaN included, is
  // reported and replaced by one half.
  if (!(ralpha > 0 && ralpha < 1)) {
    host_log_message(510, 177);
    ralpha = 0.5;
  }
  // The shape follows whatever describes the scale: with P = 3 it is at 4 after a single scale,
  // and at 5 after two LOGSCALE columns.
  shape_at = s->has_logscale ? P + s->logscale_columns : P + 1;
  shape = s->model_extra_parms > 1 && shape_at < n;
  shape_value = shape ? s->estimates[shape_at] : 0.0;
  // Fills the family parameters that residuals() hands to family_value, so it has to run before
  // any row is written.
  if (shape && s->has_shape_parm) s->family_setup(&shape_value, &fp);
}

// The standardized quantiles do not depend on the observation, so they are computed once here and
// percentile() only scales and shifts them. Needs shape_value from read_fit.
void obstats_table::standard_quantiles() {
  const int32_t q = s->obstats_q_count;
  quantiles = static_cast<double*>(lev_allocate(ctx->statement_pool, sizeof(double) * (2 * q + 2)));
  in_range = static_cast<uint8_t*>(lev_allocate(ctx->statement_pool, static_cast<uint64_t>(q) + 1));
  // If either buffer is unavailable the count becomes 0, and the table is written without
  // percentile columns.
  probabilities = quantiles != nullptr && in_range != nullptr ? q : 0;
  bool warned = false;
  for (int32_t j = 0; j < probabilities; ++j) {
    const double p = s->obstats_q[j];
    in_range[j] = 0;
    // Keeps the quantile functions away from 0 and 1, where they are infinite; the negated form
    // also rejects NaN. The message appears once however many probabilities fail.
    if (!(p >= 1.110223024625157e-13 && p <= 0.999999999999889)) {
      if (!warned) host_log_message(510, 186);
      warned = true;
      continue;
    }
    // The second slot starts at 0 because only the log-gamma quantile writes a derivative in the
    // shape.
    double out[2] = {0, 0};
    if (s->model_quantile(out, p, &shape_value) == 0) {
      in_range[j] = 1;
      quantiles[2 * j] = out[0];
      quantiles[2 * j + 1] = out[1];
    }
  }
}

// Has to follow standard_quantiles, since the default set applies only when neither statistics nor
// percentiles were requested. A request for percentiles alone adds no statistics.
void obstats_table::choose_statistics() {
  const bool any = s->obstats_flags != 0;
  const bool censoring_form = s->response_form != RESPONSE_SINGLE;
  for (int32_t k = 0; k < kStatCount; ++k) shown[k] = (s->obstats_flags & (1u << k)) != 0;
  if (!any && probabilities == 0)
    for (int32_t k : {kXbeta, kSurv, kResid, kSresid, kAresid}) shown[k] = true;
  if (!any && probabilities == 0) shown[kCen] = true;
  // A single response carries no censoring information, so CEN is dropped even when its flag is
  // set.
  if (!censoring_form) shown[kCen] = false;
}

// Must run before define_table, which binds columns to these buffers and takes the column widths
// from them. The extra element in each request keeps it nonzero when there are no variables of
// that kind.
bool obstats_table::allocate_row_buffers() {
  nc = m->cont_count;
  nv = m->class_count;
  cont = static_cast<double*>(lev_allocate(ctx->statement_pool, sizeof(double) * (nc + 1)));
  widths = static_cast<int32_t*>(lev_allocate(ctx->statement_pool, sizeof(int32_t) * (nv + 1)));
  if (cont == nullptr || widths == nullptr) return false;
  for (int32_t v = 0; v < nv; ++v) {
    const lev_class_var& cv = m->class_vars[v];
    // Starts at 1 so that a variable without levels, or with blank ones, still gets a column of
    // positive width.
    widths[v] = 1;
    for (int32_t i = 0; i < cv.level_count; ++i) {
      const int32_t len = trimmed_length(cv.level_texts[i], cv.formatted_width);
      widths[v] = len > widths[v] ? len : widths[v];
    }
    // The texts lie end to end in one area: widths 3 and 5 make 8 characters, with the second text
    // at offset 3.
    class_area += widths[v];
  }
  class_text = static_cast<char*>(lev_allocate(ctx->statement_pool, static_cast<uint64_t>(class_area) + 1));
  return class_text != nullptr;
}

// The order of calls decides who keeps a clashing name, and the buffer must outlive the table's
// rows.
void obstats_table::add(int32_t type, const char* name, host_text label, int32_t length, const char* column_template,
                        void* buffer) {
  output_column c{type, taken.unique(ctx, name), label, length, column_template, {}, {}, buffer};
  output_add_column(table, &c);
}

bool obstats_table::define_table() {
  if (output_create_table(ctx->output_manager, "ModObstats", nullptr, &table) < 0 || table == nullptr) return false;
  // Only these two forms show a second response. Readout data may also read a second value, the
  // entered count, but it gets no column.
  const int32_t responses = s->response_form == RESPONSE_CENSORED || s->response_form == RESPONSE_INTERVAL ? 2 : 1;
  // At most the responses, the variables, FREQ, CEN, Scale, five percentile and seven statistic columns.
  taken = {static_cast<const char**>(lev_allocate(ctx->statement_pool, sizeof(const char*) * (nc + nv + 20))), 0};
  if (taken.names == nullptr) return false;
  for (int32_t i = 0; i < responses; ++i)
    add(hostabi::OUT_COL_DOUBLE, variable_name(ctx, s->response_info[i]), variable_label(s->response_info[i]), 0,
        i == 0 ? "Y" : "Numeric", &y_raw[i]);
  for (int32_t i = 0; i < nc; ++i)
    add(hostabi::OUT_COL_DOUBLE, variable_name(ctx, m->cont_vars[i].info), variable_label(m->cont_vars[i].info), 0,
        "Numeric", &cont[i]);
  // The offset advances by each width in turn. copy_class_texts walks the same layout, so the two
  // loops must stay in step.
  for (int32_t v = 0, at = 0; v < nv; at += widths[v], ++v)
    add(hostabi::OUT_COL_CHARS, variable_name(ctx, m->class_vars[v].info), variable_label(m->class_vars[v].info),
        widths[v], "Character", class_text + at);
  if (ctx->freq_count > 0)
    add(hostabi::OUT_COL_DOUBLE, variable_name(ctx, ctx->freq_info), variable_label(ctx->freq_info), 0, "Numeric",
        &freq_value);
  if (shown[kCen]) add(hostabi::OUT_COL_DOUBLE, "CEN", nullptr, 0, "cen", &cen);
  if (s->has_logscale) add(hostabi::OUT_COL_DOUBLE, "Scale", nullptr, 0, "Numeric", &scale_value);
  if (probabilities > 0) {
    add(hostabi::OUT_COL_DOUBLE, "Prob", nullptr, 0, "Prob", &prob);
    const char* names[4] = {"Pcntl", "Stderr", "Lower", "Upper"};
    for (int32_t i = 0; i < 4; ++i) add(hostabi::OUT_COL_DOUBLE, names[i], nullptr, 0, "Numeric", &pct[i]);
  }
  const char* stat_names[kStatCount] = {"CEN", "Xbeta", "Surv", "Resid", "SRESID", "Gresid", "Dresid", "Aresid"};
  // Starts after kCen, whose column was already placed ahead of the scale and the percentiles.
  for (int32_t k = kXbeta; k < kStatCount; ++k)
    if (shown[k]) add(hostabi::OUT_COL_DOUBLE, stat_names[k], nullptr, 0, "Numeric", &stat[k]);
  output_end_columns(table);
  return output_begin_table(ctx->output_manager, table, "jx.durvomatics.obstats", &handle) >= 0;
}

void obstats_table::copy_class_texts() {
  // Blanks go in first, so a short text is padded and a variable without a valid level shows blank
  // instead of the previous row's text.
  std::memset(class_text, ' ', static_cast<size_t>(class_area));
  for (int32_t v = 0, at = 0; v < nv; at += widths[v], ++v) {
    const int32_t level = mc->level_index[v];
    const lev_class_var& cv = m->class_vars[v];
    if (level < 0 || level >= cv.level_count) continue;
    const int32_t len = trimmed_length(cv.level_texts[level], cv.formatted_width);
    std::memcpy(class_text + at, cv.level_texts[level], static_cast<size_t>(len < widths[v] ? len : widths[v]));
  }
}

// x'b of the model, and the scale: the fitted one, or exp of the scale
// model's predictor; missing where a model cannot classify the observation.
void obstats_table::linear_predictors(int32_t flags) {
  location = (flags & LEV_UNUSABLE) == 0;
  scale_ok = true;
  // The scale model is classified only for an observation the location model accepts. If it fails
  // there, the next line withdraws the location too, so x'b and sigma are reported together or not
  // at all.
  if (lm != nullptr) scale_ok = location && classify_logscale_observation(s);
  if (lm != nullptr && !scale_ok) location = false;
  if (location && s->relation_code[1] != 0 && is_missing_value(apply_relation_transforms(ctx))) location = scale_ok = false;
  xb = missing;
  sigma = missing;
  if (location) {
    xb = 0;
    for (int32_t k = 0; k < m->effect_count; ++k) {
      const lev_effect& e = m->effects[k];
      // An effect contributes one column for this observation: its first column plus the row of
      // the current level. First column 3 and row 2 select coefficient 5, multiplied by the
      // covariate product, or by 1 for a pure class effect.
      const int32_t col = e.first_column + m->effect_work[k].row;
      // A negative param_index marks a column that takes no part. percentile() skips the same
      // columns, so the value and its variance rest on the same terms.
      if (s->param_index[col] < 0) continue;
      xb += (e.cont_count > 0 ? m->effect_work[k].product : 1.0) * s->estimates[col];
    }
  }
  // The common scale is set even when the location is unusable, which is why percentile() tests
  // both.
  if (lm == nullptr) {
    sigma = sigma_hat;
  } else if (scale_ok && location) {
    double eta = 0;
    for (int32_t k = 0; k < lm->effect_count; ++k) {
      const lev_effect& e = lm->effects[k];
      const int32_t col = P + e.first_column + lm->effect_work[k].row;
      if (s->param_index[col] < 0) continue;
      eta += (e.cont_count > 0 ? lm->effect_work[k].product : 1.0) * s->estimates[col];
    }
    sigma = eta >= kMaxExp ? missing : std::exp(eta);
  }
  scale_value = sigma;
}

// The censoring indicator and the analysed time.
void obstats_table::censoring_and_time() {
  y = missing;
  cen = missing;
  // The threshold comes off before anything else, and percentile() adds it back. Missing ends are
  // recognised from y_raw, not from these differences.
  double lo = y_raw[0] - threshold, hi = y_raw[1] - threshold;
  if (s->response_form == RESPONSE_SINGLE || s->response_form == RESPONSE_READOUT) {
    y = lo;
    cen = is_missing_value(y_raw[0]) ? missing : 0;
    return;
  }
  if (s->response_form == RESPONSE_CENSORED) {
    y = lo;
    // A missing censoring variable leaves cen missing, and residuals() then stops after x'b. A
    // value found in the list means right-censored (1), any other an exact time (0).
    if (!is_missing_value(y_raw[1])) {
      cen = 0;
      for (int32_t v = 0; v < s->censor_value_count; ++v)
        if (y_raw[1] == s->censor_values[v]) cen = 1;
    }
    return;
  }
  const bool m1 = is_missing_value(y_raw[0]), m2 = is_missing_value(y_raw[1]);
  // The codes for interval ends: only the upper known is left-censored (2), only the lower
  // right-censored (1), equal or reversed ends an exact time at the lower (0), a true interval 3.
  // With ends 4 and 10 and threshold 1, y is (3 + 9) / 2 = 6.
  if (m1 && !m2) {
    y = hi;
    cen = 2;
  } else if (!m1 && m2) {
    y = lo;
    cen = 1;
  } else if (!m1 && !m2) {
    if (!(lo < hi)) {
      y = lo;
      cen = 0;
    } else if (log && !(lo > 0) && hi > 0) {
      // Left-censored at the upper end, as the fit reads it: the same
      // statistics as with the lower end missing.
      y = hi;
      cen = 2;
    } else {
      y = (lo + hi) / 2;  // an interval is shown at its midpoint
      cen = 3;
    }
  }
}

void obstats_table::residuals() {
  // Everything is cleared first, so each early return below leaves the statistics not yet reached
  // missing rather than holding the last row's values.
  for (double& v : stat) v = missing;
  stat[kCen] = cen;
  stat[kXbeta] = xb;
  // On a log scale the time left after the threshold must be positive, or its logarithm does not
  // exist.
  if (!location || is_missing_value(y) || is_missing_value(cen) || (log && !(y > 0))) return;
  const double ty = s->log_scale ? std::log(y) : s->log10_scale ? std::log10(y) : y;
  stat[kResid] = ty - xb;
  if (is_missing_value(sigma)) return;
  stat[kSresid] = stat[kGresid] = stat[kResid] / sigma;
  const double zz[2] = {stat[kSresid], 0};
  double U = 0;
  // For a right-censored point the family returns U = -ln S(z), the cumulative hazard, at the
  // standardized residual. The survival and the two residuals below are derived from it.
  if (s->family_value(CENSOR_RIGHT, zz, &fp, &U) != 0) return;
  // Only right-censored observations count as no event; left-censored and interval ones are
  // treated as events.
  const double delta = cen == 1 ? 0 : 1;
  // A censored observation has its hazard raised by the adjustment: U = 0.4 with the default of 1
  // gives 1.4.
  stat[kAresid] = U + (1 - delta) * s->resid_adjust;
  if (U > 0) {
    const double d = -2 * (delta - U + delta * std::log(U));
    // The sign follows delta - U. An event with U = 0.5 gives d = 0.386 and +0.62; a censored one
    // with the same U gives d = 1 and -1. A d that is not positive is stored as it is, avoiding
    // the root.
    stat[kDresid] = d > 0 ? (U < delta ? std::sqrt(d) : -std::sqrt(d)) : d;
  }
  stat[kSurv] = std::exp(-U);
  if (cen == 1) {
    stat[kGresid] = missing;
    if (stat[kSurv] > kTiny) {
      double out[2] = {0, 0};
      // The ralpha quantile of the distribution beyond the censoring point: survival 0.6 and
      // ralpha 0.5 ask for probability 1 - 0.5 * 0.6 = 0.7, the median of what remains.
      if (s->model_quantile(out, 1 - (1 - ralpha) * stat[kSurv], &shape_value) == 0) stat[kGresid] = out[0];
    }
  }
}

// The j-th percentile of the observation, its standard error and limits.
void obstats_table::percentile(int32_t j) {
  prob = s->obstats_q[j];
  pct[0] = pct[1] = pct[2] = pct[3] = missing;
  if (!in_range[j] || !location || is_missing_value(sigma)) return;
  // The state's gradient vector serves as scratch space of n elements, so its former contents are
  // lost.
  double* g = s->gradient;
  const double* V = s->covariance;
  const double w = quantiles[2 * j], dw = quantiles[2 * j + 1];
  double pl = sigma * w + xb;
  // The gradient of sigma w_p + x'b in the reported parameters.
  std::memset(g, 0, sizeof(double) * static_cast<size_t>(n));
  for (int32_t k = 0; k < m->effect_count; ++k) {
    const lev_effect& e = m->effects[k];
    const int32_t col = e.first_column + m->effect_work[k].row;
    if (s->param_index[col] >= 0) g[col] += e.cont_count > 0 ? m->effect_work[k].product : 1.0;
  }
  if (lm == nullptr) {
    // With a single scale the derivative of sigma w + x'b in sigma is w itself.
    if (s->model_extra_parms > 0) g[P] = w;
  } else {
    for (int32_t k = 0; k < lm->effect_count; ++k) {
      const lev_effect& e = lm->effects[k];
      const int32_t col = P + e.first_column + lm->effect_work[k].row;
      // Here sigma = exp(eta), so the chain rule gives sigma * w times the scale model's own
      // regressor.
      if (s->param_index[col] >= 0) g[col] += sigma * w * (e.cont_count > 0 ? lm->effect_work[k].product : 1.0);
    }
  }
  if (shape) g[shape_at] = sigma * dw;
  double var = 0;
  for (int32_t a = 0; a < n; ++a) {
    if (s->param_index[a] < 0 || g[a] == 0) continue;
    // Builds g'Vg from the packed triangle: the diagonal counts once and each pair below it twice.
    // For g = (1, 2), variances 4 and 1 and covariance 0.5 the sum is 4 + 4 + 2 = 10.
    var += g[a] * g[a] * V[packed_index(a, a)];
    for (int32_t b = 0; b < a; ++b)
      if (s->param_index[b] >= 0) var += 2 * g[a] * g[b] * V[packed_index(a, b)];
  }
  // A variance that is zero or negative leaves the standard error and both limits missing, while
  // the percentile itself is still reported.
  double se = var > 0 ? std::sqrt(var) : missing;
  double lower = missing, upper = missing;
  if (!is_missing_value(se)) {
    lower = pl - z * se;
    upper = pl + z * se;
    // The limits are formed on the log scale and then transformed, so they are not symmetric about
    // the percentile. The threshold is added only afterwards, since it belongs to the time scale.
    if (log) {
      lower = to_time(s, lower);
      upper = to_time(s, upper);
    }
    if (!is_missing_value(lower)) lower += threshold;
    if (!is_missing_value(upper)) upper += threshold;
  }
  if (log) {
    const double t = to_time(s, pl);
    // Carries the standard error to the time scale by the slope of exp: pl = 2 and se = 0.1 on ln
    // give t = 7.39 and 0.739. Adding the threshold later does not change it.
    if (!is_missing_value(se)) se = is_missing_value(t) ? missing : se * t * (s->log10_scale ? kLn10 : 1.0);
    pl = t;
  }
  if (!is_missing_value(pl)) pl += threshold;
  pct[0] = pl;
  pct[1] = se;
  pct[2] = lower;
  pct[3] = upper;
}

void obstats_table::write_rows() {
  log = s->log_scale || s->log10_scale;
  threshold = s->threshold_on ? s->threshold : 0.0;
  mc->pass_start(mc);
  while (mc->read_next(mc) != 0) {
    if (s->control_var > 0) {
      double control = missing;
      // With a control variable, only observations where it reads successfully and equals exactly
      // 1 produce rows.
      if (host_ds_get_num(ctx->input_data_set, s->control_var, &control) != 0 || control != 1) continue;
    }
    // Cleared for each observation so that a response which is not read cannot keep the previous
    // one's value.
    s->response_buffer[0] = s->response_buffer[1] = missing;
    double fv = missing;
    const int32_t flags = lev_classify_observation(mc, s->response_buffer, nullptr, ctx->freq_count > 0 ? &fv : nullptr);
    // The columns are bound to cont, so the values are copied there, before linear_predictors runs
    // the relation transforms.
    std::memcpy(cont, mc->cont_values, sizeof(double) * static_cast<size_t>(nc));
    freq_value = fv;
    y_raw[0] = s->response_buffer[0];
    y_raw[1] = s->response_buffer[1];
    copy_class_texts();
    linear_predictors(flags);
    censoring_and_time();
    residuals();
    if (probabilities == 0) {
      output_add_row(table);
      continue;
    }
    // One row for each observation and probability: 100 observations and 3 probabilities give 300
    // rows, with the residual statistics repeated on each. Unusable observations get their rows
    // too, with missing results.
    for (int32_t j = 0; j < probabilities; ++j) {
      percentile(j);
      output_add_row(table);
    }
  }
  output_end_rows(table, 0);
  output_end_table(ctx->output_manager, handle);
}

}  // namespace

// The steps depend on one another: the quantiles need the shape from read_fit, the default
// statistics need the number of probabilities, and the columns need the buffers' addresses. If the
// buffers or the table cannot be set up the function still returns 0, so the caller sees no error.
int32_t write_model_obstats(proc_context* ctx) {
  obstats_table t(ctx, model_of(ctx));
  t.read_fit();
  t.standard_quantiles();
  t.choose_statistics();
  if (!t.allocate_row_buffers() || !t.define_table()) return 0;
  t.write_rows();
  return 0;
}
