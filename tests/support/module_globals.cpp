// The module's globals, for tests that link module parts without the frame
// (whose entry point owns them in the module itself).
#include "frame/host/globals.h"

module_globals g_module = {};
