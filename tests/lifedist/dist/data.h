// The data sets of the fit tests as the observation reader stores them, on the
// analysis scale of the distribution, and a group loaded with one of them.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "lifedist/np/fixture.h"
#include "numerics/error_families.h"
#include "session.h"

namespace dist_test {

using rows_t = std::vector<std::vector<double>>;

enum class scale { linear, natural, base10 };

struct family_pair {
  family_value_fn value;
  family_derivs_fn derivs;
};
inline const family_pair kSev{extreme_value_family_value, extreme_value_family_derivs};
inline const family_pair kNormal{normal_family_value, normal_family_derivs};
inline const family_pair kLogistic{logistic_family_value, logistic_family_derivs};

struct distribution_case {
  const char* name;
  int32_t code;
  family_pair family;
  scale axis;
};

inline const distribution_case kDistributions[] = {
    {"normal", 0, kNormal, scale::linear},           {"lognormal", 1, kNormal, scale::natural},
    {"Weibull", 2, kSev, scale::natural},            {"extreme value", 3, kSev, scale::linear},
    {"exponential", 4, kSev, scale::natural},        {"logistic", 6, kLogistic, scale::linear},
    {"loglogistic", 7, kLogistic, scale::natural},   {"lognormal10", 11, kNormal, scale::base10},
};

inline const distribution_case& distribution(const std::string& name) {
  for (const auto& d : kDistributions)
    if (name == d.name) return d;
  return kDistributions[0];
}

struct data_case {
  int32_t form;
  bool freq;
  rows_t rows;  // lifetimes as given; put on the analysis scale by load()
  double exact;
};

inline double on_axis(double t, scale s) {
  if (std::isnan(t)) return t;
  return s == scale::natural ? std::log(t) : s == scale::base10 ? std::log10(t) : t;
}

// D1: right-censored, with or without frequencies.
inline data_case d1(bool freq) {
  const double time[] = {10, 22, 35, 41, 53, 60, 75, 88, 92, 110};
  const int failed[] = {1, 1, 0, 1, 1, 0, 1, 1, 0, 1};
  const double w[] = {2, 1, 1, 3, 1, 2, 1, 1, 1, 2};
  data_case d{RESPONSE_CENSORED, freq, {}, 0};
  for (int i = 0; i < 10; ++i) {
    std::vector<double> r{time[i], failed[i] ? 0.0 : 1.0};
    if (freq) r.push_back(w[i]);
    if (failed[i]) d.exact += freq ? w[i] : 1;
    d.rows.push_back(r);
  }
  return d;
}

// D2: interval data, one right-censored.
inline data_case d2() {
  const double l[] = {1, 2, 4, 3, 0.5}, u[] = {3, 5, 6, NAN, 2};
  data_case d{RESPONSE_INTERVAL, false, {}, 0};
  for (int i = 0; i < 5; ++i) d.rows.push_back({l[i], u[i]});
  return d;
}

// M: left-, exact, interval- and right-censored rows with frequencies.
inline data_case mixed() {
  const double l[] = {NAN, 8, 6, 15, 9, 3, 20, 11}, u[] = {5, 8, 12, NAN, 9, 7, 20, NAN};
  const double w[] = {2, 1, 3, 2, 2, 1, 1, 1};
  data_case d{RESPONSE_INTERVAL, true, {}, 4};
  for (int i = 0; i < 8; ++i) d.rows.push_back({l[i], u[i], w[i]});
  return d;
}

// Inspections (time, failing, inspected): one withdrawn after the second and
// after the third, nine surviving the last.
inline data_case readout() {
  data_case d{RESPONSE_READOUT, true, {}, 0};
  const double t[] = {2, 4, 6, 8}, f[] = {3, 2, 3, 1}, n[] = {20, 17, 14, 10};
  for (int i = 0; i < 4; ++i) d.rows.push_back({t[i], f[i], n[i]});
  return d;
}

// Rows on the distribution's axis (missing ends as the host's missing value),
// the fit's settings as the option readers leave them for maximum likelihood,
// and start values from the data.
inline void load(np_test::group_case& c, const data_case& d, const distribution_case& dist) {
  proc_context& ctx = c.ctx;
  ctx.response_form = d.form;
  ctx.freq_count = d.freq ? 1 : 0;
  ctx.nenter_count = d.form == RESPONSE_READOUT ? 1 : 0;
  ctx.dist_code = dist.code;
  ctx.log_natural = dist.axis == scale::natural;
  ctx.log_base10 = dist.axis == scale::base10;
  rows_t rows = d.rows;
  double sum = 0, sum2 = 0, n = 0;
  for (auto& r : rows) {
    const int ends = d.form == RESPONSE_INTERVAL ? 2 : 1;
    for (int k = 0; k < ends; ++k) {
      r[k] = on_axis(r[k], dist.axis);
      if (std::isnan(r[k])) {
        r[k] = c.missing;
      } else {
        sum += r[k];
        sum2 += r[k] * r[k];
        n += 1;
      }
    }
  }
  c.set_rows(rows, 0);
  c.g.exact_failures = d.exact;
  ctx.current_group = &c.g;
  dist_fit_state& f = ctx.fit;
  f.count = f.free_count = 2;
  f.status[0] = f.status[1] = '1';
  f.family_value = dist.family.value;
  f.family_derivs = dist.family.derivs;
  ctx.fit_method_code = FIT_MLE;
  ctx.criteria.maxiter = 50;
  ctx.criteria.converge = 1e-10;
  ctx.criteria.convh = 1e-4;
  const double mean = sum / n, var = sum2 / n - mean * mean;
  c.g.parameters[0] = mean;
  c.g.parameters[1] = var > 0 ? std::sqrt(var) : 1;
  if (dist.code == 4) {  // exponential: the scale is held at 1
    f.status[1] = 'C';
    f.free_count = 1;
    c.g.parameters[1] = 1;
  }
}

// D1 under the Weibull with likelihood-ratio limits of the parameters and of
// one percentile; the percent must outlive the fit.
inline void load_lr_case(np_test::group_case& c, double* percent) {
  load(c, d1(false), distribution("Weibull"));
  c.ctx.axes.percents = percent;
  c.ctx.axes.percent_count = 1;
  c.ctx.flags.lrcl = c.ctx.flags.lrclper = 1;
}

}  // namespace dist_test
