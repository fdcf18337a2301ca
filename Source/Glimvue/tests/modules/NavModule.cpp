// A stand-in for a navigator library: every file call goes through this
// module's own import slots, as libdvdread's do. Built three times under
// different prefixes (a target module, a plug-in it loads, a bystander).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define GLUE(a, b) a##_##b
#define NAME(a, b) GLUE(a, b)
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int NAME(MODULE_PREFIX, open)(const char* path, int flags)
{
    return open(path, flags);
}

EXPORT ssize_t NAME(MODULE_PREFIX, read)(int fd, void* buffer, size_t count)
{
    return read(fd, buffer, count);
}

EXPORT off_t NAME(MODULE_PREFIX, lseek)(int fd, off_t offset, int whence)
{
    return lseek(fd, offset, whence);
}

EXPORT int NAME(MODULE_PREFIX, stat)(const char* path, struct stat* st)
{
    return stat(path, st);
}

EXPORT int NAME(MODULE_PREFIX, fstat)(int fd, struct stat* st)
{
    return fstat(fd, st);
}

EXPORT int NAME(MODULE_PREFIX, close)(int fd)
{
    return close(fd);
}

EXPORT void* NAME(MODULE_PREFIX, dlopen)(const char* file)
{
    return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

// `read` taken by address: the value of its data slot.
EXPORT void* NAME(MODULE_PREFIX, read_address)()
{
    return reinterpret_cast<void*>(&read);
}
