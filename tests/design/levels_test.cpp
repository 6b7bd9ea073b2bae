#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "design_fixture.h"

namespace {

using design_testing::model_fixture;

// c: counts b 2, a 2, c 2, d 1 (first seen b, a, c, d); n: 10 x3, 9 x2, 100 x2.
// The last two rows are not usable (a blank c, a missing n): no levels e, 7.
const char kLevelData[] = "c,n\nb,10\na,9\nc,100\nc,10\na,9\nb,10\nd,100\ne,.\n,7\n";

class Levels : public model_fixture {
 protected:
  void levelize(int32_t order, int32_t descending, const std::string& schema = "") {
    open(kLevelData, schema);
    effect("c", {}, {0});
    effect("n", {}, {1});
    setup({"c", "n"}, {});
    for (int32_t v = 0; v < 2; ++v) {
      model.class_vars[v].order = order;
      model.class_vars[v].descending = descending;
    }
    ASSERT_EQ(lev_prepare_design(&ctx), 0);
  }
};

struct order_case {
  char order;
  int32_t descending;
  std::vector<std::string> character;
  std::vector<std::string> numeric;
};

class LevelOrders : public Levels, public ::testing::WithParamInterface<order_case> {};

TEST_P(LevelOrders, CharacterAndNumericLevels) {
  const order_case& c = GetParam();
  levelize(c.order, c.descending);
  EXPECT_EQ(levels(0), c.character);
  EXPECT_EQ(levels(1), c.numeric);
}

// 'M' on an unformatted number is internal order; F is not stable: from the
// formatted order the least-frequent-first pass ends d, a, c, b and 9, 100, 10.
INSTANTIATE_TEST_SUITE_P(
    Orders, LevelOrders,
    ::testing::Values(order_case{'M', 0, {"a", "b", "c", "d"}, {"9", "10", "100"}},
                      order_case{'M', 1, {"d", "c", "b", "a"}, {"100", "10", "9"}},
                      order_case{'U', 0, {"a", "b", "c", "d"}, {"9", "10", "100"}},
                      order_case{'I', 1, {"d", "c", "b", "a"}, {"100", "10", "9"}},
                      order_case{'D', 0, {"b", "a", "c", "d"}, {"10", "9", "100"}},
                      order_case{'D', 1, {"d", "c", "a", "b"}, {"100", "9", "10"}},
                      order_case{'F', 0, {"a", "b", "c", "d"}, {"10", "9", "100"}},
                      order_case{'F', 1, {"d", "a", "c", "b"}, {"9", "100", "10"}},
                      order_case{'X', 0, {"a", "b", "c", "d"}, {"10", "9", "100"}},
                      order_case{'Y', 0, {"b", "a", "c", "d"}, {"10", "9", "100"}},
                      order_case{'Z', 0, {"a", "b", "c", "d"}, {"10", "9", "100"}},
                      order_case{'Z', 2, {"a", "b", "c", "d"}, {"10", "9", "100"}}));

TEST_F(Levels, FormattedNumbersSortAsTheFormatWritesThem) {
  // Right-aligned in one width, the texts sort by magnitude; 'M' then keeps
  // tree order, and the leading blanks go from the level texts.
  levelize('M', 0, R"({"variables": [{"name": "n", "format": "4."}]})");
  EXPECT_EQ(levels(1), (std::vector<std::string>{"9", "10", "100"}));
  EXPECT_EQ(model.class_vars[1].formatted_width, 4);
  char probe[4] = {' ', ' ', '1', '0'};
  EXPECT_EQ(lev_find_level(nullptr, &model.class_vars[1], probe), 1);
}

TEST_F(Levels, ReferenceLevels) {
  struct ref_case {
    int32_t given;
    const char* text;
    int32_t resolved;
  };
  const ref_case cases[] = {{-1, nullptr, 0}, {-2, nullptr, 3}, {7, nullptr, 3}, {-3, "b  ", 1}};
  levelize('M', 0);
  for (const ref_case& c : cases) {
    lev_end_by_group(&ctx);
    new_group_pool();
    model.class_vars[0].ref_index = c.given;
    model.class_vars[0].ref_index_copy = 0;
    model.class_vars[0].ref_text = const_cast<char*>(c.text);
    ASSERT_EQ(lev_prepare_design(&ctx), 0);
    EXPECT_EQ(model.class_vars[0].ref_index, c.resolved) << c.given;
  }
  // A capital B is not the level b: message 394, status 2, rc 112.
  lev_end_by_group(&ctx);
  new_group_pool();
  model.class_vars[0].ref_index = -3;
  model.class_vars[0].ref_index_copy = 0;
  model.class_vars[0].ref_text = const_cast<char*>("B");
  EXPECT_EQ(lev_prepare_design(&ctx), 2);
  EXPECT_EQ(model.rc, kLevRcReference);
  ASSERT_FALSE(host.log_lines().empty());
  EXPECT_EQ(host.log_lines().back().rfind("172/394", 0), 0u);
}

TEST_F(Levels, TruncatedValuesShareALevelAndAreNotedOnce) {
  open("c,x\nalps,1\nalpha,2\nbeta,3\nalps,4\n");
  effect("c", {}, {0});
  setup({"c"}, {"x"}, 2);  // TRUNCATE=2
  ASSERT_EQ(lev_prepare_design(&ctx), 0);
  EXPECT_EQ(levels(0), (std::vector<std::string>{"al", "be"}));
  const lev_level_value& al = model.class_vars[0].level_values[0];
  EXPECT_EQ(std::string(al.text, static_cast<size_t>(trimmed_length(al.text, al.length))), "alpha");
  int notes = 0;
  for (const std::string& line : host.log_lines()) notes += line.rfind("172/14 ", 0) == 0;
  EXPECT_EQ(notes, 1);
}

TEST_F(Levels, WithoutTruncateAClassStatementFormatsSixteenWide) {
  open("c,n\nb,1\n");
  effect("c", {}, {0});
  setup({"c", "n"}, {}, 0);
  EXPECT_EQ(model.class_vars[0].formatted_width, 16);
  EXPECT_EQ(model.class_vars[1].formatted_width, 16);
  EXPECT_EQ(model.effect_count, 2);
  EXPECT_STREQ(model.effects[0].name, "Intercept");
}

TEST_F(Levels, FrequencyCountsOfTheDirectPass) {
  // Missing, 0, 0.5 and 3e9 count 0 yet make their level; 2.7 counts 2; two
  // frequencies near the largest int saturate instead of wrapping.
  open("c,f\na,.\nb,0\nc,0.5\nd,3e9\ne,2.7\ng,2147483647\ng,2147483647\n");
  effect("c", {}, {0});
  setup({"c"}, {});
  lev_cont_var f{};
  host_get_variable_info(ds, var("f"), &f.info);
  model.frequency = &f;
  lev_run* run = lev_run_create(ds, &model);
  ASSERT_NE(run, nullptr);
  lev_run_levels(ds, run, &model);
  std::vector<int32_t> counts;
  for (host_tree_node* t = lev_run_level_list(run, 0); t != nullptr; t = t->left)
    counts.push_back(reinterpret_cast<lev_level_node*>(t)->count);
  EXPECT_EQ(counts, (std::vector<int32_t>{0, 0, 0, 0, 2, INT32_MAX}));
  EXPECT_EQ(run->level_counts[0], 6);
  lev_run_release(run);
}

TEST_F(Levels, KeptMissingValuesStillCountTheOtherVariables) {
  open("c,n,x\n,1,5\na,2,7\n");
  effect("c", {}, {0});
  setup({"c", "n"}, {"x"});
  struct keep_case {
    uint8_t flags2;
    std::vector<std::string> n_levels;
    double lowest_x;
  };
  const keep_case cases[] = {{0, {"2"}, 7}, {kLevKeepMissing, {"1", "2"}, 5}};
  for (const keep_case& c : cases) {
    lev_end_by_group(&ctx);
    new_group_pool();
    model.flags2 = c.flags2;
    ASSERT_EQ(lev_prepare_design(&ctx), 0);
    EXPECT_EQ(levels(0), (std::vector<std::string>{"a"}));  // a blank is no level
    EXPECT_EQ(levels(1), c.n_levels);
    EXPECT_EQ(model.cont_vars[0].midrange - model.cont_vars[0].half_range, c.lowest_x);
  }
}

// The lookup from the numbers a level table makes of its sorted texts, as
// the table made by the levelization has them; where the width has none the
// lookup goes on comparing the texts.
namespace {
void use_level_keys(lev_class_var& cv, std::vector<uint64_t>& keys) {
  keys.assign(2 * static_cast<size_t>(cv.level_count), 0);
  const bool made = lev_make_level_keys(&cv, keys.data()) != 0;
  EXPECT_EQ(made, cv.formatted_width >= 1 && cv.formatted_width <= 16);
  cv.sorted_keys = made ? keys.data() : nullptr;
}
}  // namespace

TEST(LevelLookup, FindsLevelsOfAnyCountAndAlignsLeadingBlanks) {
  for (int32_t n : {1, 6, 7, 12, 16, 17, 40}) {
    std::vector<std::string> store;
    for (int32_t i = 0; i < n; ++i) store.push_back(std::string(1, static_cast<char>('a' + i)) + "  ");
    std::vector<char*> texts;
    for (std::string& s : store) texts.push_back(s.data());
    std::vector<int32_t> numbers(static_cast<size_t>(n));
    lev_sort_level_texts(texts.data(), numbers.data(), n, 3);
    lev_class_var cv{};
    cv.level_count = n;
    cv.formatted_width = 3;
    cv.sorted_texts = texts.data();
    cv.sorted_levels = numbers.data();
    std::vector<uint64_t> keys;
    for (bool keyed : {false, true}) {
      SCOPED_TRACE(keyed ? "keyed" : "from the texts");
      if (keyed) use_level_keys(cv, keys);
      cv.keep_leading_blanks = 0;
      for (int32_t i = 0; i < n; ++i) {
        char probe[3] = {' ', static_cast<char>('a' + i), ' '};
        EXPECT_EQ(lev_find_level(nullptr, &cv, probe), i) << n;
      }
      char unknown[3] = {'!', ' ', ' '};
      EXPECT_EQ(lev_find_level(nullptr, &cv, unknown), -1);
      cv.keep_leading_blanks = 1;
      char blank_led[3] = {' ', 'a', ' '};
      EXPECT_EQ(lev_find_level(nullptr, &cv, blank_led), -1);
    }
  }
}

// Every level is found at each width (each way of reading a short text, and
// the long one), also texts with bytes past 127 (which order after the
// letters, as memcmp orders them) and texts that differ only in their last byte.
TEST(LevelLookup, FindsEveryLevelAtShortAndLongWidths) {
  const std::vector<std::string> words = {"A", "Z", "a", "z", "\xC3\xA9t\xC3\xA9", "\xFF", "zz", "zy", "0", "L10", "L1"};
  for (int32_t w : {1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 33}) {
    std::vector<std::string> store;
    for (const std::string& t : words)
      if (t.size() <= static_cast<size_t>(w)) store.push_back(t + std::string(static_cast<size_t>(w) - t.size(), ' '));
    store.push_back(std::string(static_cast<size_t>(w) - 1, 'q') + "r");
    store.push_back(std::string(static_cast<size_t>(w) - 1, 'q') + "\x80");
    const int32_t n = static_cast<int32_t>(store.size());
    std::vector<char*> texts;
    for (std::string& t : store) texts.push_back(t.data());
    std::vector<int32_t> numbers(static_cast<size_t>(n));
    lev_sort_level_texts(texts.data(), numbers.data(), n, w);
    lev_class_var cv{};
    cv.level_count = n;
    cv.formatted_width = w;
    cv.sorted_texts = texts.data();
    cv.sorted_levels = numbers.data();
    std::vector<uint64_t> keys;
    for (bool keyed : {false, true}) {
      SCOPED_TRACE(keyed ? "keyed" : "from the texts");
      if (keyed) use_level_keys(cv, keys);
      for (int32_t i = 0; i < n; ++i) {
        std::string probe = store[static_cast<size_t>(i)];
        EXPECT_EQ(lev_find_level(nullptr, &cv, probe.data()), i) << w << " " << probe;
      }
      for (std::string unknown :
           {std::string("zx"), std::string("\xC3"), std::string(static_cast<size_t>(w) - 1, 'q') + "s"}) {
        if (unknown.size() > static_cast<size_t>(w)) continue;
        unknown.resize(static_cast<size_t>(w), ' ');
        EXPECT_EQ(lev_find_level(nullptr, &cv, unknown.data()), -1) << w << " " << unknown;
      }
    }
  }
}

// Past 16 levels the lookup searches by arithmetic on word loads that
// overlap (and at 17 and more bytes by comparisons); at every width it finds
// what a plain scan of the texts finds. The levels are a few seeds with one
// byte changed anywhere, so that neighbours differ in any single byte, below
// and above 127; the probes are every level, every level with one more byte
// changed, and texts below and above them all.
TEST(LevelLookup, SearchPast16LevelsFindsWhatAScanFinds) {
  std::mt19937 random(54);
  auto byte = [&] { return static_cast<char>(random() % 256); };
  for (int32_t w = 1; w <= 33; ++w) {
    for (int32_t n : {17, 18, 31, 32, 33, 100, 200}) {
      SCOPED_TRACE("width " + std::to_string(w) + ", " + std::to_string(n) + " levels");
      std::vector<std::string> seeds(3, std::string(static_cast<size_t>(w), ' '));
      for (std::string& t : seeds)
        for (char& c : t) c = byte();
      std::set<std::string> distinct;
      while (static_cast<int32_t>(distinct.size()) < n) {
        std::string t = seeds[random() % seeds.size()];
        t[random() % t.size()] = byte();
        distinct.insert(t);
      }
      std::vector<std::string> store(distinct.begin(), distinct.end());
      std::shuffle(store.begin(), store.end(), random);  // level numbers in no order of the texts
      std::vector<int32_t> order(static_cast<size_t>(n));
      std::iota(order.begin(), order.end(), 0);
      std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return std::memcmp(store[static_cast<size_t>(a)].data(), store[static_cast<size_t>(b)].data(),
                           static_cast<size_t>(w)) < 0;
      });
      std::vector<char*> sorted;
      for (int32_t k : order) sorted.push_back(store[static_cast<size_t>(k)].data());
      lev_class_var cv{};
      cv.level_count = n;
      cv.formatted_width = w;
      cv.keep_leading_blanks = 1;  // random texts may start with a blank: no alignment here
      cv.sorted_texts = sorted.data();
      cv.sorted_levels = order.data();
      auto scan = [&](const std::string& probe) {
        for (int32_t i = 0; i < n; ++i)
          if (store[static_cast<size_t>(i)] == probe) return i;
        return -1;
      };
      std::vector<std::string> probes = store;
      for (const std::string& t : store) {
        std::string changed = t;
        changed[random() % changed.size()] = byte();
        probes.push_back(changed);
      }
      probes.push_back(std::string(static_cast<size_t>(w), '\0'));
      probes.push_back(std::string(static_cast<size_t>(w), '\xFF'));
      std::vector<uint64_t> keys;
      for (bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "keyed" : "from the texts");
        if (keyed) use_level_keys(cv, keys);
        int32_t found = 0;
        for (std::string probe : probes) {
          const int32_t want = scan(probe);
          found += want >= 0;
          EXPECT_EQ(lev_find_level(nullptr, &cv, probe.data()), want);
        }
        EXPECT_GE(found, n);  // every level was a probe
      }
    }
  }
}

TEST(ContinuousRange, StatesAndExtremes) {
  struct range_case {
    double lo;
    double hi;
    int32_t state;
    double mid;
    double half;
  };
  const double big = 1.7976931348623157e308;
  const range_case cases[] = {{2, 10, 2, 6, 4}, {3, 3, 1, 3, 0}, {big, -big, 0, -9, -9}, {big, big, 0, -9, -9}};
  for (const range_case& c : cases) {
    double lo = c.lo;
    double hi = c.hi;
    lev_run run{};
    run.cont_min = &lo;
    run.cont_max = &hi;
    double out[2] = {-9, -9};
    EXPECT_EQ(lev_cont_range(nullptr, &run, nullptr, 0, out), c.state);
    EXPECT_EQ(out[0], c.mid);
    EXPECT_EQ(out[1], c.half);
  }
}

TEST_F(Levels, CodingMatricesAreCentredAndScaled) {
  open("c\na\nb\nc\nd\n");
  effect("c", {}, {0});
  setup({"c"}, {});
  for (int32_t param : {1, 3, 5, 8, 10}) {
    lev_end_by_group(&ctx);
    new_group_pool();
    model.class_vars[0].param = param;
    ASSERT_EQ(lev_prepare_design(&ctx), 0);
    const double* m = model.class_vars[0].coding;
    ASSERT_NE(m, nullptr) << param;
    for (int32_t col = 0; col < 3; ++col) {
      double sum = 0;
      double squares = 0;
      for (int32_t row = 0; row < 4; ++row) {
        sum += m[row * 3 + col];
        squares += m[row * 3 + col] * m[row * 3 + col];
      }
      EXPECT_NEAR(sum, 0.0, 1e-12) << param;
      EXPECT_NEAR(squares, 4.0, 1e-12) << param;
    }
  }
}

TEST_F(Levels, OneLevelHasNoCodingMatrix) {
  open("c\na\na\n");
  effect("c", {}, {0});
  setup({"c"}, {});
  model.class_vars[0].param = 1;
  ASSERT_EQ(lev_prepare_design(&ctx), 0);
  EXPECT_EQ(model.class_vars[0].coding, nullptr);
  lev_warn_single_level_class_vars(&ctx);
  EXPECT_EQ(host.log_lines().back().rfind("172/398", 0), 0u);
}

}  // namespace
