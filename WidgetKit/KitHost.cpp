/*
 * Holds the single unowned host pointer behind the free functions, and fills the settable host's
 * extension list, without dots, on construction.
 */
#include "KitHost.h"

namespace {

KitHost* installedHost = nullptr;

} // namespace

KitHost* TheKitHost() { return installedHost; }

void InstallKitHost(KitHost* host) { installedHost = host; }

int KitLayoutMode() { return installedHost ? installedHost->GetLayoutMode() : KitHost::kNormalLayout; }

SettableKitHost::SettableKitHost()
{
    for (const char16_t* extension : {u"jpg", u"jpeg", u"bmp", u"tiff", u"tif"})
        stillExtensions.AddString(extension);
}
