// The run's private temporary folder: made on first use (mode 0700), removed
// with everything in it when the process exits, normally or after a failure.
// A forked child gets a folder of its own.
#pragma once
#include <string>

namespace host::data {

// The folder, made on first use; empty (after a logged error) when it cannot be made.
const std::string& temp_folder();

}  // namespace host::data
