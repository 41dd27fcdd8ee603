// The state dump of the script's `dump FILE`: editor state, tables and bodies as JSON.
#pragma once

// Writes the JSON to path; returns 0 when the file cannot be written.
int DumpState(const char* path);
