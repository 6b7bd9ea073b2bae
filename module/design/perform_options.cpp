/*
 * Settles the thread count settings in layers: the system options give the defaults, and the flags
 * of the last PERFORM statement in the list then override them.
 */
#include "design/perform_options.h"

#include <cstdint>
#include <cstring>

#include "abi/kernel.h"
#include "design/levels_threaded.h"
#include "frame/host/core.h"
#include "frame/statement.h"

namespace {

// Compares the first seven characters without regard to case.
bool is_perform(const statement_node* s) {
  static const char kKeyword[] = "PERFORM";
  for (int i = 0; i < 7; ++i) {
    const char c = s->keyword[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != kKeyword[i]) return false;
  }
  return true;
}

// Falls back to 1 on a missing service, a failed query, or a count that is zero, negative or too
// large for 32 bits.
int32_t host_cpu_count() {
  auto* k = static_cast<host_kernel_ext*>(g_module.kernel_ext);
  if (k == nullptr || k->get_named_value == nullptr) return 1;
  int64_t n = 0;
  int64_t size = sizeof n;
  if (k->get_named_value(u"host.cpucount", 13, 3, &n, &size) != 0 || n == 0) return 1;
  return n > INT32_MAX || n < 0 ? 1 : static_cast<int32_t>(n);
}

}  // namespace

void read_perform_options(statement_node* statements, perform_options* out) {
  std::memset(out, 0, sizeof *out);
  out->host_cpus = host_cpu_count();
  read_thread_options(&out->threads, &out->cpucount);
  int32_t count = 0;
  for (statement_node* s = statements; s != nullptr; s = s->next) {
    if (!is_perform(s)) continue;
    // Logged on the second statement only, so a third adds no message.
    if (++count == 2) host_log_message(kPerformMessageGroup, kPerformMsgRepeated);
    out->statement = s;
  }
  const statement_node* s = out->statement;
  if (s == nullptr) return;
  auto flag = [s](int k) { return hostabi::statement_flag(s, k); };
  // The order decides conflicts: flag 2 beats flag 1, and flag 7 takes back switch 2 but not
  // switch 0 after flag 6.
  if (flag(1)) out->threads = 1;
  if (flag(2)) out->threads = 0;
  if (flag(6)) out->switches[0] = out->switches[2] = 1;
  if (flag(7)) out->switches[2] = 0;
  if (flag(9)) out->switches[1] = 1;
  if (flag(8)) out->switches[3] = 1;
  if (flag(10)) out->switches[4] = 1;
  // The first match wins; an explicit value counts only without flags 3 to 5.
  if (flag(3))
    out->cpucount = 1;
  else if (flag(4))
    out->cpucount = 1024;
  else if (flag(5))
    out->cpucount = out->host_cpus;
  else if (statement_slot(s, 1) != nullptr && statement_slot(s, 1)->given != 0)
    out->cpucount = static_cast<int32_t>(get_option_value(s, 1, out->cpucount));
}
