// Device-graph registration against this host's output and graphics services,
// and the device check of procedure set-up in a whole run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/host/core.h"
#include "frame/host/gfx.h"
#include "frame/host/output.h"
#include "frame/output_writer.h"
#include "host/output/service.h"
#include "plots/draw/registration.h"
#include "support/module_host.h"
#include "support/run_durvo.h"

using namespace hostabi;

namespace {

// Checks device-graph registration step by step, then runs whole programs to see how a missing or
// unknown device is reported. The fixture puts a root and a manager object into one zeroed record,
// which the tests open, fill, register from, submit and close. Entries are read back through the
// output services by destination key, so a test sees what was stored, not what it passed in. The
// last test needs no fixture and judges by error text and exit code.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_create_root_object(&root_, 0, nullptr, nullptr), 0);
    out_args a;
    out_args_reset(&a);
    out_args_chars(&a, OUT_A_FAMILY, "elp", 3);
    out_args_chars(&a, OUT_A_CLASS, "manager", 7);
    // out_args_object returns the index of the slot it adds; the create call leaves the new
    // manager in that slot, so the index must be kept until after the call.
    int32_t out = out_args_object(&a, OUT_A_OBJECT, nullptr);
    ASSERT_EQ(output_call(root_, OUT_CREATE_OBJECT, &a), 0);
    manager_ = a.items[out].object;
    // Cleared before the two handles go in, so every field a test does not set starts as zero.
    std::memset(&reg_, 0, sizeof reg_);
    reg_.manager = manager_;
    reg_.output_root = root_;
  }
  // Also runs after a test that closed the record itself or whose open returned an error, so
  // closing has to cope with both.
  void TearDown() override { close_graph_registration(&reg_); }

  // The graph entries recorded under a destination key.
  std::vector<graph_entry*> entries_of(const char* key) {
    // Two lookups: the key finds the destination's list, then each position in it yields an entry
    // pointer. An unknown key gives an empty vector, which the caller's size check catches.
    std::vector<graph_entry*> out;
    out_args a;
    out_args_reset(&a);
    out_args_text(&a, OUT_A_POSITIONAL, host_text_from_chars(key, static_cast<int32_t>(std::strlen(key))));
    int32_t slot = out_args_object(&a, OUT_A_POSITIONAL, nullptr);
    if (out_find_item(reg_.lists, a.count, a.items) != 0) return out;
    output_object* list = a.items[slot].object;
    out_args_reset(&a);
    int32_t q = out_args_i32(&a, OUT_A_ITEM_COUNT, 0);
    out_get_attribute(list, a.count, a.items);
    // Positions count from 1, so the loop includes the item count itself.
    for (int32_t k = 1; k <= a.items[q].i32; ++k) {
      out_args b;
      out_args_reset(&b);
      out_args_i32(&b, OUT_A_POSITIONAL, k);
      int32_t p = out_args_pointer(&b, OUT_A_POSITIONAL, OUT_T_POINTER, nullptr);
      out_find_item(list, b.count, b.items);
      out.push_back(static_cast<graph_entry*>(b.items[p].pointer));
    }
    return out;
  }

  testing_support::module_host h_;
  output_object* root_ = nullptr;
  output_object* manager_ = nullptr;
  graph_registration reg_;
};

std::string text(host_text t) {
  const char* c = nullptr;
  // The text is copied by its returned length, not up to a zero byte; a null pointer becomes an
  // empty string.
  int32_t n = host_text_chars(t, &c);
  return c == nullptr ? std::string() : std::string(c, static_cast<size_t>(n));
}

TEST_F(Registration, EntriesAreKeptPerDestinationZeroFilledAndClamped) {
  ASSERT_EQ(open_graph_registration(&reg_), 0);
  ASSERT_NE(reg_.destinations, nullptr);
  EXPECT_EQ(reg_.destinations->count, 1);
  EXPECT_EQ(reg_.no_registration, 0);
  EXPECT_EQ(reg_.options->fetched, 1);
  gfx_destination_entry* d = destination_at(reg_.destinations, 0);
  ASSERT_NE(d, nullptr);
  reg_.destination_key = destination_key_text(d->name, d->name_length);
  std::memcpy(reg_.libref, "MYLIB   ", 8);
  std::memcpy(reg_.entry_name, "PROBPLOT", 8);
  std::memset(reg_.catalog, 'C', 32);
  reg_.catalog_length = 40;  // longer than the entry's field
  reg_.graph_name = host_text_from_chars("PROBPLOT", 8);
  reg_.description = host_text_from_chars("Probability plot", 16);

  // A pending name is taken by the next graph only.
  gfx_pending_name* pending = host_get_output_state(nullptr)->pending;
  pending->length = 5;
  std::memcpy(pending->chars, "FANS1", 5);
  // The first call uses up the pending FANS1; the second finds none and falls back to graph_name.
  ASSERT_EQ(register_graph_entry(&reg_), 0);
  ASSERT_EQ(register_graph_entry(&reg_), 0);

  std::vector<graph_entry*> got = entries_of("DOCUMENT");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(text(got[0]->name), "FANS1");
  EXPECT_EQ(text(got[1]->name), "PROBPLOT");
  // The 40 given above is cut to the 32 bytes of the field, so reading by the stored length stays
  // inside it.
  EXPECT_EQ(got[0]->catalog_length, 32);
  EXPECT_EQ(got[0]->entry_name_length, 8);
  EXPECT_EQ(std::string(got[0]->libref, 8), "MYLIB   ");
  EXPECT_EQ(text(got[0]->description), "Probability plot");
  for (uint8_t b : got[0]->reserved_52) EXPECT_EQ(b, 0);
  for (uint8_t b : got[0]->reserved_96) EXPECT_EQ(b, 0);

  // This host registers graphs itself; with registering asked for, the
  // submission hands them over without a failure.
  reg_.registering = 8;
  EXPECT_EQ(submit_graph_registration(&reg_), 0);
  EXPECT_EQ(reg_.options->flags & 8, 8);
  close_graph_registration(&reg_);
  close_graph_registration(&reg_);  // safe twice
}

TEST_F(Registration, DestinationKeysDoNotDependOnCase) {
  struct row {
    const char* a;
    const char* b;
  };
  // Only agreement between the two spellings is required, not which case the key takes.
  for (const row& r : {row{"document", "DOCUMENT"}, row{"Win_1_", "WIN_1_"}})
    EXPECT_EQ(text(destination_key_text(r.a, static_cast<int32_t>(std::strlen(r.a)))),
              text(destination_key_text(r.b, static_cast<int32_t>(std::strlen(r.b)))));
}

TEST_F(Registration, NoDestinationAndNoDevice) {
  h_.session().opts().set("NOGRAPHICS");
  // The option is set before the open, which must then return 1012 and leave no pool behind.
  EXPECT_EQ(open_graph_registration(&reg_), 1012);
  EXPECT_EQ(reg_.pool, nullptr);
  bool logged = false;
  // With start position 0, rfind can match only at the beginning, so this is a prefix test.
  for (const std::string& l : h_.log_lines()) logged = logged || l.rfind("580/18 ", 0) == 0;
  EXPECT_TRUE(logged);
  // The host refuses device graphics: -1.
  EXPECT_EQ(load_graphics_modules(host_gfx_get_options(nullptr, nullptr), 0, 0), -1);
  // The same call now succeeds, so the earlier refusal was not remembered.
  h_.session().opts().set("GRAPHICS");
  EXPECT_EQ(load_graphics_modules(host_gfx_get_options(nullptr, nullptr), 0, 0), 0);
  // A blank or unknown device has no record here.
  EXPECT_EQ(find_device_entry("        "), nullptr);
  EXPECT_EQ(find_device_entry("png     "), nullptr);
}

TEST(DeviceCheck, AStepWithPlotStatementsChecksTheDeviceOnce) {
  testing_support::scratch_dir dir;
  dir.write("d.csv", "t,c\n10,0\n20,1\n30,0\n");
  auto program = dir.write("p.durvo", "durvomatics data=d;\n  probplot t*c(1);\nrun;\n");
  // The three runs share one program and differ only in options, so any change in the messages or
  // exit code comes from the device settings.
  auto on = testing_support::run_durvo({program.string()});
  EXPECT_EQ(on.err.find("No output destination"), std::string::npos) << on.err;
  EXPECT_EQ(on.err.find("could not be prepared"), std::string::npos) << on.err;
  auto off = testing_support::run_durvo({program.string(), "--option", "NOGRAPHICS"});
  EXPECT_NE(off.err.find("WARNING: No output destination is open for device graphics"), std::string::npos) << off.err;
  auto bad = testing_support::run_durvo({program.string(), "--device", "gif"});
  EXPECT_NE(bad.exit_code, 0);
}

}  // namespace
