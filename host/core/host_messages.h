// Numbers of the host's own messages (group kHostGroup).
#pragma once
#include <cstdint>

namespace host {

// A message is stored under its group and number together, so numbers need to be unique only
// within this group. math_error.h takes 70 in the same group, and registering a pair twice aborts
// at start-up.
inline constexpr uint32_t kHostGroup = 2;

enum host_message : uint32_t {
  kMsgNoMemory = 1,
  kMsgBadPool = 2,
  kMsgInternalError = 3,
  kMsgStepNotRunnable = 4,
  kMsgProgramUnreadable = 10,
  kMsgProgramSyntax = 11,
  kMsgStatementOutsideStep = 12,
  kMsgStepWithoutRun = 13,
  kMsgBadOption = 14,
  kMsgModuleLoad = 15,
  kMsgStepFailed = 16,
  kMsgStepStart = 17,
  kMsgTitle = 18,
  kMsgBadArgument = 19,
  kMsgServiceMissing = 20,
  kMsgServiceFailed = 21,
  kMsgLogUnwritable = 10203,
  kMsgRequestOverLimit = 10204,
  kMsgSignal = 10205,
};

}  // namespace host
