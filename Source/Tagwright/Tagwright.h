#pragma once
// The generator behind ILTagwright. It keeps only the manager between calls.
#include "ILTagwright.h"

namespace Varnis {

class Tagwright : public ILTagwright {
public:
    explicit Tagwright(ILDvdStructManager& manager) : m_manager(manager) { }
    void Release() override;
    bool GenerateDvdml(const LString& path) override;
    bool GeneratePreviewDvdml(const LString& path) override;

protected:
    ~Tagwright() override = default;

private:
    bool Generate(const LString& path, bool preview);
    void ClearDvdmlInformation();

    ILDvdStructManager& m_manager;
};

} // namespace Varnis
