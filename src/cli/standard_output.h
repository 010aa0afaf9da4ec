// The end of a command that printed its result on standard output: a list that did not reach its
// reader (a full disk, a closed pipe) is an error, as a failed save is.
#pragma once

namespace Cli {

// Flushes standard output; on a failed write says so on stderr and returns false.
[[nodiscard]] bool FinishStandardOutput();

}  // namespace Cli
