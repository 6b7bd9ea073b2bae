// Lists of fixed-width names (compared bytewise over the full width) and the
// small text helpers that build design-column names.
#pragma once
#include <cstdint>

// Index of the first entry equal to the key; `count` when none is.
int32_t fixed_names_find(const void* list, int32_t count, const void* key, int32_t width);
// How the names cover the table: 0 all found and as many as the table, -1
// all found but fewer; a name not found: 999 when fewer than the table, else 1.
int32_t fixed_names_compare_sets(const void* names, int32_t count, const void* table, int32_t table_count,
                                 int32_t width);
// Index of the first counted name of the same length and bytes; `count` when none.
int32_t counted_names_find(const void* name_block, int32_t count, const char* key, int32_t key_length);
// The number of equal pairs (j in a, k in b), each stored in order when the
// position arrays are given.
int32_t fixed_names_match_pairs(const void* list_a, int32_t count_a, int32_t* positions_a, const void* list_b,
                                int32_t count_b, int32_t* positions_b, int32_t width);
// Blank-fills the field, then copies the non-blank characters of a, then of
// b, while there is room; returns the characters written.
int32_t join_nonblank_texts(char* field, const char* a, const char* b, int32_t field_length, int32_t length_a,
                            int32_t length_b);
// The 32-character name without its leading blanks, ended at a NUL, blank-filled.
void left_align_name32(const char* name, char* field);

struct variable_name_record;

// One level of a variable's name record.
struct name_level_node {
  name_level_node* next;
  char class_text[32];  // the short level text
  char label[256];      // the level text
  char column_part[32];
  char label_part[256];
  variable_name_record* variable;
  char final_name[32];
  double freq;
  uint8_t addflag;
};

// The naming facts of one CLASS variable or constructed effect; texts are
// blank-filled, not NUL-ended.
struct variable_name_record {
  char name[32];
  char reflev[32];  // empty when its first byte is 0
  char work[256];
  char label[256];
  int32_t nfl;
  int32_t nflen;
  int32_t cprefix;
  int32_t lprefix;
  int32_t longest_name;  // 0: no override
  int32_t sepnv_length;
  const char* sepnv;
  name_level_node* levels;
  char spare[32];
  char order;
  int32_t varnum;
  int32_t nclasses;
  int32_t classnum;
  int32_t index;
  uint8_t numeric;
  uint8_t reflevfound;
  uint8_t firstinfun;
  uint8_t orthcoding;
};

struct name_class_member {
  name_level_node* level;
  variable_name_record* variable;
};

// A design column's name as the name records join it.
struct column_name_record {
  char name[32];
  name_class_member* class_members;
  char (*quant_names)[32];
  int32_t class_count;
  int32_t quant_count;
  const char* separator;
  int32_t separator_length;
  int32_t function_number;
  int32_t effect_number;
};

// Fits every record's name to the length limit (outside 1..32: 8 under
// VALIDVARNAME=V6, else 32) and adds the suffix: over the name's last
// characters when `replace`, else after it, moved back so that the name ends
// at the limit when both do not fit.
void names_apply_suffix(column_name_record* records, int32_t count, int32_t limit, const char* suffix,
                        int32_t suffix_length, int32_t replace);
// A number-like name (digits, '.', '-', '+', 'E'; not starting with E) made a
// valid name in place, + P, - N, . D; other names are only aligned left.
// VALIDVARNAME=ANY leaves it as it is. Returns 0.
int32_t make_valid_number_name(void* host_argument, char* name, int32_t length, int32_t use_host);

// Log dumps of the name records, for tracing how column names came about;
// each returns 0.
int32_t dump_variable_name_records(const variable_name_record* records, int32_t count);
int32_t dump_column_name_records(const column_name_record* records, int32_t count);
