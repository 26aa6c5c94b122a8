/* Loaded into a program under test to make its reads of one file fail: once
 * FAULT_READ_AFTER bytes of the file whose name ends in FAULT_READ_FILE have
 * been read, every further read of it fails with EIO. Reads that would cross that
 * point stop short at it, as a disk with a bad sector does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { tracked_descriptors = 1024 };
static long long delivered[tracked_descriptors];

static int is_faulty(int fd) {
    const char* wanted = getenv("FAULT_READ_FILE");
    if (!wanted || fd < 0 || fd >= tracked_descriptors) return 0;
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length < 0) return 0;
    target[length] = '\0';
    size_t wanted_length = strlen(wanted);
    return (size_t)length >= wanted_length && strcmp(target + length - wanted_length, wanted) == 0;
}

ssize_t read(int fd, void* buffer, size_t count) {
    static ssize_t (*real_read)(int, void*, size_t);
    /* POSIX allows a data pointer from dlsym to be stored as a function pointer. */
    if (!real_read) *(void**)&real_read = dlsym(RTLD_NEXT, "read");
    if (is_faulty(fd)) {
        long long after = atoll(getenv("FAULT_READ_AFTER") ? getenv("FAULT_READ_AFTER") : "0");
        if (delivered[fd] >= after) {
            errno = EIO;
            return -1;
        }
        if ((long long)count > after - delivered[fd]) count = (size_t)(after - delivered[fd]);
        ssize_t got = real_read(fd, buffer, count);
        if (got > 0) delivered[fd] += got;
        return got;
    }
    return real_read(fd, buffer, count);
}
