// Defined below every layer that reads it; pwl_main fills it in.
#include "frame/host/globals.h"

module_globals g_module = {};
