#pragma once
// Output that is checked: standard output flushed and closed before the exit
// code is decided.

#include <string>

namespace vantorq::cli {

// Sends std::cout straight to file descriptor 1 through a buffer that
// remembers the first failed write and its reason. Call once, first thing.
void check_standard_output();

// Flushes and closes standard output. When anything written to it was lost
// (a full disk, /dev/full, a closed pipe), prints why on standard error and
// turns a zero exit code into 1; other codes are kept.
int finish_output(int code);

// Tells finish_output what the command has already stored, so that output
// lost after it does not read as if nothing happened ("the set was saved").
void saved_before_output(std::string what);

}  // namespace vantorq::cli
