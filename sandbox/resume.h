// The world kept across runs. When the program ends, the world is written as a scene file,
// resume.scene in the scene folder (the picker lists only *.wld names), through the scene files'
// crash-safe writer; the next start restores it. Record 0 of a scene file, which the scene loader
// never reads as an object, carries what a scene does not: the gravity setting and the play state.
//
// Record 0 of a resume file: shape 'R' (0x52) and dynamic 1 (the layout of this record), x the
// gravity setting (a whole number, -280 to 280), y the play state (0 or 1), every other field 0.
// A file that fails the scene checks or this one is refused whole.
#pragma once
#include <cstdint>

#include "scene.h"

// Writes the world as it is now, with the thumbnail the save screen would make (which also
// removes the objects marked out of play, as saving does). A failure is one line on stderr.
// 1 when written.
// Only the file that Resume_Load accepted, Resume_Claim claimed or an earlier Resume_Save wrote
// is replaced; anything else at the name (a symbolic link, a FIFO, a file put there meanwhile) is
// renamed aside as Resume_Load does, or, when it cannot be, nothing is written and one line says so.
int Resume_Save();

// For a start that leaves the kept world unread (--fresh): the regular file at the name, if any,
// is the one the next Resume_Save replaces; a link or any other file there stays unclaimed.
void Resume_Claim();

// Restores the kept world when there is one: 1 restored (objects, joints, gravity setting, play
// state; undo then starts from it); 0 there is none; -1 the file was refused: it is renamed aside
// (resume.scene.bad, or .bad2, .bad3 ... when taken), one line on stderr says so, and the world
// stays the set-up one.
int Resume_Load();

// Record 0 of a resume file from a gravity setting and play state, and back: 0 when rec0 is not
// exactly such a record.
void Resume_PackState(box_savetype* rec0, int16_t gravity, uint8_t running);
int Resume_UnpackState(const box_savetype& rec0, int16_t* gravity, uint8_t* running);
