// Links between the data-set model and the vector routines of host/data.
#pragma once
#include "abi/data.h"

namespace host::data {

// The routine table every data set carries at +0x18.
const host_ds_routine* read_routine_table();
// Frees the views still bound to a data set that is being closed.
void release_views_of(host_data_set* ds);

}  // namespace host::data
