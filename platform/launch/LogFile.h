// The diagnostics of an Orrendel started from the desktop, kept in a file of bounded size.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::launch {

// The size at which the log is set aside as FILE.1 (one earlier log is kept) and begun afresh.
constexpr off_t kLogCap = 1 << 20;

// Sends this process's standard error into the file, capped at kLogCap (or the file-size limit,
// when lower): the folder (made when missing) and the file are opened here, never through a link
// and the file only when it is a regular one or made new; a writer process copies what arrives
// into it, and the program never waits for it. False, with the reason, when the folder or file
// cannot be opened or is refused; standard error is as it was.
bool StartLogFile(const std::string& file, std::string& problem);

// The writer's work: copies what arrives on `input` to the end of the open log `log` (at
// `path`) until the input ends, or until the process `writerOf` (a pidfd; -1 for none) has
// exited and what it left is copied. A piece that would take the file over `cap` sets the file
// aside as `rotated` and begins a new one at `path` (made exclusively), at a line end where
// there is one. A run of identical lines is written once, then its count (RepeatedLines.h).
// The size counts only the bytes the file took: what a full disk or the file-size limit
// refused is counted, and said in one line once the file takes bytes again.
// Nothing in it allocates or takes a lock, so that it can run in a process forked from one with
// threads.
void CopyIntoCappedLog(int input, int writerOf, int log, const char* path, const char* rotated, off_t cap);

}  // namespace platform::launch
