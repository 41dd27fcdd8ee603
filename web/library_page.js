// JavaScript library functions of the page build that replace emscripten's own.
mergeInto(LibraryManager.library, {
  // fsync without a sleep. Emscripten's own writes the whole IndexedDB folder back and suspends
  // the program (ASYNCIFY) until that ends; the page already writes the folder back after every
  // save's rename, and a program suspended there could not keep its world when the page calls
  // it from a visibilitychange or pagehide handler.
  fd_sync: function (fd) {
    return FS.streams[fd] ? 0 : 8;  // EBADF for a descriptor that is not open
  },
});
