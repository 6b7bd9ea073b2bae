// Until the statement loop is in place a step cannot run: say so and fail.
#include "frame/entry.h"
#include "frame/host/core.h"

void procedure_main(void*, void*, void*, void*) {
  host_log_message(510, 2000);
  host_end_step(2000, 0);
}
