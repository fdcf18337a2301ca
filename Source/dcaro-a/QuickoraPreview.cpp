#include "QuickoraPreview.h"

#include "Sound/Sound.h"
#include "Stylestead/ILDvdTheme.h"

namespace Varnis::Quickora {

namespace {

constexpr UINT kGraphEvent = WM_USER + 1;

} // namespace

BEGIN_MESSAGE_MAP(ThemePreviewMonitor, CStatic)
ON_WM_PAINT()
ON_WM_DESTROY()
ON_MESSAGE(kGraphEvent, OnGraphEvent)
END_MESSAGE_MAP()

ThemePreviewMonitor::ThemePreviewMonitor() = default;

ThemePreviewMonitor::~ThemePreviewMonitor() = default;

void ThemePreviewMonitor::SetPicture(const LFile& file)
{
    // The themes' pictures come in a format the picture cache does not read
    // (PNG): such a picture is read whole for this preview alone.
    m_picture = TImageFactory::GetThumbnail(file.GetPathName());
    if (!m_picture) m_picture = TImageFactory::LoadPictureByContent(file.GetPathName());
    if (m_hWnd) InvalidateRect(nullptr, TRUE);
}

bool ThemePreviewMonitor::SetMovie(const LFile& file)
{
    m_moviePath = file.GetPathName();
    if (m_graph.Built()) {
        Stop();
        m_graph.Release();
    }
    CRect client;
    if (m_hWnd) GetClientRect(&client);
    return m_graph.Build(m_moviePath.GetString(), m_hWnd, kGraphEvent, static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS),
                         client.Width(), client.Height());
}

bool ThemePreviewMonitor::Play()
{
    if (m_playing || !m_graph.Run()) return false;
    m_playing = true;
    if (m_hWnd) InvalidateRect(nullptr, FALSE);
    return true;
}

bool ThemePreviewMonitor::Stop()
{
    if (m_playing) {
        m_playing = false;
        m_graph.Stop();
        if (m_hWnd) InvalidateRect(nullptr, FALSE);
    }
    return true;
}

void ThemePreviewMonitor::Close()
{
    Stop();
    m_graph.Release();
}

LRESULT ThemePreviewMonitor::OnGraphEvent(WPARAM, LPARAM)
{
    switch (m_graph.TakeEvent()) {
    case PreviewGraph::Event::Complete:
        m_graph.SeekToStart(); // the movie loops
        break;
    case PreviewGraph::Event::UserAbort: Close(); break;
    case PreviewGraph::Event::None: break;
    }
    return 0;
}

void ThemePreviewMonitor::OnPaint()
{
    CPaintDC dc(this);
    if (m_playing) {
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

void ThemePreviewMonitor::OnDestroy()
{
    Close();
    CStatic::OnDestroy();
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

void StopThemeMusic()
{
    Discaro::Sound::PlaySound(nullptr, 0);
}

void LoopThemeMusic(const ILDvdTheme& theme)
{
    if (!theme.HasThemeSampleBgm()) return;
    Discaro::Sound::PlaySound(theme.GetThemeSampleBgm().GetPathName().GetString(),
                              Discaro::Sound::kSoundFile | Discaro::Sound::kSoundAsync | Discaro::Sound::kSoundLoop);
}

} // namespace Varnis::Quickora
