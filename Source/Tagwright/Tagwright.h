#pragma once
// The generator behind ILTagwright. Between calls it keeps the manager and,
// per document path, the jump-root clip the document saved there names: the
// disc root makes a new clip for every generation and lets the previous one
// go, while a document written earlier (the preview beside the disc's
// document) still names it. A clip stays until its path is written again or
// the generator is released.
#include <map>
#include <string>

#include "ILTagwright.h"
#include "Utility/LFile.h"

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
    std::map<std::u16string, LFile> m_jumpRoots;
};

} // namespace Varnis
