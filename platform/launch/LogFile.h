// The diagnostics of an Orrendel started from the desktop, kept in a file of bounded size.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::launch {

// The size at which the log is set aside as FILE.1 (one earlier log is kept) and begun afresh.
constexpr off_t kLogCap = 1 << 20;

// Sends this process's standard error into the file, capped at kLogCap: the file (and the
// folder it is in, for the default log) is opened here, a writer process copies what arrives
// into it. False, with the reason, when the file cannot be opened; standard error is as it was.
bool StartLogFile(const std::string& file, std::string& problem);

// The writer's work: copies what arrives on `input` to the end of the open log `log` (at
// `path`) until the input ends, or until the process `writerOf` (a pidfd; -1 for none) has
// exited and what it left is copied. A piece that would take the file over `cap` sets the file
// aside as `rotated` and begins a new one at `path`, at a line end where there is one. A run
// of identical lines is written once, then its count (RepeatedLines.h).
// Nothing in it allocates or takes a lock, so that it can run in a process forked from one with
// threads.
void CopyIntoCappedLog(int input, int writerOf, int log, const char* path, const char* rotated, off_t cap);

}  // namespace platform::launch
