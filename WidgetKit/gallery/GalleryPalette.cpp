// The colour palette window on its first and last palettes.
#include "KitGallery.h"
#include "WidgetKit/ColorPalette.h"

namespace {

// The owner's font for the list, as the menu text dialogs give theirs.
CFont* ListFont()
{
    static CFont font;
    if (!font.m_hObject) {
        LOGFONTW description{};
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(description), &description);
        font.CreateFontIndirect(&description);
    }
    return &font;
}

std::shared_ptr<void> Palette(CWnd& host, int palette)
{
    auto window = std::make_shared<MColorWndLite>(&host);
    window->SetComboFont(ListFont());
    window->Create(CRect(0, 0, 240, 110), &host, 5001);
    window->GetComboBox().SetCurSel(palette);
    window->SetPalette(palette);
    return window;
}

} // namespace

KIT_GALLERY_AREA(Palette)
{
    KitGalleryWindow("palette", 240, 110, "palette", [](CWnd& host) { return Palette(host, 0); });
    KitGalleryWindow("palette-6", 240, 110, "palette", [](CWnd& host) { return Palette(host, 6); });
}
