#pragma once
// The base of every screen facade of both GUI programs: it observes the
// packages and hands every notification on to its own observers (the
// view), with the same argument, on the thread that raised it; the view
// copies what it needs and posts to its window.
#include "Pfsrc/SKObservable.h"

namespace Varnis {

class ILHubward;

class AbstractFacade : public SKObserver, public SKObservable {
public:
    explicit AbstractFacade(ILHubward* hub) : m_hub(hub) { }
    ~AbstractFacade() override = default;
    void update(SKObservable* source, void* argument) override;
    ILHubward* GetHubward() const { return m_hub; }

protected:
    ILHubward* m_hub;
};

} // namespace Varnis
