#pragma once
// What both programs' theme previews share: a static control that loops a
// theme's sample movie through the preview graph or, while none plays,
// paints a picture stretched over itself (black without one). The picture
// is held with shared ownership, so a picture cache that lets go of it
// never frees what the monitor still paints. Each program's preview says
// where its picture comes from.
#include <cstdint>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "PreviewGraph.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"
#include "WidgetKit/TImageFactory.h"

namespace Varnis {

class ILDvdTheme;

// The theme's sample music: what plays stops; a theme's own music (none for
// a theme without) plays from its file, asynchronously and looping.
void StopThemeMusic();
void PlayThemeSampleMusic(const ILDvdTheme& theme);

class ThemeMovieMonitor : public CStatic {
    DECLARE_MESSAGE_MAP()
public:
    ThemeMovieMonitor();
    ~ThemeMovieMonitor() override;

    // Releases an earlier graph and builds one for the movie over the whole
    // control; true when it is ready to play.
    bool Open(const LFile& movie);
    // False when already playing or when the graph does not run.
    bool Play();
    // Always true; a playing movie is paused, then stopped.
    bool Stop();
    void Release();
    void StopAndRelease();

    bool IsPlaying() const { return m_playing; }
    bool HasGraph() const { return m_graph.Built(); }
    std::int64_t FramesShown() const { return m_graph.FramesShown(); }
    const TImageFactory::Picture& GetPicture() const { return m_picture; }
    const LString& GetMoviePath() const { return m_moviePath; }

protected:
    // The picture shown while no movie plays (repainted).
    void ShowHeldPicture(TImageFactory::Picture picture);
    void OnPaint();
    void OnDestroy();
    LRESULT OnGraphEvent(WPARAM, LPARAM);

private:
    TImageFactory::Picture m_picture;
    LString m_moviePath;
    PreviewGraph m_graph;
    bool m_playing = false;
};

} // namespace Varnis
