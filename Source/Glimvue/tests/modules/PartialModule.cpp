// A module that imports `read` and none of the other file calls: an engine
// that must redirect all of them cannot be installed on it.
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) ssize_t tr_read(int fd, void* buffer, size_t count)
{
    return read(fd, buffer, count);
}

extern "C" __attribute__((visibility("default"))) void* tr_read_address()
{
    return reinterpret_cast<void*>(&read);
}
