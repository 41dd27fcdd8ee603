// The one-copy lock of a build whose platform keeps to one copy by itself (the browser page: a
// second tab waits until the first one closes, tilt.js): each copy runs as the only one and
// holds nothing, so no raise request ever comes.
#include "kel_instance.h"

int kel_singleinstance(const char*) { return 0; }

const char* kel_instance_why() { return ""; }

int kel_folderlock(const char*) { return 1; }

void kel_instance_poll() {}

void kel_instance_answer() {}

void kel_instance_release() {}
