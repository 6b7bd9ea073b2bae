/*
 * Hands plot data to the host as phantom data objects and builds the argument lists of the calls
 * that render templates over them. The phantom steps share state in the context: phantom_create
 * sets the current data object that the later steps work on, and phantom_begin_output sets the
 * output handle that phantom_end closes, so one phantom must be ended before the next is created.
 * Between those two calls the caller fills the bound buffers, partly with the group text helpers
 * here, and adds a row for each filling. The other functions start a render call, open the page
 * group and log the options a template cannot follow.
 */
#include "statgraph/template_graph.h"

#include <cstring>

#include "abi/parser.h"
#include "frame/host/core.h"
#include "frame/statement.h"
#include "util/text.h"

using namespace hostabi;

// Missing is tested before the comparison, so one missing argument makes the result missing
// instead of letting the other through: 3 and 5 give 3, but 3 and missing give missing.
double min_or_missing(double a, double b) {
  if (is_missing_value(a) || is_missing_value(b)) return host_missing_value();
  return a < b ? a : b;
}

double max_or_missing(double a, double b) {
  if (is_missing_value(a) || is_missing_value(b)) return host_missing_value();
  return a > b ? a : b;
}

// Non-negative host statuses all become 0, so callers need only test for a nonzero result. The new
// object replaces the one that ctx->data_object pointed to.
int32_t phantom_create(proc_context* ctx, const char* name, const char* label) {
  static const int32_t kAttributes[][2] = {{OUT_A_ATTR_336, 0}};
  int32_t st = output_create_table_attributes(ctx->output_manager, name, host_text_from_chars(label, -1), kAttributes,
                                              1, &ctx->data_object);
  return st < 0 ? st : 0;
}

// The buffer goes over as an address, so it must stay alive and in place while rows are added. The
// length is passed for character columns alone and is ignored for other types.
int32_t phantom_add_column(proc_context* ctx, int32_t type, const char* name, host_text label, int32_t length,
                           const char* column_template, void* buffer, const host_variable_info* descriptor) {
  out_args a;
  out_args_reset(&a);
  out_args_i32(&a, OUT_A_TYPE, type);
  if (descriptor != nullptr) out_args_pointer(&a, OUT_A_VARIABLE, OUT_T_POINTER, const_cast<host_variable_info*>(descriptor));
  out_args_cstr(&a, OUT_A_NAME, name);
  if (label != nullptr) out_args_text(&a, OUT_A_LABEL, label);
  if (type == OUT_COL_CHARS) out_args_i32(&a, OUT_A_LENGTH, length);
  out_args_cstr(&a, OUT_A_TEMPLATE, column_template);
  out_args_pointer(&a, OUT_A_BUFFER, OUT_T_ADDRESS, buffer);
  int32_t st = output_call(ctx->data_object, OUT_ADD_COLUMN, &a);
  return st < 0 ? st : 0;
}

void phantom_begin_output(proc_context* ctx, output_object** slot) {
  out_args a;
  out_args_reset(&a);
  // The first positional argument is an empty object item for the host to fill. Its index is kept
  // because the handle is read back from that same item after the call.
  int32_t out = out_args_object(&a, OUT_A_POSITIONAL, nullptr);
  out_args_object(&a, OUT_A_POSITIONAL, ctx->data_object);
  out_args_cstr(&a, OUT_A_TEMPLATE, "jx.durvomatics.Phantom");
  out_args_flag(&a, OUT_A_PHANTOM, 1);
  out_args_pointer(&a, OUT_A_SOURCE_SLOT, OUT_T_OBJECT_SLOT, slot);
  // Its status is not tested: a phantom that is not output leaves its slot empty.
  host_method_call(ctx->output_manager, nullptr, OUT_BEGIN_OUTPUT, a.count, a.items);
  ctx->output_handle = a.items[out].object;
}

int32_t phantom_add_row(proc_context* ctx) {
  int32_t st = output_add_row(ctx->data_object);
  return st < 0 ? st : 0;
}

int32_t phantom_end(proc_context* ctx) {
  int32_t st = output_end_rows(ctx->data_object, 0);
  // The table is ended even when ending the rows failed, so the output is not left open; the
  // earlier failure is then the one returned.
  int32_t st2 = output_end_table(ctx->output_manager, ctx->output_handle);
  if (st < 0) return st;
  return st2 < 0 ? st2 : 0;
}

// A pair is two consecutive arguments, the name and then its value, so nothing may be added to the
// list between them.
void dynamic_text(out_args* a, const char* name, host_text value) {
  out_args_cstr(a, OUT_A_DYNAMIC_NAME, name);
  out_args_text(a, OUT_A_VALUE, value);
}

void dynamic_i32(out_args* a, const char* name, int32_t value) {
  out_args_cstr(a, OUT_A_DYNAMIC_NAME, name);
  out_args_i32(a, OUT_A_VALUE, value);
}

void dynamic_f64(out_args* a, const char* name, double value) {
  out_args_cstr(a, OUT_A_DYNAMIC_NAME, name);
  out_args_double(a, OUT_A_VALUE, value);
}

int32_t make_group_texts(proc_context* ctx, char** group, char** group1, char** group2, int32_t* size, char** overlay,
                         int32_t* overlay_size) {
  // The sizes follow the widest label but have a floor: a widest label of 60 bytes gives 61 and
  // 256, one of 300 gives 301 and 303.
  const int32_t widest = ctx->widest_group_label;
  *size = widest + 1 > 40 ? widest + 1 : 40;
  *overlay_size = widest + 3 > 256 ? widest + 3 : 256;
  char** texts[3] = {group, group1, group2};
  for (char** t : texts) {
    *t = static_cast<char*>(pool_allocate(ctx->statement_pool, static_cast<uint64_t>(*size), 0x2004));
    // Buffers obtained before a failure are not released here; they belong to the statement pool.
    if (*t == nullptr) {
      host_report_no_memory(static_cast<uint64_t>(*size));
      return 1016;
    }
    std::memset(*t, ' ', static_cast<size_t>(*size));
  }
  *overlay = static_cast<char*>(pool_allocate(ctx->statement_pool, static_cast<uint64_t>(*overlay_size), 0x2004));
  if (*overlay == nullptr) {
    host_report_no_memory(static_cast<uint64_t>(*overlay_size));
    return 1016;
  }
  std::memset(*overlay, ' ', static_cast<size_t>(*overlay_size));
  return 0;
}

void put_level(char* field, int32_t width, const char* level, int32_t length) {
  // Blanking the whole field first keeps the tail of a longer, earlier label from showing behind a
  // shorter one. A null level leaves the field blank.
  std::memset(field, ' ', static_cast<size_t>(width));
  if (level != nullptr) std::memcpy(field, level, static_cast<size_t>(utf8_cut_length(level, length, width)));
}

void overlay_two(char* field, int32_t width, const char* row_level, int32_t row_length, const char* column_level,
                 int32_t column_length) {
  std::memset(field, ' ', static_cast<size_t>(width));
  const int32_t a = utf8_cut_length(row_level, row_length, width);
  std::memcpy(field, row_level, static_cast<size_t>(a));
  // The column label starts after two blanks and needs at least one byte there. With a width of
  // 256, a row label of 254 bytes or more leaves it out.
  if (a + 2 < width)
    std::memcpy(field + a + 2, column_level,
                static_cast<size_t>(utf8_cut_length(column_level, column_length, width - a - 2)));
}

void render_call_head(out_args* a, const char* name, host_text label, host_text label2, const char* template_name,
                      graph_data_sources* sources, bool with_inset, out_arg* inset, int32_t inset_count) {
  out_args_reset(a);
  out_args_cstr(a, OUT_A_NAME, name);
  out_args_text(a, OUT_A_LABEL, label);
  out_args_text(a, OUT_A_LABEL2, label2);
  out_args_cstr(a, OUT_A_TEMPLATE, template_name);
  // The item is added with a null pointer and completed below, because a list needs its count set
  // beside its pointer. A negative index means there is no item to complete.
  int32_t src = out_args_pointer(a, OUT_A_DATA_SOURCES, OUT_T_LIST, nullptr);
  if (src >= 0) {
    a->items[src].list = sources->slots;
    a->items[src].counted.count = static_cast<uint16_t>(sources->count);
  }
  if (!with_inset) return;
  int32_t in = out_args_pointer(a, OUT_A_EXTRA_ARGS, OUT_T_ARG_LIST, nullptr);
  if (in >= 0) {
    a->items[in].list = inset;
    a->items[in].counted.count = static_cast<uint16_t>(inset != nullptr ? inset_count : 0);
  }
}

int32_t open_page_group(proc_context* ctx, const char* name, host_text label) {
  out_args a;
  out_args_reset(&a);
  int32_t out = out_args_object(&a, OUT_A_OBJECT, nullptr);
  out_args_cstr(&a, OUT_A_NAME, name);
  out_args_text(&a, OUT_A_LABEL, label);
  int32_t st = output_call(ctx->output_manager, OUT_OPEN_GROUP, &a);
  // On failure ctx->output_group keeps its earlier value.
  if (st < 0) return st;
  ctx->output_group = a.items[out].object;
  return 0;
}

void note_annotate_not_drawn(bool given) {
  if (given) host_log_message(510, 9320);
}

namespace {

// Options of the plot statements that no graph template draws: the slot of
// a valued option or the number of an on/off one, and the statements that
// have it under that number.
struct unfollowed_option {
  int16_t id;
  bool on_off;
  const char* name;
  uint8_t statements;  // bits of template_statement
};

// The bits are shifts of the enum values, so a new statement kind needs its own bit here to match
// the test on 1 << kind.
constexpr uint8_t kP = 1 << TEMPLATE_PROBPLOT, kR = 1 << TEMPLATE_RPLOT, kM = 1 << TEMPLATE_MCFPLOT;

constexpr unfollowed_option kUnfollowed[] = {
    {2, true, "NOPPOS", kP | kR},          {1, true, "SHOWMULTIPLES", kP | kR},
    {60, false, "LIFELOWER=", kP | kR},    {59, false, "LIFEUPPER=", kP | kR},
    {7, false, "HLOWER=", kM},             {8, false, "HUPPER=", kM},
    {45, false, "VLOWER=", kM},            {46, false, "VUPPER=", kM},
    {65, false, "CFIT=", kP | kR},         {122, false, "PLOTCOLOR=", kM},
    {33, false, "LHREF=", kP | kR | kM},   {34, false, "CHREF=", kP | kR | kM},
    {37, false, "LVREF=", kP | kR | kM},   {38, false, "CVREF=", kP | kR | kM},
    {94, false, "LSREF=", kR},             {95, false, "CSREF=", kR},
};

}  // namespace

void note_options_not_followed(proc_context* ctx, template_statement kind, bool cenbin, bool ccenbin) {
  const statement_node* node = ctx->current_statement;
  if (node == nullptr || ctx->template_options_noted == node) return;
  // The node is remembered before any option is looked at, so later BY groups return early even
  // when this pass finds nothing to report.
  ctx->template_options_noted = node;
  char list[256];
  int32_t n = 0;
  auto add = [&](const char* name) {
    const int32_t k = static_cast<int32_t>(std::strlen(name));
    // A name goes in whole or is skipped. Two bytes are reserved for the separator even before the
    // first name: CENBIN brings n to 6, and CCENBIN after it to 15.
    if (n + k + 2 > int32_t(sizeof list)) return;
    if (n > 0) list[n++] = ',', list[n++] = ' ';
    std::memcpy(list + n, name, size_t(k));
    n += k;
  };
  // Flags in force only: OVERLAY turns CENBIN off with a message of its own.
  if (cenbin && hostabi::statement_flag(node, 52)) add("CENBIN");
  if (ccenbin) add("CCENBIN");
  for (const unfollowed_option& o : kUnfollowed) {
    if ((o.statements & (1 << kind)) == 0) continue;
    // Flags and slots are numbered separately, so an on/off option must not be looked up as a
    // slot.
    const option_slot* s = o.on_off ? nullptr : statement_slot(node, o.id);
    if (o.on_off ? hostabi::statement_flag(node, o.id) : s != nullptr && s->given != 0) add(o.name);
  }
  // The list has no terminating zero; its length n goes along with it.
  if (n > 0) host_log_message(510, 9800, n, list);
}
