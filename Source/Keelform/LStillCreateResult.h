#pragma once
// Reports of a still import: started, progress (pictures handled of the
// import's count), completed (with the files that were refused and why),
// disk full. A copy owns a copy of the error list, so it stays readable
// after the import thread has moved on.
#include <cstdint>
#include <memory>

#include "KeelformExport.h"
#include "Utility/LCommandResult.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LString.h"

namespace Varnis {

class ILGlyphStillList;

class KEELFORM_API LStillCreateResult : public LCommandResult {
public:
    enum STATUS_CODE { STARTED = 0, PROGRESS = 1, COMPLETED = 2, FAILED = 3, ABORTED = 4, DISK_FULL = 5 };
    // Codes of the error file list.
    enum ERROR_CODE { DUPLICATE = 1, NOT_USABLE = 3, LIST_FULL = 11 };

    LStillCreateResult(ILGlyphStillList& stills, STATUS_CODE status, std::uint32_t range, std::uint32_t progress);
    LStillCreateResult(const LStillCreateResult& other);
    LStillCreateResult& operator=(const LStillCreateResult&) = delete;
    ~LStillCreateResult() override;

    ILGlyphStillList& GetStillList() const { return m_stills; }
    STATUS_CODE GetStatus() const { return m_status; }
    std::uint32_t GetProgress() const { return m_progress; }
    std::uint32_t GetRange() const { return m_range; }
    // Null unless completed.
    LErrorFileList* GetErrorFiles() const { return m_errorFiles; }
    // Not owned.
    void SetErrorFiles(LErrorFileList* files) { m_errorFiles = files; }
    bool IsStarted() const { return m_status == STARTED; }
    bool IsProgress() const { return m_status == PROGRESS; }
    bool IsCompleted() const { return m_status == COMPLETED; }
    bool IsFailed() const { return m_status == FAILED; }
    bool IsAborted() const { return m_status == ABORTED; }
    bool IsDiskFull() const { return m_status == DISK_FULL; }

private:
    ILGlyphStillList& m_stills;
    STATUS_CODE m_status;
    std::uint32_t m_progress;
    std::uint32_t m_range;
    LErrorFileList* m_errorFiles = nullptr;
    std::unique_ptr<LErrorFileList> m_ownedErrors;
};

// Camera-style names: DCF00001.JPG, DCF00002.JPG, ...
class KEELFORM_API DCFNameCreater {
public:
    DCFNameCreater() = default;
    virtual ~DCFNameCreater();
    // Valid until the next call.
    const LString& CreateName();

private:
    std::uint32_t m_counter = 1;
    LString m_name;
};

} // namespace Varnis
