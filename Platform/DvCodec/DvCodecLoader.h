#pragma once
// Loading the three DV libraries from the folder of the calling filter
// module. Compiled into each filter module, so the handles and entry points
// are held per module, for the whole process, and counted: each object that
// loaded a library releases it once, and the last release unloads it.
//
// A missing entry point makes its call do nothing; calls whose result the
// filters read then give -1.
#include "DvDif/DvCodecTypes.h"

#include <string>

namespace Discaro::DvCodec {

// Results of LoadCodecLibrary.
inline constexpr int LOAD_OK = 0;
inline constexpr int LOAD_NO_MODULE_PATH = -1;
inline constexpr int LOAD_FAILED = -2;
inline constexpr int LOAD_NO_SEPARATOR = -3;

inline constexpr const char* BRIMLET_FILE = "brimlet.dll";
inline constexpr const char* DVAU_FILE = "tervanedvau.dll";
inline constexpr const char* DVM2_FILE = "tervanedvm2.dll";

// "_Name@N" -> "Name"; other names as they are.
std::string UndecoratedName(const std::string& name);

// Loads fileName from the folder of the module holding moduleAddress (the
// bare name when moduleAddress is null). The handle is dlopen's.
int LoadCodecLibrary(const void* moduleAddress, const char* fileName, void** handle);
void* FindEntry(void* handle, const char* name);

// The folder libraries are loaded from instead of the module's (tools and
// tests; empty: the module's own).
void SetCodecFolder(const std::string& folder);

class Brimlet {
public:
    // moduleAddress: any address inside the calling module.
    int Load(const void* moduleAddress);
    void Release(); // once per successful Load
    bool Loaded() const { return loaded_; }

    int GetSystemData(const std::uint8_t* frame, int system, DvSystemData* data, int* trackFormat) const;
    int SetSystemData(std::uint8_t* frame, int system, const DvSystemData* data, int* trackFormat) const;
    int CheckID(const std::uint8_t* frame, int system, int flags) const;
    int GetWaveInfo(const DvSystemData* data, DvWaveInfo* info) const;

private:
    bool loaded_ = false;
};

class DvAudio {
public:
    int Load(const void* moduleAddress);
    void Release();
    bool Loaded() const { return loaded_; }

    int AudioInit(int value) const;
    int DecodeAudio(const std::uint8_t* frame, std::int16_t* pcm, AudioCodecParams* params) const;
    int EncodeAudio(std::uint8_t* frame, const std::int16_t* pcm, AudioCodecParams* params) const;
    int AudioInfo(const std::uint8_t* frame, DvBlockInfo* first, DvBlockInfo* second) const;
    int AudioDec(const std::uint8_t* frame, std::int16_t* pcm, DvBlockInfo* info) const;
    int AudioEnc(std::uint8_t* frame, const std::int16_t* pcm, DvBlockInfo* info) const;

private:
    bool loaded_ = false;
};

// A file handle whose FileWrite failed is gone: the caller forgets it and
// never closes it.
class DvMpeg2 {
public:
    int Load(const void* moduleAddress);
    void Release();
    bool Loaded() const { return loaded_; }

    int CreateBitstream(DvMpeg2Bitstream** stream) const;
    int Init(DvMpeg2Bitstream* stream, const std::uint8_t* frame, const DvMpeg2Params* params) const;
    int PutWave(void* handle, const std::int16_t* pcm, int samples, int rate, int channels) const;
    int PutVideo(void* handle, const std::uint8_t* f1, const std::uint8_t* f2, const std::uint8_t* f3) const;
    int FlushBitstream(DvMpeg2Bitstream* stream) const;
    int Exit(DvMpeg2Bitstream* stream) const;
    int DestroyBitstream(DvMpeg2Bitstream* stream) const;
    int FileOpen(void** handle, const char* path, const std::uint8_t* frame, const DvMpeg2Params* params) const;
    int FileWrite(void* handle) const;
    int FileClose(void* handle) const;

private:
    bool loaded_ = false;
};

} // namespace Discaro::DvCodec
