// The signals that ask the program to quit.
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "kel_host.h"
#include "kel_shell.h"

static void onsignal(int) { kel_quitrequest = 1; }

// SIGHUP (the terminal closed), SIGQUIT, SIGINT and SIGTERM are one request: quit as the quit
// button does, so nothing ends the program in the middle of a save. The calls they interrupt are
// restarted (a save's write must not fail because of one). A closed pipe or socket is an error
// return of the write, not the end of the program.
void kel_installsignals() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onsignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
}
