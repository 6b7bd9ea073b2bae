// Data-set vector (HV_DATA): data sets, variable descriptors, views, BY groups
// and the observation-reading request. Wire layouts both sides share; the
// offsets the module touches are fixed and checked.
#pragma once
#include <cstddef>
#include <cstdint>

#include "abi/core.h"
#include "abi/interface.h"

extern "C" {

struct host_data_set;
struct host_ds_request;

// Entry k of a data set's routine table: 0 reads the next record (status
// kStatusEndOfGroup and a null record after the group's last), 3 appends the
// output record of a data set being written. Status 0 or a failure.
typedef int32_t (*host_ds_routine)(host_ds_request* request);

// One pass over a data set (80 bytes, zeroed by the caller).
struct host_ds_request {
  host_data_set* data_set;  // 0
  uint8_t reserved_08[16];
  void* record;  // 24: set by the read routine; null at the end of the BY group
  uint8_t reserved_20[12];
  uint32_t flags;      // 44: 8; 0x40 added before each read (count it, report errors)
  uint32_t operation;  // 48: 11 read the next record, 1 restart
  uint8_t reserved_34[28];
};

// The part of a data set that the inline read loop touches. The host keeps
// the rest behind host_object.
struct host_data_set {
  uint32_t magic;  // 0x00
  uint32_t reserved_04;
  void* host_object;  // 0x08
  void* reserved_10;
  const host_ds_routine* routines;  // 0x18
  void* current_record;             // 0x20
  int32_t status;                   // 0x28 status of the last routine
  uint32_t reserved_2c;
  void* next_record;  // 0x30 current record after host_ds_read_next
  uint8_t reserved_38[12];
  uint32_t flags;         // 0x44 bit 0 read through host_ds_read_next; bit 1 attention
  uint64_t records_read;  // 0x48
};

struct host_view;
// Inline fetcher of a view: its first word is the routine, called with the fetcher.
struct host_view_fetcher {
  int32_t (*routine)(host_view_fetcher* self);
};

// A view copies the current observation's values into the buffers bound to it.
struct host_view {
  uint32_t magic;  // 0x00
  uint32_t reserved_04;
  void* host_object;        // 0x08
  host_data_set* data_set;  // 0x10
  void* reserved_18;
  host_view_fetcher fetcher;  // 0x20
  void* record;               // 0x28 record the inline fetcher reads
  void* record_2;             // 0x30 cleared before an inline fetch
  uint8_t reserved_38[8];
  uint32_t flags;  // 0x40 bit 0: the inline fetcher may be used
  uint32_t reserved_44;
};

// Variable descriptor (host_get_variable_info); 400 bytes.
struct host_variable_info {
  char name[32];            // 0 blank-padded
  int32_t number;           // 32 1-based position in the data set
  int32_t length;           // 36 stored length in bytes (8 for numeric)
  int32_t format_width;     // 40 0: the default width
  int32_t format_decimals;  // 44
  uint8_t type;             // 48 1 numeric, 2 character
  uint8_t reserved_49[3];
  int32_t format_name_length;  // 52
  char format_name[32];        // 56 blank-padded, without width, e.g. "BEST", "$", "DATE"
  int16_t label_length;        // 88
  char label[256];             // 90 blank-padded
  uint8_t reserved_15a[54];
};

// Why a variable is character (host_ds_character_reason); 32 bytes.
struct host_character_reason {
  int32_t kind;         // 0 numeric; 1 a cell is not a number; 2 its schema says so; 3 made so by a step
  int32_t text_length;  // of text
  int64_t line;         // kind 1: the line of that cell in its file
  const char* text;     // host-owned while the data set is open: "line 3 of fans.csv holds '20h'"
  uint8_t reserved_18[8];
};

// Attribute 1: the information block; 400 bytes.
struct host_ds_info_block {
  char library[8];        // 0 blank-padded, upper case
  char member[32];        // 8 blank-padded, as named
  int64_t observations;   // 40
  int32_t variables;      // 48
  int32_t by_variables;   // 52
  uint8_t reserved_38[80];
  int16_t label_length;  // 136
  char label[256];       // 138 blank-padded
  uint8_t reserved_238[6];
};

// Answer of host_ds_get_attr: the field the code names is set.
struct host_ds_attr_value {
  int64_t number;
  const char* text;  // host-owned, valid while the data set is open
  int32_t text_length;
  int32_t reserved;
  const void* block;
};

}  // extern "C"

static_assert(sizeof(host_ds_request) == 80);
static_assert(offsetof(host_ds_request, data_set) == 0);
static_assert(offsetof(host_ds_request, record) == 24);
static_assert(offsetof(host_ds_request, flags) == 44);
static_assert(offsetof(host_ds_request, operation) == 48);
static_assert(offsetof(host_data_set, routines) == 0x18);
static_assert(offsetof(host_data_set, current_record) == 0x20);
static_assert(offsetof(host_data_set, status) == 0x28);
static_assert(offsetof(host_data_set, next_record) == 0x30);
static_assert(offsetof(host_data_set, flags) == 0x44);
static_assert(offsetof(host_data_set, records_read) == 0x48);
static_assert(offsetof(host_view, data_set) == 0x10);
static_assert(offsetof(host_view, fetcher) == 0x20);
static_assert(offsetof(host_view, record) == 0x28);
static_assert(offsetof(host_view, record_2) == 0x30);
static_assert(offsetof(host_view, flags) == 0x40);
static_assert(sizeof(host_variable_info) == 400);
static_assert(offsetof(host_variable_info, type) == 48);
static_assert(offsetof(host_variable_info, format_name) == 56);
static_assert(offsetof(host_variable_info, label_length) == 88);
static_assert(offsetof(host_variable_info, label) == 90);
static_assert(sizeof(host_character_reason) == 32);
static_assert(offsetof(host_character_reason, line) == 8);
static_assert(offsetof(host_character_reason, text) == 16);
static_assert(sizeof(host_ds_info_block) == 400);
static_assert(offsetof(host_ds_info_block, label_length) == 136);
static_assert(offsetof(host_ds_info_block, label) == 138);

namespace hostabi {

// Data-set flags (host_data_set +0x44).
inline constexpr uint32_t kDsReadThroughHost = 0x1;
inline constexpr uint32_t kDsAttention = 0x2;
// Request flags and operations.
inline constexpr uint32_t kDsRequestBase = 0x8;
inline constexpr uint32_t kDsRequestCount = 0x40;
inline constexpr uint32_t kDsOpRead = 11;
inline constexpr uint32_t kDsOpRestart = 1;
// Routine-table entries.
inline constexpr int kDsRoutineRead = 0;
inline constexpr int kDsRoutineWrite = 3;
// host_ds_rewind_group code: back to the first record of the current BY group.
inline constexpr int32_t kDsRewindGroup = 66;
// host_check_variables code: the variables must be readable with their formats.
inline constexpr int32_t kDsCheckFormats = 70;
// host_view_bind_var modes.
inline constexpr int32_t kViewFormatted = 4;
inline constexpr int32_t kViewStored = 8;
// Kinds of host_character_reason.
inline constexpr int32_t kReasonNumeric = 0;
inline constexpr int32_t kReasonCell = 1;
inline constexpr int32_t kReasonSchema = 2;
inline constexpr int32_t kReasonMade = 3;
// Variable types (host_variable_info +48).
inline constexpr uint8_t kVarNumeric = 1;
inline constexpr uint8_t kVarCharacter = 2;
// Attribute codes of host_ds_get_attr.
inline constexpr int32_t kDsAttrInfo = 1;          // block: host_ds_info_block
inline constexpr int32_t kDsAttrObservations = 3;  // number
inline constexpr int32_t kDsAttrLibrary = 11;      // text, 8 characters blank-padded
inline constexpr int32_t kDsAttrMember = 12;       // text as named
inline constexpr int32_t kDsAttrReady = 23;        // number: 1 ready to read
inline constexpr int32_t kDsAttrName = 81;         // text LIB.MEMBER
inline constexpr int32_t kDsAttrVariables = 97;    // number
// host_ds_io_status contexts.
inline constexpr int32_t kDsIoRead = 1;
inline constexpr int32_t kDsIoWrite = 4;
// Status of an observation not read: the message is already logged.
inline constexpr int32_t kStatusDataError = static_cast<int32_t>(0x80008101u);
// Status of routine-table entry 0 at the end of the BY group (record null);
// host_ds_io_status takes it quietly.
inline constexpr int32_t kStatusEndOfGroup = static_cast<int32_t>(0x80008102u);

// Vector HV_DATA.
enum data_entry : uint32_t {
  DS_GET_VARIABLE_INFO = 0,
  DS_FIND_VAR = 1,
  DS_CHECK_VARIABLES = 2,
  DS_NEW_VIEW = 3,
  DS_VIEW_BIND_VAR = 4,
  DS_VIEW_FINISH = 5,
  DS_VIEW_FETCH = 6,
  DS_VIEW_FREE = 7,
  DS_PREPARE = 8,
  DS_GET_ATTR = 9,
  DS_NEXT_BY_GROUP = 10,
  DS_REWIND_GROUP = 11,
  DS_READ_NEXT = 12,
  DS_IO_STATUS = 13,
  DS_GET_BY_LINES = 14,
  DS_GET_NUM = 15,
  DS_GET_CHAR = 16,
  DS_GET_FORMATTED = 17,
  DS_REQUEST_RESTART = 18,
  DS_REQUEST_READ = 19,
  DS_CREATE = 20,
  DS_NEW_WRITE_VIEW = 21,
  DS_WRITE_VIEW_COPY_VARS = 22,
  DS_WRITE_VIEW_BIND_VAR = 23,
  DS_WRITE_VIEW_FINISH = 24,
  DS_WRITE_VIEW_PUT = 25,
  DS_WRITE_VIEW_CLOSE = 26,
  DS_CLOSE_NEW = 27,
  DS_DELETE = 28,
  DS_CHARACTER_REASON = 29,
};

// (data set, variable number, &descriptor) -> 0, or kStatusInvalidArgument
typedef int32_t (*fn_get_variable_info)(host_data_set* ds, int32_t number, host_variable_info* info);
// (data set, name, name length (-1: NUL-ended), &number, 0) -> 0, or kStatusNameAbsent; case-blind, trailing blanks ignored
typedef int32_t (*fn_ds_find_var)(host_data_set* ds, const char* name, int32_t name_length, int32_t* number,
                                  int32_t flags);
// (data set, 70, variable numbers, count) -> 0, or a failure after a message naming the variable
typedef int32_t (*fn_check_variables)(host_data_set* ds, int32_t code, const int32_t* numbers, int32_t count);
// (data set, variable count) -> a view with room for that many bindings, or null
typedef host_view* (*fn_ds_new_view)(host_data_set* ds, int32_t count);
// (view, variable number, buffer, length, mode 8 stored / 4 formatted) -> status
typedef int32_t (*fn_view_bind_var)(host_view* view, int32_t number, void* buffer, int32_t length, int32_t mode);
typedef int32_t (*fn_view_finish)(host_view* view);
// (view, 0) -> status: the current observation's values into the bound buffers
typedef int32_t (*fn_view_fetch)(host_view* view, int32_t flags);
typedef void (*fn_view_free)(host_view* view);
// (data set, may be null) -> status; checks the BY order, sets attribute 23
typedef int32_t (*fn_ds_prepare)(host_data_set* ds);
// (data set, code, &value) -> 0, or kStatusInvalidArgument for an unknown code
typedef int32_t (*fn_ds_get_attr)(host_data_set* ds, int32_t code, host_ds_attr_value* value);
// (data set) -> 1 when a further BY group begins (positioned at its start), else 0
typedef int32_t (*fn_ds_next_by_group)(host_data_set* ds);
// (data set, 66) -> status: back to the first record of the current BY group
typedef int32_t (*fn_ds_rewind_group)(host_data_set* ds, int32_t code);
// (request) -> status; the record lands in the data set's +0x30 (null at the group's end)
typedef int32_t (*fn_ds_read_next)(host_ds_request* request);
// (request, status, context 1 read / 4 write) -> 0 when the pass may go on, else the status (logged)
typedef int32_t (*fn_ds_io_status)(host_ds_request* request, int32_t status, int32_t context);
// (data set, &list) -> count of texts "name=value", one per BY variable of the current group
typedef int32_t (*fn_ds_get_by_lines)(host_data_set* ds, const host_text** list);
// Values of the current record by variable number.
typedef int32_t (*fn_ds_get_num)(host_data_set* ds, int32_t number, double* value);
typedef int32_t (*fn_ds_get_char)(host_data_set* ds, int32_t number, int32_t length, char* buffer);
typedef int32_t (*fn_ds_get_formatted)(host_data_set* ds, int32_t number, int32_t width, char* buffer);
// (request with operation 1 / 11) -> status
typedef int32_t (*fn_ds_request)(host_ds_request* request);
// (840-byte attribute block, &data set) -> status: a new temporary data set
typedef int32_t (*fn_ds_create)(const void* attributes, host_data_set** ds);
// (data set, variable count, 32, &view) -> status
typedef int32_t (*fn_ds_new_write_view)(host_data_set* ds, int32_t count, int32_t name_width, host_view** view);
// (view, source data set, variable numbers, count, 0) -> status: variables defined like the source's, values copied
typedef int32_t (*fn_write_view_copy_vars)(host_view* view, host_data_set* source, const int32_t* numbers,
                                           int32_t count, int32_t flags);
// (view, descriptor, 0, buffer, length, 0, 0) -> status: a variable like the descriptor's, value from the buffer
typedef int32_t (*fn_write_view_bind_var)(host_view* view, const host_variable_info* info, int32_t flags,
                                          const void* buffer, int32_t length, int32_t flags2, int32_t flags3);
typedef int32_t (*fn_write_view_finish)(host_view* view);
// (view, 0) -> status: the bound values into the data set's output record
typedef int32_t (*fn_write_view_put)(host_view* view, int32_t flags);
typedef int32_t (*fn_write_view_close)(host_view* view);
// (data set, 0x1000001) -> status: the new data set is complete and readable
typedef int32_t (*fn_ds_close_new)(host_data_set* ds, int32_t code);
// (data set, 1) -> status: a temporary data set is dropped
typedef int32_t (*fn_ds_delete)(host_data_set* ds, int32_t code);
// (data set, variable number, &reason) -> 0 (kind 0 for a numeric variable), or kStatusInvalidArgument
typedef int32_t (*fn_ds_character_reason)(host_data_set* ds, int32_t number, host_character_reason* reason);

}  // namespace hostabi
