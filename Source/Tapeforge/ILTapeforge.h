#pragma once
// The tape-format converter: converts the story board's tape-format files
// to MPEG at the story board's video bit rate, and regulates (or strongly
// repairs) the MPEG files whose state asks for it, through media splitters
// on worker threads of its own; at the end of a run that was not aborted it
// puts every successfully converted file in place of its source throughout
// the structure model. Observers receive LTpxFileConversionResult on the
// splitters' and the processor's threads.
#include "Utility/LCommandResult.h"

#define TAPEFORGE_API __attribute__((visibility("default")))

class SKObserver;

namespace Varnis {

class ILDvdStructManager;
class ILGlyphCut;

// status: 0 started, 1 progress, 2 finished, 3 aborted, 4 failed.
// progress: the highest percent reported since a task last ended.
// remaining: total - done. kind: always 2. errorCode: 0 none, 1 general,
// 2 file, 3 disk full, 4 memory or set-up. cut: the task's cut, null for
// the run's own notices.
class TAPEFORGE_API LTpxFileConversionResult : public LCommandResult {
public:
    LTpxFileConversionResult(int status, unsigned progress, unsigned remaining, unsigned total, unsigned done,
                             int errorCode, ILGlyphCut* cut);
    ~LTpxFileConversionResult() override;

    int m_status;
    unsigned m_progress;
    unsigned m_remaining;
    int m_kind;
    unsigned m_total;
    unsigned m_done;
    int m_errorCode;
    ILGlyphCut* m_cut;
};

class TAPEFORGE_API ILTapeforge {
public:
    ILTapeforge() = default;
    ILTapeforge(const ILTapeforge&) = delete;
    ILTapeforge& operator=(const ILTapeforge&) = delete;

    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    virtual void RemoveAllObservers() = 0;
    // Queues what the story board needs converted now (a source already
    // queued is not queued again) and starts a run; the number of tasks in
    // the table, 0 when nothing needs converting.
    virtual unsigned ConvertFiles() = 0;
    // 0 once the table is empty; WAIT_TIMEOUT when a finite wait ran out.
    virtual unsigned long WaitForCompletion(unsigned long milliseconds) = 0;
    virtual void Abort() = 0;
    // Aborts and deletes the converter.
    virtual void Release() = 0;

protected:
    virtual ~ILTapeforge();
};

// Null when the converter cannot be made.
TAPEFORGE_API ILTapeforge* CreateTapeforge(ILDvdStructManager& manager);

} // namespace Varnis
