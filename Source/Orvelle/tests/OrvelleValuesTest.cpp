// The capsule values, the scene rule and the bilingual rule, without a store.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "Com/Com.h"
#include "Events/WinEvent.h"
#include "Vidhaven/CapsuleStore.h"
#include "Utility/LFrame.h"
#include "Orvelle/LIndexFileHeaderHelper.h"
#include "Orvelle/LOrvelleAsyncProperty.h"
#include "Orvelle/OrvelleInternal.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace Varnis;

namespace {

const SettingsTest::ScopedHives g_hives("orvelle-values");

std::string Utf8(const LString& s)
{
    return Discaro::Text::Utf16ToUtf8(s.str(), u'?');
}

// The rest of the header is zero, so a result can depend only on the signature and the format
// code.
_SsxHeader HeaderWithFormat(std::uint8_t code)
{
    _SsxHeader h{};
    std::memcpy(h.bytes, "SSix", 4);
    h.bytes[40] = code;
    return h;
}

// The codes sit on both sides of the limits: 0x50 to 0x53 and 0x60 to 0x62 count, while their
// neighbours 0x4F, 0x54, 0x5F and 0x63 do not.
TEST(OrvelleIndexHeader, RecorderFormatsThatNeedRegulation)
{
    const struct {
        std::uint8_t code;
        bool yarrow;
    } cases[] = {{0x4F, false}, {0x50, true}, {0x52, true}, {0x53, true}, {0x54, false}, {0x55, false},
                 {0x5F, false}, {0x60, true}, {0x62, true}, {0x63, false}, {0x00, false}};
    // The cast makes a failure print the code as a number; a std::uint8_t would be printed as a
    // character.
    for (const auto& c : cases) EXPECT_EQ(LIndexFileHeaderHelper::IsYARROW(HeaderWithFormat(c.code)), c.yarrow) << int(c.code);
}

TEST(OrvelleIndexHeader, FileTestReadsTheIndexBesideAnMpgOfAnyCase)
{
    TestSupport::TempDir dir;
    const _SsxHeader yes = HeaderWithFormat(0x61);
    std::ofstream(dir.path() + "/clip.ssx", std::ios::binary).write(reinterpret_cast<const char*>(yes.bytes), 328);
    // One byte short of a full header, so it must be turned down although the signature and the
    // code are good.
    std::ofstream(dir.path() + "/short.ssx", std::ios::binary).write(reinterpret_cast<const char*>(yes.bytes), 327);
    _SsxHeader foreign = yes;
    foreign.bytes[0] = 'X';
    std::ofstream(dir.path() + "/foreign.ssx", std::ios::binary)
        .write(reinterpret_cast<const char*>(foreign.bytes), 328);
    const struct {
        const char* name;
        bool yarrow;
    } cases[] = {{"clip.mpg", true},  {"clip.MPG", true},     {"clip.mpeg", false},
                 {"short.mpg", false}, {"foreign.mpg", false}, {"missing.mpg", false}};
    for (const auto& c : cases) {
        const std::string path = dir.path() + "/" + c.name;
        // The media file exists in all cases; for missing.mpg it is the index that is absent.
        std::ofstream(path).put('x');
        EXPECT_EQ(LIndexFileHeaderHelper::IsYARROW(LFile(LString(Discaro::Text::Utf8ToUtf16(path)))), c.yarrow)
            << c.name;
    }
    EXPECT_FALSE(LIndexFileHeaderHelper::IsYARROW(LFile()));
}

// Covers the three sources of a text: fixed sentences for known codes, the system's message for
// system codes, and a fallback that shows the number. The progress figure is padded to three
// places, which gives the extra blanks before 7%.
TEST(OrvelleAsyncProperty, TextsByStatusAndValue)
{
    // The property needs some capsule to refer to; the texts do not depend on which one.
    Orvelle* capsule = CreateUnnamedOrvelle();
    using P = LOrvelleAsyncProperty;
    const struct {
        int status;
        unsigned long value;
        std::string text;
    } cases[] = {
        {P::STATUS_PROGRESS, 7, "The operation is running:   7% done."},
        {P::STATUS_COMPLETED, P::VCR_ERROR_SUCCESS, "The operation ended normally."},
        {P::STATUS_ERROR, P::VCR_ERROR_ABORTED, "The operation was cancelled."},
        {P::STATUS_ERROR, P::VCR_ERROR_DENIED_MPEG1, "MPEG-1 recordings are not permitted."},
        // Reserved and not-local have no text of their own.
        {P::STATUS_ERROR, P::VCR_ERROR_RESERVED, "Unknown error 0x80008014"},
        {P::STATUS_ERROR, P::VCR_ERROR_NOT_LOCAL, "Unknown error 0x80008050"},
        // The system's text, without its line end.
        {P::STATUS_ERROR, 0x80010108ul, "The object invoked has disconnected from its clients."},
        {P::STATUS_ERROR, 112, "There is not enough space on the disk."},
        {7, 0, "The result is unknown."},
    };
    for (const auto& c : cases) {
        // The cast is there for the last case, whose status 7 is none of the named ones.
        const P property(*capsule, static_cast<P::STATUS_CODE>(c.status), c.value);
        const LString& first = property.ToString();
        EXPECT_EQ(Utf8(first), c.text);
        // The same address twice means that the text is stored in the property, so the reference
        // stays good as long as the property does.
        EXPECT_EQ(&property.ToString(), &first); // made once
    }
    capsule->Release();
}

TEST(OrvelleAsyncProperty, HoldsItsCapsuleAndGivesItOnlyWhenCompleted)
{
    Orvelle* capsule = new Orvelle(41);
    {
        LOrvelleAsyncProperty progress(*capsule, LOrvelleAsyncProperty::STATUS_PROGRESS, 10);
        LOrvelleAsyncProperty copy(progress);
        // One reference from the creation, one for progress and one for its copy make three, so
        // this fourth brings the count to 4. It is given back at once.
        EXPECT_EQ(capsule->AddRef(), 4);
        capsule->Release();
        // Only a completed report hands out the capsule; its number can be read at any status.
        EXPECT_THROW(progress.GetSource(), IllegalStateException);
        EXPECT_EQ(progress.GetCapsuleNo(), 41u);
        LOrvelleAsyncProperty done(*capsule, LOrvelleAsyncProperty::STATUS_COMPLETED, 0);
        EXPECT_EQ(&done.GetSource(), capsule);
        // Assignment has to take the new reference and drop the old one. A slip here would show
        // after the block, where the last release must empty the registry.
        copy = done;
        EXPECT_EQ(copy.GetStatusCode(), LOrvelleAsyncProperty::STATUS_COMPLETED);
    }
    // The properties gave their references back: the last release removes
    // the capsule from the registry.
    EXPECT_EQ(FindOrvelle(41), capsule);
    capsule->Release();
    EXPECT_EQ(FindOrvelle(41), nullptr);
}

// Scenes are stored as they are added but stay hidden until SetComplete, so a reader cannot see a
// list that is half built.
TEST(OrvelleCapsule, ScenesOnlyOnceCompleteAndWithinRange)
{
    Orvelle* capsule = new Orvelle(42);
    capsule->AddScene(LString(u"A"), 0, 5000);
    EXPECT_EQ(capsule->GetNumberOfScenes(), 0u);
    EXPECT_THROW(capsule->GetScene(0), IndexOutOfBoundsException);
    capsule->SetComplete();
    ASSERT_EQ(capsule->GetNumberOfScenes(), 1u);
    EXPECT_EQ(capsule->GetScene(0).GetEnd(), 5000ul);
    EXPECT_THROW(capsule->GetScene(1), IndexOutOfBoundsException);
    // This value stands for a recording date that was never set.
    EXPECT_EQ(capsule->GetRecordingDate(), 0xFFFFFFFFul);
    capsule->Release();
}

// One run of BuildScenes: the changes as start and title, the length in milliseconds, then the
// expected scenes as name, start and end, and the expected merge count.
struct SceneCase {
    std::vector<std::pair<std::uint32_t, const char16_t*>> changes;
    std::uint32_t duration;
    std::vector<std::tuple<std::string, unsigned long, unsigned long>> scenes;
    unsigned merged;
};

// In the first case A at 0 and B at 500 come too soon after the start, so the opening scene keeps
// the capsule's title until C at 4000. D at 4500 is too close to C. E at 9000 would leave a tail
// of only 500 ms, so C is stretched to 9500. A, B, D and E make the 4 merges. A lone 800 ms gives
// no scene, while the 1000 ms of B in the last case are enough.
TEST(OrvelleScenes, ChangesTooSoonAreMergedAndTheTailStretches)
{
    const SceneCase cases[] = {
        {{{0, u"A"}, {500, u"B"}, {4000, u"C"}, {4500, u"D"}, {9000, u"E"}},
         9500,
         {{"Title", 0, 4000}, {"C", 4000, 9500}},
         4},
        {{}, 800, {}, 1},
        {{}, 3000, {{"Title", 0, 3000}}, 0},
        // A change at or past the end is not looked at.
        {{{2000, u"B"}, {3000, u"C"}}, 3000, {{"Title", 0, 2000}, {"B", 2000, 3000}}, 0},
    };
    unsigned long number = 100;
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(number);
        // Capsules are registered by number, so each case takes a fresh one; the trace above shows
        // the number before it is raised.
        Orvelle* capsule = new Orvelle(number++);
        std::list<SceneEntry> changes;
        for (const auto& [start, title] : c.changes) changes.push_back({start, LString(title)});
        BuildScenes(*capsule, LString(u"Title"), changes, c.duration);
        capsule->SetComplete();
        std::vector<std::tuple<std::string, unsigned long, unsigned long>> got;
        for (unsigned i = 0; i < capsule->GetNumberOfScenes(); ++i) {
            ILScene& s = capsule->GetScene(i);
            got.emplace_back(Utf8(s.GetName()), s.GetStart(), s.GetEnd());
        }
        EXPECT_EQ(got, c.scenes);
        EXPECT_EQ(capsule->GetNumberOfMergedScenes(), c.merged);
        capsule->Release();
    }
}

// Mode 2 runs from 1000 to 4000, which is 3000 of 5000 or 60 %; the repeated entry at 1000 spans
// no time. Reaching the threshold is enough, so 60 passes and 70 does not. A length of 0 is never
// bilingual, even from mode 2 on, while a threshold of 0 is met by a capsule with no bilingual
// time.
TEST(OrvelleBilingual, ShareOfBilingualTimeAgainstTheThreshold)
{
    const struct {
        std::vector<std::pair<std::uint32_t, int>> modes;
        std::uint32_t end;
        std::uint32_t threshold;
        bool bilingual;
    } cases[] = {
        {{{0, 1}, {1000, 2}, {1000, 2}, {4000, 1}}, 5000, 20, true},
        {{{0, 1}, {1000, 2}, {1000, 2}, {4000, 1}}, 5000, 60, true},
        {{{0, 1}, {1000, 2}, {1000, 2}, {4000, 1}}, 5000, 70, false},
        {{{0, 2}}, 100, 100, true},
        {{{0, 2}}, 0, 0, false},
        {{{0, 1}}, 100, 0, true},
    };
    for (const auto& c : cases) {
        BilingualShare share;
        // Entries go in by rising position; the last mode has no successor and runs until the end
        // given to IsBilingual.
        for (const auto& [position, mode] : c.modes) share.Feed(position, mode);
        EXPECT_EQ(share.IsBilingual(c.end, c.threshold), c.bilingual) << c.end << " " << c.threshold;
    }
}

// The settings are layered: 20 with nothing set, then the machine's 50, then the user's 70, which
// wins although the machine's value is still there.
TEST(OrvelleBilingual, ThresholdFromTheSettingsUserFirst)
{
    const std::u16string key = u"Software\\Tervane\\Discaro\\1.3\\Orvelle";
    EXPECT_EQ(ReadBilingualThreshold(), 20u);
    SettingsTest::PutDword(g_hives.Machine(), key, u"\\BilingualThreshold", 50);
    EXPECT_EQ(ReadBilingualThreshold(), 50u);
    SettingsTest::PutDword(g_hives.User(), key, u"\\BilingualThreshold", 70);
    EXPECT_EQ(ReadBilingualThreshold(), 70u);
    // Both values go again, because the media object tests in this same process count on the
    // default of 20.
    g_hives.User().DeleteValue(key, u"\\BilingualThreshold");
    g_hives.Machine().DeleteValue(key, u"\\BilingualThreshold");
}

TEST(OrvelleManagerQueue, ClearTakesTheCountsOfWhatItRemoves)
{
    OrvelleQueue queue;
    queue.Push(5);
    queue.Push(6);
    queue.Clear();
    queue.Push(7);
    EXPECT_EQ(queue.Pop(), 7u); // no count was left behind for 5 or 6
}

} // namespace

// ---- The media-object way, over a scripted capsule object ---------------------

namespace {

// How a scripted analysis reports: with success, with failure, or not at all.
enum class Notice { Success, Failure, None };

// A capsule object that answers from public fields set by the test. Its references are only
// counted and it never deletes itself, so the fixture can own it as a member and compare refs at
// the end.
class ScriptedCapsule final : public IQltMediaObject, public IQltOrvelleMediaObject {
public:
    std::uint32_t frames = 5000;
    bool pal = true;
    Notice notice = Notice::Success;
    std::vector<QltAudioModeEntry> modes;
    std::vector<std::pair<std::uint32_t, std::u16string>> changes;
    bool detector = true;
    int refs = 1;
    int starts = 0;

    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++refs); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--refs); }
    std::uint32_t GetMediaKind() override { return QLT_KIND_MPEG; }
    std::uint32_t GetBitRate() override { return 0; }
    std::uint32_t GetAudioFlag() override { return 0; }
    IQltVideoStream* GetVideoStream(std::uint32_t) override { return nullptr; }
    std::uint32_t GetAspectNum() override { return 3; }
    std::uint32_t GetAspectDen() override { return 4; }
    std::uint32_t GetTimeScale() override { return 25; }
    std::uint32_t GetFrameLength() override { return 1; }
    std::uint32_t GetFrameCount() override { return frames; }
    std::uint32_t GetVideoSystem() override { return pal ? QLT_SYSTEM_PAL : QLT_SYSTEM_NTSC; }
    std::uint32_t GetWidth() override { return 720; }
    std::uint32_t GetHeight() override { return 576; }
    std::uint32_t GetRegulationFlag() override { return 0; }
    std::uint32_t GetFramePicture(std::uint32_t, BITMAPINFOHEADER*, std::uint8_t*, std::uint32_t*,
                                  std::uint32_t*) override
    {
        return QLT_E_UNSUPPORTED_MEDIA;
    }
    std::uint32_t GetAudioSamplingRate() override { return 48000; }
    std::uint32_t GetAudioBitRate() override { return 0; }

    std::uint32_t GetNumberOfFrames() override { return frames; }
    std::uint32_t IsPal() override { return pal ? 1 : 0; }
    std::uint32_t StartAudioModeAnalysis(std::uint32_t, std::uint32_t, IQltSceneChangeNotify* notify,
                                         std::uint32_t) override
    {
        ++starts;
        m_list.entries.clear();
        // The list points into modes, so modes must not change between the start of the analysis
        // and the reading of the list.
        for (const QltAudioModeEntry& e : modes) m_list.entries.push_back(&e);
        // The library reports from a thread of its own.
        if (notice != Notice::None)
            m_reporter = std::thread([notify, ok = notice == Notice::Success] { notify->OnAnalysis(3, ok ? 1 : 0); });
        // Only StopAudioModeAnalysis reads this; the reporting thread captured the pointer for
        // itself.
        m_notify = notify;
        return 0;
    }
    std::uint32_t StopAudioModeAnalysis() override
    {
        // Joining first puts OnAnalysis ahead of OnStop. It also leaves the thread object free for
        // another start, since assigning to one still joinable would end the process.
        if (m_reporter.joinable()) m_reporter.join();
        // A silent script sends no stop notice either, so only the cancel event can end a wait on
        // it.
        if (m_notify && notice != Notice::None) m_notify->OnStop(0);
        return 0;
    }
    const QltAudioModeList* GetAudioModeList() override { return &m_list; }
    IQltSceneChangeDetector* GetSceneChangeDetector() override { return detector ? &m_detector : nullptr; }

    ~ScriptedCapsule() override
    {
        // A thread still joinable when it is destroyed ends the process, so this covers an
        // analysis that was never stopped.
        if (m_reporter.joinable()) m_reporter.join();
    }

    class Detector final : public IQltSceneChangeDetector {
    public:
        explicit Detector(ScriptedCapsule& owner) : m_owner(owner) { }
        ~Detector() override = default;
        const QltSceneChangeList* Detect(std::uint32_t, std::uint32_t) override
        {
            m_entries.clear();
            // The entries are all added before the loop below takes their addresses, because a
            // growing vector moves its elements. The titles are borrowed from changes, so that
            // list has to stay as it is while the result is in use.
            for (const auto& [frame, title] : m_owner.changes) m_entries.push_back({frame, title.c_str()});
            m_list.entries.clear();
            for (const QltSceneChangeEntry& e : m_entries) m_list.entries.push_back(&e);
            return &m_list;
        }

    private:
        ScriptedCapsule& m_owner;
        std::vector<QltSceneChangeEntry> m_entries;
        QltSceneChangeList m_list{};
    };

private:
    QltAudioModeList m_list{};
    Detector m_detector{*this};
    std::thread m_reporter;
    IQltSceneChangeNotify* m_notify = nullptr;
};

// The factory is a plain function without a context argument, so the object it hands out has to be
// reached through a global.
ScriptedCapsule* g_scripted = nullptr;

std::uint32_t ScriptedFactory(unsigned long, IQltMediaObject** object)
{
    if (!g_scripted) return QLT_E_UNSUPPORTED_MEDIA;
    // The caller receives a reference of its own, which its holder must give back.
    g_scripted->AddRef();
    *object = g_scripted;
    return 0;
}

// Puts the scripted capsule in place of the library for one case. The default modes are bilingual
// for frames 1000 to 4000 of 5000, again 60 %.
class OrvelleMediaObject : public ::testing::Test {
protected:
    OrvelleMediaObject()
    {
        g_scripted = &capsule;
        MediaObjectHolder::SetFactoryForTesting(&ScriptedFactory);
        capsule.modes = {{0, 1}, {1000, 2}, {1000, 2}, {4000, 1}};
    }
    ~OrvelleMediaObject() override
    {
        // The factory is taken out before the capsule it hands out is destroyed.
        MediaObjectHolder::SetFactoryForTesting(nullptr);
        g_scripted = nullptr;
    }
    // Runs one complete analysis and returns the informer by value. The holder ends with the call,
    // so the results must not depend on the media object any more.
    OrvelleInformer Analyse(HANDLE cancel = nullptr)
    {
        OrvelleInformer informer;
        MediaObjectHolder holder;
        EXPECT_TRUE(holder.Open(9));
        informer.AnalyseMediaObject(holder, cancel);
        return informer;
    }

    ScriptedCapsule capsule;
};

// A failure notice does not discard the mode list: both notices give the same length and the same
// answer. 5000 frames at 25 a second are 200 s, or 200000 ms.
TEST_F(OrvelleMediaObject, BilingualFramesAgainstTheThresholdWhateverTheNotice)
{
    for (Notice notice : {Notice::Success, Notice::Failure}) {
        capsule.notice = notice;
        OrvelleInformer informer = Analyse();
        EXPECT_EQ(informer.GetDuration(), 200000u); // 5000 PAL frames
        EXPECT_TRUE(informer.IsBilingual()); // 60 % against 20
    }
    const std::u16string key = u"Software\\Tervane\\Discaro\\1.3\\Orvelle";
    SettingsTest::PutDword(g_hives.User(), key, u"\\BilingualThreshold", 70);
    EXPECT_FALSE(Analyse().IsBilingual());
    g_hives.User().DeleteValue(key, u"\\BilingualThreshold");
    EXPECT_EQ(capsule.refs, 1); // every holder gave its reference back
}

TEST_F(OrvelleMediaObject, SilentAnalysisEndsWithTheCancelEvent)
{
    capsule.notice = Notice::None;
    // Manual reset and signalled from the start, so the wait ends at once and stays ended however
    // often it is checked.
    HANDLE cancel = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    OrvelleInformer informer = Analyse(cancel);
    // The scripted modes would give 60 %, so the false shows that a cancelled analysis does not
    // use them.
    EXPECT_FALSE(informer.IsBilingual());
    CloseHandle(cancel);
}

TEST_F(OrvelleMediaObject, SceneChangesInMillisecondsOrNoneWithoutADetector)
{
    capsule.pal = false;
    capsule.changes = {{0, u"A"}, {300, u"B"}};
    const OrvelleInformer informer = Analyse();
    std::vector<std::pair<std::uint32_t, std::string>> got;
    for (const SceneEntry& e : informer.GetSceneChanges()) got.emplace_back(e.start, Utf8(e.title));
    // The expected start comes from the project's own converter, so this checks that the NTSC rate
    // is chosen, not the rounding of the conversion.
    EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::string>>{
                       {0, "A"}, {LSegmentFrameConverter::FrameToSegment(300, LFrame::NTSC_FRAME), "B"}}));
    // Without a detector the changes are simply empty and the analysis goes on.
    capsule.detector = false;
    EXPECT_TRUE(Analyse().GetSceneChanges().empty());
}

TEST_F(OrvelleMediaObject, LibraryWithoutCapsuleObjectsSendsEveryCapsuleToTheIndex)
{
    MediaObjectHolder::SetFactoryForTesting(nullptr);
    MediaObjectHolder holder;
    EXPECT_FALSE(holder.Open(9));
    // A pointer that is deliberately not null, to show that a failed creation clears it and does
    // not leave the caller with a stale value.
    IQltMediaObject* object = reinterpret_cast<IQltMediaObject*>(1);
    EXPECT_NE(QltCreateOrvelleObject(9, &object), 0u);
    EXPECT_EQ(object, nullptr);
}

} // namespace

// ---- The reader over an in-process capsule server without a catalogue ------

namespace {

// Both capsules say local=1, yet only 0xFFFF counts as local. Without a catalogue the number
// decides, and 0x10000 is the first one past the limit.
TEST(OrvelleReaderWithoutCatalogue, LocalByNumberAndNeverTheStoresFile)
{
    TestSupport::TempDir store;
    for (unsigned long n : {0xFFFFul, 0x10000ul}) {
        const std::string base = store.path() + "/" + std::to_string(n);
        std::ofstream(base + ".mpg") << "data";
        std::ofstream(base + ".info") << "title=T\nmpeg=2\nlocal=1\n";
    }
    Discaro::Vidhaven::SetStoreFolderForTesting(store.path());
    const Discaro::Com::ProcessClass access(CLSID_VhCapsuleAccess, &Discaro::Vidhaven::CreateCapsuleAccess);
    ASSERT_TRUE(access.Registered());
    {
        // The inner block ends the reader while the class it was opened through is still
        // registered.
        OrvelleReader reader;
        EXPECT_EQ(reader.Open(0), LOrvelleAsyncProperty::VCR_ERROR_OPEN_FAILED);
        // No files were written for 77, so this is a capsule the store does not have.
        EXPECT_EQ(reader.Open(77), LOrvelleAsyncProperty::VCR_ERROR_OPEN_FAILED);
        const struct {
            unsigned long number;
            bool local;
        } cases[] = {{0xFFFF, true}, {0x10000, false}};
        for (const auto& c : cases) {
            ASSERT_EQ(reader.Open(c.number), LOrvelleAsyncProperty::VCR_ERROR_SUCCESS) << c.number;
            EXPECT_EQ(reader.IsLocal(), c.local) << c.number;
            LFile file;
            EXPECT_FALSE(reader.GetLocalFile(file)); // only a catalogue names the file
            // The .info lines give neither a length nor a date, so these are the values for
            // unknown: 0 and 0xFFFFFFFF.
            EXPECT_EQ(reader.GetDuration(), 0ul);
            EXPECT_EQ(reader.GetRecordingDate(), 0xFFFFFFFFul);
            // The size is that of the stream file, the four bytes of "data".
            EXPECT_EQ(reader.GetSize(), 4u);
            EXPECT_EQ(Utf8(reader.GetTitle()), "T");
        }
    }
    Discaro::Vidhaven::SetStoreFolderForTesting("");
}

} // namespace
