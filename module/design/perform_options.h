// The thread options of a PERFORM statement. The grammar has no PERFORM
// statement yet; the reader is kept for a host that parses one.
#pragma once
#include <cstdint>

#include "abi/parser.h"

struct perform_options {
  statement_node* statement;  // the last PERFORM statement, null when none
  int32_t cpucount;
  int32_t host_cpus;  // the host's CPU count, 1 when it cannot be read
  uint8_t threads;
  uint8_t switches[5];
};

// Message of a second PERFORM statement.
inline constexpr uint32_t kPerformMessageGroup = 210;
inline constexpr uint32_t kPerformMsgRepeated = 1300;

// THREADS and CPUCOUNT of the system options, changed by the last PERFORM
// statement of the node list.
void read_perform_options(statement_node* statements, perform_options* out);
