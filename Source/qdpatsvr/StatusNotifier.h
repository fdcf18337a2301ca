#pragma once
// The notification icon as a freedesktop StatusNotifierItem on the session
// bus (GDBus, on a thread of its own): Title, IconPixmap (ARGB32 in network
// order, from the program's icon resources), ToolTip; registered with the
// org.kde.StatusNotifierWatcher. Activate(x, y) reaches the window as
// message 1125 with WM_LBUTTONDOWN, ContextMenu(x, y) as WM_RBUTTONDOWN.
// Without a session bus or a watcher there is no icon, and nothing is said.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TrayShell.h"

namespace Qdpatsvr {

// An icon resource as StatusNotifierItem pixels: width, height and ARGB32
// bytes in network order, not premultiplied. Empty when the resource is
// missing or no PNG.
struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
};
IconPixels LoadIconPixels(HMODULE module, UINT id);

class StatusNotifier : public NotificationIcon {
public:
    // icons: the module holding icons 131 and 135 to 138.
    StatusNotifier(HMODULE icons, std::u16string title);
    ~StatusNotifier() override;
    StatusNotifier(const StatusNotifier&) = delete;
    StatusNotifier& operator=(const StatusNotifier&) = delete;

    // Where the clicks go (they are dropped until it is set).
    void SetWindow(HWND window);

    bool Add(UINT iconId, const std::u16string& tip) override;
    bool Modify(UINT iconId, const std::u16string& tip) override;
    bool Delete() override;
    // The x, y of the last Activate or ContextMenu call.
    bool TakeClickPoint(POINT* at) override;

    // The bus name the item is registered under ("" while it is not).
    std::string BusName() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

} // namespace Qdpatsvr
