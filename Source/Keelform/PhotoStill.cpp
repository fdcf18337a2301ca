#include "PhotoStill.h"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <locale.h>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "GlyphFactory.h"
#include "ILGlyphVisitor.h"
#include "ImageToolkit/TExifReader.h"
#include "MpegEncoder.h"
#include "StillConverter.h"
#include "StillPictureCache.h"
#include "Utility/Exceptions.h"

namespace Varnis {

namespace {

constexpr std::int32_t kStillBitRate = 7620000;

std::int32_t readPhotoDateTime(const LFile& imported)
{
    if (const char* path = imported.GetPathName().GetMBCSString()) {
        TExifReader exif(path);
        if (exif.IsValid()) {
            std::int32_t time = 0;
            if (PhotoStill::ParseExifDateTime(exif.GetDateTime().GetBuffer(), time)) return time;
        }
    }
    return static_cast<std::int32_t>(imported.GetCreationTime());
}

// The user's LC_TIME, whatever locale the program itself runs in. Making
// one reads the locale's files, so each is made once for the variables
// that choose it and kept for the life of the process: the cache is never
// destroyed, so the locales stay reachable at exit (a static map's
// destructor would drop the only pointers to them).
locale_t userTimeLocale()
{
    std::string chosenBy;
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        chosenBy += value ? value : "";
        chosenBy += '\n';
    }
    static std::mutex lock;
    static auto& made = *new std::map<std::string, locale_t>;
    std::lock_guard<std::mutex> hold(lock);
    auto found = made.find(chosenBy);
    if (found != made.end()) return found->second;
    locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!user) user = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    if (user) made.emplace(chosenBy, user);
    return user;
}

// Reads the local time zone again when it may have changed: TZ names
// another zone than at the last reading, or a second has passed since (the
// system's zone file may have been replaced). Reading it means a look at
// the zone file at least, and a project opens with a hundred stills whose
// captions are made one after the other.
void refreshTimeZone()
{
    using Clock = std::chrono::steady_clock;
    static std::mutex lock;
    static auto& named = *new std::string;
    static bool read = false;
    static Clock::time_point readAt;
    std::lock_guard<std::mutex> hold(lock);
    const char* tz = std::getenv("TZ");
    // Unset and empty are different zones (the system's and UTC).
    const std::string now = tz ? std::string("=") + tz : std::string();
    const Clock::time_point at = Clock::now();
    if (read && now == named && at - readAt < std::chrono::seconds(1)) return;
    tzset();
    named = now;
    readAt = at;
    read = true;
}

// The converted picture's file goes with the last value that names it: the
// picture glyph's, as a rule, or a reader's still at work on it. Deleting it
// here as well would make that last value's delete fail.
void removeWithLastReference(GlyphPicture* picture)
{
    if (!picture) return;
    LFile file = picture->GetFile();
    file.SetFileRemovedAfterDestroy(true);
}

// The picture glyph of the copy. A copy read whole before and unchanged
// since is not read again for its size: a project opens with a hundred
// stills, whose pictures are read when a screen or a conversion needs them.
// A saved still's copy that is no regular file (gone, a folder, a pipe)
// gives no picture: its path was never made, and a pipe would be waited on.
GlyphPicture* createPictureOfCopy(const LFile& copy, bool saved)
{
    // A copy: converting caches the text in the string.
    LString path = copy.GetPathName();
    const char* text = path.GetMBCSString();
    StillPictureKey key;
    bool keyed = false, sized = false;
    int width = 0, height = 0;
    std::string lookedIn;
    const bool ahead = text && StillLookahead::Take(text, keyed, key, sized, width, height, lookedIn);
    if (!ahead) keyed = text && StillPictureKey::Of(text, 0, 0, 0, 0, key);
    if (!keyed) return saved ? nullptr : CreateGlyphPicture(0, 0, 0, 0, 0, copy);
    const StillPictureCache cache = StillPictureCache::OfWorkFolder();
    if (!ahead || lookedIn != cache.Folder()) sized = cache.FetchSize(key, width, height);
    if (sized) return CreateGlyphPictureOfSize(copy, width, height);
    GlyphPicture* picture = CreateGlyphPicture(0, 0, 0, 0, 0, copy);
    if (picture) {
        const MaterialPicture& material = picture->GetMaterialPicture();
        cache.StoreSize(key, material.GetWidth(), material.GetHeight());
    }
    return picture;
}

} // namespace

bool PhotoStill::ParseExifDateTime(const char* text, std::int32_t& time)
{
    if (!text) return false;
    const int year = std::atoi(text);
    if (year == 0) return false;
    // A separator must turn up within the first 22 characters of the text.
    constexpr int kLastIndex = 21;
    static constexpr char kSeparators[5] = {':', ':', ' ', ':', ':'};
    int fields[5] = {};
    int at = 0;
    for (int i = 0; i < 5; ++i) {
        while (at <= kLastIndex && text[at] != '\0' && text[at] != kSeparators[i]) ++at;
        if (at > kLastIndex || text[at] != kSeparators[i]) return false;
        ++at;
        fields[i] = std::atoi(text + at);
    }
    const int month = fields[0];
    const int day = fields[1];
    if ((year <= 1970 && month <= 1 && day <= 1) || year > 2037) return false;
    std::tm local{};
    local.tm_sec = fields[4];
    local.tm_min = fields[3];
    local.tm_hour = fields[2];
    local.tm_mday = day;
    local.tm_mon = month - 1;
    local.tm_year = year - 1900;
    local.tm_isdst = -1;
    time = static_cast<std::int32_t>(std::mktime(&local));
    return true;
}

PhotoStill::PhotoStill(const LFile& imported, const LFile& copy)
    : m_photoDateTime(readPhotoDateTime(imported)),
      m_originalSource(imported.GetPathName()),
      m_originalSourceSize(static_cast<std::uint64_t>(imported.GetFileSize()))
{
    init(copy, false);
}

PhotoStill::PhotoStill(const LString& originalPath, std::int32_t photoDateTime, std::uint64_t originalSize,
                       const LFile& copy)
    : m_photoDateTime(photoDateTime), m_originalSource(originalPath), m_originalSourceSize(originalSize)
{
    init(copy, true);
}

void PhotoStill::init(const LFile& copy, bool saved)
{
    m_picture = createPictureOfCopy(copy, saved);
    if (!m_picture) {
        if (saved) throw OutOfMemoryException("GlyphStill::GlyphStill");
        throw std::bad_alloc();
    }
    m_picture->SetWidth(m_picture->GetPictureWidth());
    m_picture->SetHeight(m_picture->GetPictureHeight());
    m_picture->SetParent(this);
    updateCaptionTitle();
}

PhotoStill::~PhotoStill()
{
    AbortConversion();
    delete m_picture;
}

void PhotoStill::updateCaptionTitle()
{
    refreshTimeZone();
    const std::time_t seconds = m_photoDateTime;
    std::tm local{};
    if (!localtime_r(&seconds, &local)) {
        m_captionTitle = LString();
        return;
    }
    char date[256] = {};
    char time[256] = {};
    if (locale_t user = userTimeLocale()) {
        strftime_l(date, sizeof date, "%x", &local, user);
        strftime_l(time, sizeof time, "%H:%M", &local, user);
    }
    LString caption;
    caption.SetMBCSString((std::string(date) + " " + time).c_str());
    m_captionTitle = caption;
}

void PhotoStill::SetPhotoDateTime(std::int32_t time)
{
    m_photoDateTime = time;
    updateCaptionTitle();
    SetModified(true);
}

int PhotoStill::GetPixelWidth()
{
    return m_picture->GetPictureWidth();
}

int PhotoStill::GetPixelHeight()
{
    return m_picture->GetPictureHeight();
}

const LFile& PhotoStill::GetCopyFile()
{
    return m_picture->GetFile();
}

ILGlyphPicture* PhotoStill::GetContentPicture()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_contentPicture;
}

ILGlyphPicture* PhotoStill::GetNormalPicture()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_normalPicture;
}

GlyphPicture* PhotoStill::GetContentPictureGlyph()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_contentPicture;
}

TImage* PhotoStill::GetThumbnailImage()
{
    return &m_picture->GetThumbnailImage();
}

void PhotoStill::SetCaptionTitle(const LString& text)
{
    if (m_captionTitle == text) return;
    m_captionTitle = text;
    SetModified(true);
}

void PhotoStill::SetChapter(bool on)
{
    if (m_chapter == on) return;
    m_chapter = on;
    SetModified(true);
}

void PhotoStill::Accept(ILGlyphVisitor& visitor)
{
    UpdateCoordinates(false);
    visitor.VisitStill(this);
    visitor.LeaveStill(this);
}

template <class Set, class Get>
void PhotoStill::setGeometry(Set set, Get get)
{
    const int before = get();
    set();
    if (get() != before) SetModified(true);
}

void PhotoStill::SetPositionX(int x)
{
    setGeometry([&] { m_picture->SetPositionX(x); }, [&] { return m_picture->GetPositionX(); });
}

void PhotoStill::SetPositionY(int y)
{
    setGeometry([&] { m_picture->SetPositionY(y); }, [&] { return m_picture->GetPositionY(); });
}

void PhotoStill::SetWidth(int width)
{
    setGeometry([&] { m_picture->SetWidth(width); }, [&] { return m_picture->GetWidth(); });
}

void PhotoStill::SetHeight(int height)
{
    setGeometry([&] { m_picture->SetHeight(height); }, [&] { return m_picture->GetHeight(); });
}

void PhotoStill::SetAngle(int angle)
{
    const auto turn = [&] { setGeometry([&] { m_picture->SetAngle(angle); }, [&] { return m_picture->GetAngle(); }); };
    // A still of a project being opened, turned to its saved angle: the
    // conversion it owes reads the angle when it runs.
    const auto* list = dynamic_cast<GlyphStillList*>(GetParentGlyph());
    if (list && list->IsHoldingConversions() && whileOwed(turn)) return;
    // The conversion under way reads the angle: it is stopped before the
    // angle changes, and the caller gets back a still converted for the
    // angle it now has.
    AbortConversion();
    turn();
    CreateConverter();
    WaitForConversion();
}

int PhotoStill::GetPositionX() const
{
    return m_picture->GetPositionX();
}

int PhotoStill::GetPositionY() const
{
    return m_picture->GetPositionY();
}

int PhotoStill::GetWidth() const
{
    return m_picture->GetWidth();
}

int PhotoStill::GetHeight() const
{
    return m_picture->GetHeight();
}

int PhotoStill::GetAngle() const
{
    return m_picture->GetAngle();
}

bool PhotoStill::IsInside(const POINT& point)
{
    return m_picture->IsInside(point);
}

Glyph* PhotoStill::SelectAt(const POINT& point)
{
    if (!IsInside(point)) return nullptr;
    SetSelected(!IsSelected());
    return this;
}

void PhotoStill::StartConversion()
{
    if (!CreateConverter()) throw std::bad_alloc();
}

void PhotoStill::QueueConversion()
{
    AbortConversion();
    m_owedFrame = discFrame();
    owe();
}

bool PhotoStill::startOwedConversion(const std::shared_ptr<ConversionPace>& pace)
{
    return startConverter(m_owedFrame, pace);
}

bool PhotoStill::startOwedConversion(const std::shared_ptr<ConversionPace>& pace,
                                     SpareConverter& spare)
{
    if (!spare) return startConverter(m_owedFrame, pace);
    StillConverter* converter = spare.release();
    converter->Bind(*this, m_owedFrame, pace);
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_converter = converter;
    }
    converter->start();
    return true;
}

bool PhotoStill::CreateConverter()
{
    AbortConversion();
    return startConverter(discFrame());
}

std::optional<ConversionFrame> PhotoStill::discFrame() const
{
    try {
        return ConversionFrame{GetContentAspect(), GetContentAspectRatio()};
    } catch (const NoSuchElementException&) {
        return std::nullopt;
    }
}

bool PhotoStill::startConverter(const std::optional<ConversionFrame>& frame,
                                const std::shared_ptr<ConversionPace>& pace)
{
    StillConverter* converter = nullptr;
    try {
        converter = new StillConverter(*this, frame, pace);
    } catch (...) {
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_converter = converter;
    }
    converter->start();
    return true;
}

void PhotoStill::joinConverters(bool abort)
{
    StillConverter* running;
    StillConverter* finished;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        running = m_converter;
        finished = m_finished;
        m_converter = nullptr;
        m_finished = nullptr;
    }
    if (running) {
        if (abort) running->RequestAbort();
        running->join(); // deletes it
    }
    if (finished) finished->join();
}

void PhotoStill::AbortConversion()
{
    dropOwed();
    joinConverters(true);
    clearConvertedPictures();
}

void PhotoStill::WaitForConversion()
{
    // Whoever wants the picture first has the owed conversion run now.
    StartOwed(this);
    joinConverters(false);
}

void PhotoStill::RequestAbort()
{
    dropOwed();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_converter) m_converter->RequestAbort();
}

void PhotoStill::EndConversion(StillConverter* converter, bool succeeded)
{
    StillConverter* earlier = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // A converter being joined by an abort or a wait is not the still's
        // any more; one that ended on its own is kept until someone joins it.
        if (m_converter == converter) {
            m_converter = nullptr;
            earlier = m_finished;
            m_finished = converter;
        }
    }
    if (earlier) earlier->join();
    if (!succeeded) clearConvertedPictures();
}

void PhotoStill::SetConvertedPictures(const LFile& content, const LFile& normal)
{
    if (!content.IsExist() || !normal.IsExist()) return;
    clearConvertedPictures();
    GlyphPicture* contentPicture = CreateGlyphPicture(0, 0, 0, 0, 0, content);
    GlyphPicture* normalPicture = CreateGlyphPicture(0, 0, 0, 0, 0, normal);
    if (!contentPicture || !normalPicture) {
        delete contentPicture;
        delete normalPicture;
        return;
    }
    contentPicture->SetParent(this);
    normalPicture->SetParent(this);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_contentPicture = contentPicture;
    m_normalPicture = normalPicture;
}

void PhotoStill::clearConvertedPictures()
{
    GlyphPicture* content;
    GlyphPicture* normal;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        content = m_contentPicture;
        normal = m_normalPicture;
        if (!content) return;
        m_contentPicture = nullptr;
        m_normalPicture = nullptr;
    }
    removeWithLastReference(content);
    removeWithLastReference(normal);
    delete content;
    delete normal;
}

bool PhotoStill::EncodeToMpeg(std::int32_t)
{
    if (isOwed()) WaitForConversion();
    GlyphPicture* content = GetContentPictureGlyph();
    if (!content) return false;
    LFile encoded;
    MpegEncoder encoder(content->GetFile(), kStillBitRate);
    if (!encoder.Encode(encoded)) return false;
    encoded.SetFileRemovedAfterDestroy(true);
    m_mpegFile = encoded;
    return true;
}

} // namespace Varnis
