#pragma once
// The theme preview: a monitor that loops a theme's sample movie through a
// filter graph or shows the theme's picture, shared by the screens that
// offer a theme choice.
#include <memory>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxDialog.h"
#include "Mfc/AfxGdi.h"
#include "VarnisShell/ThemeChoice.h"
#include "VarnisShell/ThemeMovieMonitor.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"
#include "WidgetKit/TImageFactory.h"

namespace Varnis {

class ILDvdTheme;

// The control kinds of WM_CTLCOLOR* (the message less WM_CTLCOLORMSGBOX).
inline constexpr UINT kColorEdit = WM_CTLCOLOREDIT - WM_CTLCOLORMSGBOX;
inline constexpr UINT kColorListBox = WM_CTLCOLORLISTBOX - WM_CTLCOLORMSGBOX;
inline constexpr UINT kColorStatic = WM_CTLCOLORSTATIC - WM_CTLCOLORMSGBOX;

// 0 when missing or unreadable.
DWORD LoadThemeDword(const char16_t* key, const char16_t* name);
void SaveThemeDword(const char16_t* key, const char16_t* name, DWORD value);


// A theme's picture: the picture cache's full picture, or, for a format
// that cache does not read (the themes' PNG samples), the thumbnail
// cache's. Held as shared ownership: either cache may drop its own hold.
TImageFactory::Picture LoadThemePicture(const LFile& file);

// The start screen's and theme dialog's preview: its picture is the picture
// cache's, or the thumbnail cache's for a format the former does not read.
class ThemePreviewMonitor : public ThemeMovieMonitor {
public:
    // The picture of the file, shown while no movie plays; a file that
    // gives none leaves the monitor black.
    void ShowPicture(const LFile& file) { ShowHeldPicture(LoadThemePicture(file)); }
};

// The movie of a motion theme when it opens and plays, else its picture.
void ShowThemeInPreview(ThemePreviewMonitor& monitor, const ILDvdTheme& theme);

} // namespace Varnis
