// One copy at a time: an advisory lock on a file named after the executable, and a Unix-domain
// socket beside it on which the lock holder takes raise requests. No process is ever signalled.
#pragma once

// Takes the lock for name, at the first place where its file can be opened: the runtime folder,
// TMPDIR (or /tmp) with the user's id in the name, a folder of the user's own there. Returns 0
// when this is the only copy (the lock is held until the process ends or kel_instance_release;
// a holder that lets go within a second, or ends without answering, hands over), 1 when another
// copy holds it and answered that it came to the front (or took the request and has not answered
// within 5 s), 2 when the lock stays held but nothing of our user answers within a second
// (kel_instance_why says what was found). When no place can hold a lock file the program runs.
int kel_singleinstance(const char* name);
// One line for the user on why kel_singleinstance returned 2 or kel_folderlock 0.
const char* kel_instance_why();
// Locks the scene folder for a run that keeps its world there: two copies never write the same
// resume file, wherever their one-copy locks went. 0 when another process holds it; released
// with kel_instance_release.
int kel_folderlock(const char* folder);
// The lock holder's part, called once per message pump: takes the raise requests that arrived
// (sets kel_raiserequest). Does nothing without a lock.
void kel_instance_poll();
// Answers the requests taken before the last refresh: the window came to the front and the
// program went on (each asking copy then ends). The host calls it once a refresh, after the
// refresh's first messages were taken, not once a quit has been asked for: a copy that asked while
// this one was ending gets no answer, sees the connection close with this process and runs in
// its place.
void kel_instance_answer();
// Removes the socket file, drops the locks, then closes the socket and the unanswered requests'
// connections: the host calls it once the window has closed.
void kel_instance_release();
// The lock file's first place for name: $XDG_RUNTIME_DIR/NAME.lock, else TMPDIR (or
// /tmp)/NAME-UID.lock. Its socket is beside it (NAME.sock, NAME-UID.sock); a path too long for a
// socket address (108 bytes) moves the socket on to the next place.
int kel_lockpath(const char* name, char* out, unsigned long outlen);

