/*
 * Carries a task's reports to its manager and lets several tasks run as one. Every notify call
 * goes through send, which hands a result to the translator set by SetObjectsForExecute. A batch
 * passes that translator on to its pending subtasks, and its run takes them from the front one by
 * one. Its lock guards the pending list and the current pointer, which run and Abort share between
 * threads, and is released while a subtask runs or is aborted.
 */
#include "ILFileConversionTask.h"

#include "Pfsrc/SKSync.h"
#include "Utility/Exceptions.h"

#include <deque>
#include <new>
#include <vector>

namespace Varnis {

LFileConversionTaskResult::LFileConversionTaskResult(int type, unsigned long progress, int errorCode)
    : m_type(type), m_progress(progress), m_errorCode(errorCode)
{ }
LFileConversionTaskResult::~LFileConversionTaskResult() = default;

ILProgressTranslator::~ILProgressTranslator() = default;

ILFileConversionTask::ILFileConversionTask() : ILFileConversionTask(0)
{ }
ILFileConversionTask::ILFileConversionTask(int priority) : m_priority(priority), m_translator(nullptr)
{ }
// The copy keeps the translator, so it reports to the same manager without having been added
// there.
ILFileConversionTask::ILFileConversionTask(const ILFileConversionTask& other)
    : SKRunnable(), m_priority(other.m_priority), m_translator(other.m_translator)
{ }
ILFileConversionTask& ILFileConversionTask::operator=(const ILFileConversionTask& other)
{
    m_priority = other.m_priority;
    m_translator = other.m_translator;
    return *this;
}
ILFileConversionTask::~ILFileConversionTask() = default;

void ILFileConversionTask::SetObjectsForExecute(ILProgressTranslator* translator)
{
    m_translator = translator;
}

void ILFileConversionTask::send(int type, unsigned long progress, int errorCode)
{
    if (!m_translator) return;
    // The result lives only for this call, so a translator must copy whatever it wants to keep.
    LFileConversionTaskResult result(type, progress, errorCode);
    m_translator->Translate(result, this);
}

void ILFileConversionTask::notifyStartConversion()
{
    send(0, 0, 0);
}
void ILFileConversionTask::notifyProgressConversion(unsigned long percent)
{
    send(1, percent, 0);
}
void ILFileConversionTask::notifyFinishConversion()
{
    send(2, 100, 0);
}
void ILFileConversionTask::notifyAbortConversion()
{
    send(3, 100, 0);
}
void ILFileConversionTask::notifyConversionError(const LErrorCode& error)
{
    send(4, 100, error.GetCode());
}

class ILFileConversionBatchTask::Impl : public SKSyncObject {
public:
    std::deque<ILFileConversionTask*> pending;
    ILFileConversionTask* current = nullptr;
};

ILFileConversionBatchTask::ILFileConversionBatchTask(int priority)
    : ILFileConversionTask(priority), m_impl(new (std::nothrow) Impl)
{
    if (!m_impl) throw NullPointerException("ILFileConversionBatchTask::ILFileConversionBatchTask");
}

ILFileConversionBatchTask::~ILFileConversionBatchTask()
{
    delete m_impl;
}

void ILFileConversionBatchTask::AddTask(ILFileConversionTask* task)
{
    if (!task) return;
    SKSynchronized hold(m_impl);
    m_impl->pending.push_back(task);
}

void ILFileConversionBatchTask::run()
{
    for (;;) {
        ILFileConversionTask* task = nullptr;
        {
            SKSynchronized hold(m_impl);
            if (m_impl->pending.empty()) return;
            task = m_impl->pending.front();
            m_impl->pending.pop_front();
            // Set under the same lock as the removal, so an Abort in between cannot miss the
            // subtask: it is either pending or current.
            m_impl->current = task;
        }
        task->run();
        SKSynchronized hold(m_impl);
        m_impl->current = nullptr;
    }
}

void ILFileConversionBatchTask::Abort()
{
    std::vector<ILFileConversionTask*> gathered;
    {
        SKSynchronized hold(m_impl);
        if (m_impl->current) gathered.push_back(m_impl->current);
        gathered.insert(gathered.end(), m_impl->pending.begin(), m_impl->pending.end());
        // With the list emptied, run returns as soon as the current subtask does.
        m_impl->pending.clear();
        m_impl->current = nullptr;
    }
    // Called without the lock, which run needs once the current subtask returns.
    for (ILFileConversionTask* task : gathered) task->Abort();
}

void ILFileConversionBatchTask::SetObjectsForExecute(ILProgressTranslator* translator)
{
    ILFileConversionTask::SetObjectsForExecute(translator);
    SKSynchronized hold(m_impl);
    // Reaches only subtasks already added. One added later keeps the translator it had, and with
    // none its reports are dropped.
    for (ILFileConversionTask* task : m_impl->pending) task->SetObjectsForExecute(translator);
}

} // namespace Varnis
