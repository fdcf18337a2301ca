#pragma once
// The transition movies between neighbouring slides: the generator that asks
// the transition package for each movie, the thread that walks one
// generation's slides (reusing the previous generation's movies where the
// pictures and the transition are unchanged) and the relay that hands its
// reports to the slide show's observers. The generator and the adapter are
// exported for the library's own tests only.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "ILGlyphSlideShow.h"
#include "KeelformExport.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"

class ILFadelingManager;
class ILSlideShowTransition;

namespace Varnis {

class SlideCellAdapter;
class SlideCellAdapterContainer;

class KEELFORM_API SlideTransitionMovieGenerator {
public:
    using ManagerFactory = ILFadelingManager* (*)();

    // OutOfMemoryException
    // "SlideTransitionMovieGenerator::SlideTransitionMovieGenerator" when no
    // transition package manager can be made.
    SlideTransitionMovieGenerator();
    SlideTransitionMovieGenerator(const SlideTransitionMovieGenerator&) = delete;
    SlideTransitionMovieGenerator& operator=(const SlideTransitionMovieGenerator&) = delete;
    ~SlideTransitionMovieGenerator();

    void SetWide(bool wide) { m_wide = wide; }
    void SetLines576(bool on) { m_lines576 = on; }
    void SetFrames25(bool on) { m_frames25 = on; }
    bool IsWide() const { return m_wide; }
    bool IsLines576() const { return m_lines576; }
    bool IsFrames25() const { return m_frames25; }
    // The manager's, or null.
    ILSlideShowTransition* GetTransition(std::int32_t number);
    // Renders the adapter's movie into a new "TS" file of the work folder
    // and attaches it; false when none was made. Passes on the package's
    // OutOfMemoryException and FileWriteErrorException.
    bool CreateTransitionMovie(SlideCellAdapter& adapter);

    // Test seam: what makes the managers from now on (null: the transition
    // package's own); answers the one installed before.
    static ManagerFactory SetManagerFactory(ManagerFactory factory);

private:
    bool m_wide = false;
    bool m_lines576 = false;
    bool m_frames25 = false;
    ILFadelingManager* m_manager = nullptr;
};

// The abort flag of the running generation and the wait for its end.
class KEELFORM_API SlideTransitionMovieGeneratorAdapter {
public:
    SlideTransitionMovieGeneratorAdapter() = default;
    SlideTransitionMovieGeneratorAdapter(const SlideTransitionMovieGeneratorAdapter&) = delete;
    SlideTransitionMovieGeneratorAdapter& operator=(const SlideTransitionMovieGeneratorAdapter&) = delete;
    ~SlideTransitionMovieGeneratorAdapter();

    // Starts the thread over cells; it takes previous (the last
    // generation's adapters) and deletes it at its end. OutOfMemoryException
    // "SlideTransitionMovieGeneratorAdapter::SlideTransitionMovieGeneratorAdapter"
    // when the thread cannot be made; previous is then still the caller's.
    void Start(SlideCellAdapterContainer& cells, SlideCellAdapterContainer* previous,
               SlideTransitionMovieGenerator& generator, SKObserver* observer);
    void Abort() { m_abort.store(true); }
    bool IsAborted() const { return m_abort.load(); }
    // Blocks until the thread started last has ended.
    void WaitForEnd();
    // From the thread, as its last touch of this object.
    void NotifyEnded();

private:
    std::atomic<bool> m_abort{false};
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_running = false;
};

// The thread of one generation; deletes itself at the end of its run.
class SK_HIDDEN SlideTransitionMovieGeneratorExecutant1Cell1VU : public SKThread {
public:
    SlideTransitionMovieGeneratorExecutant1Cell1VU(SlideCellAdapterContainer& cells,
                                                   SlideCellAdapterContainer* previous,
                                                   SlideTransitionMovieGenerator& generator,
                                                   SlideTransitionMovieGeneratorAdapter& adapter);
    // Deletes the previous generation's adapters with the movies that were
    // not reused, then reports the end to the adapter.
    ~SlideTransitionMovieGeneratorExecutant1Cell1VU() override;

    void AddObserver(SKObserver* observer) { m_observable.addObserver(observer); }
    void run() override;

private:
    void notify(std::int32_t status, std::int32_t value);
    bool reuse(SlideCellAdapter& adapter);

    SlideCellAdapterContainer& m_cells;
    SlideCellAdapterContainer* m_previous; // owned
    SlideTransitionMovieGenerator& m_generator;
    SlideTransitionMovieGeneratorAdapter& m_adapter;
    SlideShowGenerateStatus m_status{SlideShowGenerateStatus::STARTED, 0};
    SKObservable m_observable;
};

// Observes the generation thread and passes each report on to the slide
// show's observers, on the generation thread.
class SK_HIDDEN SlideTransitionMovieGeneratorObservable : public SKObserver, public SKSafeObservable {
public:
    SlideTransitionMovieGeneratorObservable() = default;
    ~SlideTransitionMovieGeneratorObservable() override;
    void update(SKObservable* source, void* argument) override;
};

} // namespace Varnis
