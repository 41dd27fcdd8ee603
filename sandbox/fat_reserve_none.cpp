// The browser build's space reservation for a rewrite (fat_io.h): none, its files live in memory.
#include "fat_io.h"

bool fat_reserveblocks(int, off_t) { return true; }
