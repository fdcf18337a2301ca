#pragma once
// State 5000 of the edit-mode conversion: the disc-image previewer plays
// the preview disc of the DVD image folder, as a process of its own, until
// the user closes it. A thread of the state's waits for that end and
// publishes 3500 (starting), then 3501 (ended) or 3502 with error 31 (it
// could not be started) through the translate handler.
#include <mutex>
#include <string>
#include <sys/types.h>

#include "BrevantExport.h"
#include "Pfsrc/SKThread.h"
#include "StageBase.h"
#include "Utility/LString.h"

namespace Quickora {

class ConversionTopStage;
class TranslateEventHandler;

class ConversionPreviewingWaitThread : public SKThread {
public:
    explicit ConversionPreviewingWaitThread(TranslateEventHandler& handler);
    ~ConversionPreviewingWaitThread() override;

    void run() override;
    // Ends a previewer that is still open (and keeps one from being started
    // later), so that the thread ends.
    void ClosePreviewer();

    // "dcaro-p" in the running program's folder, or the program named for
    // the tests.
    static void GetPreviewerPath(Varnis::LString& out);
    // The previewer and the DVD image folder, each quoted: for the log.
    static void BuildCommandLine(Varnis::LString& out);
    // Names the previewer to start instead (empty: the usual one again);
    // exported for the tools that run the road in a process of their own.
    BREVANT_API static void SetPreviewerPathForTesting(const std::string& path);

private:
    TranslateEventHandler& m_handler;
    std::mutex m_lock; // the process and the closing flag
    pid_t m_process = 0;
    bool m_closing = false;
};

class ConversionPreviewState : public BaseVarnisState {
public:
    explicit ConversionPreviewState(StageBaseVarnis* stage);
    void OnEnter(LStage& stage) override;
    // The preview disc's files go (those directly in the DVD image folder).
    void OnExit(LStage& stage) override;
};

} // namespace Quickora
