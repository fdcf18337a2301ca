#pragma once
// The composition root of the package managers, as the GUI programs use it:
// one call makes the disc model, the command processors and every package
// manager, wired together; the getters hand out the same long-lived
// managers on every call, and Release ends them in the reverse order of
// their making. Callers never release what a getter returns. Until the
// capture package's device manager exists, the automatic-mode and
// conversion manager sees a device manager with no camcorders.
#define HUBWARD_API __attribute__((visibility("default")))

class ILTaskryManager;
class ILQuickoraAndConversionManager;
class ILBurnellManager;

namespace Varnis {

class ILDvdThemeManager;
class ILAuthorly;
class ILPhotarch;
class ILCutlane;
class ILWorkara;
class ILDvdStructManager;
class ILTapeforge;
class ILOrvelleManager;
class ILLiaisor;
class ILVideoDeviceManager;

class HUBWARD_API ILHubward {
public:
    virtual ILDvdThemeManager* GetThemeManager() = 0;
    virtual ILAuthorly* GetAuthorly() = 0;
    virtual ILPhotarch* GetPhotarch() = 0;
    virtual ILCutlane* GetCutlane() = 0;
    virtual ILWorkara* GetWorkara() = 0;
    // Not called by the editing program; the automatic-mode program and the
    // tools reach the shared model, processors and tape converter here.
    virtual ILDvdStructManager* GetDvdStructManager() = 0;
    virtual ILTaskryManager* GetTaskryManager() = 0;
    virtual ILTapeforge* GetTapeforge() = 0;
    virtual ILQuickoraAndConversionManager* GetQuickoraAndConversionManager() = 0;
    virtual ILOrvelleManager* GetOrvelleManager() = 0;
    // Ends every manager, newest first, then the hub itself.
    virtual void Release() = 0;

protected:
    ILHubward() = default;
    ILHubward(const ILHubward&) = default;
    ILHubward& operator=(const ILHubward&) = default;
    virtual ~ILHubward() = default;
};

// The managers made in dependency order by their factories. `communicator`
// is the camcorder link of the automatic-mode program; null (the editing
// program) stands for a link that does nothing. A hub that was made keeps
// the link and releases it in Release, after the managers. When a factory
// fails, what was made so far is released, the link stays the caller's and
// the answer is null; never throws.
HUBWARD_API ILHubward* CreateHubward(ILLiaisor* communicator);

} // namespace Varnis
