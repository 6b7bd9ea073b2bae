// Sorting fixed-width rows of doubles in place: by the first column
// ascending, or by the first ascending and the second descending (the time
// and the censoring code of a lifetime row). Every entry gives the order the
// Shell sort gives; tmp holds one row.
#pragma once
#include <cstdint>

// The whole-row order of the groups' rows: the Shell sorts' order at n log n,
// with a radix sort for large groups of (time, code) pairs.
void sort_rows(double* rows, int64_t n, int32_t width, bool two_keys, double* tmp);

// The comparison sorts behind it.
void shell_sort_rows_one_key(double* rows, int64_t n, int32_t width, double* tmp);
void shell_sort_rows_two_keys(double* rows, int64_t n, int32_t width, double* tmp);
void sort_rows_one_key(double* rows, int64_t n, int32_t width, double* tmp);
void sort_rows_two_keys(double* rows, int64_t n, int32_t width, double* tmp);
