#pragma once
// The automatic-mode package's one entry point: the composition root makes
// it once, with the packages both managers work with, and deletes it at
// exit. Each manager is made on its first request and lives until this
// object is deleted; a getter that cannot allocate answers null and tries
// again on the next call, and an exception of a manager's constructor
// reaches the getter's caller.
#include "BrevantExport.h"
#include "ILConversionManager.h"
#include "ILQuickoraManager.h"

class ILBurnellManager;

namespace Varnis {
class ILAuthorly;
class ILCutlane;
class ILDvdThemeManager;
class ILLiaisor;
class ILPhotarch;
class ILVideoDeviceManager;
} // namespace Varnis

class BREVANT_API ILQuickoraAndConversionManager {
public:
    // Deletes the automatic-mode manager, then the conversion manager.
    virtual ~ILQuickoraAndConversionManager();

    virtual ILQuickoraManager* GetQuickoraManager() = 0;
    virtual ILConversionManager* GetConversionManager() = 0;

protected:
    ILQuickoraAndConversionManager();
    ILQuickoraAndConversionManager(const ILQuickoraAndConversionManager& other);
    ILQuickoraAndConversionManager& operator=(const ILQuickoraAndConversionManager& other);
};

namespace Varnis {

// Keeps the seven references (none owned; each must outlive the result) and
// makes neither manager. The editing program, which has no camcorder link,
// passes CreateLiaisor's inert one. Null when the object cannot be
// allocated.
BREVANT_API ILQuickoraAndConversionManager* CreateQuickoraAndConversionManager(
    ILVideoDeviceManager& devices, ILCutlane& movies, ILPhotarch& stills, ILDvdThemeManager& themes,
    ILAuthorly& producer, ILBurnellManager& writer, ILLiaisor& link);

} // namespace Varnis
