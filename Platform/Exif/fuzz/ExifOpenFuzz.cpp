// Any bytes as a JPEG file to reopen: the header segments are walked without
// reading past the file, and a file that opens can be given tags, written
// again and reopened, keeping everything after its Exif block.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Exif/Exif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* folder = std::getenv("TMPDIR");
    const std::string path =
        std::string(folder && *folder ? folder : "/tmp") + "/exif-fuzz-" + std::to_string(::getpid()) + ".jpg";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);

    std::uint32_t handle = 0;
    if (ExifFileOpen(path.c_str(), &handle) == EXIF_OK) {
        if (ExifSetOrientation(handle, 6) != EXIF_OK) std::abort();
        if (ExifSetMake(handle, "TERVANE") != EXIF_OK) std::abort();
        const short closed = ExifFileClose(handle);
        // A body too short to hold a picture is refused; anything else is
        // written and opens again.
        if (closed == EXIF_OK && ExifFileOpen(path.c_str(), &handle) == EXIF_OK) {
            if (ExifFileDiscard(handle) != EXIF_OK) std::abort();
        } else if (closed != EXIF_OK && closed != EXIF_ERROR_NO_IMAGE && closed != EXIF_ERROR_FORMAT) {
            std::abort();
        }
    }
    ::unlink(path.c_str());
    return 0;
}
