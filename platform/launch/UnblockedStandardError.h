// The diagnostics written to standard error never hold the program up: when the log's writer is
// not taking them (a home folder on a stalled network share, a stopped writer), each is dropped
// and counted, and once the writer takes them again one line says how many were dropped.
#pragma once

namespace platform::launch {

// Standard error, a socket to the log's writer, becomes a stream of its own whose writes are
// sent without waiting. Descriptor 2 itself stays as it was, so what the program starts
// inherits an ordinary one. Made once, at start, before any other thread runs.
void NeverWaitOnStandardError();

}  // namespace platform::launch
