#include "QuickoraPreview.h"

#include "Stylestead/ILDvdTheme.h"

namespace Varnis::Quickora {

void ThemePreviewMonitor::SetPicture(const LFile& file)
{
    // The themes' pictures come in a format the picture cache does not read
    // (PNG): such a picture is read whole for this preview alone.
    TImageFactory::Picture picture = TImageFactory::GetThumbnail(file.GetPathName());
    if (!picture) picture = TImageFactory::LoadPictureByContent(file.GetPathName());
    ShowHeldPicture(std::move(picture));
}

void ShowThemeInPreview(ThemePreviewMonitor& preview, const ILDvdTheme& theme)
{
    preview.SetPicture(theme.GetThemeSamplePicture());
    if (theme.UsesMotionMenu() && theme.HasThemeSampleMovie() && preview.SetMovie(theme.GetThemeSampleMovie())) {
        preview.Play();
        return;
    }
    preview.Close();
}

} // namespace Varnis::Quickora
