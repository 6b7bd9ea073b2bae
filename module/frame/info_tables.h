// The observation-count table that every analysis writes after reading its
// data: its rows come from the analysis's own counters.
#pragma once
#include <cstdint>

#include "frame/context.h"

struct nobs_table {
  const char* name;
  double counts[4];             // observations read and used, frequencies read and used
  const double* columns;        // the NObsRead to SumFreqsUsed values; missing values when null
  const char* statement_label;  // 8 characters for a StmtLabel column; null for none
  bool remember;                // the table and its output handle stay on the context
};

// Two rows, four with a FREQ variable.
void write_nobs_rows(proc_context* ctx, const nobs_table& t);
