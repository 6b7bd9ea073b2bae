// The row sorts: every entry keeps rows whole and gives the one order.
#include "util/row_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Rows lie end to end in one array, with the first key in column 0 and the second in column 1.
TEST(RowSorts, OrderRowsByOneOrTwoKeys) {
  using sorter = void (*)(double*, int64_t, int32_t, double*);
  struct sort_case {
    sorter fn;
    bool two_keys;
    int width;
    int n;
    int distinct;  // few distinct times: long runs of ties
  };
  for (sort_case sc : {sort_case{shell_sort_rows_two_keys, true, 3, 501, 40}, sort_case{shell_sort_rows_one_key, false, 3, 501, 40},
                       sort_case{sort_rows_two_keys, true, 3, 5001, 40}, sort_case{sort_rows_one_key, false, 1, 5001, 3},
                       sort_case{sort_rows_two_keys, true, 2, 20000, 20000}, sort_case{sort_rows_one_key, false, 9, 300, 10}}) {
    // A fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> t(0, sc.distinct), code(0, 1);
    std::vector<double> rows;
    for (int i = 0; i < sc.n; ++i) {
      rows.push_back(t(gen));
      if (sc.width > 1) rows.push_back(-double(code(gen)));
      // Columns from the third on carry the row's original number, which later tells whether rows
      // were lost or doubled.
      for (int k = 2; k < sc.width; ++k) rows.push_back(i);
    }
    // Scratch space for the sorter; nine doubles hold one row of the widest case.
    double tmp[9];
    sc.fn(rows.data(), sc.n, sc.width, tmp);
    for (int i = 1; i < sc.n; ++i) {
      const double* a = &rows[sc.width * (i - 1)];
      const double* b = &rows[sc.width * i];
      // The first key ascends and the second descends within ties. One-key sorts promise nothing
      // about the order of tied rows.
      if (sc.two_keys)
        ASSERT_TRUE(a[0] < b[0] || (a[0] == b[0] && a[1] >= b[1])) << i;  // failures (0) before censored (-1)
      else
        ASSERT_LE(a[0], b[0]) << i;
    }
    // Narrower rows have no column for the row number.
    if (sc.width < 3) continue;
    std::vector<double> ids;
    for (int i = 0; i < sc.n; ++i) ids.push_back(rows[sc.width * i + 2]);
    std::sort(ids.begin(), ids.end());
    // Once sorted, the numbers must be exactly 0 to n - 1; a row written twice would leave a gap.
    for (int i = 0; i < sc.n; ++i) ASSERT_EQ(ids[i], i) << "every row kept whole";
  }
}

}  // namespace
