/*
 * Accumulates the weighted crossproducts of design columns and responses in one pass over the
 * data, then derives sweeps, coefficients, Cholesky factors and hypothesis tests from them.
 * Requests go through sscp_get, which looks in a linked cache on the context and otherwise
 * computes the matrix, asking sscp_get in turn for what it builds on. Matrices are packed
 * triangles of order p + q, with the p design columns before the q responses. Matrices and cache
 * nodes live in the data access's pool, so that pool has to exist before the first request and the
 * cache has to be cleared while it still does.
 */
#include "design/sscp.h"

#include <cmath>
#include <cstring>

#include "design/design.h"
#include "design/levels.h"
#include "frame/host/callables.h"
#include "frame/host/core.h"
#include "frame/host/matrix.h"
#include "numerics/packed_matrix.h"

namespace {

// As a factor on a column's diagonal this makes the pivot threshold relative: a diagonal of 1000
// gives about 1.1e-6. The Cholesky inverse uses it directly as an absolute bound.
constexpr double kPivotScale = 1.110223024625157e-9;
constexpr double kRecordTolerance = 1e-8;

// One triangle with its diagonal, so order 3 takes 6 doubles. The cast comes before the product,
// which could overflow 32 bits for large n.
int64_t packed_size(int32_t n) { return static_cast<int64_t>(n) * (n + 1) / 2; }

host_pool* pool_of(lev_context* ctx) { return ctx->data_access->pool; }

double* new_matrix(lev_context* ctx, int64_t doubles) {
  // At least one double is requested, so that null means a failed allocation even when p or q is
  // 0. Callers add into the block or leave entries unwritten, so they count on lev_allocate
  // handing out zeroed memory.
  return static_cast<double*>(lev_allocate(pool_of(ctx), static_cast<uint64_t>(doubles > 0 ? doubles : 1) * 8));
}

void release(lev_context* ctx, void* block) {
  if (block != nullptr) pool_of(ctx)->release(pool_of(ctx), block, 0, 4);
}

sscp_cache_node* find_node(lev_context* ctx, int32_t code) {
  for (sscp_cache_node* n = ctx->sscp.cache; n != nullptr; n = n->next)
    if (n->code == code) return n;
  return nullptr;
}

void free_matrix(lev_context* ctx, int32_t code, void* matrix) {
  // A sweep record owns two further blocks, which have to go before the record that points to
  // them.
  if (code == SSCP_SWEEP_RECORD && matrix != nullptr) {
    auto* rec = static_cast<sscp_sweep_record*>(matrix);
    release(ctx, rec->dependence);
    release(ctx, rec->swept);
  }
  release(ctx, matrix);
}

// Puts a matrix into the cache, which owns it from then on. If no node can be had the matrix is
// freed here, so callers must not touch it after a null result. A null matrix passes straight
// through, which lets callers wrap a computation that may fail; nothing is cached then, and the
// next request tries again.
void* keep(lev_context* ctx, int32_t code, void* matrix) {
  if (matrix == nullptr) return nullptr;
  auto* node = static_cast<sscp_cache_node*>(lev_allocate(pool_of(ctx), sizeof(sscp_cache_node)));
  if (node == nullptr) {
    free_matrix(ctx, code, matrix);
    return nullptr;
  }
  node->code = code;
  node->matrix = matrix;
  node->next = ctx->sscp.cache;
  ctx->sscp.cache = node;
  return matrix;
}

int32_t order_of(lev_context* ctx) { return ctx->sscp.p + ctx->sscp.q; }

double* accumulate(lev_context* ctx) {
  lev_model* m = ctx->model;
  sscp_accumulator& s = ctx->sscp;
  // The column count is taken from the model again at each accumulation; the other routines read
  // it from the accumulator afterwards.
  s.p = m->column_count;
  const int32_t p = s.p;
  const int32_t q = s.q;
  const int32_t n = p + q;
  double* S = new_matrix(ctx, packed_size(n));
  if (S == nullptr) return nullptr;
  // A full-rank design gets its whole row built in x and added as a rank-one update. Otherwise the
  // observation is added straight into S without forming a row here.
  const bool dense = (m->flags & kLevFullRank) != 0;
  double* x = dense ? new_matrix(ctx, n) : nullptr;
  if (dense && x == nullptr) {
    release(ctx, S);
    return nullptr;
  }
  if (ctx->pass_start != nullptr) ctx->pass_start(ctx);
  while (ctx->read_next != nullptr && ctx->read_next(ctx) != 0) {
    double w = 1.0;
    // An observation whose weight or response values cannot be read is skipped whole, before
    // anything has been added to S.
    if (s.read_weight(ctx, &w) == 0) continue;
    if (q > 0 && s.read_extra(ctx, s.extra_values) == 0) continue;
    if (dense) {
      lev_build_design_row(ctx, ctx->cont_values, ctx->level_index, x);
      // Responses follow the p design columns, the layout that the sweep, the coefficients and the
      // response blocks all index by.
      for (int32_t j = 0; j < q; ++j) x[p + j] = s.extra_values[j];
      packed_rank1_update(x, n, w, S);
    } else {
      lev_accumulate_observation(ctx, S, w, q, s.extra_values);
    }
  }
  release(ctx, x);
  return S;
}

double* copy_of(lev_context* ctx, const double* a, int64_t doubles) {
  double* c = new_matrix(ctx, doubles);
  if (c != nullptr) std::memcpy(c, a, static_cast<size_t>(doubles) * 8);
  return c;
}

// Sweeps the design columns of the crossproducts and caches two results: the swept matrix, which
// it returns, and a record of which columns were swept and how the others depend on them. Only the
// first p pivots are swept, so the response rows end up holding the coefficients and the response
// block holds the residual crossproducts.
double* swept(lev_context* ctx) {
  sscp_accumulator& s = ctx->sscp;
  auto* S = static_cast<double*>(sscp_get(ctx, SSCP_CROSSPRODUCTS, -1));
  if (S == nullptr) return nullptr;
  const int32_t p = s.p;
  const int32_t n = order_of(ctx);
  double* A = nullptr;
  if ((s.flags & 1u) != 0) {
    // With this flag the sweep overwrites the crossproducts instead of a copy, so their node is
    // relabelled. They are then no longer cached, and the next request for them reads the data
    // again.
    find_node(ctx, SSCP_CROSSPRODUCTS)->code = SSCP_SWEPT;
    A = S;
  } else {
    A = static_cast<double*>(keep(ctx, SSCP_SWEPT, copy_of(ctx, S, packed_size(n))));
    if (A == nullptr) return nullptr;
  }
  auto* rec = static_cast<sscp_sweep_record*>(keep(ctx, SSCP_SWEEP_RECORD, lev_allocate(pool_of(ctx), sizeof(sscp_sweep_record))));
  if (rec == nullptr) return nullptr;
  rec->column_count = &ctx->model->column_count;
  rec->dependence = new_matrix(ctx, static_cast<int64_t>(n) * n);
  rec->swept = static_cast<int32_t*>(lev_allocate(pool_of(ctx), static_cast<uint64_t>(n > 0 ? n : 1) * 4));
  rec->tolerance = kRecordTolerance;
  char* status = static_cast<char*>(lev_allocate(pool_of(ctx), static_cast<uint64_t>(n) + 1));
  double* work = new_matrix(ctx, n);
  if (rec->dependence == nullptr || rec->swept == nullptr || status == nullptr || work == nullptr) return nullptr;
  std::memset(status, '0', static_cast<size_t>(n));
  // Tolerances from the unswept diagonal: after earlier pivots a dependent
  // column's diagonal is rounding noise, which must not be swept.
  for (int32_t i = 0; i < p; ++i) work[i] = A[packed_index(i, i)];
  // The thresholds need an array of their own, because work is handed to each pivot as scratch
  // once the diagonal has been read from it.
  double* tolerance = new_matrix(ctx, p);
  if (tolerance == nullptr) return nullptr;
  for (int32_t i = 0; i < p; ++i) {
    // The threshold is capped at 1e-4: a diagonal of 5e6 would otherwise give about 5.6e-3. A
    // caller's tolerance can raise the result but not lower it.
    double t = std::fmin(1e-4, work[i] * kPivotScale);
    if ((s.flags & 2u) != 0 && s.sweep_tolerance > t) t = s.sweep_tolerance;
    tolerance[i] = t;
  }
  for (int32_t i = 0; i < p; ++i) {
    const double t = tolerance[i];
    if (host_sweep_pivot(A, i, n, status, work, t) == 0) {
      rec->dependence[static_cast<size_t>(i) * p + i] = 1.0;
      rec->swept[i] = 1;
      continue;
    }
    // Column i was not swept, so it depends on earlier columns. Its entries against them are the
    // weights of that combination; they go into column i of the record, in rows of length p, with
    // those within the tolerance left at zero.
    for (int32_t j = 0; j < i; ++j) {
      const double v = A[packed_index(i, j)];
      if (std::fabs(v) > t) rec->dependence[static_cast<size_t>(j) * p + i] = v;
    }
    // The whole row is cleared, response entries included, so a dependent column gets a zero
    // coefficient and adds nothing to later products. This has to follow the copy into the record.
    for (int32_t j = 0; j < n; ++j) A[packed_index(i, j)] = 0.0;
  }
  release(ctx, status);
  release(ctx, work);
  release(ctx, tolerance);
  return A;
}

double* cholesky(lev_context* ctx) {
  auto* S = static_cast<double*>(sscp_get(ctx, SSCP_CROSSPRODUCTS, -1));
  if (S == nullptr) return nullptr;
  const int32_t n = order_of(ctx);
  double* L = copy_of(ctx, S, packed_size(n));
  if (L == nullptr) return nullptr;
  // Each row's threshold comes from S, not L, because L is overwritten row by row while S keeps
  // the original diagonal.
  for (int32_t i = 0; i < n; ++i) cholesky_append_row(i, L, S[packed_index(i, i)] * kPivotScale);
  return L;
}

double* cholesky_inverse(lev_context* ctx) {
  auto* L = static_cast<double*>(sscp_get(ctx, SSCP_CHOLESKY, -1));
  if (L == nullptr) return nullptr;
  const int32_t n = order_of(ctx);
  double* V = new_matrix(ctx, packed_size(n));
  if (V == nullptr) return nullptr;
  // Forward substitution, column by column; a pivot at or below the tolerance
  // leaves its row and column zero.
  for (int32_t j = 0; j < n; ++j) {
    const double d = L[packed_index(j, j)];
    // Written as a negated comparison so that a NaN pivot is skipped too.
    if (!(d > kPivotScale)) continue;
    V[packed_index(j, j)] = 1.0 / d;
    for (int32_t i = j + 1; i < n; ++i) {
      const double di = L[packed_index(i, i)];
      if (!(di > kPivotScale)) continue;
      double sum = 0.0;
      for (int32_t k = j; k < i; ++k) sum += L[packed_index(i, k)] * V[packed_index(k, j)];
      // For L with rows (2) and (1, 4), V gets 1/2 and 1/4 on the diagonal and -(1 * 0.5) / 4 =
      // -0.125 below it. A skipped row stays zero and so drops out of later sums.
      V[packed_index(i, j)] = -sum / di;
    }
  }
  return V;
}

// Copies the q by q block of the responses out of a full matrix. From the swept matrix that is the
// residual crossproducts, from the unswept one the raw crossproducts.
double* response_block(lev_context* ctx, const double* A) {
  const int32_t p = ctx->sscp.p;
  const int32_t q = ctx->sscp.q;
  double* B = new_matrix(ctx, packed_size(q));
  if (B == nullptr) return nullptr;
  for (int32_t i = 0; i < q; ++i)
    for (int32_t j = 0; j <= i; ++j) B[packed_index(i, j)] = A[packed_index(p + i, p + j)];
  return B;
}

void* compute(lev_context* ctx, int32_t code) {
  const int32_t p = ctx->sscp.p;
  const int32_t q = ctx->sscp.q;
  switch (code) {
    case SSCP_CROSSPRODUCTS:
      return keep(ctx, code, accumulate(ctx));
    case SSCP_SWEPT:
    case SSCP_SWEEP_RECORD: {
      // One sweep fills both cache entries, so either code runs it and then looks up its own node.
      if (swept(ctx) == nullptr) return nullptr;
      sscp_cache_node* n = find_node(ctx, code);
      return n != nullptr ? n->matrix : nullptr;
    }
    case SSCP_COEFFICIENTS: {
      auto* A = static_cast<double*>(sscp_get(ctx, SSCP_SWEPT, -1));
      if (A == nullptr) return nullptr;
      double* B = new_matrix(ctx, static_cast<int64_t>(q) * p);
      if (B == nullptr) return nullptr;
      // Row i holds the p coefficients of response i, read from that response's row of the swept
      // matrix.
      for (int32_t i = 0; i < q; ++i)
        for (int32_t k = 0; k < p; ++k) B[static_cast<size_t>(i) * p + k] = A[packed_index(p + i, k)];
      return keep(ctx, code, B);
    }
    case SSCP_CHOLESKY:
      return keep(ctx, code, cholesky(ctx));
    case SSCP_CHOLESKY_INVERSE:
      return keep(ctx, code, cholesky_inverse(ctx));
    case SSCP_RESIDUAL: {
      auto* A = static_cast<double*>(sscp_get(ctx, SSCP_SWEPT, -1));
      return A != nullptr ? keep(ctx, code, response_block(ctx, A)) : nullptr;
    }
    case SSCP_RAW: {
      auto* S = static_cast<double*>(sscp_get(ctx, SSCP_CROSSPRODUCTS, -1));
      return S != nullptr ? keep(ctx, code, response_block(ctx, S)) : nullptr;
    }
    case SSCP_RAW_MINUS_RESIDUAL: {
      // The raw block is fetched before the residual one. When the sweep works in place it uses up
      // the crossproducts, and the opposite order would need a second pass over the data.
      auto* R = static_cast<double*>(sscp_get(ctx, SSCP_RAW, -1));
      auto* E = static_cast<double*>(sscp_get(ctx, SSCP_RESIDUAL, -1));
      if (R == nullptr || E == nullptr) return nullptr;
      double* D = new_matrix(ctx, packed_size(q));
      if (D == nullptr) return nullptr;
      for (int64_t i = 0; i < packed_size(q); ++i) D[i] = R[i] - E[i];
      return keep(ctx, code, D);
    }
    default:
      return nullptr;
  }
}

// Common body of the matrix callables: a receives the result pointer when given, b points to a
// response index or is null for the whole block, and the return is 0 only when there is a matrix.
// The pointer stays owned by the cache.
int32_t method(void* work, void* a, void* b, int32_t code) {
  auto* ctx = static_cast<lev_context*>(work);
  const int32_t index = b != nullptr ? *static_cast<int32_t*>(b) : -1;
  void* m = sscp_get(ctx, code, index);
  if (a != nullptr) *static_cast<void**>(a) = m;
  return m != nullptr ? 0 : 1;
}
int32_t method_accumulate(void* w, void* a, void* b, void*) { return method(w, a, b, SSCP_CROSSPRODUCTS); }
int32_t method_cholesky(void* w, void* a, void* b, void*) { return method(w, a, b, SSCP_CHOLESKY); }
int32_t method_coefficients(void* w, void* a, void* b, void*) { return method(w, a, b, SSCP_COEFFICIENTS); }
int32_t method_residual(void* w, void* a, void* b, void*) { return method(w, a, b, SSCP_RESIDUAL); }
int32_t method_raw(void* w, void* a, void* b, void*) { return method(w, a, b, SSCP_RAW); }
// b: {const double* L, int32_t r, int32_t response, const char* options}
struct hypothesis_arguments {
  const double* L;
  int32_t rows;
  int32_t response;
  const char* options;
};
int32_t method_hypothesis(void* w, void* a, void* b, void*) {
  if (b == nullptr) return 1;
  const auto* h = static_cast<const hypothesis_arguments*>(b);
  sscp_hypothesis* r = sscp_test_hypothesis(static_cast<lev_context*>(w), h->L, h->rows, h->response, h->options);
  if (a != nullptr) *static_cast<void**>(a) = r;
  return r != nullptr ? 0 : 1;
}

}  // namespace

void* sscp_get(lev_context* ctx, int32_t code, int32_t index) {
  if (code == SSCP_CLEAR) {
    sscp_clear_cache(ctx);
    return nullptr;
  }
  if (code == SSCP_CROSSPRODUCTS && ctx->sscp.p == 0) ctx->sscp.p = ctx->model->column_count;
  sscp_cache_node* n = find_node(ctx, code);
  void* m = n != nullptr ? n->matrix : compute(ctx, code);
  // Only coefficients are narrowed by the index. With p = 4, index 2 points at the ninth double of
  // the cached block, so the result must not be freed on its own.
  if (m != nullptr && code == SSCP_COEFFICIENTS && index >= 0 && index < ctx->sscp.q)
    return static_cast<double*>(m) + static_cast<size_t>(index) * static_cast<size_t>(ctx->sscp.p);
  return m;
}

// The cache takes ownership, so the matrix has to come from the data access's pool. Storing the
// pointer already held frees nothing. Entries under other codes stay as they are, including those
// derived from the matrix being replaced.
int32_t sscp_store(lev_context* ctx, int32_t code, double* matrix) {
  sscp_cache_node* n = find_node(ctx, code);
  if (n != nullptr) {
    if (n->matrix != matrix) free_matrix(ctx, code, n->matrix);
    n->matrix = matrix;
    return 0;
  }
  return keep(ctx, code, matrix) != nullptr ? 0 : 1;
}

void sscp_clear_cache(lev_context* ctx) {
  sscp_cache_node* n = ctx->sscp.cache;
  ctx->sscp.cache = nullptr;
  // The nodes come from the data-access pool; after the BY group's pool is
  // gone there is nothing to hand back.
  if (ctx->data_access == nullptr || ctx->data_access->pool == nullptr) return;
  while (n != nullptr) {
    sscp_cache_node* next = n->next;
    // The link was read beforehand, because both the matrix and its node are gone after these two
    // calls.
    free_matrix(ctx, n->code, n->matrix);
    release(ctx, n);
    n = next;
  }
}

// Tests L b = 0 for r rows of L, each p long. It forms V = L S L' from the swept design block,
// sweeps V for its rank and generalized inverse, and combines that with the estimates L B. The
// letters in options choose which fields are filled. The result comes from the data access's pool
// and is not cached, so each call computes it anew.
sscp_hypothesis* sscp_test_hypothesis(lev_context* ctx, const double* L, int32_t r, int32_t response,
                                      const char* options) {
  auto* A = static_cast<double*>(sscp_get(ctx, SSCP_SWEPT, -1));
  auto* B = static_cast<double*>(sscp_get(ctx, SSCP_COEFFICIENTS, -1));
  if (A == nullptr || B == nullptr || L == nullptr || r <= 0) return nullptr;
  // The sizes are read only after the requests above, since the first accumulation sets p.
  const int32_t p = ctx->sscp.p;
  const int32_t q = ctx->sscp.q;
  // A response outside 0 to q - 1 selects all responses, not none.
  const bool one = response >= 0 && response < q;
  const int32_t first = one ? response : 0;
  const int32_t nr = one ? 1 : q;
  const bool want_v = options != nullptr && std::strchr(options, 'v') != nullptr;
  const bool want_d = options != nullptr && std::strchr(options, 'd') != nullptr;
  const bool want_e = options != nullptr && std::strchr(options, 'e') != nullptr;
  const bool want_s = options != nullptr && std::strchr(options, 's') != nullptr;
  auto* h = static_cast<sscp_hypothesis*>(lev_allocate(pool_of(ctx), sizeof(sscp_hypothesis)));
  double* S = new_matrix(ctx, packed_size(p));
  double* V = new_matrix(ctx, packed_size(r));
  double* work = new_matrix(ctx, p > r ? p : r);
  double* E = new_matrix(ctx, static_cast<int64_t>(r) * nr);
  char* status = static_cast<char*>(lev_allocate(pool_of(ctx), static_cast<uint64_t>(r) + 1));
  if (h == nullptr || S == nullptr || V == nullptr || work == nullptr || E == nullptr || status == nullptr) return nullptr;
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j <= i; ++j) S[packed_index(i, j)] = A[packed_index(i, j)];
  packed_quadratic_form(L, p, S, r, V, work, 0);
  // The copy has to be taken here, because the sweep below overwrites V.
  if (want_v) h->variance = copy_of(ctx, V, packed_size(r));
  std::memset(status, '0', static_cast<size_t>(r));
  int32_t rank = 0;
  for (int32_t i = 0; i < r; ++i) {
    const double t = std::fmin(V[packed_index(i, i)] * kPivotScale, 1e-4);
    // Each row of L that adds an independent condition yields a swept pivot, so a repeated row
    // does not raise the rank.
    if (host_sweep_pivot(V, i, r, status, work, t) == 0) ++rank;
  }
  for (int32_t a = 0; a < nr; ++a)
    for (int32_t i = 0; i < r; ++i) {
      double e = 0.0;
      for (int32_t k = 0; k < p; ++k) e += L[static_cast<size_t>(i) * p + k] * B[static_cast<size_t>(first + a) * p + k];
      E[static_cast<size_t>(a) * r + i] = e;
    }
  // With r = 3 rows and 2 responses, asking for the variance alone gives 6; any other choice gives
  // 3.
  h->rows = want_v && !want_d && !want_e && !want_s ? nr * r : r;
  if (want_d) h->rank = rank;
  if (want_e) h->estimates = copy_of(ctx, E, static_cast<int64_t>(r) * nr);
  if (want_s) {
    h->sscp = new_matrix(ctx, packed_size(nr));
    if (h->sscp == nullptr) return nullptr;
    // V now holds its generalized inverse on the swept pivots, zero elsewhere.
    for (int32_t i = 0; i < r; ++i)
      if (status[i] != '1')
        for (int32_t j = 0; j < r; ++j) V[packed_index(i, j)] = 0.0;
    for (int32_t a = 0; a < nr; ++a)
      for (int32_t b = 0; b <= a; ++b) {
        // This is E' V^- E for one pair of responses. With one row, an estimate of 2 and V = 4, it
        // is 2 * 0.25 * 2 = 1.
        double sum = 0.0;
        for (int32_t i = 0; i < r; ++i)
          for (int32_t j = 0; j < r; ++j)
            sum += E[static_cast<size_t>(a) * r + i] * V[packed_index(i, j)] * E[static_cast<size_t>(b) * r + j];
        h->sscp[packed_index(a, b)] = sum;
      }
  }
  release(ctx, S);
  release(ctx, V);
  release(ctx, work);
  release(ctx, E);
  release(ctx, status);
  return h;
}

int32_t sscp_register_methods(lev_context* ctx) {
  // A routine's position here is its position in the context's methods array, so reordering the
  // list changes what each slot calls.
  static host_callback_fn const routines[6] = {&method_accumulate, &method_cholesky, &method_coefficients,
                                               &method_residual,   &method_raw,      &method_hypothesis};
  for (int k = 0; k < 6; ++k) {
    // Slots already filled are kept, so a repeated call, or one after a failure partway, creates
    // only what is still absent.
    if (ctx->sscp.methods[k] != nullptr) continue;
    if (host_make_callable(reinterpret_cast<void*>(routines[k]), &ctx->sscp.methods[k], callable_name_table(),
                           g_module.module_handle) != 0)
      return kLevRcError;
  }
  return 0;
}
