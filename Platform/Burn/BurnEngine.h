#pragma once
// The burning engine as the writer package calls it: one operation per
// engine call, with the arguments and results the package relies on. The
// process has one engine; it is the libburn engine unless a program (a test)
// installs another, such as the scripted FakeBurnEngine.
//
// Units are drive letters ('A'..'Z' as numbers); a handle comes from
// GetHandle after Init. Results: 0 is success unless an operation says
// otherwise.
#include <cstdint>

#define DISCARO_BURN_API __attribute__((visibility("default")))

namespace Discaro::Burn {

using DWORD = std::uint32_t;

// Unit types of UnitInfo that mean "writes DVDs".
constexpr DWORD UNIT_DVD_WRITER = 521;
constexpr DWORD UNIT_DVD_RECORDER = 519;
// Extended medium kinds of DiscInfo2.
constexpr DWORD MEDIUM_DVD_WRITE_ONCE = 528;
constexpr DWORD MEDIUM_DVD_REWRITABLE = 521;
// Medium formats of DiscInfo.
constexpr DWORD FORMAT_BLANK = 0xB1;
constexpr DWORD FORMAT_DVD = 0xF8;
constexpr DWORD FORMAT_DVD_OTHER = 0xF3;
constexpr DWORD FORMAT_UNUSABLE = 0x00;
// UnitLock actions, MoveMedium action, EraseMedium mode.
constexpr DWORD LOCK = 4;
constexpr DWORD UNLOCK = 8;
constexpr DWORD OPEN_TRAY = 1;
constexpr DWORD ERASE_QUICK = 1;
// NewImage and WriteImage arguments.
constexpr DWORD UNIT_LIST_END = 0xFFFFFFFF;
constexpr DWORD IMAGE_FLAGS = 0x4015400;
constexpr DWORD IMAGE_SWAP = 256;
constexpr DWORD WRITE_FLAGS = 0x20;
// RunningStatus actions and answers.
constexpr DWORD STATUS_ASK = 0x1000000;
constexpr DWORD STATUS_ABORT = 0x2000000;
constexpr DWORD RESULT_OK = 0;
constexpr DWORD RESULT_FAILED = 1;
constexpr DWORD RESULT_RUNNING = 10;
constexpr DWORD RESULT_ABORTED = 24;

// The writer list of the libburn engine, unit letters from 'Z' down: a
// letter named by the writer key's setting "Drive<letter>" takes that
// address; the other letters go first to the "Image file" drive (the
// setting "ImageFile": the absolute path of a "stdio:" pseudo-drive, so
// that a machine without a writer makes an image on the same road), then
// to the drives libburn finds. The key is under "Software\" of the
// settings store.
inline constexpr char16_t SETTINGS_KEY[] = u"Tervane\\Discaro\\1.3\\Burnell";
inline constexpr char16_t IMAGE_FILE_VALUE[] = u"ImageFile";

class DISCARO_BURN_API IBurnEngine {
public:
    virtual ~IBurnEngine();

    virtual DWORD Init(DWORD* release) = 0;
    virtual DWORD GetHandle(DWORD* handle) = 0;
    virtual DWORD ReleaseHandle(DWORD handle) = 0;
    virtual DWORD End() = 0;
    virtual DWORD UnitInfo(DWORD handle, DWORD unit, DWORD* type) = 0;
    virtual DWORD DiscInfo(DWORD handle, DWORD unit, DWORD* mediumType, DWORD* mediumFormat, DWORD* erasable,
                           DWORD* tracks, DWORD* used, DWORD* free) = 0;
    virtual DWORD DiscInfo2(DWORD handle, DWORD unit, DWORD* extendedMedium) = 0;
    virtual DWORD UnitLock(DWORD handle, DWORD unit, DWORD action) = 0;
    virtual DWORD EraseMedium(DWORD handle, DWORD unit, DWORD mode) = 0;
    virtual DWORD MoveMedium(DWORD handle, DWORD unit, DWORD action) = 0;
    // units: letters ended by UNIT_LIST_END; strings are UTF-8.
    virtual DWORD NewImage(DWORD handle, const DWORD* units, const char* volumeLabel, DWORD track, DWORD flags,
                           DWORD swap, const char* workFolder) = 0;
    virtual DWORD AddFolder(DWORD handle, const char* discPath) = 0;
    virtual DWORD AddFile(DWORD handle, const char* discPath, const char* sourcePath) = 0;
    // Starts the write and returns; size gets the image's sectors.
    virtual DWORD WriteImage(DWORD handle, DWORD flags, DWORD speed, DWORD* size) = 0;
    virtual DWORD CloseImage(DWORD handle) = 0;
    // STATUS_ASK: RESULT_OK when the job ended (UnitStatus tells how),
    // RESULT_RUNNING with current/total, RESULT_ABORTED, else failed.
    // STATUS_ABORT asks the running job to stop.
    virtual DWORD RunningStatus(DWORD handle, DWORD action, DWORD* current, DWORD* total) = 0;
    // 0 when the unit's last job ended cleanly.
    virtual DWORD UnitStatus(DWORD handle, DWORD unit, DWORD* command, DWORD* sense, DWORD* asc, DWORD* ascq) = 0;
};

// The process's engine: the installed one, else the libburn engine.
DISCARO_BURN_API IBurnEngine& Engine();
// Installs an engine (null: back to libburn) and returns the previous
// installed one. The caller keeps ownership.
DISCARO_BURN_API IBurnEngine* InstallEngine(IBurnEngine* engine);

} // namespace Discaro::Burn
