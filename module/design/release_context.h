// Taking a design context apart piece by piece, for callers that keep the
// context but drop what one preparation built. The procedure's own steps free
// their pools whole and call none of it.
#pragma once
#include <cstdint>

#include "design/design_records.h"

// Parts of a lev_context to release.
enum lev_release_part : uint32_t {
  LEV_RELEASE_TABLES = 0x01,      // design tables of the effects, level counts, ranges
  LEV_RELEASE_BUFFERS = 0x02,     // the current observation's buffers
  LEV_RELEASE_CALLABLES = 0x04,   // crossproducts methods and readers
  LEV_RELEASE_SSCP = 0x08,        // the crossproducts accumulator, zeroed
  LEV_RELEASE_VIEWS = 0x10,       // the data access's views and their buffers
  LEV_RELEASE_POOL = 0x20,        // the data access's pool
  LEV_RELEASE_WORKERS = 0x40,     // the worker pool
};

// Releases the named parts and clears their fields; releasing a part twice
// does nothing the second time. 0, also for a null context.
int32_t lev_release_context(lev_context* ctx, uint32_t parts);
