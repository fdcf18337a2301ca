#pragma once
// The preview test's owner window, kept apart from the media headers (the
// windowing layer's bitmap structures and the media layer's do not meet in
// one file). It lives on a thread of its own whose loop waits in the
// windowing layer's wait, so that a virtual clock runs on while the test's
// thread waits.
#include <cstdint>
#include <string>
#include <vector>

#include "Base/WinTypes.h"

class PreviewOwner {
public:
    PreviewOwner(int width, int height);
    ~PreviewOwner();
    PreviewOwner(const PreviewOwner&) = delete;
    PreviewOwner& operator=(const PreviewOwner&) = delete;

    HWND Window() const { return m_window; }
    // The first child (the renderer's window), its place in the owner's
    // client units and whether it is visible.
    HWND Child() const;
    RECT PlaceOf(HWND child) const;
    static bool Visible(HWND window);
    // The window's pixels as last composed; empty when they cannot be read.
    static std::vector<std::uint32_t> Pixels(HWND window, const std::string& png, int& width, int& height);

private:
    HWND m_window = nullptr;
    HANDLE m_quit = nullptr;
    HANDLE m_thread = nullptr;
};
