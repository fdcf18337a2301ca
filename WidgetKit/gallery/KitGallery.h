#pragma once
// discaro-kit-gallery's entries: each a named window of a fixed size on a
// page, built over a host window at (0, 0) whose background is black.
// Areas register theirs in gallery/Gallery<Area>.cpp:
//
//     KIT_GALLERY_AREA(Painters)
//     {
//         KitGalleryPainter("arrow-0-normal", 24, 24, "painters", [](CDC& dc, const CRect& r) { ... });
//         KitGalleryWindow("spin", 17, 30, "controls", [](CWnd& host) -> std::shared_ptr<void> {
//             auto spin = std::make_shared<VarnisSpinButton>();
//             spin->Create(..., &host, ...);
//             return spin;   // kept alive until the host is gone
//         });
//     }
//
// --probe draws with the probe bundle (kit-probe), --art with qdpRes-e.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Mfc/AfxGdi.h"

struct KitGalleryEntry {
    std::string name;
    int width = 0, height = 0;
    std::string page;
    // Builds the entry's windows as children of the host (sized width x
    // height); what it returns lives until the host is destroyed.
    std::function<std::shared_ptr<void>(CWnd& host)> build;
};

void KitGalleryWindow(const std::string& name, int width, int height, const std::string& page,
                      std::function<std::shared_ptr<void>(CWnd& host)> build);
// An entry that only paints: the function draws into the window's DC (the
// whole entry, black before it draws) at every WM_PAINT.
void KitGalleryPainter(const std::string& name, int width, int height, const std::string& page,
                       std::function<void(CDC& dc, const CRect& rect)> paint);

const std::vector<KitGalleryEntry>& KitGalleryEntries();

struct KitGalleryArea {
    KitGalleryArea(const char* name, void (*add)());
};

#define KIT_GALLERY_AREA(Name)                                                                                        \
    static void KitGalleryArea_##Name();                                                                              \
    static const KitGalleryArea kitGalleryArea_##Name(#Name, &KitGalleryArea_##Name);                                 \
    static void KitGalleryArea_##Name()
