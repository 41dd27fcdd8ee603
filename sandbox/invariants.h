// Consistency check of the object and joint tables, the world and the undo ring.
#pragma once

// Null when every rule holds, else a description of the first broken one.
const char* CheckInvariants();
