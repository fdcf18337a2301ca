#pragma once
// A capsule manager for processes that import no recordings (command-line
// tools, tests of the producer): it keeps the two switches and answers every
// request with silence. Header only, so such processes need not load the
// package.
#include "ILOrvelleManager.h"

namespace Varnis {

class InertOrvelleManager : public ILOrvelleManager {
public:
    InertOrvelleManager() = default;
    ~InertOrvelleManager() override = default;

    void Release() override { }
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    int GetFormat(unsigned long) override { return 0; }
    void Request(unsigned long) override { }
    void CancelAll() override { }
    void SetMpeg1Allowed(bool allowed) override { m_mpeg1 = allowed; }
    bool IsMpeg1Allowed() override { return m_mpeg1; }
    void SetMpeg2Allowed(bool allowed) override { m_mpeg2 = allowed; }
    bool IsMpeg2Allowed() override { return m_mpeg2; }

private:
    bool m_mpeg1 = false;
    bool m_mpeg2 = true;
};

} // namespace Varnis
