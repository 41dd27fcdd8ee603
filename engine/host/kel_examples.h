// The example scenes a new scene folder starts with: the build draws them (examples/) into
// NN-NAME.wld files beside the program, an install puts them in share/tiltsandbox/examples, and
// the browser build carries them in its own file system at /examples.
#pragma once
#include <cstddef>

// The folder holding the example scenes for a program in progfolder (ending with '/'): its
// examples/ (the build folder, the browser's root), else ../share/tiltsandbox/examples/ (an
// install, from bin/ or games/), into out with a trailing '/'. 0 when neither holds any.
int kel_examplesfolder(const char* progfolder, char* out, size_t outlen);

// Copies the *.wld files of from, in name order, into scenes (ending with '/') as Scene000.wld,
// Scene001.wld, ..., never over a file there (a number in use is skipped). Each copy is written
// whole or not at all. Returns how many were copied.
int kel_installexamples(const char* from, const char* scenes);
