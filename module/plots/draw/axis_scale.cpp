/*
 * Chooses the ends and tick positions of the lifetime and stress axes and formats tick numbers.
 * nice_axis_scale rounds a range to steps of a round mantissa times a power of ten, aiming near a
 * count or hitting it exactly. The two plot_scale functions call it for linear axes with at least
 * one free end, step by whole decades on logarithmic ones, and divide the range equally when both
 * ends are given. They store their results in ctx->plot and the layout, as arrays from the
 * statement pool. Labels are made separately, through axis_label_code and tick_label_text.
 */
#include "plots/draw/axis_scale.h"

#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "frame/host/core.h"
#include "util/numeric.h"
#include "util/row_sort.h"

namespace {

constexpr double kEps = kAxisEpsilon;
constexpr double kDecadeTolerance = 1.110223024625157e-13;

// An exact table for the usual small powers keeps the steps free of rounding.
double power_of_ten_small(int32_t e) {
  static const double kTable[] = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1.0};
  // The index is shifted by 8, so e = -2 reads entry 6, which is 1e-2.
  if (e >= -8 && e <= 0) return kTable[e + 8];
  return power_of_ten(e);
}

double pick_nice_mantissa(const double m[], const double mid[], int32_t k, axis_scale* out) {
  (void)m;
  // On entry `increment` holds the wanted number of intervals, not a step;
  // nice_scale_round_to_step later overwrites it with the step. For 0 to 37 in 4 intervals r is
  // 9.25 and the decade d is 1; among 1, 2, 2.5, 5, 10 the last midpoint is about 7.07, so the
  // mantissa 10 is taken.
  double r = (out->maximum - out->minimum) / out->increment;
  double d = power_of_ten_small(static_cast<int32_t>(std::floor(std::log10(r))));
  r /= d;
  int32_t i = 0;
  while (i < k && !(r < mid[i])) ++i;
  out->mantissa = i;
  return d;
}

// Moves both ends outwards to multiples of the step and returns the number of steps between them,
// or -1 when that does not fit an integer. The tolerance t lets an end that misses a multiple by
// rounding error count as that multiple. The ends in `out` are overwritten, so a second call
// starts from the widened range.
int32_t nice_scale_round_to_step(const double m[], double d, double t, axis_scale* out, double* low) {
  double step = d * m[out->mantissa];
  out->increment = step;
  *low = std::floor((out->minimum + t) / step);
  out->minimum = *low * step;
  double high = std::ceil((out->maximum - t) / step);
  out->maximum = high * step;
  double k = high - *low;
  // A slight increase before the truncating cast, so that a count just under a whole number is not
  // lowered by one.
  k = k + k * kEps;
  if (!std::isfinite(k) || k > 2e9 || k < -2e9) return -1;
  return static_cast<int32_t>(k);
}

void midpoints_of(const double m[], int32_t n, double mid[]) {
  // Geometric means, so the choice between neighbouring mantissas turns on ratio: between 2 and 5
  // the border is about 3.16, not 3.5.
  for (int32_t i = 0; i + 1 < n; ++i) mid[i] = std::sqrt(m[i] * m[i + 1]);
}

int32_t nice_scale_near_count(double m[], int32_t n, double t, axis_scale* out, int32_t alignment) {
  double mid[10];
  midpoints_of(m, n, mid);
  const double a0 = out->minimum, b0 = out->maximum;
  double d = pick_nice_mantissa(m, mid, n - 1, out);
  double low = 0;
  int32_t k = nice_scale_round_to_step(m, d, t, out, &low);
  if (k < 0) return -5;
  const double step = out->increment;
  switch (alignment) {
    // Centres the steps on the data: 1 to 37 takes 4 steps of 10 around 19, giving -1 to 39. The
    // fmin and fmax keep the data covered despite rounding.
    case 'E':
      out->minimum = std::fmin((a0 + b0) / 2 - k * step / 2, a0);
      out->maximum = std::fmax(out->minimum + k * step, b0);
      break;
    case 'L':
      // The given end stays exactly where it is, so the ticks need not be multiples of the step.
      out->minimum = a0;
      out->maximum = a0 + k * step;
      break;
    case 'U':
      out->maximum = b0;
      out->minimum = std::fmin(b0 - k * step, a0);
      break;
    default:
      break;
  }
  return k;
}

int32_t nice_scale_exact_count(double m[], int32_t n, double t, axis_scale* out, int32_t alignment) {
  double mid[10];
  midpoints_of(m, n, mid);
  const int32_t N = static_cast<int32_t>(out->increment);
  const double a0 = out->minimum, b0 = out->maximum;
  double d = pick_nice_mantissa(m, mid, n - 1, out);
  double low = 0;
  int32_t k = nice_scale_round_to_step(m, d, t, out, &low);
  int32_t widenings = 0;
  // Coarser steps are tried until the range fits in N. For 3 to 22 with N = 2 and mantissas up to
  // 10, step 10 gives 0 to 30, 3 intervals; the next decade repeats 10 and then takes 20, giving 0
  // to 40 in 2. A count of -1 also leaves the loop and is turned into -5 below.
  while (k > N) {
    if (out->mantissa + 1 < n) {
      ++out->mantissa;
    } else {
      // Past the largest mantissa: the next decade, from the entry ends.
      if (++widenings > 5) return -4;
      // This changes the array passed in, which is why nice_axis_scale hands over its own copy of
      // the mantissas.
      for (int32_t i = 0; i < n; ++i) m[i] *= 10;
      for (int32_t i = 0; i + 1 < n; ++i) mid[i] *= 10;
      out->mantissa = 0;
      out->minimum = a0;
      out->maximum = b0;
    }
    k = nice_scale_round_to_step(m, d, t, out, &low);
  }
  if (k < 0) return -5;
  const double step = out->increment;
  switch (alignment) {
    case 'U':
      out->maximum = b0;
      out->minimum = std::fmin(b0 - N * step, a0);
      break;
    case 'L':
      out->minimum = a0;
      out->maximum = a0 + N * step;
      break;
    case 'E':
      // Steps left over when k is below N are shared between the two sides; in the default case
      // they are all added at the top.
      out->minimum = std::fmin(out->minimum - (N - k) * step / 2, a0);
      out->maximum = std::fmax(out->minimum + N * step, b0);
      break;
    default:
      out->minimum = low * step;
      out->maximum = (low + N) * step;
      break;
  }
  return N;
}

// The memory belongs to the statement pool and is not freed here. A failure is reported here, so
// callers simply return 1 on null.
double* statement_doubles(proc_context* ctx, int32_t count) {
  uint64_t bytes = static_cast<uint64_t>(count) * sizeof(double);
  auto* p = static_cast<double*>(pool_allocate(ctx->statement_pool, bytes, 0x2004));
  if (p == nullptr) host_report_no_memory(bytes);
  return p;
}

// The missing value, infinities and not-a-number share the all-ones exponent.
bool all_ones_exponent(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return ((bits >> 52) & 0x7ff) == 0x7ff;
}

}  // namespace

// A positive target asks for about that many intervals, a negative one for exactly its absolute
// value. Returns the interval count, or -1 for a zero target, -2 for missing or out-of-range
// mantissas, -4 when five further decades do not suffice, and -5 for ends that are not finite or a
// count too large. Callers must check the sign before using `out`, whose ends may be half-worked
// after a failure.
int32_t nice_axis_scale(double a, double b, int32_t target, int32_t count, const double mantissas[], axis_scale* out,
                        int32_t sort_flag, int32_t alignment) {
  *out = {a, b, (b - a) / 2, 2};
  int32_t n = count < 10 ? count : 10;
  if (n < 0) n = 0;
  double m[10];
  for (int32_t i = 0; i < n; ++i) m[i] = mantissas[i];
  if (target == 0) return -1;
  if (n == 0) return -2;
  if (n == 1) {
    // A single mantissa is doubled so that there is a pair to take a midpoint of.
    m[1] = m[0];
    n = 2;
  }
  for (int32_t i = 0; i < n; ++i)
    if (!(m[i] >= 1 && m[i] <= 10)) return -2;
  if (!std::isfinite(a) || !std::isfinite(b)) return -5;
  if (a > b) {
    double s = a;
    a = b;
    b = s;
  }
  double e = b - a;
  double t = e * kEps;
  double big = std::fmax(std::fabs(a), std::fabs(b));
  // The range is too small against its ends to be divided, so it is opened around the value. For a
  // = b = 5, w is 5 and the range becomes 0 to 10; alignment 'L' gives 5 to 15 and 'U' gives -5 to
  // 5. Two zeros use w = 1. The tolerance is recomputed because the old one came from the
  // vanishing range.
  if (big + e * 1e-4 == big) {
    double w = std::fabs((a + b) / 2);
    if (w == 0) w = 1;
    if (alignment == 'L') {
      b += 2 * w;
    } else if (alignment == 'U') {
      a -= 2 * w;
    } else {
      a -= w;
      b += w;
    }
    t = w * kEps;
  }
  // The midpoint search needs ascending mantissas; with a flag other than 'N' the caller must
  // supply them in order.
  if (sort_flag == 'N' && n > 1) {
    double tmp[1];
    sort_rows_one_key(m, n, 1, tmp);
  }
  *out = {a, b, static_cast<double>(target < 0 ? -target : target), n};
  return target > 0 ? nice_scale_near_count(m, n, t, out, alignment) : nice_scale_exact_count(m, n, t, out, alignment);
}

int32_t plot_scale_lifetime_axis(proc_context* ctx, double minimum, double maximum) {
  static const double kMantissas[] = {1, 2, 2.5, 5, 10};
  lifetime_axis_run& run = ctx->plot.lifetime;
  const axis_settings& opt = ctx->axes;
  const bool log_axis = ctx->log_natural || ctx->log_base10;
  if (ctx->log_natural) {
    // The data ends arrive already in logarithms on a log axis; natural ones are brought to base
    // 10, so 6.9078 for a lifetime of 1000 becomes 3.
    minimum *= 0.4342944819032518;
    maximum *= 0.4342944819032518;
  }
  run.horizontal_log = run.vertical_log = 0;
  // The statement's options stay as given; this run works on its own copy.
  run.minimum_given = opt.life_lower_given;
  run.maximum_given = opt.life_upper_given;
  run.exact_count = opt.tick_count_given;
  int32_t ntick = opt.tick_count >= 1 ? opt.tick_count : 4;

  double user_min = 0, user_max = 0;
  if (run.minimum_given) {
    user_min = log_axis ? std::log10(opt.life_lower) : opt.life_lower;
    // The limit must be finite, which rules out the logarithm of zero or a negative number, and
    // must lie below the data maximum unless an upper limit is given too. A rejected limit gives a
    // message and the data end is used.
    if (std::isfinite(user_min) && (run.maximum_given || user_min < maximum)) {
      minimum = user_min;
    } else {
      run.minimum_given = 0;
      host_log_message(510, 905);
    }
  }
  if (run.maximum_given) {
    user_max = log_axis ? std::log10(opt.life_upper) : opt.life_upper;
    // Uses the updated minimum_given: if the lower limit was just rejected, the upper one is
    // compared with the data minimum instead.
    if (std::isfinite(user_max) && (run.minimum_given || user_max > minimum)) {
      maximum = user_max;
    } else {
      run.maximum_given = 0;
      host_log_message(510, 906);
    }
  }
  maximum = std::fmax(maximum, minimum);

  int32_t n = 0;
  double lo = 0;
  if (log_axis) {
    // Whole decades around the data, with a tolerance for logarithms slightly off an integer. A
    // free end that sits on a decade moves one further, so no point lies on the frame: 2 to 3.4
    // becomes 1 to 4, three intervals.
    lo = std::floor(minimum + kDecadeTolerance);
    if (!run.minimum_given && std::fabs(minimum - lo) <= kDecadeTolerance) lo -= 1;
    double hi = std::ceil(maximum - kDecadeTolerance);
    if (!run.maximum_given && std::fabs(hi - maximum) <= kDecadeTolerance) hi += 1;
    if (lo >= hi) hi = lo + 1;
    run.scale = {lo, hi, 1, 0};
    n = static_cast<int32_t>(hi - lo);
  } else if (run.minimum_given && run.maximum_given) {
    n = ntick;
    run.scale = {minimum, maximum, (maximum - minimum) / n, 0};
  } else {
    int32_t target = ntick;
    int32_t alignment = 'X';
    if (run.minimum_given) {
      // One fixed end requires an exact count, hence the negative target; with both ends free the
      // count is only approximate.
      target = -ntick;
      alignment = 'L';
    } else if (run.maximum_given) {
      target = -ntick;
      alignment = 'U';
    }
    int32_t k = nice_axis_scale(minimum, maximum, target, 5, kMantissas, &run.scale, 'S', alignment);
    if (k < 0) {
      run.exact_count = 1;
      ntick = 4;
      // A failed scaling leaves the entry ends; the axis gets equal intervals
      // between them.
      run.scale.minimum = std::fmin(minimum, maximum);
      run.scale.maximum = std::fmax(minimum, maximum);
      if (run.scale.maximum == run.scale.minimum) run.scale.maximum = run.scale.minimum + 1;
    }
    if (run.exact_count) {
      n = ntick;
      // A requested count divides the rounded ends equally: 0 to 40 with 5 intervals gives a step
      // of 8.
      run.scale.increment = (run.scale.maximum - run.scale.minimum) / n;
    } else {
      n = k;
    }
  }

  double* ticks = statement_doubles(ctx, n + 1);
  if (ticks == nullptr) return 1;
  int32_t count = 0;
  if (log_axis) {
    ctx->flags.linear_ticks = 0;
    for (int32_t i = 0; i <= n; ++i) ticks[i] = lo + i;
    // Inner ticks stay on decades while a given limit replaces the outer one: a lower limit of 20
    // gives 1.301, 2, 3 and so on.
    if (run.minimum_given) ticks[0] = minimum;
    if (run.maximum_given) ticks[n] = maximum;
    run.scale.minimum = ticks[0];
    run.scale.maximum = ticks[n];
    count = n + 1;
  } else {
    ctx->flags.linear_ticks = 1;
    // The last tick may exceed the maximum by rounding error; the margin keeps it, while a tick
    // really past the end stops the loop.
    const double limit = run.scale.maximum +
                         std::fmax(std::fabs(run.scale.minimum), std::fabs(run.scale.maximum)) * kEps * 1000;
    for (int32_t i = 0; i <= n; ++i) {
      double v = run.scale.minimum + i * run.scale.increment;
      if (v > limit) break;
      ticks[count++] = v;
    }
  }
  run.ticks = ticks;
  run.tick_count = count;
  run.division_count = n;

  run.bin_boundaries = nullptr;
  run.bin_boundary_count = 0;
  run.bin_counters = nullptr;
  if (ctx->flags.cenbin) {
    const bool midpoints = !ctx->flags.ccenbin;
    double* b = statement_doubles(ctx, 2 * count + 1);
    if (b == nullptr) return 1;
    int32_t m = 0;
    for (int32_t i = 0; i < count; ++i) {
      b[m++] = ticks[i];
      // Adds a boundary inside each interval, halfway on a linear axis. On a log axis the offset
      // leads to five times the start of the decade, so 10 to 100 is split at 50.
      if (midpoints && i + 1 < count)
        b[m++] = ticks[i] + (log_axis ? 0.6989700043360187 : run.scale.increment / 2);
    }
    if (log_axis && run.minimum_given) {
      b[0] = minimum;
      // The first inner boundary was measured from the cut tick and can pass the next decade: with
      // a lower limit of 30 it is 1.477 + 0.699 = 2.176, beyond 2. It is removed to keep the
      // boundaries ascending.
      if (midpoints && m > 2) {
        std::memmove(b + 1, b + 2, static_cast<size_t>(m - 2) * sizeof(double));
        --m;
      }
    }
    if (log_axis && run.maximum_given) {
      // The last inner boundary can likewise lie past a given maximum, so the maximum takes its
      // place and the array shrinks by one.
      if (midpoints && m > 2) {
        --m;
        b[m - 1] = maximum;
      } else {
        b[m - 1] = maximum;
      }
    }
    // There is one counter for each interval between boundaries, and at least one so that the
    // request is not empty.
    uint64_t bytes = static_cast<uint64_t>(m > 1 ? m - 1 : 1) * sizeof(int32_t);
    auto* counters = static_cast<int32_t*>(pool_allocate(ctx->statement_pool, bytes, 0x2006));
    if (counters == nullptr) {
      host_report_no_memory(bytes);
      return 1;
    }
    std::memset(counters, 0, bytes);
    run.bin_boundaries = b;
    run.bin_boundary_count = m;
    run.bin_counters = counters;
  }
  return 0;
}

int32_t plot_scale_stress_axis(proc_context* ctx, double lowest, double highest) {
  static const double kMantissas[] = {1, 2, 2.5, 5};
  const relation_settings& rel = ctx->relation;
  stress_axis_run& run = ctx->plot.stress;
  plot_layout* l = ctx->plot_layout_record;
  relation_transform_fn tf = rel.transform;
  const int32_t code = rel.relation_code;
  const host_variable_info& gv = ctx->variables.group_info[0];
  const int32_t name_length = ctx->variables.group_name_length[0];

  // Every level (the two ends bracket them; the driver hands the lowest and
  // highest) must lie in the relation's domain.
  const double ends[2] = {lowest, highest};
  // Checked before any scaling, because a level outside the domain has no position on the axis.
  for (double v : ends) {
    if (tf != nullptr && all_ones_exponent(tf(v))) {
      if (code == 1 || code == 4) host_log_message(510, 698, name_length, gv.name);
      if (code == 3) host_log_message(510, 901, name_length, gv.name);
      if (code == 5) host_log_message(510, 902, name_length, gv.name);
      return 1;
    }
  }

  run.exact_count = rel.stress_tick_count_given;
  run.tick_target = rel.stress_tick_count >= 1 ? rel.stress_tick_count : 4;
  const bool lower_given = rel.stress_lower_given, upper_given = rel.stress_upper_given;
  constexpr double kTiny = 1.110223024625157e-16;

  double lo, hi;
  int32_t n;
  axis_scale s{};
  if (code == 3) {
    if (!(lowest > kTiny) || !(highest > kTiny) || (lower_given && !(rel.stress_lower > kTiny)) ||
        (upper_given && !(rel.stress_upper > kTiny))) {
      host_log_message(510, 178);
      return 1;
    }
    lo = std::log10(lower_given ? rel.stress_lower : lowest);
    hi = std::log10(upper_given ? rel.stress_upper : highest);
    if (!(hi > lo)) {
      host_log_message(510, 76);
      return 1;
    }
    // Levels from 20 to 500 have logarithms 1.301 and 2.699, giving decades 1 to 3 and two
    // intervals.
    n = static_cast<int32_t>(std::ceil(hi) - std::floor(lo));
    s = {std::floor(lo), std::ceil(hi), 1, 0};
  } else {
    lo = lower_given ? rel.stress_lower : lowest;
    hi = upper_given ? rel.stress_upper : highest;
    if (!(hi > lo)) {
      host_log_message(510, 76);
      return 1;
    }
    int32_t target = run.tick_target;
    if (lower_given && upper_given) {
      n = target;
      s = {lo, hi, (hi - lo) / n, 0};
    } else {
      int32_t alignment = lower_given ? 'L' : upper_given ? 'U' : 'X';
      n = nice_axis_scale(lo, hi, lower_given || upper_given ? -target : target, 4, kMantissas, &s, 'S', alignment);
      if (n >= 0) {
        // The extreme levels stay off the frame.
        if (!upper_given && std::fabs(s.maximum - highest) <= kDecadeTolerance) {
          s.maximum += s.increment;
          ++n;
        }
        if (!lower_given && std::fabs(s.minimum - lowest) <= kDecadeTolerance) {
          s.minimum -= s.increment;
          ++n;
        }
      } else {
        run.exact_count = 1;
        run.tick_target = 4;
        // Scaling failed, so the range is kept as it is and the step is set by the equal division
        // below.
        s = {lo, hi, 0, 0};
      }
      if (run.exact_count) {
        n = run.tick_target;
        s.increment = (s.maximum - s.minimum) / n;
      }
    }
  }

  // One block holds the n + 1 positions followed by the n + 1 label values; the layout receives
  // only its start, so the two halves must stay adjacent.
  double* t = statement_doubles(ctx, 2 * (n + 1));
  if (t == nullptr) return 1;
  double* pos = t;
  double* lab = t + n + 1;
  uint32_t status = 0;
  if (code == 3) {
    for (int32_t i = 0; i <= n; ++i) pos[i] = std::floor(lo) + i;
    // Given limits replace the outer decades here; the labels are powers of these positions, so a
    // lower limit of 20 is labelled 20 again.
    if (lower_given) pos[0] = lo;
    pos[n] = upper_given ? hi : std::ceil(hi);
    for (int32_t i = 0; i <= n; ++i) {
      status = 0;
      lab[i] = checked_pow(10, pos[i], &status);
    }
    run.minimum = lab[0];
    run.maximum = lab[n];
    run.sref_positions = ctx->references.stress.values;
    run.sref_count = ctx->references.stress.count;
  } else {
    for (int32_t i = 0; i <= n; ++i) {
      // Ticks are evenly spaced in stress units and transformed afterwards, so their positions
      // need not be evenly spaced.
      lab[i] = s.minimum + i * s.increment;
      pos[i] = tf != nullptr ? tf(lab[i]) : lab[i];
      // The levels passed the domain check, but rounding or widening can have put a tick outside
      // it.
      if (all_ones_exponent(pos[i])) {
        host_log_message(510, 699);
        return 1;
      }
    }
    // SREF= values become positions in a copy; the statement keeps its own.
    const reference_list& sref = ctx->references.stress;
    run.sref_positions = nullptr;
    run.sref_count = 0;
    if (sref.count > 0 && sref.values != nullptr) {
      double* p = statement_doubles(ctx, sref.count);
      if (p == nullptr) return 1;
      for (int32_t i = 0; i < sref.count; ++i) p[i] = tf != nullptr ? tf(sref.values[i]) : sref.values[i];
      run.sref_positions = p;
      run.sref_count = sref.count;
    }
    run.minimum = s.minimum;
    run.maximum = s.maximum;
  }
  if (l != nullptr) {
    l->stress_tick_count = n + 1;
    l->stress_ticks = t;
    // The layout takes transformed positions, whereas run.minimum and run.maximum are in stress
    // units; the two must not be mixed.
    l->stress_axis_min = pos[0];
    l->stress_axis_max = pos[n];
    l->stress_division_count = n;
  }
  return static_cast<int32_t>(status);
}

// Writes 10 blank-padded characters without a terminator and returns the used length. `decimals`
// receives the digits after the point; `code` goes in as the format request and is changed only
// when the text has an exponent.
int32_t format_tick_number(char* out, double value, int32_t* decimals, int32_t* code, int32_t trim) {
  char f[11];
  std::memset(f, ' ', 10);
  f[10] = '\0';
  if (value == 0) {
    f[0] = '0';
  } else {
    char buf[11];
    host_format_double(value, -10, *code, buf);
    size_t k = strnlen(buf, 10);
    std::memcpy(f, buf, k);
  }
  int32_t len = 10;
  while (len > 0 && f[len - 1] == ' ') --len;
  if (trim) {
    // Removes `by` characters at `at`, closing the gap and padding the end with blanks. Thus 0.5
    // becomes .5, -0.5 becomes -.5, and 1.0E6 becomes 1E6.
    auto shift = [&](int32_t at, int32_t by) {
      std::memmove(f + at, f + at + by, static_cast<size_t>(10 - at - by));
      std::memset(f + 10 - by, ' ', static_cast<size_t>(by));
      len -= by;
    };
    if (len >= 2 && f[0] == '0' && f[1] == '.') {
      shift(0, 1);
    } else if (len >= 3 && f[0] == '-' && f[1] == '0' && f[2] == '.') {
      shift(1, 1);
    } else if (len >= 4 && f[1] == '.' && f[2] == '0' && f[3] == 'E') {
      shift(1, 2);
    } else if (len >= 5 && f[0] == '-' && f[2] == '.' && f[3] == '0' && f[4] == 'E') {
      shift(2, 2);
    }
  }
  const char* e = static_cast<const char*>(std::memchr(f + 1, 'E', static_cast<size_t>(len > 1 ? len - 1 : 0)));
  const char* dot = static_cast<const char*>(std::memchr(f, '.', static_cast<size_t>(len)));
  if (e != nullptr) {
    // With an exponent the decimals end at the E, and code becomes their negated number, at least
    // 1 in size: 1.25E6 gives 2 and -2, 1E6 gives 0 and -1.
    if (dot != nullptr && dot < e) {
      *decimals = static_cast<int32_t>(e - dot - 1);
      *code = *decimals > 0 ? -*decimals : -1;
    } else {
      *decimals = 0;
      *code = -1;
    }
  } else {
    *decimals = dot != nullptr ? static_cast<int32_t>(len - (dot - f) - 1) : 0;
  }
  // A null `out` is allowed, for callers that need just the length and decimals.
  if (out != nullptr) std::memcpy(out, f, 10);
  return len;
}

int32_t tick_label_text(char* out, double value, int32_t code) {
  int32_t decimals = 0;
  int32_t c = code;
  int32_t n = format_tick_number(out, value, &decimals, &c, 1);
  // If the first pass produced an exponent under a different code, the number is formatted again
  // with the code just found. The work is on a copy, so the caller's code is unchanged.
  if (c < 0 && c != code) n = format_tick_number(out, value, &decimals, &c, 1);
  return n;
}

// Exponent labels force -1, and otherwise a negative axis_decimals is itself the code: -3 is
// returned as -3, while 2 yields `plain`.
int32_t axis_label_code(char exponent_labels, int32_t axis_decimals, int32_t plain) {
  if (exponent_labels == 'E') return -1;
  return axis_decimals < 0 ? axis_decimals : plain;
}
