// What one run asks of its process: the three standard descriptors held open, so that no file
// the run opens can take their numbers, and SIGINT and SIGTERM caught, so that a run stops at
// the end of the evaluation in progress and says what it had found (see run::stop).
#pragma once

#include <atomic>

namespace dez {

// Opens /dev/null on a standard descriptor that is closed: for reading on 0, and on 1 also
// for reading, so that the report fails to be written and the run says so; for writing on 2.
void hold_standard_descriptors();

// Catches SIGINT and SIGTERM unless the process was started ignoring them: the first one
// stores its number in the flag returned, for run::stop; a second one ends the process at
// once, as the signal does by default.
std::atomic<int>* catch_stop_signals();

}  // namespace dez
