// The observation-reading loop every reader of the procedure uses.
#pragma once
#include <cstring>

#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/ufile.h"

struct proc_context;

// Replaces the analysis pool by a new one; logs 510/6 and ends the step with
// 1016 when there is no memory for it.
int32_t fresh_analysis_pool(proc_context* ctx);

// Creates a temporary utility file, positioned at its start; logs 510/13 and
// answers 1 when the host cannot make one.
int32_t create_temporary_store(host_utility_file* store);

// Starts a pass over the current BY group.
inline void begin_group_pass(host_data_set* ds, host_ds_request* request) {
  host_ds_rewind_group(ds, hostabi::kDsRewindGroup);
  std::memset(request, 0, sizeof *request);
  request->data_set = ds;
  request->flags = hostabi::kDsRequestBase;
}

// The next observation of the BY group, or null at its end. A read error has
// been reported when *status is nonzero.
inline void* next_group_observation(host_ds_request* request, int32_t* status) {
  host_data_set* ds = request->data_set;
  *status = 0;
  if (ds == nullptr) return nullptr;
  if (ds->flags & hostabi::kDsReadThroughHost) {
    host_ds_read_next(request);
    return ds->next_record;
  }
  request->operation = hostabi::kDsOpRead;
  request->flags |= hostabi::kDsRequestCount;
  int32_t st = ds->routines[hostabi::kDsRoutineRead](request);
  ds->status = st;
  if (st != 0 || (ds->flags & hostabi::kDsAttention)) {
    // The host reports a real failure (and logs it); the end of the group is quiet.
    *status = host_ds_io_status(request, st, hostabi::kDsIoRead);
  } else {
    ++ds->records_read;
    ds->current_record = request->record;
  }
  return ds->current_record;
}
