// Procedure set-up: the output service, the parse of the step's statements,
// the input data set and the statements every BY group needs.
#include <cstring>

#include "design/effect_parse.h"
#include "frame/context.h"
#include "frame/step/grammar.h"
#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/output.h"
#include "frame/host/parser.h"
#include "frame/output_writer.h"
#include "frame/statement.h"
#include "plots/draw/registration.h"
#include "util/text.h"

namespace {

// Procedure-statement slots.
constexpr int32_t kSlotBy = 0;
// These numbers must equal the ids in vocabulary.cpp: DATA= stores into 3, the FREQ statement into
// 6, NAMELEN= into 13. FREQ, NENTER, EXPOSURE, UNITID and DISTRIBUTION are statements of their
// own, but what they name lands in slots of the procedure statement. A number changed on one side
// alone reads another option's value.
constexpr int32_t kSlotData = 3;
constexpr int32_t kSlotFreq = 6;
constexpr int32_t kSlotNenter = 7;
constexpr int32_t kSlotDistribution = 9;
constexpr int32_t kSlotUnitid = 10;
constexpr int32_t kSlotExposure = 8;
constexpr int32_t kSlotNamelen = 13;
// FMODE and MAKE statement slots.
constexpr int32_t kSlotFmodeVariable = 11;
constexpr int32_t kSlotFmodeValues = 12;
// Entries have a fixed width, text plus terminator, so entry i starts at i times this width.
constexpr int32_t kFmodeEntryWidth = hostabi::kFmodeTextMax + 1;  // its list's entries
constexpr int32_t kSlotMakeTable = 1;
constexpr int32_t kSlotMakeOut = 2;
// A flag number, not a slot: flags and slots are counted apart, so NOPRINT and the table name can
// both be 1.
constexpr int kFlagMakeNoprint = 1;
// Analysis-statement slots.
constexpr int32_t kSlotLabel = 25;
constexpr int32_t kSlotAnnotate = 27;
// The id holds for ANALYZE, PROBPLOT and RPLOT alike, as the three share the option list with
// READOUT(NLASTCENSOR=).
constexpr int32_t kSlotNlastcensor = 98;
// Notes of what the grammar accepts and no analysis reads.
constexpr uint32_t kNoteExposureUnread = 9601;
constexpr uint32_t kNoteLogscaleWithoutModel = 9602;
constexpr uint32_t kNoteNlastcensorUnread = 9603;

// A failed host call: its status text, then the end of the step.
int32_t fail_with(int32_t status) {
  // The status is handed back so that a caller can end the step and leave with one return
  // statement.
  host_log_status(nullptr, status);
  host_end_step(status, 0);
  return status;
}

// Looks at the first variable of the list only. Without a list it returns 0 and leaves info as it
// was, which is zeroed at this stage. A positive status from the host counts as success and is
// turned into 0, because the callers stop on anything else.
int32_t first_variable_info(proc_context* ctx, const statement_node* node, int32_t id, host_variable_info* info) {
  const int32_t* vars = slot_variable_numbers(node, id);
  if (vars == nullptr) return 0;
  int32_t st = host_get_variable_info(ctx->input_data_set, vars[0], info);
  return st < 0 ? fail_with(st) : 0;
}

// Turns the FMODE statement into settings and gathers its mode values as texts with lengths. A
// step without the statement leaves the settings zeroed and is no error. The block for the arrays
// comes from the host's pool, not from a statement's or BY group's, so the settings hold for the
// whole step.
int32_t read_fmode_statement(proc_context* ctx) {
  statement_node* node = nullptr;
  if (find_statement("FMODE", &node) == 0) return 0;
  fmode_settings& f = ctx->fmode;
  // Flags 1, 2 and 3 are ELIMINATE, KEEP and COMBINE. If several are given the first in this order
  // wins, and with none the mode is KEEP.
  if (hostabi::statement_flag(node, 1))
    f.mode = FMODE_ELIMINATE;
  else if (hostabi::statement_flag(node, 2))
    f.mode = FMODE_KEEP;
  else if (hostabi::statement_flag(node, 3)) {
    f.mode = FMODE_COMBINE;
    f.combine = 1;
  } else {
    f.mode = FMODE_KEEP;
  }
  // Plotting modes and printing their parameters or covariances need COMBINE. With KEEP and
  // PLOTMODES together, combine is still 0, so plot_modes comes out as 0 and the option has no
  // effect.
  f.plot_modes = hostabi::statement_flag(node, 4) && f.combine;
  // Plotted modes have a legend unless flag 5 is set, which both NOLEGEND and LEGEND=NONE do.
  f.mode_legend = f.plot_modes && !hostabi::statement_flag(node, 5);
  f.mode_parameters = hostabi::statement_flag(node, 6) && f.combine;
  f.mode_covariances = hostabi::statement_flag(node, 7) && f.combine;

  f.variable_count = slot_list_count(node, kSlotFmodeVariable);
  if (f.variable_count > 1) {
    host_log_message(510, 69);
    return 2000;
  }
  if (f.variable_count == 1) {
    int32_t st = host_get_variable_info(ctx->input_data_set, slot_variable_numbers(node, kSlotFmodeVariable)[0], &f.variable);
    if (st < 0) return fail_with(st);
    f.variable_numeric = f.variable.type == hostabi::kVarNumeric;
  }
  // An FMODE statement has to list at least one mode value; an empty list ends with message 70.
  f.mode_count = slot_list_count(node, kSlotFmodeValues);
  if (f.mode_count <= 0) {
    host_log_message(510, 70);
    return 2000;
  }
  const auto* list = static_cast<const char*>(statement_slot(node, kSlotFmodeValues)->list);
  host_pool* pool = g_module.host->pool;
  const auto count = static_cast<uint64_t>(f.mode_count);
  // One block holds three arrays: the text pointers, then the text lengths, then the label
  // lengths. For 3 modes and 8-byte pointers that is 24 + 24 = 48 bytes, with the lengths at
  // offset 24 and the label lengths at 36. The pointers come first because they need the strictest
  // alignment.
  const uint64_t bytes = sizeof(const char*) * count + 2 * sizeof(int32_t) * count;
  auto* texts = static_cast<const char**>(pool_allocate(pool, bytes, 0x3006));
  if (texts == nullptr) {
    host_report_no_memory(bytes);
    host_end_step(1016, 0);
    return 1016;
  }
  f.mode_texts = texts;
  f.mode_lengths = reinterpret_cast<int32_t*>(texts + count);
  f.label_lengths = f.mode_lengths + count;
  for (int32_t i = 0; i < f.mode_count; ++i) {
    // The texts are not copied: each pointer leads into the parser's own list, which must outlive
    // these settings.
    texts[i] = list + static_cast<ptrdiff_t>(i) * kFmodeEntryWidth;
    f.mode_lengths[i] = static_cast<int32_t>(strnlen(texts[i], kFmodeEntryWidth - 1));
  }
  // Labels as group values are shown: two modes alike in their first bytes
  // are shown whole.
  if (label_lengths(pool, f.mode_count, f.mode_texts, f.mode_lengths, f.variable_numeric, f.label_lengths) != 0) {
    host_end_step(1016, 0);
    return 1016;
  }
  // The widest label sizes the shared buffer below, with one more byte for a terminator: a widest
  // label of 12 gives 13 bytes.
  for (int32_t i = 0; i < f.mode_count; ++i)
    if (f.label_lengths[i] > f.widest_length) f.widest_length = f.label_lengths[i];
  f.buffer = static_cast<char*>(pool_allocate(pool, static_cast<uint64_t>(f.widest_length) + 1, 0x3006));
  if (f.buffer == nullptr) {
    host_report_no_memory(static_cast<uint64_t>(f.widest_length) + 1);
    host_end_step(1016, 0);
    return 1016;
  }
  return 0;
}

// The count from find_statement merely tells whether there is work; the loop then walks the
// statements and sends one request for each MAKE in the order written.
int32_t read_make_statements(proc_context* ctx) {
  statement_node* last = nullptr;
  if (find_statement("MAKE", &last) == 0) return 0;
  ctx->make = static_cast<make_record*>(pool_allocate(g_module.host->pool, sizeof(make_record), 0x3006));
  if (ctx->make == nullptr) {
    host_report_no_memory(sizeof(make_record));
    host_end_step(1016, 0);
    return 1016;
  }
  // Both are set by open_output_manager, so the MAKE statements can be read only after it has
  // succeeded.
  ctx->make->root = ctx->output_root;
  ctx->make->manager = ctx->output_manager;
  parse_record* record = module_parse_record();
  for (statement_node* node = record->head; node != nullptr; node = node->next) {
    if (!keyword_begins(node, "MAKE")) continue;
    const option_slot* table = statement_slot(node, kSlotMakeTable);
    const option_slot* out = statement_slot(node, kSlotMakeOut);
    out_args a;
    out_args_reset(&a);
    const char* name = table != nullptr && table->given && table->list != nullptr ? static_cast<const char*>(table->list) : "";
    out_args_text(&a, hostabi::OUT_A_NAME, host_text_from_chars(name, -1));
    // The parser keeps OUT= as the data set's name with its options (a LABEL=
    // of 256 characters among them), whole; the output service checks it.
    const char* out_name = out != nullptr && out->given && out->list != nullptr ? static_cast<const char*>(out->list) : "";
    // The length argument has 16 bits. Stopping the scan at 65535 keeps the cast from wrapping a
    // longer text to a small length.
    out_args_chars(&a, hostabi::OUT_A_OUT_DATA_SET, out_name, static_cast<uint16_t>(strnlen(out_name, 65535)));
    if (hostabi::statement_flag(node, kFlagMakeNoprint)) out_args_i32(&a, hostabi::OUT_A_NOPRINT, 1);
    // A refused request is logged and ends the step inside the call.
    output_call(ctx->output_manager, hostabi::OUT_ADD_MAKE_REQUEST, &a);
  }
  return 0;
}

// A user who wrote them expects them to count: say once per statement that
// they change nothing.
void note_unread_statements(const statement_node* proc) {
  if (slot_list_count(proc, kSlotExposure) > 0) host_log_message(510, kNoteExposureUnread);
  // A null second argument asks for the count alone.
  if (find_statement("LOGSCALE", nullptr) > 0 && find_statement("MODEL", nullptr) == 0)
    host_log_message(510, kNoteLogscaleWithoutModel);
  for (const statement_node* node = proc->next; node != nullptr; node = node->next) {
    // MCFPLOT is left out because its options have no NLASTCENSOR=, and an id must not be looked
    // up in a statement kind that does not define it.
    const bool reads_readout = keyword_begins(node, "ANALYZE") || keyword_begins(node, "PP") ||
                               keyword_begins(node, "PROB") || keyword_begins(node, "RPLO") ||
                               keyword_begins(node, "RELATION");
    const option_slot* s = reads_readout ? statement_slot(node, kSlotNlastcensor) : nullptr;
    // The message gets the keyword with its length, bounded by the array size, so a keyword that
    // fills the array needs no terminator.
    if (s != nullptr && s->given)
      host_log_message(510, kNoteNlastcensorUnread, static_cast<int32_t>(strnlen(node->keyword, sizeof node->keyword)),
                       node->keyword);
  }
}

}  // namespace

// Called by the parser through the callback block once a statement is parsed. It acts on MODEL and
// LOGSCALE, the two statements with effects, and sets the length of effect names from NAMELEN= on
// the procedure statement, which heads the list and is already parsed by then. It returns 0 in
// each case, so it does not stop the parse.
int32_t on_statement_parsed(void*, void*, void*, void*) {
  statement_node* node = host_get_statement_record(host_get_parse_handle());
  if (node != nullptr && (keyword_begins(node, "MODEL") || keyword_begins(node, "LOGSCALE"))) {
    parse_record* record = module_parse_record();
    statement_node* proc = record != nullptr ? record->head : nullptr;
    // The same default as procedure_setup sets before the parse. The grammar takes NAMELEN= from
    // 20 to 200.
    int32_t n = 20;
    if (proc != nullptr) {
      const option_slot* s = statement_slot(proc, kSlotNamelen);
      if (s != nullptr && s->given) n = static_cast<int32_t>(s->value.number);
    }
    lev_set_effect_name_length(n, 1);
  }
  return 0;
}

int32_t run_statement_parser(grammar_descriptor* grammar, parser_callback_block* callbacks) {
  // This host parses from the grammar itself and needs no parser routines.
  if (grammar->parse_handle == nullptr) grammar->parse_handle = host_get_parse_handle();
  parse_record* record = module_parse_record();
  // The two traces are packed as bits: 1 for semantic, 2 for syntax, 3 for both. The record is
  // used without a null test, since procedure_setup has made that test before it calls here.
  int32_t trace = (record->semantic_trace ? 1 : 0) + (record->syntax_trace ? 2 : 0);
  return host_run_statement_parser(grammar, record, trace, callbacks, nullptr, nullptr);
}

namespace {

// Opens a graph registration for a trial load of the graphics modules and closes it again; what
// remains is device_graphics_open. The return value goes straight back through procedure_setup, so
// a non-zero one ends the step.
int32_t check_device_graphics(proc_context* ctx) {
  graph_registration reg;
  std::memset(&reg, 0, sizeof reg);
  reg.manager = ctx->output_manager;
  reg.output_root = ctx->output_root;
  int32_t rc = open_graph_registration(&reg);
  // This one status means going on without device graphics. Other non-zero statuses are returned
  // and stop the step.
  if (rc == 1012) {
    ctx->device_graphics_open = 0;
    return 0;
  }
  if (rc != 0) return rc;
  gfx_options* o = reg.options;
  const gfx_destination_entry* first = destination_at(reg.destinations, 0);
  // The first destination's settings, as the start of a device graph puts
  // each destination's.
  if (first != nullptr) take_destination_settings(o, first);
  // A blank device name stands for the default device during the check only.
  char kept[8];
  // The name is a fixed field of 8 bytes without a terminator, so it is saved, replaced and put
  // back by byte count. "javaimg " has its trailing blank for the same reason.
  std::memcpy(kept, o->device, 8);
  bool blank = o->device[0] == ' ' || o->device[0] == '\0';
  if (blank) std::memcpy(o->device, "javaimg ", 8);
  rc = load_graphics_modules(o, 0, 0);
  if (blank) std::memcpy(o->device, kept, 8);
  close_graph_registration(&reg);
  // Results 1 and -1 have messages of their own. Another non-zero result is returned without one.
  if (rc == 1) host_log_message(510, 7);
  if (rc == -1) {
    host_log_message(510, 8);
    host_log_message(510, 9);
  }
  ctx->device_graphics_open = rc == 0 ? 1 : 0;
  return rc;
}

}  // namespace

// The calls build on each other: the root object, then the manager created through it, then the
// start of the procedure on that manager, then a question to it about template graphics. Negative
// statuses are failures, and ctx->output_status keeps the last one.
int32_t open_output_manager(proc_context* ctx) {
  host_interface* hi = g_module.host;
  parse_record* record = module_parse_record();
  ctx->output_status = host_create_root_object(&ctx->output_root, 0, hi->state, record);
  if (ctx->output_status < 0) {
    host_end_step(ctx->output_status, 0);
    return ctx->output_status;
  }
  {
    out_args a;
    out_args_reset(&a);
    out_args_chars(&a, hostabi::OUT_A_FAMILY, "elp", 3);
    out_args_chars(&a, hostabi::OUT_A_CLASS, "manager", 7);
    // The return value is the position of this argument in the list. The call fills in the object
    // there, and it is read back after the status has been checked.
    int32_t obj = out_args_object(&a, hostabi::OUT_A_OBJECT, nullptr);
    out_args_i32(&a, hostabi::OUT_A_MESSAGE_GROUP, 510);
    ctx->output_status = host_method_call(ctx->output_root, nullptr, hostabi::OUT_CREATE_OBJECT, a.count, a.items);
    if (ctx->output_status < 0) {
      host_end_step(ctx->output_status, 0);
      return ctx->output_status;
    }
    ctx->output_manager = a.items[obj].object;
  }
  {
    out_args a;
    out_args_reset(&a);
    out_args_flag(&a, hostabi::OUT_A_BEGIN_2558, 1);
    out_args_i32(&a, hostabi::OUT_A_KIND_148, -1);
    out_args_i32(&a, hostabi::OUT_A_FLAG_280, 1);
    out_args_text(&a, hostabi::OUT_A_NOTE_TEXT, host_text_from_message(0, 1));
    ctx->output_status = output_call(ctx->output_manager, hostabi::OUT_BEGIN_PROCEDURE, &a);
    if (ctx->output_status < 0) return ctx->output_status;
  }
  {
    out_args a;
    out_args_reset(&a);
    // Sent as a question: the manager overwrites the 0 with its answer, which is read back at
    // position q.
    int32_t q = out_args_flag(&a, hostabi::OUT_A_TEMPLATE_GRAPHICS, 0);
    ctx->output_status = out_get_attribute(ctx->output_manager, a.count, a.items);
    if (ctx->output_status < 0) return fail_with(ctx->output_status);
    ctx->template_graphics = a.items[q].flag.value != 0;
    if (ctx->template_graphics) host_log_message(510, 585);
  }

  // Returns 0 and not output_status, since a positive status is no failure but would stop the
  // caller, which tests for anything non-zero.
  return 0;
}

// Fills the context in a fixed order: output manager first, then the parse, then what the parsed
// statements say. A non-zero return keeps procedure_main from running any statement.
int32_t procedure_setup(proc_context* ctx) {
  host_interface* hi = g_module.host;
  parse_record* record = module_parse_record();
  if (record == nullptr) {
    host_end_step(1016, 0);
    return 1016;
  }

  int32_t st = open_output_manager(ctx);
  if (st != 0) return st;

  // 5-7. The grammar and the parse.
  grammar_descriptor* grammar = build_grammar_descriptor();
  auto* hooks = static_cast<parse_hook_block*>(pool_allocate(hi->pool, sizeof(parse_hook_block), 0x3006));
  if (grammar == nullptr || hooks == nullptr) {
    host_report_no_memory(sizeof(parse_hook_block));
    host_end_step(1016, 0);
    return 1016;
  }
  hooks->grammar = grammar;
  record->hooks = hooks;
  lev_set_effect_name_length(20, 1);
  hooks->effect_routine = record->effect_routine;

  // Zeroed so that the callbacks not set here are null.
  parser_callback_block callbacks;
  std::memset(&callbacks, 0, sizeof callbacks);
  callbacks.on_statement = &on_statement_parsed;
  st = run_statement_parser(grammar, &callbacks);
  if (st < 0) return fail_with(st);
  // The number of errors itself becomes the failure code: three errors return 3.
  if (record->error_count != 0) return record->error_count;
  if (record->head == nullptr) return 0;

  // 8-10. The procedure statement and the input data set.
  statement_node* proc = record->head;
  ctx->proc_statement = proc;
  const option_slot* data = statement_slot(proc, kSlotData);
  // The slot holds an open handle, not a name. Without DATA= it stays null, which the rest of the
  // step takes as having no input.
  ctx->input_data_set = data != nullptr && data->given ? static_cast<host_data_set*>(data->value.handle) : nullptr;
  ctx->dist_code = static_cast<int32_t>(get_option_value(proc, kSlotDistribution, 0));
  // Codes 9 and 10 are POISSON and BINOMIAL, the two distributions that can go on without a data
  // set. With no DISTRIBUTION statement the code is 0, NORMAL, so such a step needs one.
  if (ctx->input_data_set == nullptr && ctx->dist_code != 9 && ctx->dist_code != 10) {
    host_log_message(510, 2);
    return 1012;
  }
  host_ds_prepare(ctx->input_data_set);
  if (ctx->input_data_set != nullptr) {
    host_ds_attr_value v{};
    // A failed query and a value other than 1 are treated alike: the data set is not ready.
    if (host_ds_get_attr(ctx->input_data_set, hostabi::kDsAttrReady, &v) != 0 || v.number != 1) return 1008;
    v = host_ds_attr_value{};
    if (host_ds_get_attr(ctx->input_data_set, hostabi::kDsAttrInfo, &v) != 0 || v.block == nullptr) return 2000;
    const auto* info = static_cast<const host_ds_info_block*>(v.block);
    int16_t label_length = info->label_length;
    // Clamped before the copy, because a negative length cast to size_t would become a huge one. A
    // length of 300 copies 256 bytes.
    if (label_length < 0) label_length = 0;
    if (label_length > 256) label_length = 256;
    ctx->data_set_label_length = label_length;
    std::memcpy(ctx->data_set_label, info->label, static_cast<size_t>(label_length));
    v = host_ds_attr_value{};
    if (host_ds_get_attr(ctx->input_data_set, hostabi::kDsAttrName, &v) == 0 && v.text != nullptr) {
      // A name longer than the field is cut, and its length is kept beside it, as no terminator is
      // written. A missing name is not an error: the length stays 0.
      int32_t n = v.text_length < static_cast<int32_t>(sizeof ctx->data_set_name) ? v.text_length
                                                                               : static_cast<int32_t>(sizeof ctx->data_set_name);
      std::memcpy(ctx->data_set_name, v.text, static_cast<size_t>(n));
      ctx->data_set_name_length = static_cast<int16_t>(n);
    }
  }

  // 11. BY, FREQ, NENTER and UNITID.
  ctx->by_variable_count = slot_list_count(proc, kSlotBy);
  ctx->freq_count = slot_list_count(proc, kSlotFreq);
  ctx->nenter_count = slot_list_count(proc, kSlotNenter);
  ctx->unitid_count = slot_list_count(proc, kSlotUnitid);
  if ((st = first_variable_info(ctx, proc, kSlotFreq, &ctx->freq_info)) != 0) return st;
  if ((st = first_variable_info(ctx, proc, kSlotNenter, &ctx->nenter_info)) != 0) return st;
  if ((st = first_variable_info(ctx, proc, kSlotUnitid, &ctx->unitid_info)) != 0) return st;
  // Without a UNITID statement this compares a zeroed type, so it means something only when
  // unitid_count is above 0.
  ctx->unitid_numeric = ctx->unitid_info.type == hostabi::kVarNumeric;

  note_unread_statements(proc);

  // 12-13. FMODE and MAKE.
  if ((st = read_fmode_statement(ctx)) != 0) return st;
  if ((st = read_make_statements(ctx)) != 0) return st;

  // 14. Count the statements.
  for (statement_node* node = proc->next; node != nullptr; node = node->next) {
    // The keywords must cover the same statements as kind_of in the main loop: this count sizes
    // the view arrays, while the loop counts analysis_index up for each statement it runs.
    bool plot = keyword_begins(node, "PP") || keyword_begins(node, "PROB") || keyword_begins(node, "RPLO") ||
                keyword_begins(node, "RELATION") || keyword_begins(node, "MPLO") || keyword_begins(node, "MCF");
    bool analyze = keyword_begins(node, "ANALYZE");
    if (!plot && !analyze) continue;
    const option_slot* label = statement_slot(node, kSlotLabel);
    // A label of eight blanks counts as none. One labelled statement is enough to set the flag for
    // the whole step.
    if (label != nullptr && label->given && !all_bytes_equal(' ', label->value.name, 8)) ctx->statement_label_given = 1;
    if (plot) {
      ++ctx->plot_statement_count;
      const option_slot* annotate = statement_slot(node, kSlotAnnotate);
      if (annotate != nullptr && annotate->given) ctx->annotate_given = 1;
    }
    ++ctx->analysis_statement_count;
  }
  if (ctx->analysis_statement_count > 0) {
    // One size serves both arrays: three statements need 24 bytes each with 8-byte pointers. With
    // no such statement the arrays stay null.
    uint64_t bytes = sizeof(host_view*) * static_cast<uint64_t>(ctx->analysis_statement_count);
    ctx->analysis_views = static_cast<host_view**>(pool_allocate(hi->pool, bytes, 0x3006));
    ctx->group_views = static_cast<host_view**>(pool_allocate(hi->pool, bytes, 0x3006));
    if (ctx->analysis_views == nullptr || ctx->group_views == nullptr) {
      host_report_no_memory(bytes);
      host_end_step(1016, 0);
      return 1016;
    }
  }

  // 15. Device graphics start with the plot statements that draw them.
  ctx->statement_pool = nullptr;
  ctx->by_group_pool = nullptr;
  // A step with ANALYZE statements only, or one whose plots are template graphs, loads no graphics
  // modules.
  if (ctx->plot_statement_count == 0 || ctx->template_graphics) return 0;

  // 16. Check once that device graphics can start.
  return check_device_graphics(ctx);
}
