// One copy at a time: an advisory lock on a file named after the executable.
#pragma once

// Takes the lock for name. Returns 0 when this is the only copy (the lock is held until the
// process ends), 1 when another copy holds it (that copy was asked to come to the front).
// A lock file that cannot be opened lets the program run.
int kel_singleinstance(const char* name);
// The lock file's path for name: $XDG_RUNTIME_DIR/NAME.lock, else TMPDIR (or /tmp)/NAME-UID.lock.
int kel_lockpath(const char* name, char* out, unsigned long outlen);
