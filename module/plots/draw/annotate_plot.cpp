/*
 * Copies the annotate data set with its coordinates turned into axis units, then hands the copy to
 * the host for drawing. prepare_annotate_data reads each observation into a few local buffers,
 * convert_annotate_coordinates changes them in place, and the write view stores the same buffers
 * beside the untouched variables. The result is passed on through ctx->annotate_copy, which stays
 * null on failure and makes draw_annotate_data do nothing. Preparation must come first and needs
 * the axis settings in ctx, because the conversion depends on the plot kind and its log flags.
 */
#include "plots/draw/annotate_plot.h"

#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/gfx.h"
#include "frame/read_loop.h"
#include "plots/draw/prob_plot_geometry.h"
#include "util/text.h"

namespace {

constexpr int32_t kRefused = 1;
constexpr int32_t kStopHere = 2;

int32_t positive_log(double* v) {
  // Written as a negation so that NaN is refused along with zero and negative values. The comma
  // expression logs the message and returns kRefused.
  if (!(*v > 0)) return host_log_message(510, 681), kRefused;
  *v = std::log10(*v);
  return 0;
}
int32_t percent_quantile(const proc_context* ctx, double* v) {
  // Both ends are excluded: the percentage becomes a probability strictly between 0 and 1, so 50
  // asks for the quantile of 0.5.
  if (!(*v > 0 && *v < 100)) return host_log_message(510, 682), kRefused;
  *v = ctx->distribution.std_quantile(*v / 100);
  return 0;
}

// The attribute block of a temporary data set (host format).
struct create_attributes {
  uint8_t reserved_00[80];
  // The host reads this block by position: the offsets are fixed, and the digits in the reserved
  // names are hexadecimal, 0x54 being 84 and 0x68 being 104. The assertion below catches a change
  // of total size.
  uint32_t kind;  // +80
  uint8_t reserved_54[12];
  int64_t minus_one;  // +96
  uint8_t reserved_68[736];
};
static_assert(sizeof(create_attributes) == 840);

// Null handles mark what has not been created yet, which the clean-up of prepare_annotate_data
// tests before closing the write view.
struct copy_state {
  host_data_set* source = nullptr;
  host_data_set* copy = nullptr;
  host_view* read = nullptr;
  host_view* write = nullptr;
};

// On a relation plot the horizontal axis is the stress axis, kept in its own fields.
void fill_axis(gfx_annotate_axis* a, const plot_layout* l, bool horizontal, bool stress, double* range) {
  std::memset(a, 0, sizeof *a);
  // The area begins outside the plot by the low offset, and the extent adds both offsets to match.
  // With offsets 5 and 10 around a width of 100, it starts 5 before plot_left and is 115 long.
  a->area_x = l->plot_left - l->horizontal_offset;
  a->area_y = l->plot_bottom - l->vertical_offset;
  if (horizontal) {
    a->offset_low = l->horizontal_offset;
    a->offset_high = l->right_offset;
    a->extent = l->horizontal_offset + l->plot_width + l->right_offset;
    a->minimum = stress ? l->stress_axis_min : l->horizontal_axis_min;
    a->maximum = stress ? l->stress_axis_max : l->horizontal_axis_max;
    a->scale = l->horizontal_mapping_scale;
    a->origin = l->horizontal_mapping_origin;
  } else {
    a->offset_low = l->vertical_offset;
    a->offset_high = l->vertical_axis_offset;
    a->extent = l->vertical_offset + l->plot_height + l->vertical_axis_offset;
    a->minimum = l->vertical_axis_min;
    a->maximum = l->vertical_axis_max;
    a->label_angle = 90;
    a->scale = l->vertical_mapping_scale;
    a->origin = l->vertical_mapping_origin;
  }
  a->one = 1;
  a->two = 2;
  range[0] = a->minimum;
  range[1] = a->maximum;
  // The axis keeps a pointer to the caller's array, so range must live until the host has drawn.
  a->range = range;
  a->kind = 'F';
}

}  // namespace

int32_t convert_annotate_coordinates(proc_context* ctx, double* x, double* y, char xsys, char ysys) {
  if (xsys == '8' || ysys == '8') return host_log_message(510, 684), kRefused;
  // Only coordinates in system '2' are converted; those in the other accepted systems pass through
  // unchanged. The x and y systems are judged separately, so one observation may mix them.
  const bool cx = xsys == '2', cy = ysys == '2';
  const bool h_log = ctx->plot.lifetime.horizontal_log != 0, v_log = ctx->plot.lifetime.vertical_log != 0;
  int32_t st = 0;
  switch (ctx->plot_kind) {
    case PLOT_KIND_PROBPLOT:
      // Rotation swaps the roles: normally x is a lifetime and y a percentage, rotated it is the
      // reverse. A refusal can leave the first coordinate already converted, which does no harm in
      // prepare_annotate_data because that observation is not written.
      if (!ctx->flags.rotate) {
        // The lifetime first: its axis is the horizontal one.
        if (cx && lifetime_axis_logarithmic(ctx) && (st = positive_log(x)) != 0) return st;
        if (cy && (st = percent_quantile(ctx, y)) != 0) return st;
      } else {
        if (cy && lifetime_axis_logarithmic(ctx) && (st = positive_log(y)) != 0) return st;
        if (cx && (st = percent_quantile(ctx, x)) != 0) return st;
      }
      return 0;
    case PLOT_KIND_MCFPLOT:
      if (cy && v_log && (st = positive_log(y)) != 0) return st;
      if (cx && h_log && (st = positive_log(x)) != 0) return st;
      return 0;
    case PLOT_KIND_RPLOT:
      if (cy && v_log && (st = positive_log(y)) != 0) return st;
      if (cx) {
        // This is not an error: the caller stops reading but keeps the observations written so
        // far.
        if (ctx->relation.probability_panel_wanted) return host_log_message(510, 683), kStopHere;
        if (ctx->relation.transform != nullptr) *x = ctx->relation.transform(*x);
        // plot_scale_stress_axis lays out relation code 3 in base-10 logarithms, so the
        // transformed stress is rescaled to the same units.
        if (ctx->relation.relation_code == 3) *x *= kLog10E;
      }
      return 0;
    default:
      return 0;
  }
}

int32_t prepare_annotate_data(proc_context* ctx) {
  copy_state s;
  s.source = ctx->annotate_data_set;
  // Cleared before anything can fail, so that a copy from an earlier call is not drawn.
  ctx->annotate_copy = nullptr;
  if (s.source == nullptr) return 1;
  host_ds_attr_value count{}, library{}, member{}, ready{};
  if (host_ds_get_attr(s.source, hostabi::kDsAttrVariables, &count) != 0) return 1;
  host_ds_get_attr(s.source, hostabi::kDsAttrLibrary, &library);
  host_ds_get_attr(s.source, hostabi::kDsAttrMember, &member);
  const int32_t n = static_cast<int32_t>(count.number);
  char lib8[8];
  std::memset(lib8, ' ', 8);
  // The name is cut to 8 bytes and padded with blanks, because it has no terminator;
  // trimmed_length finds its end for the message.
  if (library.text != nullptr) std::memcpy(lib8, library.text, library.text_length < 8 ? library.text_length : 8);

  static const char* kNames[4] = {"X   ", "Y   ", "XSYS", "YSYS"};
  static const int32_t kLengths[4] = {1, 1, 4, 4};
  int32_t number[4] = {};
  for (int k = 0; k < 4; ++k)
    if (host_ds_find_var(s.source, kNames[k], kLengths[k], &number[k], 0) != 0 || number[k] <= 0) {
      host_log_message(510, 680, trimmed_length(lib8, 8), lib8, member.text_length,
                       member.text != nullptr ? member.text : "", kLengths[k], kNames[k]);
      return 1;
    }
  // All variables but the four coordinate ones are copied as they are. The list has one spare
  // entry, so the request is never for zero bytes, and the `listed` test in the loop keeps it
  // within bounds.
  const int32_t others = n - 4 > 0 ? n - 4 : 0;
  auto* list = static_cast<int32_t*>(pool_allocate(ctx->statement_pool, 4ull * static_cast<uint64_t>(others + 1), 0));
  if (list == nullptr) return host_report_no_memory(4ull * static_cast<uint64_t>(others + 1)), 1;
  int32_t listed = 0;
  for (int32_t v = 1; v <= n; ++v) {
    if (v == number[0] || v == number[1] || v == number[2] || v == number[3] || listed >= others) continue;
    host_variable_info info{};
    if (host_get_variable_info(s.source, v, &info) != 0) return 1;
    list[listed++] = v;
  }
  host_variable_info info[4] = {};
  for (int k = 0; k < 4; ++k)
    if (host_get_variable_info(s.source, number[k], &info[k]) != 0) return 1;
  double xy[2] = {};
  char sys[2] = {' ', ' '};
  // A CSV column of bare digits reads as numeric: its value stands for the digit.
  double sys_number[2] = {0, 0};
  const bool sys_numeric[2] = {info[2].type == hostabi::kVarNumeric, info[3].type == hostabi::kVarNumeric};
  // Each system column is bound to the buffer of its own type, with length 8 for a number and 1
  // for a character. The write view uses the same buffer, so the column keeps its type and value
  // in the copy.
  void* sys_buffer[2] = {sys_numeric[0] ? static_cast<void*>(&sys_number[0]) : &sys[0],
                         sys_numeric[1] ? static_cast<void*>(&sys_number[1]) : &sys[1]};
  const int32_t sys_length[2] = {sys_numeric[0] ? 8 : 1, sys_numeric[1] ? 8 : 1};
  s.read = host_ds_new_view(s.source, 4);
  if (s.read == nullptr) return 1;
  // Each binding runs only while the earlier ones succeeded, and st carries the first failure to
  // the shared check.
  int32_t st = host_view_bind_var(s.read, number[0], &xy[0], 8, hostabi::kViewStored);
  if (st == 0) st = host_view_bind_var(s.read, number[1], &xy[1], 8, hostabi::kViewStored);
  if (st == 0) st = host_view_bind_var(s.read, number[2], sys_buffer[0], sys_length[0], hostabi::kViewStored);
  if (st == 0) st = host_view_bind_var(s.read, number[3], sys_buffer[1], sys_length[1], hostabi::kViewStored);
  host_ds_prepare(s.source);
  if (st == 0) st = host_view_finish(s.read);
  if (st != 0) {
    host_view_free(s.read);
    return 1;
  }
  create_attributes attributes{};
  attributes.kind = 0x1000002;
  attributes.minus_one = -1;
  if (host_ds_create(&attributes, &s.copy) != 0 || s.copy == nullptr) {
    host_view_free(s.read);
    return 1;
  }
  int32_t result = 0;
  // The chain stops at the first failing step. The write view may exist by then, so the failure is
  // only recorded and the common clean-up closes it.
  if (host_ds_new_write_view(s.copy, n, 32, &s.write) != 0 || s.write == nullptr ||
      (listed > 0 && host_write_view_copy_vars(s.write, s.source, list, listed, 0) != 0) ||
      host_write_view_bind_var(s.write, &info[0], 0, &xy[0], 8, 0, 0) != 0 ||
      host_write_view_bind_var(s.write, &info[1], 0, &xy[1], 8, 0, 0) != 0 ||
      host_write_view_bind_var(s.write, &info[2], 0, sys_buffer[0], sys_length[0], 0, 0) != 0 ||
      host_write_view_bind_var(s.write, &info[3], 0, sys_buffer[1], sys_length[1], 0, 0) != 0 || host_write_view_finish(s.write) != 0)
    result = 1;

  // When the source does not report itself ready, the loop is skipped and the copy, without
  // observations, still counts as a success.
  if (result == 0 && host_ds_get_attr(s.source, hostabi::kDsAttrReady, &ready) == 0 && ready.number == 1) {
    host_ds_request request;
    begin_group_pass(s.source, &request);
    for (;;) {
      int32_t read_status = 0;
      // A null observation means either the end of the data or a read error; read_status tells
      // them apart.
      if (next_group_observation(&request, &read_status) == nullptr) {
        if (read_status != 0) result = 1;
        break;
      }
      if (host_view_fetch(s.read, 0) != 0) {
        result = 1;
        break;
      }
      for (int k = 0; k < 2; ++k)
        if (sys_numeric[k]) {
          const double v = sys_number[k];
          // The range is tested before the cast, which keeps the cast defined. A value of 2
          // becomes '2'; 2.5, 12 or NaN become a blank, which is not converted.
          sys[k] = v >= 0 && v <= 9 && v == static_cast<int>(v) ? static_cast<char>('0' + static_cast<int>(v)) : ' ';
        }
      const int32_t c = convert_annotate_coordinates(ctx, &xy[0], &xy[1], sys[0], sys[1]);
      if (c == kRefused) result = 1;
      // A stop leaves before the put, so the observation that caused it is not in the copy.
      if (c != 0) break;
      if (host_write_view_put(s.write, 0) != 0) {
        result = 1;
        break;
      }
      host_ds_request out{};
      out.data_set = s.copy;
      out.flags = hostabi::kDsRequestBase;
      const int32_t ws = s.copy->routines[hostabi::kDsRoutineWrite](&out);
      s.copy->status = ws;
      // The I/O status is looked into only when the write returned nonzero or raised the attention
      // flag; an ordinary write goes straight on.
      if ((ws != 0 || (s.copy->flags & hostabi::kDsAttention)) && host_ds_io_status(&out, ws, hostabi::kDsIoWrite) != 0) {
        result = 1;
        break;
      }
    }
  }
  // The clean-up runs for success and failure alike. Closing can itself fail and turn the result,
  // so the copy is deleted or published only after it, and the source is rewound either way.
  host_view_free(s.read);
  if (s.write != nullptr && host_write_view_close(s.write) != 0) result = 1;
  if (host_ds_close_new(s.copy, 0x1000001) != 0) result = 1;
  host_ds_rewind_group(s.source, hostabi::kDsRewindGroup);
  if (result != 0) {
    host_ds_delete(s.copy, 1);
    return 1;
  }
  ctx->annotate_copy = s.copy;
  return 0;
}

void draw_annotate_data(proc_context* ctx) {
  if (ctx->annotate_copy == nullptr) return;
  const plot_layout* l = ctx->plot_layout_record;
  gfx_annotate_axis h, v;
  double hr[2], vr[2];
  // A relation plot keeps its horizontal limits in the stress fields of the layout; the vertical
  // axis has a single set for every plot kind.
  const bool stress = ctx->plot_kind == PLOT_KIND_RPLOT;
  fill_axis(&h, l, true, stress, hr);
  fill_axis(&v, l, false, false, vr);
  gfx_annotate_request r{};
  r.size = 60;
  r.input = ctx->input_data_set;
  r.annotate = ctx->annotate_copy;
  r.catalog = l->graph_catalogue;
  r.viewport = l->viewport != nullptr ? &l->viewport->x0 : nullptr;
  r.horizontal = &h;
  r.vertical = &v;
  host_annotate_draw(&r);
}
