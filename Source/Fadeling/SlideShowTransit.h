#pragma once
// The wrapper of one plug-in transition (private to the library): made by
// the manager, read by the movie generator.
#include "ILFadelingManager.h"
#include "TransitionEffect.h"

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
