/*
 * Finds, loads and counts the three DV libraries and forwards typed calls to their entry points.
 * Each wrapper object's Load goes through Acquire, which opens the library for the first user and
 * only counts later ones; Release goes through Drop, which closes it after the last. The methods
 * in between look up their entry by name under the same lock and then call it outside the lock. An
 * object must therefore stay loaded while its calls run. A library or entry that cannot be found
 * turns the call into -1.
 */
#include "DvCodecLoader.h"

#include <dlfcn.h>

#include <mutex>

namespace Discaro::DvCodec {

namespace {

// A function-local static is built at first use, so the lock is ready even for calls made while
// other static objects are being set up.
std::mutex& LoaderLock()
{
    static std::mutex lock;
    return lock;
}

// SetCodecFolder writes this without taking the lock, so set it before other threads start
// loading.
std::string& TestFolder()
{
    static std::string folder;
    return folder;
}

// One shared record per library in this module.
struct Library {
    const char* file;
    void* handle = nullptr;
    int users = 0;
};

int Acquire(Library& library, const void* moduleAddress)
{
    // The lock is held through the load itself, so two first users cannot both open the library.
    std::lock_guard<std::mutex> guard(LoaderLock());
    if (library.users == 0) {
        // The count rises only after a successful load; a failure leaves it at 0 and the next user
        // tries again. moduleAddress matters only to this first load, since later users share the
        // handle.
        const int r = LoadCodecLibrary(moduleAddress, library.file, &library.handle);
        if (r != LOAD_OK) return r;
    }
    ++library.users;
    return LOAD_OK;
}

void Drop(Library& library)
{
    std::lock_guard<std::mutex> guard(LoaderLock());
    // The first test keeps a surplus call from taking the count below zero. With two users the
    // first drop leaves 1, and the second reaches 0 and closes.
    if (library.users > 0 && --library.users == 0 && library.handle) {
        dlclose(library.handle);
        // Entry tests the handle, so it must be null once the library is closed; the next Acquire
        // fills it again.
        library.handle = nullptr;
    }
}

// The lookup is repeated on each call, so no function pointer outlives an unload.
template <typename Fn>
Fn Entry(Library& library, const char* name)
{
    std::lock_guard<std::mutex> guard(LoaderLock());
    return library.handle ? reinterpret_cast<Fn>(FindEntry(library.handle, name)) : nullptr;
}

Library g_brimlet{BRIMLET_FILE};
Library g_dvau{DVAU_FILE};
Library g_dvm2{DVM2_FILE};

} // namespace

std::string UndecoratedName(const std::string& name)
{
    const auto at = name.rfind('@');
    // Only a full "_Name@digits" is stripped: for "_DV_AudioInit@4" the '@' is at index 13 and
    // twelve characters from index 1 remain, "DV_AudioInit". "_Foo@" has no digits and "_@4" has
    // no name, so both come back unchanged.
    if (name.size() > 1 && name[0] == '_' && at != std::string::npos && at > 1 &&
        name.find_first_not_of("0123456789", at + 1) == std::string::npos && at + 1 < name.size())
        return name.substr(1, at - 1);
    return name;
}

void SetCodecFolder(const std::string& folder)
{
    TestFolder() = folder;
}

int LoadCodecLibrary(const void* moduleAddress, const char* fileName, void** handle)
{
    *handle = nullptr;
    std::string path;
    // The set folder wins over the module's own, even when moduleAddress is given.
    if (!TestFolder().empty()) {
        path = TestFolder() + "/" + fileName;
    } else if (moduleAddress) {
        // dladdr names the file of the module that holds the address, and its folder is where the
        // library is looked for.
        Dl_info info{};
        if (!dladdr(moduleAddress, &info) || !info.dli_fname || !*info.dli_fname) return LOAD_NO_MODULE_PATH;
        path = info.dli_fname;
        if (path.size() > 260) return LOAD_NO_MODULE_PATH;
        const auto slash = path.rfind('/');
        if (slash == std::string::npos) return LOAD_NO_SEPARATOR;
        // The slash is kept: "/opt/app/filter.so" becomes "/opt/app/" plus the file name.
        path = path.substr(0, slash + 1) + fileName;
    } else {
        // A name without a slash leaves the search to dlopen's usual library paths.
        path = fileName;
    }
    *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return *handle ? LOAD_OK : LOAD_FAILED;
}

void* FindEntry(void* handle, const char* name)
{
    return handle ? dlsym(handle, UndecoratedName(name).c_str()) : nullptr;
}

// Returns from the method that uses it, so it must be that method's last statement. Entry has let
// go of the lock by the time fn runs.
#define CALL(library, type, name, ...)                                                                                 \
    do {                                                                                                               \
        auto fn = Entry<type>(library, name);                                                                          \
        return fn ? fn(__VA_ARGS__) : -1;                                                                              \
    } while (0)

// ---- brimlet

int Brimlet::Load(const void* moduleAddress)
{
    const int r = Acquire(g_brimlet, moduleAddress);
    // The flag remembers one load, so pair each successful Load with a Release before loading
    // again through the same object.
    loaded_ = r == LOAD_OK;
    return r;
}
void Brimlet::Release()
{
    if (loaded_) Drop(g_brimlet);
    // Clearing the flag makes a second Release harmless to the other users' counts.
    loaded_ = false;
}
int Brimlet::GetSystemData(const std::uint8_t* frame, int system, DvSystemData* data, int* trackFormat) const
{
    CALL(g_brimlet, PFN_BRIMLET_GetSystemData, "BRIMLET_GetSystemData", frame, system, data, trackFormat);
}
int Brimlet::SetSystemData(std::uint8_t* frame, int system, const DvSystemData* data, int* trackFormat) const
{
    CALL(g_brimlet, PFN_BRIMLET_SetSystemData, "BRIMLET_SetSystemData", frame, system, data, trackFormat);
}
int Brimlet::CheckID(const std::uint8_t* frame, int system, int flags) const
{
    CALL(g_brimlet, PFN_BRIMLET_CheckID, "BRIMLET_CheckID", frame, system, flags);
}
int Brimlet::GetWaveInfo(const DvSystemData* data, DvWaveInfo* info) const
{
    CALL(g_brimlet, PFN_BRIMLET_GetWaveInfo, "BRIMLET_GetWaveInfo", data, info);
}

// ---- tervanedvau

int DvAudio::Load(const void* moduleAddress)
{
    const int r = Acquire(g_dvau, moduleAddress);
    loaded_ = r == LOAD_OK;
    return r;
}
void DvAudio::Release()
{
    if (loaded_) Drop(g_dvau);
    loaded_ = false;
}
int DvAudio::AudioInit(int value) const
{
    // The decorated names are reduced by FindEntry before the lookup, so they match the plain C
    // names the libraries export.
    CALL(g_dvau, PFN_DV_AudioInit, "_DV_AudioInit@4", value);
}
int DvAudio::DecodeAudio(const std::uint8_t* frame, std::int16_t* pcm, AudioCodecParams* params) const
{
    CALL(g_dvau, PFN_DVDecodeAudio, "_DVDecodeAudio@12", frame, pcm, params);
}
int DvAudio::EncodeAudio(std::uint8_t* frame, const std::int16_t* pcm, AudioCodecParams* params) const
{
    CALL(g_dvau, PFN_DVEncodeAudio, "_DVEncodeAudio@12", frame, pcm, params);
}
int DvAudio::AudioInfo(const std::uint8_t* frame, DvBlockInfo* first, DvBlockInfo* second) const
{
    CALL(g_dvau, PFN_DV_AudioInfo, "_DV_AudioInfo@12", frame, first, second);
}
int DvAudio::AudioDec(const std::uint8_t* frame, std::int16_t* pcm, DvBlockInfo* info) const
{
    CALL(g_dvau, PFN_DV_AudioDec, "_DV_AudioDec@12", frame, pcm, info);
}
int DvAudio::AudioEnc(std::uint8_t* frame, const std::int16_t* pcm, DvBlockInfo* info) const
{
    CALL(g_dvau, PFN_DV_AudioEnc, "_DV_AudioEnc@12", frame, pcm, info);
}

// ---- tervanedvm2

int DvMpeg2::Load(const void* moduleAddress)
{
    const int r = Acquire(g_dvm2, moduleAddress);
    loaded_ = r == LOAD_OK;
    return r;
}
void DvMpeg2::Release()
{
    if (loaded_) Drop(g_dvm2);
    loaded_ = false;
}
int DvMpeg2::CreateBitstream(DvMpeg2Bitstream** stream) const
{
    CALL(g_dvm2, PFN_DvMpeg2CreateBitstream, "_DvMpeg2CreateBitstream@4", stream);
}
// Init comes after CreateBitstream and before the Put calls, which give -1 on a stream without a
// session.
int DvMpeg2::Init(DvMpeg2Bitstream* stream, const std::uint8_t* frame, const DvMpeg2Params* params) const
{
    CALL(g_dvm2, PFN_DvMpeg2Init, "_DvMpeg2Init@12", stream, frame, params);
}
int DvMpeg2::PutWave(void* handle, const std::int16_t* pcm, int samples, int rate, int channels) const
{
    // PutWave and PutVideo take either a stream object or a handle from FileOpen.
    CALL(g_dvm2, PFN_DvMpeg2PutWave, "_DvMpeg2PutWave@20", handle, pcm, samples, rate, channels);
}
int DvMpeg2::PutVideo(void* handle, const std::uint8_t* f1, const std::uint8_t* f2, const std::uint8_t* f3) const
{
    CALL(g_dvm2, PFN_DvMpeg2PutVideo, "_DvMpeg2PutVideo@16", handle, f1, f2, f3);
}
int DvMpeg2::FlushBitstream(DvMpeg2Bitstream* stream) const
{
    CALL(g_dvm2, PFN_DvMpeg2FlushBitstream, "_DvMpeg2FlushBitstream@4", stream);
}
int DvMpeg2::Exit(DvMpeg2Bitstream* stream) const
{
    CALL(g_dvm2, PFN_DvMpeg2Exit, "_DvMpeg2Exit@4", stream);
}
int DvMpeg2::DestroyBitstream(DvMpeg2Bitstream* stream) const
{
    CALL(g_dvm2, PFN_DvMpeg2DestroyBitstream, "_DvMpeg2DestroyBitstream@4", stream);
}
int DvMpeg2::FileOpen(void** handle, const char* path, const std::uint8_t* frame, const DvMpeg2Params* params) const
{
    CALL(g_dvm2, PFN_DvMpeg2FileOpen, "_DvMpeg2FileOpen@16", handle, path, frame, params);
}
int DvMpeg2::FileWrite(void* handle) const
{
    CALL(g_dvm2, PFN_DvMpeg2FileWrite, "_DvMpeg2FileWrite@4", handle);
}
int DvMpeg2::FileClose(void* handle) const
{
    CALL(g_dvm2, PFN_DvMpeg2FileClose, "_DvMpeg2FileClose@4", handle);
}

#undef CALL

} // namespace Discaro::DvCodec
