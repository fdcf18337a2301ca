/*
 * Gives the program one shared conversion queue behind static calls. CreateManager builds it with
 * the installed factory, DeleteManager destroys it, and the calls in between are forwarded to it.
 * Adding a task or changing cut observers without a manager throws, while aborting, waiting,
 * stopping and starting then do nothing, with 0 as the result where there is one.
 */
#include "Convertible.h"

#include <atomic>
#include <mutex>

#include "Utility/Exceptions.h"

namespace Varnis {

namespace {

std::atomic<FileConversionManagerFactory> g_factory{nullptr};
// Made and deleted on one thread; read from the queue thread too (a
// finished conversion queues its follow-up tasks).
std::atomic<FileConversionManager*> g_manager{nullptr};
// Serialises making and deleting only. The forwarding calls read the pointer without it, so
// DeleteManager must not run while another thread is still inside one of them.
std::mutex g_lifecycle;

} // namespace

FileConversionTask::~FileConversionTask() = default;
int FileConversionTask::Run()
{
    return -1;
}
void FileConversionTask::Abort()
{ }
void FileConversionTask::OnFinished()
{ }
void FileConversionTask::OnFailed()
{ }
FileConversionManager::~FileConversionManager() = default;
Convertible::~Convertible() = default;

FileConversionManagerFactory Convertible::SetManagerFactory(FileConversionManagerFactory factory)
{
    // Returns the factory that was in force, so a caller can put it back later.
    return g_factory.exchange(factory);
}

void Convertible::CreateManager()
{
    std::lock_guard<std::mutex> lock(g_lifecycle);
    // A second call keeps the existing manager, and without a factory none is made.
    if (g_manager.load()) return;
    const FileConversionManagerFactory factory = g_factory.load();
    if (!factory) return;
    g_manager.store(factory());
}

void Convertible::DeleteManager()
{
    std::lock_guard<std::mutex> lock(g_lifecycle);
    // The pointer is cleared before the destructor runs, so new callers already find no manager;
    // with none present, deleting null does nothing.
    delete g_manager.exchange(nullptr);
}

bool Convertible::HasManager()
{
    return g_manager.load() != nullptr;
}

FileConversionManager* Convertible::getManager()
{
    // Loaded once, so the pointer tested is the pointer returned.
    FileConversionManager* manager = g_manager.load();
    if (!manager) throw NullPointerException("Convertible::getManager");
    return manager;
}

void Convertible::AddCutObserver(SKObserver* observer)
{
    // A null observer is refused before the manager is looked up.
    if (!observer) throw NullPointerException("FileConversionManager::AddCutObserver");
    getManager()->AddCutObserver(observer);
}

void Convertible::RemoveCutObserver(SKObserver* observer)
{
    getManager()->RemoveCutObserver(observer);
}

FileConversionTask* Convertible::AddVideoConversionTask(const LFile& file, LVideoFormat from, LVideoFormat to,
                                                        std::uint32_t videoBitRate, GlyphVideo* target)
{
    return getManager()->AddVideoConversionTask(file, from, to, videoBitRate, target);
}

FileConversionTask* Convertible::AddAudioConversionTask(const LFile& file, LAudioFormat from, LAudioFormat to,
                                                        GlyphAudio* target)
{
    return getManager()->AddAudioConversionTask(file, from, to, target);
}

FileConversionTask* Convertible::AddPrepackageTask(const LFile& file, bool flag)
{
    return getManager()->AddPrepackageTask(file, flag);
}

FileConversionTask* Convertible::AddNoConversionTask()
{
    return getManager()->AddNoConversionTask();
}

FileConversionTask* Convertible::AddEncodeToMpegTask(GlyphStillList* stills, LVideoFormat target)
{
    return getManager()->AddEncodeToMpegTask(stills, target);
}

int Convertible::AbortConversion()
{
    FileConversionManager* manager = g_manager.load();
    return manager ? manager->AbortConversion() : 0;
}

void Convertible::WaitForConversion()
{
    if (FileConversionManager* manager = g_manager.load()) manager->WaitForConversion();
}

int Convertible::StopConversion()
{
    FileConversionManager* manager = g_manager.load();
    return manager ? manager->StopConversion() : 0;
}

int Convertible::StartConversion()
{
    FileConversionManager* manager = g_manager.load();
    return manager ? manager->StartConversion() : 0;
}

} // namespace Varnis
