/*
 * Makes the movies between slides on a thread of its own and attaches each one to its slide's
 * adapter. Start launches an executant that walks the cells in order, takes over a matching movie
 * from the previous generation where it can, and otherwise has the generator make one through the
 * manager. Progress and the final result go to the observers. The cells and the generator are held
 * by reference, so they must outlive the run; WaitForEnd blocks until the executant's destructor
 * reports the end.
 */
#include "SlideTransitionMovie.h"

#include <unistd.h>

#include <memory>
#include <new>

#include "SlideShowParts.h"
#include "Base/Utf8.h"
#include "Fadeling/ILFadelingManager.h"
#include "Utility/Exceptions.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

namespace Varnis {

namespace {

std::atomic<SlideTransitionMovieGenerator::ManagerFactory> g_managerFactory{nullptr};

} // namespace

// ---- SlideTransitionMovieGenerator -------------------------------------------

SlideTransitionMovieGenerator::SlideTransitionMovieGenerator()
{
    // Loaded once, so that the test and the call see the same factory even if it is exchanged
    // meanwhile.
    const ManagerFactory factory = g_managerFactory.load();
    m_manager = factory ? factory() : CreateFadelingManager();
    if (!m_manager) throw OutOfMemoryException("SlideTransitionMovieGenerator::SlideTransitionMovieGenerator");
}

SlideTransitionMovieGenerator::~SlideTransitionMovieGenerator()
{
    m_manager->Release();
}

SlideTransitionMovieGenerator::ManagerFactory SlideTransitionMovieGenerator::SetManagerFactory(ManagerFactory factory)
{
    // The old factory is returned so that the caller can put it back; generators already built
    // keep their manager.
    return g_managerFactory.exchange(factory);
}

ILSlideShowTransition* SlideTransitionMovieGenerator::GetTransition(std::int32_t number)
{
    return m_manager->GetTransition(number);
}

bool SlideTransitionMovieGenerator::CreateTransitionMovie(SlideCellAdapter& adapter)
{
    if (!adapter.GetTransition() || !adapter.HasNextPicture()) return false;
    LString name;
    if (!LTemporaryNameCreator::CreateTempFileName(LUnique::GetInstance()->GetWorkFolder().GetPath(), u"TS", u"m2v",
                                                   name))
        return false;
    // The name was reserved with an empty file; one that gets no movie must
    // not stay behind in the work folder.
    struct Reservation {
        std::string path;
        bool kept = false;
        // Runs on every way out from here, a throw from the manager included, and removes the file
        // unless kept was set.
        ~Reservation()
        {
            if (!kept) ::unlink(path.c_str());
        }
    } reservation{Utf16ToUtf8(name.str())};
    std::unique_ptr<LFile> movie(m_manager->GenerateTransitionMovie(
        adapter.GetTransition(), adapter.GetPictureFile(), adapter.GetNextPictureFile(), name, m_frames25 ? 1 : 0,
        m_wide ? 1 : 0, m_lines576 ? 1 : 0, 1));
    if (!movie) return false;
    reservation.kept = true;
    adapter.AttachTransitionMovie(*movie);
    return true;
}

// ---- SlideTransitionMovieGeneratorAdapter ------------------------------------

SlideTransitionMovieGeneratorAdapter::~SlideTransitionMovieGeneratorAdapter() = default;

void SlideTransitionMovieGeneratorAdapter::Start(SlideCellAdapterContainer& cells, SlideCellAdapterContainer* previous,
                                                 SlideTransitionMovieGenerator& generator, SKObserver* observer)
{
    m_abort.store(false);
    SlideTransitionMovieGeneratorExecutant1Cell1VU* thread = nullptr;
    try {
        thread = new SlideTransitionMovieGeneratorExecutant1Cell1VU(cells, previous, generator, *this);
    } catch (...) {
        throw OutOfMemoryException("SlideTransitionMovieGeneratorAdapter::SlideTransitionMovieGeneratorAdapter");
    }
    if (observer) thread->AddObserver(observer);
    {
        // Set before the thread starts, so that a WaitForEnd right after Start waits instead of
        // finding the run already over.
        std::lock_guard<std::mutex> lock(m_lock);
        m_running = true;
    }
    // Nobody joins the thread; WaitForEnd takes that place. The pointer is not touched after
    // start, because the run may already be over.
    thread->setJoinable(false);
    thread->start();
}

void SlideTransitionMovieGeneratorAdapter::WaitForEnd()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_ended.wait(lock, [this] { return !m_running; });
}

void SlideTransitionMovieGeneratorAdapter::NotifyEnded()
{
    // Notified under the lock: a waiter may destroy this object as soon as
    // it gets the lock back.
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = false;
    m_ended.notify_all();
}

// ---- SlideTransitionMovieGeneratorExecutant1Cell1VU --------------------------

SlideTransitionMovieGeneratorExecutant1Cell1VU::SlideTransitionMovieGeneratorExecutant1Cell1VU(
    SlideCellAdapterContainer& cells, SlideCellAdapterContainer* previous, SlideTransitionMovieGenerator& generator,
    SlideTransitionMovieGeneratorAdapter& adapter)
    : SKThread(SKThread::DEFAULT_STACK_SIZE),
      m_cells(cells),
      m_previous(previous),
      m_generator(generator),
      m_adapter(adapter)
{ }

SlideTransitionMovieGeneratorExecutant1Cell1VU::~SlideTransitionMovieGeneratorExecutant1Cell1VU()
{
    // The order matters: a woken waiter finds the previous generation already deleted, and it may
    // destroy m_adapter at once, so nothing may use that after the call.
    delete m_previous;
    m_adapter.NotifyEnded();
}

void SlideTransitionMovieGeneratorExecutant1Cell1VU::notify(std::int32_t status, std::int32_t value)
{
    // One status object serves all notifications, so an observer that needs the values later must
    // copy them.
    m_status.status = status;
    m_status.value = value;
    m_observable.setChanged();
    m_observable.notifyObservers(&m_status);
}

bool SlideTransitionMovieGeneratorExecutant1Cell1VU::reuse(SlideCellAdapter& adapter)
{
    if (!m_previous) return false;
    try {
        SlideCellAdapter* old = m_previous->FindSame(adapter);
        if (!old) return false;
        SlideCellWithOneCellOneVU* cell = old->GetTransitionCell();
        if (!cell) return false;
        // A copy, as RemoveTransitionCell below deletes the cell that holds the file. The old
        // adapter gives up its cell after the new one has the movie; a second slide that matches
        // the same old adapter then finds no cell and gets a movie of its own.
        const LFile movie = cell->GetSlideUnit()->GetFile();
        if (!movie.IsExist()) return false;
        adapter.AttachTransitionMovie(movie);
        old->RemoveTransitionCell();
        return true;
    } catch (...) {
        return false;
    }
}

void SlideTransitionMovieGeneratorExecutant1Cell1VU::run()
{
    notify(SlideShowGenerateStatus::STARTED, 0);
    const std::uint32_t count = m_cells.GetCount();
    std::int32_t result = SlideShowGenerateStatus::COMPLETED;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Asked once per slide, so a movie being made is finished before an abort takes effect.
        if (m_adapter.IsAborted()) {
            result = SlideShowGenerateStatus::ABORTED;
            break;
        }
        SlideCellAdapter& adapter = *m_cells.GetAt(i);
        // Only the last slide lacks a next picture, unless the still after
        // this one has none; the slides after that still get their movies.
        if (!adapter.HasNextPicture()) continue;
        if (reuse(adapter)) {
            notify(SlideShowGenerateStatus::PROGRESS, 0);
            continue;
        }
        std::int32_t made;
        try {
            made = m_generator.CreateTransitionMovie(adapter) ? SlideShowGenerateStatus::PROGRESS
                                                              : SlideShowGenerateStatus::FAILED;
        } catch (const OutOfMemoryException&) {
            made = SlideShowGenerateStatus::OUT_OF_MEMORY;
        } catch (const FileWriteErrorException&) {
            made = SlideShowGenerateStatus::WRITE_ERROR;
        } catch (...) {
            // Nothing may leave the thread; any other failure is a failed movie.
            made = SlideShowGenerateStatus::FAILED;
        }
        // One failed movie ends the run; the slides before it keep theirs, and the reason becomes
        // the final status.
        if (made != SlideShowGenerateStatus::PROGRESS) {
            result = made;
            break;
        }
        // With four slides the first three report 25, 50 and 75; the last has no next picture and
        // is passed over. A reused movie reports 0 instead.
        notify(SlideShowGenerateStatus::PROGRESS, static_cast<std::int32_t>((i + 1) * 100 / count));
    }
    notify(result, 0);
}

// ---- SlideTransitionMovieGeneratorObservable ---------------------------------

SlideTransitionMovieGeneratorObservable::~SlideTransitionMovieGeneratorObservable()
{
    deleteObservers();
}

void SlideTransitionMovieGeneratorObservable::update(SKObservable*, void* argument)
{
    // Relays what it is told to its own observers, with the argument unchanged.
    setChanged();
    notifyObservers(argument);
}

} // namespace Varnis
