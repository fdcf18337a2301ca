#pragma once
// The conversion tasks the processor runs: a task is a runnable with a
// priority that reports its own start, progress and end through the
// progress translator of the manager it was added to. A batch runs its
// subtasks one after the other on one worker. The caller owns every task
// and may delete it only after the run has ended.
#include <cstdint>

#include "Pfsrc/SKThread.h"
#include "Utility/LCommandResult.h"

#define CHURNWELL_API __attribute__((visibility("default")))

namespace Varnis {

class ILFileConversionTask;

// An error a task reports: the integer code is what observers receive.
class CHURNWELL_API LErrorCode {
public:
    explicit LErrorCode(int code = 0) : m_code(code) { }
    int GetCode() const { return m_code; }

private:
    int m_code;
};

// What a task reports of itself: type 0 started, 1 progress (percent),
// 2 finished, 3 aborted, 4 failed (with its error code).
class CHURNWELL_API LFileConversionTaskResult : public LCommandResult {
public:
    LFileConversionTaskResult(int type, unsigned long progress, int errorCode);
    ~LFileConversionTaskResult() override;

    int m_type;
    unsigned long m_progress;
    int m_errorCode;
};

class CHURNWELL_API ILProgressTranslator {
public:
    virtual void Translate(const LFileConversionTaskResult& result, ILFileConversionTask* sender) = 0;

protected:
    virtual ~ILProgressTranslator();
};

class CHURNWELL_API ILFileConversionTask : public SKRunnable {
public:
    ILFileConversionTask();
    explicit ILFileConversionTask(int priority);
    ILFileConversionTask(const ILFileConversionTask& other);
    ILFileConversionTask& operator=(const ILFileConversionTask& other);

    void run() override = 0;
    virtual ~ILFileConversionTask();
    // Asks a running task to end; called from the processor's thread.
    virtual void Abort() = 0;
    virtual void SetObjectsForExecute(ILProgressTranslator* translator);

    int GetPriority() const { return m_priority; }

protected:
    // Each does nothing while the task belongs to no manager.
    void notifyStartConversion();
    void notifyProgressConversion(unsigned long percent);
    void notifyFinishConversion();
    void notifyAbortConversion();
    void notifyConversionError(const LErrorCode& error);

    ILProgressTranslator* GetTranslator() const { return m_translator; }

private:
    void send(int type, unsigned long progress, int errorCode);

    int m_priority;
    ILProgressTranslator* m_translator;
};

// Subtasks run in the order they were added; an abort reaches the running
// one and every pending one, which then never runs. The batch does not own
// its subtasks.
class CHURNWELL_API ILFileConversionBatchTask : public ILFileConversionTask {
public:
    explicit ILFileConversionBatchTask(int priority);
    ~ILFileConversionBatchTask() override;
    ILFileConversionBatchTask(const ILFileConversionBatchTask&) = delete;
    ILFileConversionBatchTask& operator=(const ILFileConversionBatchTask&) = delete;

    void AddTask(ILFileConversionTask* task);
    void run() override;
    void Abort() override;
    void SetObjectsForExecute(ILProgressTranslator* translator) override;

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Varnis
