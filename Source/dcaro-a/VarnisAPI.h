#pragma once
// The automatic-mode program's application helpers as one class of static
// operations: the shared shell helpers both programs use, with this
// program's help value ("HelpFilePath-a", set by LoadOptionalApis) and the
// free-gigabytes figure of the start check.
#include <cstdint>
#include <ctime>

#include "Mfc/Afx.h"
#include "Utility/LString.h"

namespace Varnis {

class LFolder;

class VarnisAPI {
public:
    virtual ~VarnisAPI() = default;
    VarnisAPI() = delete;

    static void LoadOptionalApis();
    static void UninitializeHelp();
    static int CallSetThemeAppProperties(DWORD flags);
    static bool CheckDisplayCapability();
    static bool LoadRegistryString(const LString& key, const LString& name, LString& value);
    static bool LoadRegistryDword(const LString& key, const LString& name, DWORD& value);
    static bool SaveRegistryString(const LString& key, const LString& name, const LString& value);
    static bool SaveRegistryDword(const LString& key, const LString& name, DWORD value);
    static bool GetFreeSpaceGigabytes(const LFolder& folder, std::uint32_t& gigabytes);
    static bool FormatDiskUsageText(UINT id, const LFolder* folder, CString& text, int& tenths);
    static bool EnsureWorkFolder(CString& path);
    static bool EnsureCaptureFolder(CString& path);
    static bool FolderExists(const LString& path);
    static bool IsRemoteSession();
    static bool IsJapaneseLanguage();
    static void FirstBootSetup();
    static void ShowHtmlHelp(HWND window, UINT command, DWORD_PTR data);
    static CString FormatDateText(std::time_t seconds);
    static CString FormatTimeText(std::time_t seconds);
    // A folder path names its volume: here, an absolute path.
    static bool HasDrive(const LString& path);
};

} // namespace Varnis
