// The host's own messages and the texts of its statuses.
#include "host/core/host_messages.h"
#include "host/core/messages.h"

namespace host {
namespace {

// Each row pairs a message number with a severity and a printf-style text, so a caller's arguments
// must match the conversions in order and type. A %.*s takes two, an int length and then a char
// pointer: kMsgStatementOutsideStep needs length, text, line, length, text. The fixed precisions,
// such as %.300s, cut a long reason short instead of letting it flood the log. %llu needs an
// unsigned 64-bit count and %.0f a double, so a changed conversion means changing the callers too.
const message_def kHost[] = {
    {kMsgNoMemory, severity::error, "Out of memory: a request for %llu bytes could not be met."},
    {kMsgBadPool, severity::error, "A memory pool was freed that is not live."},
    {kMsgInternalError, severity::note, "Internal: %.200s"},
    {kMsgStepNotRunnable, severity::error, "The procedure step cannot run yet."},
    {kMsgProgramUnreadable, severity::error, "Cannot read the program file %.*s: %.200s."},
    {kMsgProgramSyntax, severity::error, "%.*s, line %d: %.300s"},
    {kMsgStatementOutsideStep, severity::error, "%.*s, line %d: statement %.*s is not valid outside a procedure step."},
    {kMsgStepWithoutRun, severity::error, "%.*s, line %d: the procedure step has no RUN statement."},
    {kMsgBadOption, severity::error, "%.*s, line %d: %.300s."},
    {kMsgModuleLoad, severity::error, "The procedure module %.*s could not be loaded: %.300s."},
    {kMsgStepFailed, severity::error, "The procedure step that begins on line %d ended with errors."},
    {kMsgStepStart, severity::note, "Running the procedure step that begins on line %d."},
    {kMsgTitle, severity::note, "%.*s"},
    {kMsgBadArgument, severity::error, "%.*s: %.300s."},
    {kMsgServiceMissing, severity::error, "The host has no routine for service %u of the %.20s library."},
    {kMsgServiceFailed, severity::error, "Service %u of the %.20s library failed: %.200s."},
    // 10203 to 10205: ours.
    {kMsgLogUnwritable, severity::error,
     "The log could not be written to standard error: %.200s; the JSON document (--json) still records it."},
    {kMsgRequestOverLimit, severity::error,
     "A memory request of %llu bytes is larger than MEMMAXREQUEST=%.0f allows; raise the option or leave it unset."},
    {kMsgSignal, severity::error, "durvo was stopped by %.20s; the run's temporary files were removed."},
};
// The table is local to this unnamed namespace, so this line is its one link to the rest of the
// host. kHostGroup also gets the kNumerics table in host_numerics.cpp; check both before choosing
// a number.
HOST_MESSAGES(kHostGroup, kHost);

// These rows are keyed by status code, and the codes are written unsigned because many have the
// high bit set: 0x80002002 is -2147475454 as an int32_t. Severity does not follow from that bit,
// since 0x803fc009 is a note while 1 is an error. The texts hold no conversions and so need no
// arguments.
const message_def kStatuses[] = {
    {0x80008026u, severity::error, "The name is not known to the host."},
    {0x80008001u, severity::error, "The object has no such method."},
    {0x80002001u, severity::error, "The host is out of memory."},
    {0x80002002u, severity::error, "An argument passed to the host is not valid."},
    {0x80002003u, severity::error, "The host service is not available."},
    {0x8000200du, severity::error, "The number does not fit in its field."},
    {0x803fc002u, severity::error, "A task could not get the memory it needs."},
    {0x803fc009u, severity::note, "The task has no work left."},
    {0x803fc00au, severity::error, "A task stopped after an error."},
    {0x1c00au, severity::note, "End of the catalogue's entries."},
    {0x803fc004u, severity::note, "The task status is fixed."},
    {0x801u, severity::note, "End of the utility file's data."},
    {1u, severity::error, "The procedure stopped after an error."},
    {108u, severity::error, "The group list is empty."},
    {120u, severity::error, "A utility file could not be written."},
    {1008u, severity::error, "The data set cannot be used."},
    {1012u, severity::error, "The procedure could not be set up."},
    {1016u, severity::error, "The procedure ran out of memory."},
    {1020u, severity::error, "A utility file could not be read."},
    {2000u, severity::error, "The statement is not available in this analysis."},
};
// kStatusGroup is shared with the status tables of host_data.cpp and host_numerics.cpp, so a new
// code must be looked for in all three.
HOST_MESSAGES(kStatusGroup, kStatuses);

}  // namespace
}  // namespace host
