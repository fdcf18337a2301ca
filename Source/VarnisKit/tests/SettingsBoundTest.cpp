// The calculators as the programs use them: folders and choices from the
// settings, room from the volume query (a fake one here).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "VarnisKit/LCaptureTypeCalculator.h"
#include "Utility/LFolder.h"
#include "VarnisKit/LMovieFormat.h"
#include "VarnisKit/LProjectAdministrationChecker.h"
#include "Utility/LUnique.h"
#include "Registry/Registry.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "FileSystem/VolumeQuery.h"

using namespace Varnis;
namespace Fs = Discaro::FileSystem;

namespace {

// Volumes by folder path: free megabytes and a volume number.
class FakeVolumes : public Fs::VolumeQuery {
public:
    // Folders given the same id count as lying on one volume, whatever their paths.
    struct Volume {
        std::uint64_t freeMegabytes;
        int id;
    };
    std::map<std::string, Volume> folders;

    bool GetSpace(const std::string& path, Fs::VolumeSpace& space) const override
    {
        const auto it = folders.find(path);
        // An unlisted folder acts as a volume that can't be read; UnreadableVolumeRaises relies on
        // this.
        if (it == folders.end()) {
            return false;
        }
        // The tests think in megabytes while the query reports bytes: 100 becomes 104857600.
        space.availableBytes = it->second.freeMegabytes * 1048576;
        space.totalBytes = space.availableBytes;
        return true;
    }
    bool CanHoldLargeFiles(const std::string&) const override { return true; }
    bool IsSameVolume(const std::string& first, const std::string& second) const override
    {
        const auto a = folders.find(first);
        const auto b = folders.find(second);
        // Both folders must be listed; two unlisted ones are not the same volume.
        return a != folders.end() && b != folders.end() && a->second.id == b->second.id;
    }
};

// Each test gets its own settings hives, two real folders below them and a fake volume query.
// Volumes have to be registered before withSettings runs, because the child works on the state it
// finds at that moment.
class SettingsBound : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hives.emplace();
        m_work = m_hives->root + "/work";
        m_capture = m_hives->root + "/capture";
        std::filesystem::create_directories(m_work);
        std::filesystem::create_directories(m_capture);
        // The query is installed as a plain pointer to a member, so TearDown has to take it out
        // again before the fixture is destroyed.
        Fs::SetVolumeQuery(&m_volumes);
    }
    void TearDown() override
    {
        Fs::SetVolumeQuery(nullptr);
        m_hives.reset();
    }

    // Runs fn in a child process with a settings object of its own, whose
    // folders are the test's.
    template <class Fn>
    bool withSettings(Fn fn)
    {
        // LUnique is a single shared instance, so changes made to it in the child do not reach the
        // next case. Only the bool comes back, which is why checks inside fn use CHILD_CHECK and
        // the caller wraps the call in EXPECT_TRUE.
        return SettingsTest::InChild([&] {
            LString work;
            work.SetMBCSString(m_work.c_str());
            LString capture;
            capture.SetMBCSString(m_capture.c_str());
            LUnique::GetInstance()->SetWorkFolder(LFolder(work));
            LUnique::GetInstance()->SetCaptureFolder(LFolder(capture));
            return fn();
        });
    }

    std::optional<SettingsTest::ScopedHives> m_hives;
    FakeVolumes m_volumes;
    std::string m_work;
    std::string m_capture;
};

} // namespace

TEST_F(SettingsBound, AdequateMovieFormat)
{
    const struct {
        // Rows come in pairs around a limit: audio becomes compressed from 3299000 ms, the rate
        // first drops at 3772000 ms, and from 7450000 ms it stays at 3670000. The second row shows
        // that the MPEG capture setting compresses audio even below the first limit.
        std::uint32_t ms;
        bool mpegCapture;
        std::uint32_t rate;
        std::uint32_t compressed;
    } cases[] = {
        {3298999, false, 7620000, 0}, {3298999, true, 7620000, 1},  {0, false, 7620000, 0},
        {3299000, false, 7620000, 1}, {3771999, false, 7620000, 1}, {3772000, false, 7581000, 1},
        {7449999, false, 3812000, 1}, {7450000, false, 3670000, 1}, {0xFFFFFFFFu, false, 3670000, 1},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(withSettings([&] {
            LUnique::GetInstance()->UseMpegCaptureWhenAutomaticMode(c.mpegCapture);
            LMovieFormat format;
            // Neither 0 nor 1, so a field the calculator left untouched would fail the check.
            format.compressedAudio = 7;
            LAdequateMovieFormatCalculator::GetAdequateMovieFormat(c.ms, format);
            CHILD_CHECK(format.bitRate == c.rate);
            CHILD_CHECK(format.compressedAudio == c.compressed);
            return true;
        })) << c.ms
            << (c.mpegCapture ? " mpeg" : "");
    }
}

TEST_F(SettingsBound, AnalogSpaceChecks)
{
    // One hour at 7.62 Mbit/s: the movie takes 4121 units with PCM audio and
    // 3602 with compressed audio; the DVD work needs 12,824 and 11,261 MB.
    const struct {
        // Only the value 1 counts as compressed: 2 gives the same figures as 0.
        std::uint32_t compressed;
        std::uint64_t movie, work;
    } cases[] = {
        {0, 4121, 12824},
        {1, 3602, 11261},
        {2, 4121, 12824},
    };
    for (const auto& c : cases) {
        // Free space must exceed the need: 4121 MB free for a need of 4121 is refused, and 4122 is
        // accepted.
        for (const std::uint64_t extra : {0, 1}) {
            m_volumes.folders[m_work] = {c.work + extra, 1};
            // A different volume id keeps the two needs apart, so each folder is judged by its own
            // figure.
            m_volumes.folders[m_capture] = {c.movie + extra, 2};
            EXPECT_TRUE(withSettings([&] {
                const LMovieFormat format{7620000, c.compressed};
                std::uint64_t required = 0;
                const bool capture =
                    LAnalogHardDiskCapacityChecker::CanCreateCaptureFileWhenAnalogMode(3600000, format, required);
                CHILD_CHECK(required == c.movie);
                CHILD_CHECK(capture == (extra == 1));
                // Cleared before each call so that the next figure can't be left over from the
                // previous one.
                required = 0;
                const bool work =
                    LAnalogHardDiskCapacityChecker::CanCreateWorkFileWhenAnalogMode(3600000, format, required);
                CHILD_CHECK(required == c.work);
                CHILD_CHECK(work == (extra == 1));
                required = 0;
                // Takes its folder as an argument; given the work folder, it must agree with the
                // work file check above.
                const bool dvd = LAnalogHardDiskCapacityChecker::CanCreateDvdWhenAnalogMode(
                    3600000, format, LUnique::GetInstance()->GetWorkFolder(), required);
                CHILD_CHECK(required == c.work);
                CHILD_CHECK(dvd == (extra == 1));
                return true;
            })) << c.compressed
                << " +" << extra;
        }
    }
}

TEST_F(SettingsBound, CaptureTypeFromSettingsFolders)
{
    // Different volumes: DV with a short work folder names it, and the capture folder.
    m_volumes.folders[m_work] = {100, 1};
    // Both volumes are short: 100 MB free, while the capture folder alone needs 1100.
    m_volumes.folders[m_capture] = {100, 2};
    EXPECT_TRUE(withSettings([&] {
        LHardDiskCapacityList list;
        CHILD_CHECK(LCaptureTypeCalculator::GetCaptureType(2880000, list) == CAPTURE_TYPE_NO_SPACE);
        CHILD_CHECK(list.GetListCount() == 2);
        // The order in the list is fixed, work folder first and capture folder second.
        CHILD_CHECK(Utf16ToUtf8(list.GetHardDiskCapacity(0).folderPath.str()) == m_work);
        CHILD_CHECK(list.GetShortageType(0) == SHORTAGE_WORK_FOLDER);
        CHILD_CHECK(Utf16ToUtf8(list.GetHardDiskCapacity(1).folderPath.str()) == m_capture);
        CHILD_CHECK(list.GetHardDiskCapacity(1).requiredMegabytes == 1100);
        return true;
    }));
    // One volume: the shared figure; MPEG capture when the setting asks for it.
    m_volumes.folders[m_work] = {8754, 7};
    m_volumes.folders[m_capture] = {8754, 7};
    EXPECT_TRUE(withSettings([&] {
        LHardDiskCapacityList list;
        // The same 8754 MB is enough for batch or MPEG capture of one hour, with the setting
        // choosing between them.
        CHILD_CHECK(LCaptureTypeCalculator::GetCaptureType(3600000, list) == CAPTURE_TYPE_BATCH);
        LUnique::GetInstance()->UseMpegCaptureWhenAutomaticMode(true);
        CHILD_CHECK(LCaptureTypeCalculator::GetCaptureType(3600000, list) == CAPTURE_TYPE_MPEG);
        // This calculator asks for 9729 MB of the shared volume, 975 more than is free. The list
        // is reused from the calls above, and its single entry shows that a shared volume is
        // reported once.
        CHILD_CHECK(LTpxCaptureTypeCalculator::GetCaptureType(3600000, list) == CAPTURE_TYPE_NO_SPACE);
        CHILD_CHECK(list.GetListCount() == 1);
        CHILD_CHECK(list.GetShortageType(0) == SHORTAGE_SAME_DRIVE);
        CHILD_CHECK(list.GetHardDiskCapacity(0).requiredMegabytes == 9729);
        return true;
    }));
}

TEST_F(SettingsBound, UnreadableVolumeRaises)
{
    // The work folder is left out, so asking for its free space fails.
    m_volumes.folders[m_capture] = {100, 2};
    EXPECT_TRUE(withSettings([&] {
        LHardDiskCapacityList list;
        try {
            LCaptureTypeCalculator::GetCaptureType(60000, list);
        } catch (const SystemApiErrorException& e) {
            CHILD_CHECK(std::string(e.what()) == "LFolder::GetFreeDiskSpace");
            // The exception must leave the list empty, with no half-filled entry for the capture
            // folder.
            return list.GetListCount() == 0;
        }
        // Reached only when nothing was thrown, which fails the test.
        return false;
    }));
}

TEST_F(SettingsBound, CleanUpToolWindow)
{
    // With no value stored anywhere the result is 0. The reads below follow each change at once,
    // so the value is looked up on every call.
    EXPECT_EQ(0u, LProjectAdministrationChecker::GetHwndValue());
    ASSERT_TRUE(
        SettingsTest::PutDword(m_hives->Machine(), u"Software\\Tervane\\Discaro\\1.3", u"QdpPjEraserHwnd", 0x1234));
    EXPECT_EQ(0x1234u, LProjectAdministrationChecker::GetHwndValue());
    // The user's value wins over the machine's, and its lower-case name shows that case is
    // ignored.
    ASSERT_TRUE(
        SettingsTest::PutDword(m_hives->User(), u"Software\\Tervane\\Discaro\\1.3", u"qdppjeraserhwnd", 0xBEEF));
    EXPECT_EQ(0xBEEFu, LProjectAdministrationChecker::GetHwndValue());

    // Replaces the user's number with text under the same name, so the lookup has to pass over it
    // and fall back to the machine's 0x1234.
    ASSERT_TRUE(SettingsTest::PutText(m_hives->User(), u"Software\\Tervane\\Discaro\\1.3", u"QdpPjEraserHwnd", u"12"));
    EXPECT_EQ(0x1234u, LProjectAdministrationChecker::GetHwndValue()); // the user's text does not hide it
}
