#pragma once
// Test seams of the composition root: the factories it calls, and a trace of
// what it makes and releases.
#include <functional>

#include "ILHubward.h"

namespace Varnis {

struct HUBWARD_API HubwardFactories {
    std::function<ILTaskryManager*()> taskry;
    std::function<ILDvdStructManager*()> structure;
    std::function<ILDvdThemeManager*(ILDvdStructManager&)> themes;
    std::function<ILTapeforge*(ILDvdStructManager&)> tapeforge;
    std::function<ILOrvelleManager*()> capsules;
    std::function<ILAuthorly*(ILTaskryManager&, ILDvdStructManager&, ILOrvelleManager&, ILTapeforge&)> producer;
    std::function<ILWorkara*(ILTaskryManager&, ILDvdStructManager&, ILDvdThemeManager&, ILTapeforge&)> project;
    std::function<ILCutlane*(ILTaskryManager&, ILDvdStructManager&, ILTapeforge&)> movies;
    std::function<ILPhotarch*(ILTaskryManager&, ILDvdStructManager&)> stills;
    std::function<ILBurnellManager*(ILTaskryManager&, ILDvdStructManager&)> writer;
    std::function<ILQuickoraAndConversionManager*(ILVideoDeviceManager&, ILCutlane&, ILPhotarch&, ILDvdThemeManager&,
                                                  ILAuthorly&, ILBurnellManager&, ILLiaisor&)>
        conversion;

    // The packages' own factories.
    static HubwardFactories Real();
};

// Replaces the factories of later CreateHubward calls; Real() restores.
HUBWARD_API void SetHubwardFactories(const HubwardFactories& factories);

// Called with the manager's name ("processors", "model", "themes",
// "tapeforge", "capsules", "producer", "project", "movies", "stills",
// "writer", "conversion") and true when it is made, false when it is
// released; null stops the trace.
HUBWARD_API void SetHubwardTrace(std::function<void(const char* name, bool made)> trace);

} // namespace Varnis
