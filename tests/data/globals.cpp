// The module's globals for tests that link module parts without the frame.
#include "frame/host/globals.h"

module_globals g_module;
