/*
 * Tests a pool that gives each worker a slot with formats and buffers for a list of variables. A
 * slot is used in steps: the test puts a value into its input fields, calls lev_format_value with
 * the variable's position in numbers, then reads output and output_length. The results are
 * compared with the data set's own formatted values, and with formats written here that work in
 * 16-bit text.
 */
#include <cstring>
#include <string>
#include <vector>

#include "design/format_pool.h"
#include "design_fixture.h"
#include "frame/read_loop.h"
#include "host/kernel/kernel_ext.h"

namespace {

using design_testing::model_fixture;

class FormatPool : public model_fixture {
 protected:
  void SetUp() override {
    model_fixture::SetUp();
    open("n,m,c\n3.14159,7,abc\n-2,12345678,x\n.,0,\n", R"({"variables": [{"name": "n", "format": "8.2"},
                                                           {"name": "c", "type": "character", "length": 6}]})");
    numbers = {static_cast<uint32_t>(var("n")), static_cast<uint32_t>(var("m")), static_cast<uint32_t>(var("c"))};
  }
  void TearDown() override {
    // The pool goes before the fixture's teardown, while ds is still there. A test that has
    // released the pool itself leaves null here, which is accepted.
    lev_format_pool_release(&pool);
    host::kernel::reset_failures();
    model_fixture::TearDown();
  }
  lev_format_pool* make(int32_t workers, int32_t rule, int32_t* status) {
    return lev_format_pool_create(ds, numbers.data(), static_cast<int32_t>(numbers.size()), workers, status, rule);
  }
  std::string output(const lev_format_slot& s) {
    return std::string(s.output, static_cast<size_t>(s.output_length));
  }
  // The test's format in place of the host's copy.
  static void replace(lev_format_slot& slot, int32_t j, host_format_object* f) {
    // The slot's current format must have a release function, as the host's copies do. The test's
    // formats have none, so this works once per position.
    slot.formats[j]->release(slot.formats[j]);
    slot.formats[j] = f;
  }
  std::vector<uint32_t> numbers;
  lev_format_pool* pool = nullptr;
};

TEST_F(FormatPool, RefusesBadArgumentsAndAnUnreadableEncoding) {
  int32_t status = -1;
  EXPECT_EQ(make(0, -1, &status), nullptr);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(lev_format_pool_create(ds, numbers.data(), 0, 2, &status, -1), nullptr);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(lev_format_pool_create(ds, nullptr, 3, 2, &status, -1), nullptr);
  EXPECT_EQ(status, 2);
  // The arguments are valid this time, so status 3 comes from the failed encoding read.
  host::kernel::fail_encoding_value(true);
  EXPECT_EQ(make(2, -1, &status), nullptr);
  EXPECT_EQ(status, 3);
}

TEST_F(FormatPool, OutputWidthsFollowTheWidthRule) {
  struct width_case {
    int32_t rule;
    std::vector<int32_t> widths;  // n (8.2), m (none), c ($6 stored)
  };
  // Rule 0 gives 16 for all three variables and rule 5 gives 5, while -1 takes each variable's own
  // width: 8 from 8.2, 12 with no format, 6 from the stored length.
  for (const width_case& c : {width_case{0, {16, 16, 16}}, width_case{-1, {8, 12, 6}}, width_case{5, {5, 5, 5}}}) {
    SCOPED_TRACE(c.rule);
    int32_t status = -1;
    pool = make(2, c.rule, &status);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::vector<int32_t>(pool->output_width, pool->output_width + 3), c.widths);
    lev_format_pool_release(&pool);
    EXPECT_EQ(pool, nullptr);
  }
}

// Each worker's slot gives the text the data set's own formatted value has.
TEST_F(FormatPool, SlotsFormatAsTheDataSetDoes) {
  int32_t status = -1;
  pool = make(3, -1, &status);
  ASSERT_NE(pool, nullptr);
  host_ds_request request{};
  request.data_set = ds;
  request.flags = hostabi::kDsRequestBase;
  int32_t read_status = 0;
  // The read moves the data set to the next row, so it must come before the host_ds_get calls. The
  // rows include a missing n and an empty c.
  for (int32_t row = 0; next_group_observation(&request, &read_status) != nullptr && read_status == 0; ++row) {
    for (int32_t j = 0; j < 3; ++j) {
      const int32_t width = pool->output_width[j];
      std::string want(static_cast<size_t>(width), ' ');
      host_ds_get_formatted(ds, static_cast<int32_t>(numbers[j]), width, want.data());
      // Three rows over three slots, so each row goes through a different worker's formats.
      lev_format_slot& slot = pool->slots[row % 3];
      if (j < 2) {
        host_ds_get_num(ds, static_cast<int32_t>(numbers[j]), &slot.input_value);
      } else {
        host_ds_get_char(ds, static_cast<int32_t>(numbers[j]), 6, slot.input_text);
        slot.input_text[6] = 0;
        slot.input_length = 6;
      }
      ASSERT_EQ(lev_format_value(&slot, j), 0);
      EXPECT_EQ(output(slot), want) << row << " " << j;
    }
  }
  EXPECT_EQ(lev_format_value(&pool->slots[0], 3), 2);
  lev_format_slot orphan{};
  EXPECT_EQ(lev_format_value(&orphan, 0), 1);
}

// Formats that work in 16-bit characters: the pool converts to and from the
// host encoding.
struct wide_format {
  // abi must stay first, since wide_format_value casts the object pointer back to the whole
  // struct.
  host_format_object abi;
  std::u16string text;
  int32_t calls = 0;
};
int32_t wide_format_value(host_format_object* self, host_format_request* r) {
  auto* f = reinterpret_cast<wide_format*>(self);
  ++f->calls;
  std::u16string text = f->text;
  if (f->abi.text_form == hostabi::kFormatWideInput) {
    // Echoes the 16-bit input it was given, in the host encoding.
    const auto* in = static_cast<const char16_t*>(r->value);
    std::string narrow;
    // value_length counts bytes, so half of it is the number of 16-bit units; the plain cast is
    // enough for the ASCII input used here.
    for (int32_t i = 0; i < r->value_length / 2; ++i) narrow += static_cast<char>(in[i]);
    std::memcpy(r->output, narrow.data(), narrow.size());
    r->output_length = static_cast<int32_t>(narrow.size());
    return 0;
  }
  std::memcpy(r->output, text.data(), text.size() * 2);
  // This length is in 16-bit units, though twice as many bytes were copied.
  r->output_length = static_cast<int32_t>(text.size());
  return 0;
}

TEST_F(FormatPool, SixteenBitTextIsConverted) {
  int32_t status = -1;
  pool = make(1, -1, &status);
  ASSERT_NE(pool, nullptr);
  lev_format_slot& slot = pool->slots[0];
  wide_format numeric{{&wide_format_value, nullptr, hostabi::kFormatWideText, 0}, u"12.50"};
  replace(slot, 0, &numeric.abi);
  slot.input_value = 12.5;
  ASSERT_EQ(lev_format_value(&slot, 0), 0);
  // Right-aligned in the output width of 8, as the host-encoding form is.
  EXPECT_EQ(output(slot), "   12.50");

  wide_format input_only{{&wide_format_value, nullptr, hostabi::kFormatWideInput, 0}, u""};
  replace(slot, 2, &input_only.abi);
  std::memcpy(slot.input_text, "abc   ", 7);
  slot.input_length = 6;
  ASSERT_EQ(lev_format_value(&slot, 2), 0);
  // The text formatted from the converted input reaches the output.
  EXPECT_EQ(output(slot), "abc   ");

  wide_format wide_char{{&wide_format_value, nullptr, hostabi::kFormatWideText, 0}, u"\u00e9t\u00e9"};
  slot.formats[2] = &wide_char.abi;  // input_only has no release of its own
  ASSERT_EQ(lev_format_value(&slot, 2), 0);
  // Three characters become five bytes in UTF-8 and output_length counts those bytes; no blank
  // fills the sixth.
  EXPECT_EQ(output(slot), "\xc3\xa9t\xc3\xa9");
  // TearDown would release the pool after these local formats are gone.
  lev_format_pool_release(&pool);  // while the test's formats live
}

}  // namespace
