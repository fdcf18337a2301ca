#pragma once
// What the folder tiles of the browse panel and the picture tiles of the
// chooser share: a dialog child with a selected flag that repaints only
// when the flag changes, and keys that do not close it.
#include "Mfc/AfxDialog.h"

namespace Varnis {

class StillImportTile : public CDialog {
public:
    explicit StillImportTile(UINT templateId) : CDialog(templateId, nullptr) { }
    bool IsSelected() const { return m_selected; }
    void Select() { SetSelected(true); }
    void Deselect() { SetSelected(false); }

protected:
    void OnOK() override { }
    void OnCancel() override { }
    void SetSelected(bool selected)
    {
        if (m_selected == selected) return;
        m_selected = selected;
        if (m_hWnd) Invalidate(FALSE);
    }

    bool m_selected = false;
};

} // namespace Varnis
