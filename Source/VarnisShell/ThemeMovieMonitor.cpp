/*
 * Keeps one control switching between a running movie and a still picture, with m_playing deciding
 * which of the two OnPaint serves. Open builds the graph, Play runs it, and graph events come back
 * as a window message that rewinds the movie at its end. The music functions share no state with
 * the control.
 */
#include "ThemeMovieMonitor.h"

#include "Sound/Sound.h"
#include "Stylestead/ILDvdTheme.h"

namespace Varnis {

namespace {

constexpr UINT kGraphEvent = WM_USER + 1;

} // namespace

void StopThemeMusic() { Discaro::Sound::PlaySound(nullptr, 0); }

void PlayThemeSampleMusic(const ILDvdTheme& theme)
{
    // Leaves a playing sound as it is, so a caller that wants silence for a theme without music
    // calls StopThemeMusic first.
    if (!theme.HasThemeSampleBgm()) return;
    Discaro::Sound::PlaySound(theme.GetThemeSampleBgm().GetPathName().GetString(),
                              Discaro::Sound::kSoundFile | Discaro::Sound::kSoundAsync | Discaro::Sound::kSoundLoop);
}

BEGIN_MESSAGE_MAP(ThemeMovieMonitor, CStatic)
ON_WM_PAINT()
ON_WM_DESTROY()
ON_MESSAGE(kGraphEvent, OnGraphEvent)
END_MESSAGE_MAP()

ThemeMovieMonitor::ThemeMovieMonitor() = default;

ThemeMovieMonitor::~ThemeMovieMonitor() = default;

void ThemeMovieMonitor::ShowHeldPicture(TImageFactory::Picture picture)
{
    m_picture = std::move(picture);
    if (m_hWnd) InvalidateRect(nullptr, TRUE);
}

bool ThemeMovieMonitor::Open(const LFile& movie)
{
    m_moviePath = movie.GetPathName();
    if (m_graph.Built()) {
        Stop();
        Release();
    }
    CRect client;
    if (m_hWnd) GetClientRect(&client);
    return m_graph.Build(m_moviePath.GetString(), m_hWnd, kGraphEvent, static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS),
                         client.Width(), client.Height());
}

bool ThemeMovieMonitor::Play()
{
    // m_playing is set after Run succeeds, so a graph that does not run leaves the picture on
    // view.
    if (m_playing || !m_graph.Run()) return false;
    m_playing = true;
    if (m_hWnd) InvalidateRect(nullptr, FALSE);
    return true;
}

bool ThemeMovieMonitor::Stop()
{
    if (m_playing) {
        m_playing = false;
        m_graph.Stop();
        if (m_hWnd) InvalidateRect(nullptr, FALSE);
    }
    return true;
}

void ThemeMovieMonitor::Release()
{
    m_graph.Release();
    m_playing = false;
}

void ThemeMovieMonitor::StopAndRelease()
{
    Stop();
    Release();
}

LRESULT ThemeMovieMonitor::OnGraphEvent(WPARAM, LPARAM)
{
    switch (m_graph.TakeEvent()) {
    case PreviewGraph::Event::Complete:
        // The movie loops.
        m_graph.SeekToStart();
        break;
    case PreviewGraph::Event::UserAbort: StopAndRelease(); break;
    case PreviewGraph::Event::None: break;
    }
    return 0;
}

void ThemeMovieMonitor::OnPaint()
{
    CPaintDC dc(this);
    if (m_playing) {
        // While a movie plays, the first child window is taken for the video and told to repaint;
        // drawing the picture here would cover it.
        if (HWND video = ::GetWindow(m_hWnd, GW_CHILD)) ::InvalidateRect(video, nullptr, TRUE);
        return;
    }
    CRect client;
    GetClientRect(&client);
    if (m_picture)
        m_picture->StretchDraw(dc.m_hDC, 0, 0, client.Width(), client.Height(), SRCCOPY);
    else
        ::FillRect(dc.m_hDC, &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
}

void ThemeMovieMonitor::OnDestroy()
{
    // Done before the base class, while the window given to the graph still exists.
    StopAndRelease();
    CStatic::OnDestroy();
}

} // namespace Varnis
