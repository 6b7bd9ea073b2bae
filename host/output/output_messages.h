// Numbers of the output service's messages (group kOutputGroup).
#pragma once
#include <cstdint>

namespace host::output {

inline constexpr uint32_t kOutputGroup = 326;

enum output_message : uint32_t {
  kMsgMakeTableMissing = 1,
  kMsgMakeWritten = 2,
  kMsgMakeWriteFailed = 3,
  kMsgMakeBadName = 4,
  kMsgDestinationFailed = 5,
  kMsgMakeNotAfterFailure = 6,
  kMsgBadColumn = 7,
  kMsgBadCall = 8,
  kMsgMakeNoResolver = 9,
  kMsgDestinationWritten = 10,
  kMsgMakeReplacedInput = 9490,
  kMsgMakeNotOwnMember = 10200,
  kMsgListingUnwritable = 10202,
};

// User texts go into messages as (length, characters) pairs cut to this many bytes.
inline constexpr int kMaxShown = 200;

}  // namespace host::output
