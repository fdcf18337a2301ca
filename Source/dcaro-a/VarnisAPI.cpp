/*
 * Forwards the program's helper calls to shared free functions, mostly of the same name, and hands
 * their results back unchanged. The class holds no state of its own; only LoadOptionalApis adds a
 * step, and HasDrive works out its answer here.
 */
#include "VarnisAPI.h"

#include "VarnisShell/AppHelpers.h"
#include "WidgetKit/KitDrawing.h"

namespace Varnis {

void VarnisAPI::LoadOptionalApis()
{
    // The value name is set before the shared loader runs, so the loader already finds this
    // program's name in place.
    SetHelpValueName(u"HelpFilePath-a");
    Varnis::LoadOptionalApis();
}
void VarnisAPI::UninitializeHelp()
{
    CloseHtmlHelp();
}
int VarnisAPI::CallSetThemeAppProperties(DWORD flags)
{
    // The qualification is needed: inside the class the bare name finds this member first, and the
    // call would recurse without end.
    return Varnis::CallSetThemeAppProperties(flags);
}
bool VarnisAPI::CheckDisplayCapability()
{
    return Varnis::CheckDisplayCapability();
}
bool VarnisAPI::LoadRegistryString(const LString& key, const LString& name, LString& value)
{
    return Varnis::LoadRegistryString(key, name, value);
}
bool VarnisAPI::LoadRegistryDword(const LString& key, const LString& name, DWORD& value)
{
    // The DWORD helpers are reached through the global namespace, unlike the string ones, so the
    // bare :: must stay.
    return ::LoadRegistryDword(key, name, value);
}
bool VarnisAPI::SaveRegistryString(const LString& key, const LString& name, const LString& value)
{
    return Varnis::SaveRegistryString(key, name, value);
}
bool VarnisAPI::SaveRegistryDword(const LString& key, const LString& name, DWORD value)
{
    return ::SaveRegistryDword(key, name, value);
}
bool VarnisAPI::GetFreeSpaceGigabytes(const LFolder& folder, std::uint32_t& gigabytes)
{
    return Varnis::GetFreeSpaceGigabytes(folder, gigabytes);
}
bool VarnisAPI::FormatDiskUsageText(UINT id, const LFolder* folder, CString& text, int& tenths)
{
    return Varnis::FormatDiskUsageText(id, folder, text, tenths);
}
bool VarnisAPI::EnsureWorkFolder(CString& path)
{
    return Varnis::EnsureWorkFolder(path);
}
bool VarnisAPI::EnsureCaptureFolder(CString& path)
{
    return Varnis::EnsureCaptureFolder(path);
}
bool VarnisAPI::FolderExists(const LString& path)
{
    return Varnis::FolderExists(path);
}
bool VarnisAPI::IsRemoteSession()
{
    return Varnis::IsRemoteSession();
}
bool VarnisAPI::IsJapaneseLanguage()
{
    return Varnis::IsJapaneseLanguage();
}
void VarnisAPI::FirstBootSetup()
{
    ApplyFirstBootSettings();
}
void VarnisAPI::ShowHtmlHelp(HWND window, UINT command, DWORD_PTR data)
{
    Varnis::ShowHtmlHelp(window, command, data);
}
CString VarnisAPI::FormatDateText(std::time_t seconds)
{
    return Varnis::FormatDateText(seconds);
}
CString VarnisAPI::FormatTimeText(std::time_t seconds)
{
    return Varnis::FormatTimeText(seconds);
}
bool VarnisAPI::HasDrive(const LString& path)
{
    // The empty test comes first, so no character is read from an empty path. "/work" gives true,
    // "work" and "" give false.
    return !path.IsEmpty() && path.str()[0] == u'/';
}

} // namespace Varnis
