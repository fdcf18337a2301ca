#pragma once
// The automatic-mode program's theme preview: the theme's picture from the
// picture cache, or its sample movie looping through the preview graph
// (both over the monitor the editing program's preview is made of). The
// control panel and the theme selection dialog each have one; the picture
// is held with shared ownership, so the cache emptying itself while the
// other preview shows one of its pictures frees nothing still painted.
#include "VarnisShell/ThemeMovieMonitor.h"

namespace Varnis {

class ILDvdTheme;

namespace Quickora {

class ThemePreviewMonitor : public ThemeMovieMonitor {
public:
    // The file's full picture (none when it cannot be read: black).
    void SetPicture(const LFile& file);
    // Releases an earlier graph and builds one for the movie; true when it
    // is ready to play.
    bool SetMovie(const LFile& file) { return Open(file); }
    // Stop, then the graph released: the picture shows again.
    void Close() { StopAndRelease(); }
};

// The theme's picture, then its sample movie playing when it uses motion
// menus and the movie plays; otherwise the movie closed, so the picture
// shows.
void ShowThemeInPreview(ThemePreviewMonitor& preview, const ILDvdTheme& theme);

} // namespace Quickora
} // namespace Varnis
