#pragma once
// The automatic-mode program's theme preview: a static control that shows
// the theme's picture from the picture cache, or loops its sample movie
// through the theme preview's filter graph (shared with the editing
// program). The control panel and the theme selection dialog each have
// one; the picture is held with shared ownership, so the cache emptying
// itself while the other preview shows one of its pictures frees nothing
// that is still painted.
#include <cstdint>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"
#include "WidgetKit/TImageFactory.h"
#include "dcaro-e/PreviewGraph.h"

namespace Varnis {

class ILDvdTheme;

namespace Quickora {

class ThemePreviewMonitor : public CStatic {
    DECLARE_MESSAGE_MAP()
public:
    ThemePreviewMonitor();
    ~ThemePreviewMonitor() override;

    // The file's full picture (none when it cannot be read: black).
    void SetPicture(const LFile& file);
    // Releases an earlier graph and builds one for the movie; true when it
    // is ready to play.
    bool SetMovie(const LFile& file);
    // False when already playing or when the graph does not run.
    bool Play();
    bool Stop();
    // Stop, then the graph released: the picture shows again.
    void Close();

    bool IsPlaying() const { return m_playing; }
    bool HasGraph() const { return m_graph.Built(); }
    std::int64_t FramesShown() const { return m_graph.FramesShown(); }
    const TImageFactory::Picture& GetPicture() const { return m_picture; }
    const LString& GetMoviePath() const { return m_moviePath; }

protected:
    void OnPaint();
    void OnDestroy();
    LRESULT OnGraphEvent(WPARAM, LPARAM);

private:
    TImageFactory::Picture m_picture;
    LString m_moviePath;
    PreviewGraph m_graph;
    bool m_playing = false;
};

// The theme's picture, then its sample movie playing when it uses motion
// menus and the movie plays; otherwise the movie closed, so the picture
// shows.
void ShowThemeInPreview(ThemePreviewMonitor& preview, const ILDvdTheme& theme);

// The sample music: stopping what plays, and looping the theme's own music
// (nothing for a theme without one).
void StopThemeMusic();
void LoopThemeMusic(const ILDvdTheme& theme);

} // namespace Quickora
} // namespace Varnis
