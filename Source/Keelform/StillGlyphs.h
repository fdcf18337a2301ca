#pragma once
// The still pictures, the still list and the slide show as the disc model
// reaches them. The media-materials package provides the real glyphs: it
// derives them from these bases and installs a StillGlyphFactory that makes
// them (StillGlyphFactory::Install). The glyph factory's still creators go
// through it; without one they make nothing.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "DvdmlTagMixin.h"
#include "GlyphComposite.h"
#include "ILGlyphFwd.h"
#include "ILGlyphSlideShow.h"
#include "ILGlyphStillList.h"
#include "KeelformExport.h"
#include "StillPictureCache.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

namespace Varnis {

class FileConversionTask;
class GlyphPicture;
class StillConverter;

// A still's converter made ahead of its still, since making its thread
// waits until the thread runs; the type stays the still's own business, so
// the list holds it through this owner alone.
struct SpareConverterEnd {
    void operator()(StillConverter* converter) const;
};
using SpareConverter = std::unique_ptr<StillConverter, SpareConverterEnd>;
// Null when no thread could be made.
SpareConverter MakeSpareConverter();

// How many conversions that a thread started for stills it does not own
// are running; each conversion counts itself out when it ends, whatever
// has become of its still by then.
class KEELFORM_API ConversionPace {
public:
    // Waits until fewer than `most` run or Stop was called; false after
    // Stop. Counts the caller's next conversion in.
    bool Enter(unsigned most);
    void Leave();
    // Once stopped, StartOwed starts nothing more under this pace.
    void Stop();
    bool IsStopped() const { return m_stopped.load(); }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    unsigned m_running = 0;
    std::atomic<bool> m_stopped{false};
};

// One imported picture of the still title.
class KEELFORM_API GlyphStill : public Glyph, public DvdmlTagMixin {
public:
    GlyphStill() = default;
    ~GlyphStill() override;
    // Starts converting the picture for the disc, on a thread of the still.
    // Throws when the conversion cannot be started.
    virtual void StartConversion() = 0;
    // Owes the conversion without starting it: it starts with StartOwed,
    // or at once when someone waits for the still or encodes it. Aborting
    // drops it. A still that cannot owe starts converting at once.
    virtual void QueueConversion() { StartConversion(); }
    // Starts the conversion the still owes; false when it owes none or
    // `pace` was stopped. Safe on a still deleted meanwhile (it owes nothing
    // then), so a thread may hold stills it does not own; and once `pace`
    // is stopped, safe on a new still made where a deleted one was. A
    // started conversion leaves `pace` when it ends.
    static bool StartOwed(GlyphStill* still, const std::shared_ptr<ConversionPace>& pace = nullptr);
    // The same with a converter made beforehand by the caller, outside the
    // record of owed conversions: making a thread waits for it to run, and
    // nobody else then waits for that record meanwhile (a project's
    // emptying drops its stills' debts there). The still takes `spare`
    // when it starts on it; otherwise it is left to the caller.
    static bool StartOwed(GlyphStill* still, const std::shared_ptr<ConversionPace>& pace,
                          SpareConverter& spare);
    // Encodes the converted picture into the still's MPEG file in the given
    // video format (4 MPEG-1, 6 MPEG-2), on the caller's thread; false when
    // the still has no converted picture or the encoder failed.
    virtual bool EncodeToMpeg(std::int32_t videoFormat) = 0;
    // The converted content picture, or null before a conversion succeeded.
    virtual GlyphPicture* GetContentPictureGlyph() { return nullptr; }
    // Stops a running conversion, waits for its thread and drops the
    // converted pictures.
    virtual void AbortConversion() { }
    // Waits until a running conversion has ended.
    virtual void WaitForConversion() { }
    // Asks a running conversion to stop and returns at once.
    virtual void RequestAbort() { }

protected:
    void owe();
    // True when the still owed its conversion.
    bool dropOwed();
    bool isOwed() const;
    // Runs the action with the record of owed conversions held when the
    // still owes its conversion, so that the conversion cannot start
    // meanwhile; false (and the action not run) otherwise.
    bool whileOwed(const std::function<void()>& action);
    // Starts the owed conversion, false when it cannot; called by StartOwed
    // with the record of owed conversions held, so the still cannot go
    // meanwhile.
    virtual bool startOwedConversion(const std::shared_ptr<ConversionPace>&) { return false; }
    // The same on a converter made beforehand, which the still may take.
    virtual bool startOwedConversion(const std::shared_ptr<ConversionPace>& pace, SpareConverter&)
    {
        return startOwedConversion(pace);
    }
};

// The project's stills in disc order; its children are GlyphStill glyphs.
// Holds the still-list operations; the disc's aspect and the encoding queue
// come from the class the installed factory makes.
class KEELFORM_API GlyphStillList : public GlyphComposite, public DvdmlTagMixin, public virtual ILGlyphStillList {
public:
    // The list takes no more than this (three still-menu groups).
    static constexpr std::uint32_t STILL_LIMIT = 297;
    // A still plays for 15 seconds on the disc.
    static constexpr std::uint32_t STILL_PLAY_TIME = 15000;

    GlyphStillList() = default;
    // Stops every conversion before the children go.
    ~GlyphStillList() override;
    // Queues the encoding of every still into one MPEG video of the story
    // board's video format; answers the queued task.
    virtual FileConversionTask* EncodeToMpeg() = 0;

    // ILGlyph
    void Accept(ILGlyphVisitor& visitor) override;
    // ILGlyphComposite: only stills are deleted here (-1 otherwise); the
    // first still stays a chapter.
    std::int32_t DeleteChildAt(std::uint32_t index) override;
    std::int32_t DeleteChild(ILGlyph* child) override;

    // ILGlyphStillList
    std::uint32_t GetMaxStillCount() override;
    ILGlyphStill* GetStillAt(std::uint32_t index) override;
    void SortByDate() override;
    void SortByName() override;
    bool CreateStills(const LFileList& files, SKObserver* observer, bool duplicateCheck) override;
    ILGlyphStill* GetNextStill(ILGlyphStill* still) override;
    ILGlyphStill* GetPreviousStill(ILGlyphStill* still) override;
    bool MoveStill(ILGlyphStill* still, std::uint32_t index) override;
    void MoveSelectedStills(std::uint32_t index) override;
    void AbortConversions() override;
    void WaitForConversions() override;
    void ResetStillIterator() override;
    ILGlyphStill* NextStill() override;
    void SetStillIteratorAt(std::uint32_t index) override;
    bool HasCurrentStill() override;
    ILGlyphStill* GetCurrentStill() override;
    std::uint32_t CountChapters(std::uint32_t first, std::uint32_t count) override;
    void SetMenuButtonMax(std::int32_t count) override;
    std::int32_t GetMenuButtonMax() override;
    bool IsModified() override;
    bool IsModified() const override;
    void ClearModified() override;
    ILGlyphStill* AddStill(const LString& originalPath, std::int32_t photoDateTime, std::int32_t sizeLow,
                           std::int32_t sizeHigh, const LString& copyPath) override;
    std::uint32_t GetPlayTime() override;
    StillVideoParameters& GetVideoParameters() override;
    void ExportStills(const LString& folder) override;

    // While held, the stills made from saved values (AddStill) owe their
    // conversion instead of starting it; releasing starts the owed ones in
    // list order on a thread of the list's, so that the caller goes on at
    // once, and then tidies the cache of converted pictures. Holding again
    // stops what an earlier release still had to start, without waiting
    // for that thread.
    void HoldConversions() override;
    std::shared_ptr<void> BatchLookups() override;
    std::shared_ptr<void> LookAhead(std::vector<LString> copies) override;
    void ReleaseConversions() override;
    bool IsHoldingConversions() const { return m_holding.load(); }
    // Stops starting the owed conversions and every running one before the
    // stills go, so that none is started only to be stopped again.
    void DeleteAllChildren();
    // Stops starting the owed conversions and tells every running one to
    // stop, without waiting for them: a list about to be emptied lets them
    // wind down while other parts of the model are emptied.
    void StopConversions();
    // Empties the list at once, as DeleteAllChildren does, but leaves the
    // stills' deletion to the list's thread, which deletes each once its
    // conversion has stopped: a model being emptied for a project being
    // opened never waits for the last project's conversions, which stop
    // at their next check meanwhile. The stills go before the list's thread
    // starts anything that a release asks for afterwards; handed over while
    // the list holds conversions, they wait for the release. Without that
    // thread (none can be made) the stills are deleted here.
    void HandOverAllChildren();
    // Glyphs out of the model that nobody reads again (a closed project's
    // menus), deleted by the list's thread as handed-over stills are.
    void HandOver(std::vector<Glyph*> glyphs);

    // The manager whose model lock guards the list while the import thread
    // appends and sorts; null for a list outside any project.
    virtual ILDvdStructManager* GetStructManager() { return nullptr; }

    // The child at the index as a still (null for another kind);
    // ArrayIndexOutOfBoundsException past the end.
    GlyphStill* GetStillObjectAt(std::uint32_t index);
    // Writes one still as a camera-style JPEG file: a copy of its picture
    // when the imported file carries Exif data, else a new file with the
    // still's size, orientation and shooting time.
    static void WriteStillFile(ILGlyphStill& still, const LString& path);

private:
    std::int32_t deleteStill(Glyph* still);
    void markFirstChapter();
    void sortStills(bool byDate);

    // One release's work: the stills whose owed conversions it starts.
    struct Release {
        std::vector<GlyphStill*> stills;
        std::shared_ptr<ConversionPace> pace;
        // Tidied once every owed conversion has started; the folder is the
        // one the settings named at the release, not read on the thread.
        StillPictureCache cache;
    };
    // Stops the release under way (its thread lets go of it on its own)
    // and drops one not yet begun.
    void stopReleasing();
    void releaseLoop();

    Glyph* m_currentStill = nullptr;
    std::atomic<bool> m_holding{false};
    std::condition_variable m_releaseQueued;
    // Makes the list's thread unless it runs; false when none can be made.
    // Called with m_releasingLock held.
    bool makeReleaser();

    std::mutex m_releasingLock; // guards the five below
    // Made by the first release or hand-over and kept for the later ones,
    // so that an open starts no thread; ended with the list.
    std::thread m_releaser;
    std::unique_ptr<Release> m_queued;
    std::shared_ptr<ConversionPace> m_pace;
    // Stills handed over for the list's thread to delete: no longer the
    // list's children, and reached by nobody else.
    std::vector<Glyph*> m_discarded;
    bool m_ending = false;
    std::int32_t m_menuButtonMax = 0;
    StillVideoParameters m_videoParameters{7620000, 1};
};

// The slide show made of the still list.
class KEELFORM_API GlyphSlideShow : public GlyphComposite, public DvdmlTagMixin, public virtual ILGlyphSlideShow {
public:
    GlyphSlideShow() = default;
    ~GlyphSlideShow() override;
    // Called once, right after the slide show is made.
    virtual void Initialize() = 0;
    // Back to the state Initialize left: called when a project is cleared.
    virtual void Reset() = 0;
};

class KEELFORM_API StillGlyphFactory {
public:
    StillGlyphFactory() = default;
    StillGlyphFactory(const StillGlyphFactory&) = delete;
    StillGlyphFactory& operator=(const StillGlyphFactory&) = delete;
    virtual ~StillGlyphFactory();

    // Each answers a new glyph owned by the caller, or throws.
    // A still of an imported picture: the copy in the still folder and the
    // user's original.
    virtual GlyphStill* CreateStill(const LFile& copy, const LFile& original) = 0;
    // A still from a project's saved values: the original's path, shooting
    // time (seconds since 1970-01-01 UTC) and size in bytes, and the copy.
    virtual GlyphStill* CreateStill(const LString& originalSource, std::int32_t photoDateTime,
                                    std::uint64_t originalSourceSize, const LFile& copy) = 0;
    // Both keep the manager for their whole life.
    virtual GlyphStillList* CreateStillList(ILDvdStructManager& manager) = 0;
    virtual GlyphSlideShow* CreateSlideShow(ILDvdStructManager& manager) = 0;

    // Installs the factory (not owned; null removes it) and answers the one
    // installed before. Installed once at start-up; until then the stills'
    // own (PhotoStillFactory, PhotoStillList.h), which keeps the installed
    // one.
    static StillGlyphFactory* Install(StillGlyphFactory* factory);
    static StillGlyphFactory* Get();
};

} // namespace Varnis
