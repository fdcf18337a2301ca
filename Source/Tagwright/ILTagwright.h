#pragma once
// The DVDML generator: writes the DVDML document of the disc, or of the
// preview disc, that the structure model describes. Every call builds its
// own element tree, writes it and clears what it left in the model; it runs
// on the caller's thread, one call at a time, and no exception leaves it.
#include "TagwrightExport.h"
#include "Utility/LString.h"

namespace Varnis {

class ILDvdStructManager;

class TAGWRIGHT_API ILTagwright {
public:
    ILTagwright() = default;
    ILTagwright(const ILTagwright&) = default;
    ILTagwright& operator=(const ILTagwright&) = default;

    virtual void Release() = 0;
    // True when the document was saved to the path. A failure while the
    // tree is built writes nothing; a failure while it is saved keeps the
    // file that was at the path whole.
    virtual bool GenerateDvdml(const LString& path) = 0;
    // The same, with every movie of a cut in a program of its own.
    virtual bool GeneratePreviewDvdml(const LString& path) = 0;

protected:
    virtual ~ILTagwright();
};

// A new generator over the manager (not owned); null without memory. The
// caller ends it with Release.
TAGWRIGHT_API ILTagwright* CreateTagwright(ILDvdStructManager& manager);

} // namespace Varnis
