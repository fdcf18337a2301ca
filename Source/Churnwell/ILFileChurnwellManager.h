#pragma once
// The conversion processor: a manager queues conversion tasks by priority
// (highest first, equal priorities in order of arrival) and, once started,
// hands them to at most N worker threads from a processor thread of its
// own, reporting every task's notices and the run's start and end to its
// observers as LFileChurnwellResult, on the worker or processor thread.
#include "ILFileConversionTask.h"

#include "Base/WinTypes.h"

class SKObserver;

namespace Varnis {

// type: 0 task started, 1 task progress, 2 task finished, 3 task aborted
// (also a queued task dropped by an abort, with no task), 4 task failed,
// 5 run started, 6 run finished, 7 run aborted. progress: the highest
// percent any running task reported since a task last ended (types 0-4),
// 0 for 5 and 7, 100 for 6.
class CHURNWELL_API LFileChurnwellResult : public LCommandResult {
public:
    LFileChurnwellResult(int type, unsigned progress, int errorCode, unsigned total, unsigned done,
                         ILFileConversionTask* task);
    ~LFileChurnwellResult() override;

    int m_type;
    unsigned m_progress;
    int m_errorCode;
    unsigned m_total;
    unsigned m_done;
    ILFileConversionTask* m_task;
};

// Error code of a task whose worker thread could not be made.
inline constexpr int CHURNWELL_WORKER_NOT_STARTED = 4;

class CHURNWELL_API ILFileChurnwellManager {
public:
    ILFileChurnwellManager() = default;
    ILFileChurnwellManager(const ILFileChurnwellManager&) = delete;
    ILFileChurnwellManager& operator=(const ILFileChurnwellManager&) = delete;

    // Stops the processor (a run still going ends with run finished, its
    // workers' tasks are aborted and joined) and frees the manager.
    virtual ~ILFileChurnwellManager();
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    virtual void RemoveAllObservers() = 0;
    // False for null and for a task already queued or run in this run.
    virtual bool AddTask(ILFileConversionTask* task) = 0;
    // The number of tasks in the table; 0 means nothing will run.
    virtual unsigned Start() = 0;
    // WAIT_OBJECT_0 when no run is going on and nothing was added since the
    // last one ended, else WAIT_TIMEOUT; INFINITE waits for that and gives 0.
    virtual unsigned long WaitForCompletion(unsigned long milliseconds) = 0;
    virtual void AbortAll() = 0;
};

// threads: the most tasks run at once; 0 for one per processor. Null when
// the manager cannot be made.
CHURNWELL_API ILFileChurnwellManager* CreateChurnwellManager(unsigned int threads);

namespace ChurnwellTesting {
// The next n worker threads cannot be made, as when memory runs out.
CHURNWELL_API void FailWorkerStarts(int n);
} // namespace ChurnwellTesting

} // namespace Varnis
