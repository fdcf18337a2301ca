// glimvue-preload.so: LD_PRELOAD it into a program linked with libdvdread
// and set DISCARO_PREVIEW_FOLDER, and the program reads that preview folder's
// placeholder VOBs as whole VOBs. The loader has relocated every module of
// the program before this constructor runs, so the navigator's import slots
// are already filled when they are redirected.
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Utf8.h"
#include "Glimvue/FormatMixer.h"

namespace {

bool LibdvdreadLoaded()
{
    return ::dl_iterate_phdr(
               [](dl_phdr_info* info, std::size_t, void*) {
                   return info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libdvdread.so") != nullptr ? 1
                                                                                                                  : 0;
               },
               nullptr) != 0;
}

__attribute__((constructor)) void StartEngine()
{
    const char* folder = std::getenv("DISCARO_PREVIEW_FOLDER");
    if (folder == nullptr || *folder == '\0' || !LibdvdreadLoaded()) return;
    Glimvue::CFormatMixer* engine = Glimvue::CreateEngine();
    if (engine == nullptr) return;
    if (!engine->Open(Discaro::Text::Utf8ToUtf16(std::string(folder) + "/"), reinterpret_cast<const void*>(&StartEngine)))
        Glimvue::DestroyEngine();
}

} // namespace
