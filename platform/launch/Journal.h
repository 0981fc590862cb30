// Whether standard error is the systemd journal already: a service of the user's systemd (or
// one started with systemd-run) gets JOURNAL_STREAM, the device and inode numbers of the
// stream it connected to standard error ("DEV:INO", in decimal). The journal keeps, times and
// caps what arrives there, so such an Orrendel writes no log of its own.
#pragma once

namespace platform::launch {

// True when JOURNAL_STREAM is set and names the file standard error is now; false when it is
// unset, malformed, or names another (standard error redirected since).
bool StandardErrorIsTheJournal();

}  // namespace platform::launch
