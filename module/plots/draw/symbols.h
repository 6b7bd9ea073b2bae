// The symbol records of a plot: each group's markers, censored markers and
// fitted-line colour and type, the point classes and percentile lines of
// relation plots and the lines of FMODE COMBINE.
#pragma once
#include <cstdint>

struct proc_context;

// Option ids of the symbol options.
enum symbol_option_id : int32_t {
  OPT_LFIT = 64,
  OPT_CFIT = 65,
  OPT_JITTER = 91,
  OPT_CENCOLOR = 101,
  OPT_CENSYMBOL = 102,
  OPT_LPLOTFIT = 116,
  OPT_PPOSSYMBOL = 121,
  OPT_PPOSCOLOR = 122,
};

// 0, or 1016 when an allocation fails (the records filled so far stay).
int32_t plot_setup_group_symbols(proc_context* ctx);

// The name of style element GraphData<k mod 12 + 1> into name (at least 24
// bytes); its length.
int32_t graph_data_element(int32_t k, char* name);
