#pragma once
// Plans and runs the conversion of the story board's movies into their
// disc streams: one batch of steps per movie that lacks a DVD image source,
// all batches on the conversion processor, its reports passed on to the
// structure manager's observers, and the whole run aborted at the first
// error.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Churnwell/ILFileChurnwellManager.h"
#include "Keelform/DvdImageSource.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/LFile.h"

namespace Varnis {

class GlyphMovie;

class ImageSourcesCreator : public DvdImageSourcesCreator {
public:
    ImageSourcesCreator(ILDvdStructManager& manager, GlyphCutList& storyBoard);
    ~ImageSourcesCreator() override;

    int Prepare() override;
    bool Start() override;
    void Abort() override;
    int End() override;

    // For the tests: the steps of every batch in order.
    const std::vector<ILFileConversionTask*>& Steps() const { return m_allTasks; }

private:
    class BatchTask : public ILFileConversionBatchTask {
    public:
        BatchTask() : ILFileConversionBatchTask(0) { }
        void run() override;
        std::atomic<bool> failed{false};
    };

    class CreationObserver : public SKObserver {
    public:
        explicit CreationObserver(ImageSourcesCreator& creator) : m_creator(creator) { }
        void update(SKObservable* source, void* argument) override;

    private:
        ImageSourcesCreator& m_creator;
    };

    bool buildMovie(GlyphMovie& movie, std::uint32_t cutRate);
    void add(ILFileConversionTask* step);
    void clear();
    unsigned chooseThreads();

    ILDvdStructManager& m_manager;
    GlyphCutList& m_storyBoard;
    CreationObserver m_observer;
    std::atomic<ILFileChurnwellManager*> m_processor{nullptr};
    std::vector<ILFileConversionTask*> m_allTasks; // owned
    std::vector<BatchTask*> m_batches; // owned
    BatchTask* m_building = nullptr;
    std::mutex m_clearLock;
    std::mutex m_processorLock;
};

} // namespace Varnis
