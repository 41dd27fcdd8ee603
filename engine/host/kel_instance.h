// One copy at a time: an advisory lock on a file named after the executable, and a Unix-domain
// socket beside it on which the lock holder takes raise requests. No process is ever signalled.
#pragma once

// Takes the lock for name. Returns 0 when this is the only copy (the lock is held until the
// process ends or kel_instance_release; a holder that lets go within a second, or ends without
// answering, hands over), 1 when another copy holds it and answered that it came to the front
// (or took the request and has not answered within 5 s), 2 when the lock stays held but
// nothing of our user answers on the socket within a second (another process holds the lock
// file). A lock file that cannot be opened lets the program run.
int kel_singleinstance(const char* name);
// The lock holder's part, called once per message pump: takes the raise requests that arrived
// (sets kel_raiserequest). Does nothing without a lock.
void kel_instance_poll();
// Answers the requests taken so far: the window came to the front and the program goes on (each
// asking copy then ends). The host calls it at the start of a refresh, not once a quit has been
// asked for: a copy that asked while this one was ending gets no answer, sees the connection close
// with this process and runs in its place.
void kel_instance_answer();
// Removes the socket file, drops the lock, then closes the socket and the unanswered requests'
// connections: the host calls it once the window has closed.
void kel_instance_release();
// The lock file's path for name: $XDG_RUNTIME_DIR/NAME.lock, else TMPDIR (or /tmp)/NAME-UID.lock.
int kel_lockpath(const char* name, char* out, unsigned long outlen);
// The socket's path: the same folder, NAME.sock or NAME-UID.sock; 0 when it does not fit a
// socket address (108 bytes): the program then runs without taking raise requests.
int kel_socketpath(const char* name, char* out, unsigned long outlen);
