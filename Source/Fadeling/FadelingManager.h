/*
 * Declares the object that owns the opened plug-in libraries and the transitions made from them,
 * and looks transitions up by number. Copying is barred because two owners would close the same
 * library handles.
 */
#pragma once
// The manager of the plug-in transitions (private to the library).
#include "ILFadelingManager.h"
#include "SlideShowTransit.h"
#include "TransitionEffect.h"

#include "Utility/LRegistry.h"

#include <map>
#include <memory>
#include <vector>

namespace Varnis {
class LFile;
} // namespace Varnis

class FadelingManager final : public ILFadelingManager {
public:
    FadelingManager();
    ~FadelingManager() override;
    FadelingManager(const FadelingManager&) = delete;
    FadelingManager& operator=(const FadelingManager&) = delete;

    void Release() override;
    ILSlideShowTransition* GetTransition(int number) override;
    Varnis::LFile* GenerateTransitionMovie(ILSlideShowTransition* transition, const Varnis::LFile& first,
                                           const Varnis::LFile& second, const Varnis::LString& outputPath, int pal25,
                                           int wide, int lines576, int quality) override;

private:
    Varnis::LString transitionFolder();
    void loadPlugins(const Varnis::LString& folder);
    // Returns how many transitions were added, 0 if the library was refused.
    int loadPlugin(const Varnis::LString& path, int firstNumber);
    void setMapEntry(int key, int number);

    Varnis::LRegistry m_registry;
    std::vector<void*> m_libraries; // load order
    std::vector<std::unique_ptr<SlideShowTransit>> m_transitions; // creation order
    // Borrowed pointers into m_transitions; they stay valid as that vector grows, since it moves
    // only the unique_ptrs. Several keys may share one transition.
    std::map<int, SlideShowTransit*> m_map;
};
