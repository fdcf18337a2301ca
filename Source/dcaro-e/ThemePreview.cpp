/*
 * Keeps theme settings in the registry and puts a theme on the preview monitor, as a movie if
 * possible and otherwise as a still.
 */
#include "ThemePreview.h"

#include "Stylestead/ILDvdTheme.h"
#include "WidgetKit/KitDrawing.h"

namespace Varnis {

DWORD LoadThemeDword(const char16_t* key, const char16_t* name)
{
    DWORD value = 0;
    if (!LoadRegistryDword(LString(key), LString(name), value)) return 0;
    return value;
}

void SaveThemeDword(const char16_t* key, const char16_t* name, DWORD value)
{
    SaveRegistryDword(LString(key), LString(name), value);
}

TImageFactory::Picture LoadThemePicture(const LFile& file)
{
    // GetThumbnail is asked first, and GetImage only when it gives nothing.
    if (TImageFactory::Picture picture = TImageFactory::GetThumbnail(file.GetPathName())) return picture;
    return TImageFactory::GetImage(file.GetPathName());
}

void ShowThemeInPreview(ThemePreviewMonitor& monitor, const ILDvdTheme& theme)
{
    if (theme.UsesMotionMenu() && theme.HasThemeSampleMovie()) {
        // A movie that will not open falls back to the still.
        if (monitor.Open(theme.GetThemeSampleMovie())) monitor.Play();
        else monitor.ShowPicture(theme.GetThemeSamplePicture());
        return;
    }
    // A movie left from the previous theme is ended before the still is set.
    monitor.StopAndRelease();
    monitor.ShowPicture(theme.GetThemeSamplePicture());
}

} // namespace Varnis
