#pragma once
// The inner parts of the slide show (PhotoSlideShow.h): one adapter per
// slide with its picture and transition cells, the container of a
// generation's adapters, the show's music list, the music laid along the
// time line, the transition setting and the strategies that place the
// slides. Exported for the library's own tests only. All times are unsigned
// milliseconds. No locks: see ILGlyphSlideShow.h.
#include <cstdint>
#include <vector>

#include "KeelformExport.h"
#include "SlideCells.h"
#include "VarnisKit/LQltUtility.h"

class ILSlideShowTransition;

namespace Varnis {

class GlyphBgm;
class GlyphStillList;
class PhotoSlideShow;
class SlideTransitionMovieGenerator;

// One slide: the still's picture cell and, once its movie is made, the
// transition cell to the next slide.
class KEELFORM_API SlideCellAdapter {
public:
    // picture: the still's converted picture; next: the following still's
    // (null file for none); mpeg: the still's MPEG still picture, played by
    // the picture cell for duration.
    SlideCellAdapter(const LFile& picture, const LFile& next, const LFile& mpeg, std::uint32_t duration);
    SlideCellAdapter(const SlideCellAdapter&) = delete;
    SlideCellAdapter& operator=(const SlideCellAdapter&) = delete;
    virtual ~SlideCellAdapter();

    // The slide's duration follows when the start lies before the end.
    void SetStartPoint(std::uint32_t start);
    // False, nothing changed, when it would leave the picture cell shorter
    // than 1 ms.
    bool SetEndPoint(std::uint32_t end);
    // Picture cell plus transition cell; false when shorter than the
    // transition cell.
    bool SetSlideDuration(std::uint32_t duration);
    // The movie to the next slide becomes the transition cell, as long as
    // the transition lasts; the picture cell gives up that time and the
    // slide's music is split between the two.
    void AttachTransitionMovie(const LFile& movie);
    // Its time goes back to the picture cell; the picture cell's music stays.
    void RemoveTransitionCell();
    // Takes the slide's whole music (null for none) and shares it out.
    void SetBgm(SlideCellBgm* music);

    void SetTransition(ILSlideShowTransition* transition) { m_transition = transition; }
    ILSlideShowTransition* GetTransition() const { return m_transition; }
    SlideCellWithOneCellOneVU* GetPictureCell() { return &m_pictureCell; }
    SlideCellWithOneCellOneVU* GetTransitionCell() { return m_transitionCell; }
    const SlideCellBgm* GetBgm() const { return m_music; }
    std::uint32_t GetStartPoint() const { return m_start; }
    std::uint32_t GetEndPoint() const { return m_end; }
    const LFile& GetPictureFile() const { return m_picture; }
    const LFile& GetNextPictureFile() const { return m_next; }
    bool HasNextPicture() const { return !m_next.IsNullFile(); }

    // Whether other's transition movie can stand for this one's: the same
    // transition number and duration and the same picture file names.
    bool IsSame(const SlideCellAdapter& other) const;

private:
    SlideCellWithOneCellOneVU m_pictureCell;
    SlideCellWithOneCellOneVU* m_transitionCell = nullptr; // owned
    // Held by value: a still deleted between two generations must not
    // leave the previous generation's adapters pointing at nothing.
    LFile m_picture;
    LFile m_next;
    ILSlideShowTransition* m_transition = nullptr; // the manager's
    SlideCellBgm* m_music = nullptr; // owned
    std::uint32_t m_start = 0;
    std::uint32_t m_end = 0;
};

// The adapters of one generation, slide 0 first; owns them.
class KEELFORM_API SlideCellAdapterContainer {
public:
    SlideCellAdapterContainer() = default;
    SlideCellAdapterContainer(const SlideCellAdapterContainer&) = delete;
    SlideCellAdapterContainer& operator=(const SlideCellAdapterContainer&) = delete;
    virtual ~SlideCellAdapterContainer();

    void AddFront(SlideCellAdapter* adapter);
    void DeleteAll();
    // A new container with every adapter; this one is left empty. Null when
    // there is no memory for it.
    SlideCellAdapterContainer* DetachAll();
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_adapters.size()); }
    // std::out_of_range "invalid vector<T> subscript" past the end.
    SlideCellAdapter* GetAt(std::uint32_t index) const;
    // Two cells for each slide with a next picture, one otherwise.
    std::uint32_t GetCellCount() const;
    // Slide index / 2: even its picture cell, odd its transition cell.
    SlideCellWithOneCellOneVU* GetCellAt(std::uint32_t index) const;
    SlideCellAdapter* FindSame(const SlideCellAdapter& adapter) const;

private:
    std::vector<SlideCellAdapter*> m_adapters;
};

// The show's background music files in play order and their summed
// duration (each taken when added).
class KEELFORM_API SlideShowBgm {
public:
    SlideShowBgm() = default;
    SlideShowBgm(const SlideShowBgm&) = delete;
    SlideShowBgm& operator=(const SlideShowBgm&) = delete;
    ~SlideShowBgm();

    // Takes the glyph; null is ignored.
    void Add(GlyphBgm* music);
    // NoSuchElementException "SlideShowBgm::GetBgm" past the end.
    GlyphBgm* GetBgm(std::uint32_t index) const;
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_music.size()); }
    std::uint32_t GetDuration() const { return m_duration; }
    bool Contains(const LFile& file) const;
    // Entries first to last; IllegalArgumentException
    // "SlideShowBgm::GetBgmDurationTime" unless first <= last < count.
    std::uint32_t GetBgmDurationTime(std::uint32_t first, std::uint32_t last) const;
    // The first entry's audio format, 0 without one.
    std::int32_t GetAudioFormat() const;
    // Stops the queue's running conversion, then deletes every entry.
    void Clear();
    // Converts every entry to kind unless all are of that kind already, and
    // waits for the conversion queue. Never throws.
    void Prepare(LAudioFormat kind);
    void WaitForConversion();

private:
    std::vector<GlyphBgm*> m_music; // owned
    std::uint32_t m_duration = 0;
};

// Lays the music along the show's time line, on which the files play one
// after another and start again from the first when they end.
class KEELFORM_API TimeLineBgmCreator {
public:
    explicit TimeLineBgmCreator(const SlideShowBgm& music);

    // The music from start to end, or null when there is none or it cannot
    // be made; owned by the caller.
    SlideCellBgm* createSlideCellBgm(std::uint32_t start, std::uint32_t end) const;
    // The entry that plays at the point; IllegalArgumentException
    // "TimeLineBgmCreator::getTimeLinePointBgmIndex" for an empty list or a
    // point past the end.
    std::uint32_t getTimeLinePointBgmIndex(std::uint32_t point) const;
    // The point folded into one play of the music; IllegalArgumentException
    // "TimeLineBgmCreator::calculateTimeLinePoint" without music.
    std::uint32_t calculateTimeLinePoint(std::uint32_t point) const;
    void AssignTo(SlideCellAdapter& adapter) const;

private:
    const SlideShowBgm& m_music;
    std::uint32_t m_duration;
};

class KEELFORM_API SlideTransitionSetting {
public:
    static constexpr std::int32_t DEFAULT_NUMBER = 1;
    static constexpr std::int32_t DURATION = 2000;

    std::int32_t GetNumber() const { return m_number; }
    void SetNumber(std::int32_t number) { m_number = number; }
    std::int32_t GetDuration() const { return m_duration; }
    // One adapter per still with a converted picture, made from the last
    // still to the first; false for an empty list or a transition number
    // the transition package does not offer. Waits for each still's
    // conversion.
    bool CreateSlideCells(SlideCellAdapterContainer& cells, GlyphStillList& stills,
                          SlideTransitionMovieGenerator& generator);

private:
    std::int32_t m_number = DEFAULT_NUMBER;
    std::int32_t m_duration = DURATION;
    ILSlideShowTransition* m_transition = nullptr; // the manager's
};

// How the slides are placed on the time line.
class KEELFORM_API CalculateSlideShowTime {
public:
    enum : std::int32_t { MODE_PLAY_TIME = 0, MODE_BGM = 1 };

    explicit CalculateSlideShowTime(std::int32_t mode = MODE_PLAY_TIME) : m_mode(mode) { }
    virtual ~CalculateSlideShowTime();
    // Places every slide of the show; musicDuration is the music's summed
    // duration. This one places nothing and succeeds.
    virtual bool Calculate(PhotoSlideShow& show, std::uint32_t musicDuration);
    // For count slides and the summed transition time.
    virtual std::uint32_t GetTotalTime(std::uint32_t count, std::uint32_t transitionTime) const;
    std::int32_t GetMode() const { return m_mode; }

private:
    std::int32_t m_mode;
};

// Slides of one fixed length each.
class KEELFORM_API CalculateFromPlayTime : public CalculateSlideShowTime {
public:
    CalculateFromPlayTime() : CalculateSlideShowTime(MODE_PLAY_TIME) { }
    bool Calculate(PhotoSlideShow& show, std::uint32_t musicDuration) override;
    std::uint32_t GetTotalTime(std::uint32_t count, std::uint32_t transitionTime) const override;
    void SetPlayTime(std::uint32_t playTime) { m_playTime = playTime; }
    std::uint32_t GetPlayTime() const { return m_playTime; }

private:
    std::uint32_t m_playTime = 5000;
};

// Slides spread evenly over whole plays of the music, each at least 3000
// ms and at most 494999 ms plus its transition.
class KEELFORM_API CalculateFromBGM : public CalculateSlideShowTime {
public:
    static constexpr std::uint32_t MIN_SLIDE = 3000;
    static constexpr std::uint32_t MAX_SLIDE = 494999;

    CalculateFromBGM() : CalculateSlideShowTime(MODE_BGM) { }
    bool Calculate(PhotoSlideShow& show, std::uint32_t musicDuration) override;
    std::uint32_t GetTotalTime(std::uint32_t count, std::uint32_t transitionTime) const override;
    void SetDuration(std::uint32_t duration) { m_duration = duration; }
    std::uint32_t GetDuration() const { return m_duration; }

private:
    std::uint32_t m_duration = 0;
};

} // namespace Varnis
