// The crossproducts accumulator of a design context: weighted sums of squares
// and crossproducts of the design columns and the responses, and what is
// derived from them, cached until the cache is cleared. No statement invokes it:
// the design preparation registers its methods as host callables for the host.
#pragma once
#include <cstdint>

#include "design/design_records.h"

enum sscp_request : int32_t {
  SSCP_CROSSPRODUCTS = 0,
  SSCP_SWEPT = 1,
  SSCP_COEFFICIENTS = 2,
  SSCP_CLEAR = 3,
  SSCP_CHOLESKY = 4,
  SSCP_CHOLESKY_INVERSE = 5,
  SSCP_RESIDUAL = 6,
  SSCP_RAW = 7,
  SSCP_RAW_MINUS_RESIDUAL = 8,
  SSCP_HYPOTHESIS = 9,
  SSCP_STORE = 10,
  SSCP_SWEEP_RECORD = 12,
};

// A linear hypothesis L b = 0 over the design columns.
struct sscp_hypothesis {
  double* sscp;       // 's': E' V^- E, one row and column per selected response
  int32_t rank;       // 'd': swept pivots of V
  int32_t rows;       // r (e times r when only 'v' was asked)
  double* estimates;  // 'e': L B, r values per selected response
  double* variance;   // 'v': L S L' before it was swept
};

// The matrix of a request (codes 0-8 and 12; index e for 2, 6, 7, 8, -1 for the
// whole block), computed when not cached; null when the host has no memory.
void* sscp_get(lev_context* ctx, int32_t code, int32_t index);
// Keeps a caller's matrix under the code, freeing a different one kept there.
int32_t sscp_store(lev_context* ctx, int32_t code, double* matrix);
void sscp_clear_cache(lev_context* ctx);
// Not cached; null when the host has no memory.
sscp_hypothesis* sscp_test_hypothesis(lev_context* ctx, const double* L, int32_t r, int32_t response,
                                      const char* options);
// Wraps the six methods as host callables (work = the lev_context; a = the
// place of the result pointer; b = the index or the hypothesis arguments).
int32_t sscp_register_methods(lev_context* ctx);
