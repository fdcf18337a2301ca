#pragma once
// What the program around the kit answers for it: the application's layout
// mode and its list of still-picture extensions. Each GUI program installs
// its host at start; tests and the gallery install a SettableKitHost.
// A new question is a virtual function appended at the end of KitHost (and
// a field of SettableKitHost answering it).
#include "Utility/LString.h"

class KitHost {
public:
    enum LayoutMode { kNormalLayout = 0, kCompactLayout = 1, kLayoutUndecided = 100 };

    virtual ~KitHost() = default;
    // 0 normal, 1 compact, 100 before start-up has decided it.
    virtual int GetLayoutMode() const = 0;
    // The program-wide still-picture extensions (jpg, jpeg, bmp, tiff, tif).
    virtual const Varnis::LStringArray& GetStillExtensionList() const = 0;
};

// The host the kit asks; null until one is installed (the kit then takes
// the normal layout and no still extensions).
KitHost* TheKitHost();
// The host stays the caller's; null uninstalls it.
void InstallKitHost(KitHost* host);
// The layout mode through the installed host, normal without one.
int KitLayoutMode();

// A host whose answers are fields: the gallery's and the tests'.
class SettableKitHost : public KitHost {
public:
    SettableKitHost();
    int GetLayoutMode() const override { return layoutMode; }
    const Varnis::LStringArray& GetStillExtensionList() const override { return stillExtensions; }

    int layoutMode = kNormalLayout;
    Varnis::LStringArray stillExtensions;
};
