// The end repair against any file: it answers one of its codes, leaves the
// file alone unless it repaired it, and a repaired file ends in the end code
// with everything before the cut or the closing pack as it was.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "VarnisKit/LQltMpegEndCollect.h"

using Varnis::LQltMpegEndCollect;

namespace {

std::vector<std::uint8_t> Contents(int file)
{
    const off_t size = ::lseek(file, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size < 0 ? 0 : size));
    if (!bytes.empty() && ::pread(file, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int file = ::memfd_create("end-repair-fuzz", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(file);
    if (file < 0 || ::ftruncate(file, 0) != 0 ||
        (size && ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size))) {
        std::abort();
    }
    Varnis::LString name;
    name.SetMBCSString(path.c_str());
    const int result = LQltMpegEndCollect::DoCollect(name);
    const std::vector<std::uint8_t> before(data, data + size);
    const std::vector<std::uint8_t> after = Contents(file);
    const std::uint8_t endCode[4] = {0x00, 0x00, 0x01, 0xB9};
    switch (result) {
    case LQltMpegEndCollect::RESULT_ALREADY_ENDED:
    case LQltMpegEndCollect::RESULT_NOT_FOUND:
        if (after != before) std::abort();
        break;
    case LQltMpegEndCollect::RESULT_REPAIRED: {
        if (after.size() < 4 || !std::equal(endCode, endCode + 4, after.end() - 4)) std::abort();
        const bool cut = after.size() <= before.size() && std::equal(after.begin(), after.end(), before.begin());
        // Or closed: one pack written from byte 13 of a pack that began in the file.
        const std::size_t closing = 2048 + 4;
        const bool closed = after.size() >= closing && after.size() - closing + 14 <= before.size() &&
            std::equal(after.begin(), after.end() - closing + 13, before.begin());
        if (!cut && !closed) std::abort();
        break;
    }
    default: std::abort(); // an in-memory file opens, reads and writes
    }
    return 0;
}
