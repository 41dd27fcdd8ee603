// Process entry: the host shell runs the sandbox.
#include "kel_host.h"
#include "main.h"

int main(int argc, char** argv) { return KEL_HostMain(argc, argv, SandboxMain); }
