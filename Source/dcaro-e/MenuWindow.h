#pragma once
// The window that shows one DVD menu through the menu canvas, scaled from
// DVD pixels to its client size. In edit mode it frames the editable texts
// and turns a press into a glyph selection and a text-edit request to the
// DVD-menu view; view-only it just shows the menu. Without a canvas or a
// DVD size it paints and selects nothing.
#include <optional>
#include <vector>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"

namespace Varnis {

class DvdMenuFacade;
class ILCanvas;
class ILGlyphMenu;
class ILMenuTextRectsListInformation;
class LString;

class MenuWindow : public CStatic {
    DECLARE_MESSAGE_MAP()
public:
    enum Mode { kViewOnly = 0, kEdit = 1 };
    explicit MenuWindow(int mode);
    ~MenuWindow() override;
    MenuWindow(const MenuWindow&) = delete;
    MenuWindow& operator=(const MenuWindow&) = delete;

    // Marks the canvas for re-creation only when the size changed.
    void SetDvdSize(int width, int height);
    // Makes the canvas at the window's client size when marked.
    void CreateCanvas();
    void SetMenu(ILGlyphMenu* menu);
    void SetTextRects(const ILMenuTextRectsListInformation& rects);
    // The facade a press selects through (edit mode); the DVD-menu view's.
    void SetFacade(DvdMenuFacade* facade) { m_facade = facade; }

    int GetMode() const { return m_mode; }
    ILCanvas* GetCanvas() const { return m_canvas; }
    bool NeedsCanvas() const { return m_recreate; }
    const std::vector<RECT>& GetTextFrames() const { return m_frames; }
    // The canvas's picture as a BMP file; false without a canvas.
    bool SaveImage(const LString& path);
    // DVD pixels to window pixels and back, each coordinate on its own.
    POINT ToDvd(POINT window) const;
    RECT ToWindow(const RECT& dvd) const;

protected:
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);

private:
    bool CanDraw() const { return m_canvas && m_size && m_size->cx > 0 && m_size->cy > 0; }
    SIZE ClientSize() const;

    ILCanvas* m_canvas;
    int m_mode;
    std::optional<SIZE> m_size;
    bool m_recreate = true;
    std::vector<RECT> m_frames;
    DvdMenuFacade* m_facade = nullptr;
};

} // namespace Varnis
