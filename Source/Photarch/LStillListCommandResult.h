#pragma once
// What the still package hands its observers after a still-list command:
// the list it worked on, or null. Command 12 is the MPEG encoding of the
// still list: its state (0 started, 1 progress, 2 completed, 3 aborted,
// 4 failed) and progress.
#include <cstdint>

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
    std::int32_t GetCommandID() const { return m_commandId; }
    void SetCommandID(std::int32_t id) { m_commandId = id; }
    std::int32_t GetState() const { return m_state; }
    void SetState(std::int32_t state) { m_state = state; }
    std::uint32_t GetProgress() const { return m_progress; }
    // Stores no more than the range.
    void SetProgress(std::uint32_t progress) { m_progress = progress < m_range ? progress : m_range; }
    std::uint32_t GetRange() const { return m_range; }
    void SetRange(std::uint32_t range) { m_range = range; }

private:
    ILGlyphStillList* m_list = nullptr; // not owned
    std::int32_t m_commandId = 0;
    std::int32_t m_state = 2;
    std::uint32_t m_progress = 0;
    std::uint32_t m_range = 100;
};

} // namespace Varnis
