// Where a desktop program keeps its files (the XDG base and user directories).
#pragma once
#include <cstddef>

// The user's home folder: $HOME when it is an absolute path, else the password database's entry.
// 0 when neither gives one.
int kel_homefolder(char* out, size_t outlen);

// The scene folder's default: $XDG_DATA_HOME/tiltsandbox, or ~/.local/share/tiltsandbox when
// XDG_DATA_HOME is unset or not absolute. 0 when the path cannot be formed (no home, too long).
int kel_xdgdatafolder(char* out, size_t outlen);

// The pictures folder: $XDG_PICTURES_DIR, else XDG_PICTURES_DIR of user-dirs.dirs in
// $XDG_CONFIG_HOME (default ~/.config), else ~/Pictures. Only absolute paths count.
int kel_xdgpicturesfolder(char* out, size_t outlen);

// The value of key in the text of a user-dirs.dirs file (lines KEY="$HOME/path" or KEY="/path",
// '#' comments, backslash escapes) with $HOME replaced by home; 0 when the key is missing or its
// value is neither form.
int kel_userdirsvalue(const char* text, const char* key, const char* home, char* out, size_t outlen);

// Creates folder and its missing parents (new ones with mode); 1 when it exists afterwards.
int kel_makefolders(const char* folder, unsigned mode);
