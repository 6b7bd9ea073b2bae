// Numbers of the data services' messages (group kDataGroup).
#pragma once
#include <cstdint>

namespace host::data {

inline constexpr uint32_t kDataGroup = 40;

enum data_message : uint32_t {
  kMsgBadName = 1,
  kMsgNoLibrary = 2,
  kMsgNoMember = 3,
  kMsgUnreadable = 4,
  kMsgCsvError = 5,
  kMsgSchemaError = 6,
  kMsgNotSorted = 7,
  kMsgNoByVariable = 8,
  kMsgNoVariable = 9,
  kMsgTempFolder = 10,
  kMsgUfileIo = 11,
  kMsgSortRequest = 12,
  kMsgBadHandle = 13,
  kMsgBadCallable = 14,
  kMsgWriteView = 15,
  kMsgByGroup = 16,
  kMsgUnderflow = 60,
  kMsgAmbiguousMember = 61,
  kMsgNoByGroups = 62,
  // 9400-9499: reading CSV files and naming them.
  kMsgRenamedColumns = 9400,
  kMsgCsvSuffix = 9401,
  kMsgNoFolder = 9402,
};

}  // namespace host::data
