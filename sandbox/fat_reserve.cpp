// The desktop's space reservation for a rewrite (fat_io.h): fallocate without changing the size.
#include <fcntl.h>

#include <cerrno>

#include "fat_io.h"

bool fat_reserveblocks(int fd, off_t len) {
    if (len > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, len) != 0)
        return errno == EOPNOTSUPP || errno == ENOSYS;
    return true;
}
