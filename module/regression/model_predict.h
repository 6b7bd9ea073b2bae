// The MODEL fit read back at chosen covariate values, for the plots and
// ANALYZE statements that draw on it.
#pragma once
#include <cstdint>

#include "frame/context.h"
#include "frame/model_fit.h"

// Location and scale at the current design state of the MODEL contexts (the
// LOGSCALE context follows the MODEL's). dmu and dsigma, when given, receive
// their derivatives by every MODEL parameter. 1, with both missing, when a
// relation has no value there or no fit exists.
int32_t model_location_scale(proc_context* ctx, double* mu, double* sigma, double* dmu, double* dsigma);
// The fitted shape, missing without one.
double model_shape_estimate(const proc_context* ctx);
// The group being reported, as the analyses read it through the context
// (frame/model_fit.h): its location, scale and shape, their covariance and the
// fit's convergence status.
extern const model_fit_readers kModelFitReaders;
// 0 when a plot with FIT=MODEL or FIT=REGRESSION reads the MODEL's responses:
// the same READOUT choice (checked when asked), response form, count and
// variables; else the number of the message of group 510 that refuses it.
int32_t model_plot_mismatch(const proc_context* ctx, bool check_readout);
// The MODEL's ORDER= choice as a level-order letter (D, F, I, M); 0 without a
// MODEL fit in this BY group.
int32_t model_order_letter(const proc_context* ctx);
// The CLASS and continuous variables of the MODEL's design tables.
int32_t model_variable_count(const proc_context* ctx);
