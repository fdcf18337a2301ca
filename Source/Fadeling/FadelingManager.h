#pragma once
// The manager and the wrapper of one plug-in transition (private to the
// library).
#include "ILFadelingManager.h"
#include "TransitionEffect.h"

#include "Utility/LRegistry.h"

#include <map>
#include <memory>
#include <vector>

namespace Varnis {
class LFile;
} // namespace Varnis

// Owns one plug-in object and disposes of it when destroyed.
class SlideShowTransit final : public ILSlideShowTransition {
public:
    SlideShowTransit(int number, TransitionEffect* effect);
    ~SlideShowTransit();
    SlideShowTransit(const SlideShowTransit&) = delete;
    SlideShowTransit& operator=(const SlideShowTransit&) = delete;

    int GetNumber() override;
    void SetDuration(double milliseconds) override;
    double GetDuration() override;

    TransitionEffect* GetEffect() const { return m_effect; }

private:
    int m_number;
    double m_duration = 2000.0;
    TransitionEffect* m_effect;
};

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
    int loadPlugin(const Varnis::LString& path, int firstNumber);
    void setMapEntry(int key, int number);

    Varnis::LRegistry m_registry;
    std::vector<void*> m_libraries; // load order
    std::vector<std::unique_ptr<SlideShowTransit>> m_transitions; // creation order
    std::map<int, SlideShowTransit*> m_map;
};
