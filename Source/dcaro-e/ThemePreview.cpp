#include "ThemePreview.h"

#include "Sound/Sound.h"
#include "Stylestead/ILDvdTheme.h"
#include "WidgetKit/KitDrawing.h"

namespace Varnis {

namespace {

constexpr UINT kGraphEvent = WM_USER + 1;

} // namespace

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

void StopThemeMusic() { Discaro::Sound::PlaySound(nullptr, 0); }

void PlayThemeSampleMusic(const ILDvdTheme& theme)
{
    if (!theme.HasThemeSampleBgm()) return;
    Discaro::Sound::PlaySound(theme.GetThemeSampleBgm().GetPathName().GetString(),
                              Discaro::Sound::kSoundFile | Discaro::Sound::kSoundAsync | Discaro::Sound::kSoundLoop);
}

BEGIN_MESSAGE_MAP(ThemePreviewMonitor, CStatic)
    ON_WM_PAINT()
    ON_WM_DESTROY()
    ON_MESSAGE(kGraphEvent, OnGraphEvent)
END_MESSAGE_MAP()

ThemePreviewMonitor::ThemePreviewMonitor() = default;

ThemePreviewMonitor::~ThemePreviewMonitor() = default;

TImageFactory::Picture LoadThemePicture(const LFile& file)
{
    if (TImageFactory::Picture picture = TImageFactory::GetThumbnail(file.GetPathName())) return picture;
    return TImageFactory::GetImage(file.GetPathName());
}

void ThemePreviewMonitor::ShowPicture(const LFile& file)
{
    m_picture = LoadThemePicture(file);
    if (m_hWnd) InvalidateRect(nullptr, TRUE);
}

bool ThemePreviewMonitor::Open(const LFile& movie)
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

void ThemePreviewMonitor::Release()
{
    m_graph.Release();
    m_playing = false;
}

void ThemePreviewMonitor::StopAndRelease()
{
    Stop();
    Release();
}

LRESULT ThemePreviewMonitor::OnGraphEvent(WPARAM, LPARAM)
{
    switch (m_graph.TakeEvent()) {
    case PreviewGraph::Event::Complete:
        // The movie loops.
        m_graph.SeekToStart();
        break;
    case PreviewGraph::Event::UserAbort:
        Stop();
        Release();
        break;
    case PreviewGraph::Event::None:
        break;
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
    if (m_picture) {
        m_picture->StretchDraw(dc.m_hDC, 0, 0, client.Width(), client.Height(), SRCCOPY);
    } else {
        ::FillRect(dc.m_hDC, &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    }
}

void ThemePreviewMonitor::OnDestroy()
{
    Stop();
    Release();
    CStatic::OnDestroy();
}

void ShowThemeInPreview(ThemePreviewMonitor& monitor, const ILDvdTheme& theme)
{
    if (theme.UsesMotionMenu() && theme.HasThemeSampleMovie()) {
        if (monitor.Open(theme.GetThemeSampleMovie())) monitor.Play();
        else monitor.ShowPicture(theme.GetThemeSamplePicture());
        return;
    }
    monitor.StopAndRelease();
    monitor.ShowPicture(theme.GetThemeSamplePicture());
}

} // namespace Varnis
