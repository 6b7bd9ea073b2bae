// Links between the data-set model and the vector routines of host/data.
#pragma once
#include <string_view>

#include "abi/data.h"

namespace host::data {

// The routine table every data set carries at +0x18.
const host_ds_routine* read_routine_table();
// Frees the views still bound to a data set that is being closed.
void release_views_of(host_data_set* ds);
// Copies text into a field of length bytes, cut or padded with blanks.
void put_blank_padded(std::string_view text, void* buffer, int length);

}  // namespace host::data
