/*
 * Integrates a function by the trapezoidal rule after a change of variable that maps the range
 * onto the whole line. A first pass walks outwards from the centre in both directions until the
 * terms die away, then the step is halved, adding only the new midpoints, until two estimates
 * agree. One request carries all running state, so the sums can be rescaled together when an
 * integrand working in logs moves the common exponent. The log entry point undoes that scaling at
 * the end.
 */
#include "numerics/quadrature.h"

#include <cmath>

namespace {

constexpr double kBig = 1.3407807929943e154;
constexpr double kExpMin = -708.3964185;
constexpr double kExpMax = 709.782712893384;
constexpr int32_t kNoExponent = -2147483647;
constexpr double kRescaleAbove = 300.0;

// Brings everything accumulated to the integrand's new exponent.
int follow_exponent(quadrature_request* q) {
  if (!q->scaled || q->exponent == q->previous_exponent) return 0;
  // No finite log value has set a scale yet, so the first exponent is adopted without rescaling.
  if (q->previous_exponent == kNoExponent) {
    q->previous_exponent = q->exponent;
    return 0;
  }
  // Stored sums are in units of base^exponent: going from exponent 0 to 400 with base e multiplies
  // them by e^-400.
  double shift = -static_cast<double>(q->exponent - q->previous_exponent) * q->log_base;
  if (shift > kExpMax) return 1;
  double f = shift < kExpMin ? 0.0 : std::exp(shift);
  q->sweep_sum *= f;
  q->estimate *= f;
  q->pending_sum *= f;
  q->last_term *= f;
  q->reference *= f;
  for (double& r : q->recent) r *= f;
  q->previous_exponent = q->exponent;
  return 0;
}

// The term at offset s of the integration variable; 0 or 1.
int term_at(double s, quadrature_request* q, double* term) {
  double x, weight;
  switch (q->transform) {
    case 1:
      x = q->origin + s;
      weight = 1.0;
      break;
    case 2: {
      double y = q->origin * std::exp(s);
      x = q->lower + y;
      weight = y;
      break;
    }
    default: {
      double y = q->origin * std::exp(s);
      // An infinite y would make the quotient below NaN; the point is placed on the upper end with
      // no weight instead.
      if (std::isinf(y)) {
        x = q->upper;
        weight = 0.0;
      } else {
        x = (q->lower + q->upper * y) / (1.0 + y);
        // This is dx/ds without the factor width, which is applied to the finished sums. For the
        // range 0 to 1 and y = 1, x is 0.5 and the weight 0.25.
        weight = y / ((1.0 + y) * (1.0 + y));
      }
      break;
    }
  }
  if (!(std::fabs(x) <= kBig)) return 1;
  if ((q->transform >= 2 && x == q->lower) || (q->transform == 3 && x == q->upper)) {
    // the grid has reached an end of the range: what is left there must be negligible
    if (std::fabs(q->last_term) > q->tolerance * q->reference) {
      q->end_flag = 1;
      q->end_abscissa = x;
      q->end_term = q->last_term;
      if (q->strict_range) return 1;
    }
    *term = 0.0;
    return 0;
  }
  double v;
  if (q->integrand(x, q->user_data, &v) != 0 || std::isnan(v)) return 1;
  // The integrand may have just raised the exponent, and v is already in the new scale, so the
  // older sums must follow before the caller adds this term.
  if (follow_exponent(q) != 0) return 1;
  *term = weight * v;
  return 0;
}

}  // namespace

// With first set, the sweep finds its own length and stores it in count; otherwise it takes
// exactly count points. Terms start at start and lie step apart, a negative step going left.
int quadrature_sweep(int first, int* count, double step, double start, quadrature_request* q) {
  q->sweep_sum = 0.0;
  q->recent[0] = q->recent[1] = q->recent[2] = 0.0;
  int limit = first ? q->max_points : *count;
  int k = 0;
  for (; k < limit; ++k) {
    double t;
    if (term_at(start + k * step, q, &t) != 0) return 1;
    q->sweep_sum += t;
    q->last_term = t;
    if (std::fabs(t) > q->reference) q->reference = std::fabs(t);
    q->recent[k % 3] = t;
    if (std::fabs(q->sweep_sum) > kBig) {
      q->overflow = 1;
      return 1;
    }
    // Requiring three small terms in a row keeps a single zero of the integrand from ending the
    // sweep. Three zero terms at the start also stop it, since 0 <= 0 holds.
    if (first && k >= 2 &&
        std::fabs(q->recent[0]) + std::fabs(q->recent[1]) + std::fabs(q->recent[2]) <=
            q->tolerance_third * std::fabs(q->sweep_sum))
      break;
  }
  // Reaching the limit means that the tail never became negligible, which is a failure.
  if (first && k >= limit) return 1;
  *count = first ? k + 1 : limit;
  return 0;
}

int quadrature_first_pass(int /*first*/, quadrature_request* q) {
  double h = q->step, centre;
  if (term_at(0.0, q, &centre) != 0) return 1;
  q->reference = std::fabs(centre);
  q->estimate = centre;  // accumulates, so that a change of exponent reaches it
  int n = 0;
  if (quadrature_sweep(1, &n, h, h, q) != 0) return 1;
  q->points_positive = n;
  q->estimate += q->sweep_sum;
  if (quadrature_sweep(1, &n, -h, -h, q) != 0) return 1;
  q->points_negative = n;
  q->estimate += q->sweep_sum;
  q->estimate *= h * (q->transform == 3 ? q->width : 1.0);
  q->points_taken_positive = q->points_positive;
  q->points_taken_negative = q->points_negative;
  return 0;
}

int integrate_transformed(quadrature_request* q, double* result) {
  if (q->integrand == nullptr || !(q->tolerance > 0.0) || !(q->initial_step > 0.0) || q->transform < 1 ||
      q->transform > 3)
    return 1;
  q->tolerance_third = q->tolerance * 0.33333333333333;
  // Successive estimates are compared against a looser bound than the tolerance: 1e-8 gives 1e-4,
  // or 1e-6 with the 0.75 power.
  double target = q->tolerance_selector == 1234567 ? std::pow(q->tolerance, 0.75) : std::sqrt(q->tolerance);
  // A smaller setting is raised to 32767 and written back to the request.
  if (q->max_points < 32768) q->max_points = 32767;
  q->points_negative = q->points_positive = 10000;
  q->overflow = 0;
  q->end_flag = 0;
  q->previous_exponent = q->exponent = kNoExponent;
  if (q->scaled) {
    if (!(q->base > 1.0)) return 1;
    q->log_base = std::log(q->base);
    q->inv_log_base = 1.0 / q->log_base;
  } else {
    q->log_base = 1.0;
    q->inv_log_base = 1.0;
  }
  q->width = q->upper - q->lower;
  double c = q->centre;
  switch (q->transform) {
    case 1:
      q->origin = c;
      break;
    case 2:
      q->origin = c - q->lower;
      // A centre not above the lower end cannot be reached by the exponential map, so it is moved
      // one initial step inside the range.
      if (!(q->origin > 0.0)) {
        q->origin = q->initial_step;
        q->centre = q->lower + q->initial_step;
      }
      break;
    default:
      if (!(q->width > 0.0)) return 1;
      // Chosen so that s = 0 maps back to the centre: for the range 0 to 10 and centre 2, origin
      // is 0.25 and x = 2.5 / 1.25 = 2. The fallback of 1 starts at the midpoint.
      q->origin = (c - q->lower) / (q->upper - c);
      if (std::fabs(q->upper - c) <= 1.053671212772351e-8 * std::fabs(q->upper) || !(q->origin > 0.0))
        q->origin = 1.0;
      break;
  }
  q->step = q->initial_step;
  q->pending_sum = 0.0;
  if (quadrature_first_pass(1, q) != 0) return 1;
  for (int halvings = 1;; ++halvings) {
    if (halvings > q->max_halvings) return 1;
    double h_old = q->step;
    q->step = 0.5 * h_old;
    q->half_step = 0.5 * q->step;
    // Each refinement doubles the count of the previous sweep, so 10 first points give totals of
    // 30, then 70.
    int n_pos = 2 * q->points_positive, n_neg = 2 * q->points_negative;
    q->points_taken_positive += n_pos;
    q->points_taken_negative += n_neg;
    if (q->points_taken_positive > q->max_points || q->points_taken_negative > q->max_points) return 1;
    q->pending_sum = 0.0;
    // New points lie h_old apart but start half of that from the centre, so they fall between the
    // old ones.
    if (quadrature_sweep(0, &n_pos, h_old, q->step, q) != 0) return 1;
    // The positive half waits in pending_sum because the next sweep clears sweep_sum; a change of
    // exponent there still rescales it.
    q->pending_sum += q->sweep_sum;
    q->sweep_sum = 0.0;
    if (quadrature_sweep(0, &n_neg, -h_old, -q->step, q) != 0) return 1;
    q->pending_sum += q->sweep_sum;
    q->sweep_sum = 0.0;
    q->points_positive = n_pos;
    q->points_negative = n_neg;
    // read after the sweeps: a change of exponent may have rescaled it
    double i_old = q->estimate;
    // Averages the old estimate with the midpoint rule: 2.0, h_old = 0.5 and a midpoint sum of 4.4
    // (width factor 1) give 0.5 * (2.0 + 2.2) = 2.1.
    double i_new = 0.5 * (i_old + h_old * q->pending_sum * (q->transform == 3 ? q->width : 1.0));
    double d = std::fabs(i_new - i_old);
    q->relative_change = i_new == 0.0 ? kBig : d / std::fabs(i_new);
    q->estimate = i_new;
    // Mode 0 also accepts an absolute change below the tolerance, so an integral of zero can
    // converge; mode 1 is relative, apart from negligible scaled results. Any other mode runs
    // until a limit fails it.
    if (q->convergence_mode == 0 && d < std::fmax(target * std::fabs(i_new), q->tolerance)) break;
    if (q->convergence_mode == 1 &&
        (d < target * std::fabs(i_new) || (q->scaled && q->negligible_flag && std::fabs(i_new) < q->tolerance)))
      break;
  }
  *result = q->estimate;
  return 0;
}

int scaled_from_log(double log_value, quadrature_request* q, double* value) {
  if (std::isnan(log_value)) return 1;
  if (log_value == -HUGE_VAL) {
    *value = 0.0;
    return 0;
  }
  // With no exponent set, the difference below is infinite, so the first finite log value sets the
  // scale. With base e, 1000 sets exponent 1000 and returns 1; 1250 then returns e^250, while 1400
  // moves the exponent to 1400.
  double k = q->exponent == kNoExponent ? -HUGE_VAL : q->exponent * q->log_base;
  // Rescale well before a sweep of up to 32767 such terms could pass the overflow
  // bound e^354.8: an integrand that rises by more than that from the centre (a peak
  // far from it) would otherwise end the sweep with the overflow flag.
  if (log_value - k > kRescaleAbove) {
    double e = std::floor(log_value * q->inv_log_base);
    if (!(e < 2147483647.0)) return 1;
    // The clamp also keeps the exponent distinct from the kNoExponent marker.
    if (e < -2147483646.0) e = -2147483646.0;  // such values count as 0
    q->exponent = static_cast<int32_t>(e);
    k = q->exponent * q->log_base;
  }
  *value = std::exp(log_value - k);
  return 0;
}

int integrate_scaled_log(quadrature_request* q, double* log_integral) {
  q->base = 2.718281828459045;
  q->scaled = 1;
  q->convergence_mode = 0;
  double v;
  // A zero integral has no logarithm and fails here, which also covers an exponent that was never
  // set.
  if (integrate_transformed(q, &v) != 0 || !(v > 0.0)) return 1;
  *log_integral = std::log(v) + q->exponent * q->log_base;
  return 0;
}
