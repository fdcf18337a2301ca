// The `screen` page: one entry of the whole screen.
#include "KitGallery.h"
#include "ScreenPage.h"

KIT_GALLERY_AREA(Screen)
{
    KitGalleryWindow("screen", 1024, 768, "screen", [](CWnd& host) { return BuildScreenPage(host); });
}
