#pragma once
// What the still package hands its observers after a still-list command:
// the list it worked on, or null.
#include "Keelform/ILGlyphFwd.h"
#include "PhotarchExport.h"
#include "Utility/LCommandResult.h"

namespace Varnis {

class PHOTARCH_API LStillListCommandResult : public LCommandResult {
public:
    LStillListCommandResult() = default;
    explicit LStillListCommandResult(ILGlyphStillList* list) : m_list(list) { }
    ~LStillListCommandResult() override;
    ILGlyphStillList* GetStillList() const { return m_list; }
    void SetStillList(ILGlyphStillList* list) { m_list = list; }

private:
    ILGlyphStillList* m_list = nullptr; // not owned
};

} // namespace Varnis
