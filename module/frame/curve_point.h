// The record of one point of an estimated curve, or of one estimate with its
// standard error and limits; also the record format of the curve-point store.
#pragma once
#include <cstddef>
#include <cstdint>

struct curve_point {
  double value;        // plotting position
  double slot_1;
  double pl_estimate;  // product-limit estimate of the distribution function
  double std_err;      // its standard error
  double slot_4[4];
  double upper;  // pointwise limits
  double lower;
  double slot_10[2];
  double band_upper;  // simultaneous band
  double band_lower;
  double abscissa;  // x of the row, on the analysis scale
  double slot_15[5];
  double weight;  // the row's frequency
  double cum_hazard;
  double cum_hazard_sd;
  double lifetime;  // the row's lifetime as read, when the rows carry it
};

static_assert(sizeof(curve_point) == 192);
static_assert(offsetof(curve_point, pl_estimate) == 16);
static_assert(offsetof(curve_point, std_err) == 24);
static_assert(offsetof(curve_point, upper) == 64);
static_assert(offsetof(curve_point, lower) == 72);
static_assert(offsetof(curve_point, band_upper) == 96);
static_assert(offsetof(curve_point, band_lower) == 104);
static_assert(offsetof(curve_point, abscissa) == 112);
static_assert(offsetof(curve_point, weight) == 160);
static_assert(offsetof(curve_point, cum_hazard) == 168);
static_assert(offsetof(curve_point, cum_hazard_sd) == 176);
static_assert(offsetof(curve_point, lifetime) == 184);

// Points are streamed to a group's store in blocks of this many records.
inline constexpr int32_t kCurvePointBlock = 1000;
