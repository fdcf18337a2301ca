/*
 * Checks the settings object LUnique against real stores: the defaults when nothing is stored, the
 * rules getters apply to a number, what the setters write, the moving of folders, and the log
 * lines written on trouble. LUnique is one object per process, and some of its values are read
 * once and then kept. Tests that depend on a first construction, or that destroy the object,
 * therefore run in a fresh process and report through the bool their lambda returns. The others
 * share the object, which works because the settings they use are read from the stores each time.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "Utility/LMpegState.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace Varnis;
using namespace SettingsTest;

namespace {

const char16_t* const PRODUCT = u"Software\\Tervane\\Discaro\\1.3";
const char16_t* const GENERAL = u"Software\\Tervane\\Discaro\\1.3\\General";
const char16_t* const TAPEWELL = u"Software\\Tervane\\Discaro\\1.3\\Tapewell";

std::string ReadBytes(const std::string& path)
{
    // Binary mode keeps the bytes as stored. A file that cannot be opened yields an empty string,
    // so a missing log shows up as a failed search.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The UTF-16LE text of a log file as UTF-8 (ASCII content only).
std::string LogText(const std::string& path)
{
    const std::string bytes = ReadBytes(path);
    std::string text;
    // Keeps the low byte of each pair: the bytes 41 00 become A. Comparing i + 1 with the size
    // drops an odd last byte and, unlike size - 1, cannot wrap around for an empty file.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(bytes[i]);
    return text;
}

} // namespace

TEST(Settings, DefaultsHoldWithEmptyStores)
{
    // A fresh process is needed at both ends: the defaults must come from a first construction,
    // and the deletion at the end leaves the singleton unusable for the rest of the process.
    EXPECT_FRESH_PROCESS([](ScopedHives& hives) {
        LUnique* s = LUnique::GetInstance();
        CHILD_CHECK(s == LUnique::GetInstance());
        CHILD_CHECK(s->IsVideoSystemNTSC() && !s->IsVideoSystemPAL());
        // Not every switch is off by default: the top menu start and the two capture alerts count
        // as on while nothing is stored, though a stored 0 turns them off.
        CHILD_CHECK(s->IsTopMenuStart());
        CHILD_CHECK(s->ShouldShowAlertAboutMpegCapturingWhenQuickora() &&
                    s->ShouldShowAlertAboutMpegCapturingWhenEdit());
        CHILD_CHECK(!s->ShouldUseMpegCaptureWhenEditMode() && !s->ShouldUseMpegCaptureWhenAutomaticMode());
        CHILD_CHECK(!s->IsForciblyRegulate() && !s->IsRepairModeStrong() && !s->IsThemeBgmMuteOn());
        CHILD_CHECK(!s->ShouldKeepTpxErrorFile() && !s->ShouldDownloadMpeg2TsFile());
        CHILD_CHECK(!s->IsCamcorderCollaborationMode() && !s->HasDvdClosedCaption());
        CHILD_CHECK(s->GetDvdBitrateHighQuality() == 0 && s->GetDvdBitrateNormalQuality() == 0 &&
                    s->GetDvdBitrateLongTimeQuality() == 0);
        CHILD_CHECK(s->GetSuperChapterTimeInterval() == 0 && LSuperChapterTimeInterval::GetValue() == 0);
        CHILD_CHECK(LMpegState::GetDefaultMpegState() == LMpegState::NO_REQUISITE_OPERATION);
        // Construction wrote the aspect and the empty folder settings for the user.
        CHILD_CHECK(GetDword(hives.User(), GENERAL, u"VideoAspectRatio") == 0u);
        CHILD_CHECK(s->IsVideoAspectRatioNormal() && !s->IsVideoAspectRatioWide());
        for (const char16_t* name :
             {u"WorkFolder", u"CaptureFolder", u"StillFolder", u"DvdImageFolder", u"DvdStillFolder"}) {
            auto v = hives.User().GetValue(PRODUCT, name);
            CHILD_CHECK(v && v->type == Discaro::Registry::REG_SZ && v->data == Utf16Bytes(u""));
        }
        CHILD_CHECK(s->GetWorkFolder().GetPath().IsEmpty() && s->GetDvdStillFolder().GetPath().IsEmpty());
        // The log file is QDPLOG.txt in the temporary folder.
        CHILD_CHECK(s->GetLogFile() != nullptr);
        CHILD_CHECK(Utf16ToUtf8(s->GetLogFile()->GetPathName().str()) == hives.tmp + "/QDPLOG.txt");
        CHILD_CHECK(std::filesystem::exists(hives.tmp + "/QDPLOG.txt"));

        // Deleting the object also removes its log file. The next GetInstance must throw instead
        // of quietly building a second object.
        delete s;
        CHILD_CHECK(!std::filesystem::exists(hives.tmp + "/QDPLOG.txt"));
        try {
            LUnique::GetInstance();
            return false;
        } catch (const SingletonHasDestroyedException& e) {
            CHILD_CHECK(std::string(e.what()) == "LUnique::GetInstance");
        }
        return true;
    });
}

TEST(Settings, GettersApplyTheirOwnRuleToTheStoredNumber)
{
    ScopedHives hives;
    LUnique* s = LUnique::GetInstance(); // reads the stores at each use
    struct Case {
        const char16_t* key;
        const char16_t* name;
        std::function<bool()> get;
        // The results expected for the stored numbers 0, 1 and 2; the 2 separates getters that
        // want exactly 1 from those that take a number other than 0 as on.
        bool at0, at1, at2;
    };
    // With VideoMode 2 neither NTSC nor PAL holds, so one must not be taken as the opposite of the
    // other. ForciblyRegulateMpegFiles 2, by contrast, counts as on.
    const Case cases[] = {
        {GENERAL, u"VideoMode", [&] { return s->IsVideoSystemNTSC(); }, true, false, false},
        {GENERAL, u"VideoMode", [&] { return s->IsVideoSystemPAL(); }, false, true, false},
        {GENERAL, u"VideoAspectRatio", [&] { return s->IsVideoAspectRatioNormal(); }, true, false, false},
        {GENERAL, u"VideoAspectRatio", [&] { return s->IsVideoAspectRatioWide(); }, false, true, false},
        {GENERAL, u"TopMenuStart", [&] { return s->IsTopMenuStart(); }, false, true, false},
        {TAPEWELL, u"UseMpegCaptureEdit", [&] { return s->ShouldUseMpegCaptureWhenEditMode(); }, false, true, false},
        {TAPEWELL, u"UseMpegCaptureAuto", [&] { return s->ShouldUseMpegCaptureWhenAutomaticMode(); }, false, true,
         false},
        {GENERAL, u"ForciblyRegulateMpegFiles", [&] { return s->IsForciblyRegulate(); }, false, true, true},
        {GENERAL, u"MpegFileRegulationMode", [&] { return s->IsRepairModeStrong(); }, false, true, true},
        {GENERAL, u"ShowMPEGCaptureAlertQuickora", [&] { return s->ShouldShowAlertAboutMpegCapturingWhenQuickora(); },
         false, true, true},
        {GENERAL, u"ShowMPEGCaptureAlertEdit", [&] { return s->ShouldShowAlertAboutMpegCapturingWhenEdit(); }, false,
         true, true},
        {GENERAL, u"ThemeBgmMute", [&] { return s->IsThemeBgmMuteOn(); }, false, true, true},
    };
    for (const Case& c : cases) {
        const bool expected[3] = {c.at0, c.at1, c.at2};
        for (std::uint32_t v = 0; v < 3; ++v) {
            ASSERT_TRUE(PutDword(hives.User(), c.key, c.name, v));
            EXPECT_EQ(c.get(), expected[v]) << Utf16ToUtf8(c.name) << " = " << v;
        }
    }
    struct Number {
        const char16_t* name;
        std::function<std::uint32_t()> get;
    };
    const Number numbers[] = {
        {u"DvdBitRateHigh", [&] { return s->GetDvdBitrateHighQuality(); }},
        {u"DvdBitRateNormal", [&] { return s->GetDvdBitrateNormalQuality(); }},
        {u"DvdBitRateLongTime", [&] { return s->GetDvdBitrateLongTimeQuality(); }},
        {u"ChapterInterval", [&] { return s->GetSuperChapterTimeInterval(); }},
    };
    for (const Number& n : numbers) {
        ASSERT_TRUE(PutDword(hives.Machine(), GENERAL, n.name, 7620000));
        EXPECT_EQ(n.get(), 7620000u) << Utf16ToUtf8(n.name);
    }
    // A per-user value overrides the machine's.
    ASSERT_TRUE(PutDword(hives.Machine(), TAPEWELL, u"UseMpegCaptureEdit", 1));
    ASSERT_TRUE(PutDword(hives.User(), TAPEWELL, u"UseMpegCaptureEdit", 0));
    EXPECT_FALSE(s->ShouldUseMpegCaptureWhenEditMode());
}

TEST(Settings, SettersWriteTheUsersNumber)
{
    ScopedHives hives;
    LUnique* s = LUnique::GetInstance();
    struct Case {
        const char16_t* key;
        const char16_t* name;
        std::function<void()> set;
        std::uint32_t written;
    };
    // The rows run in order on the same stores. PAL comes before NTSC and wide before normal, so
    // the second of each pair has to replace a 1 with a 0.
    const Case cases[] = {
        {GENERAL, u"ChapterInterval", [&] { s->SetSuperChapterTimeInterval(LSuperChapterTimeInterval::EVERY2HOUR); },
         120},
        {GENERAL, u"VideoMode", [&] { s->SetVideoSystemToPAL(); }, 1},
        {GENERAL, u"VideoMode", [&] { s->SetVideoSystemToNTSC(); }, 0},
        {GENERAL, u"VideoAspectRatio", [&] { s->SetVideoAspectRatioToWide(); }, 1},
        {GENERAL, u"VideoAspectRatio", [&] { s->SetVideoAspectRatioToNormal(); }, 0},
        {TAPEWELL, u"UseMpegCaptureEdit", [&] { s->UseMpegCaptureWhenEditMode(true); }, 1},
        {TAPEWELL, u"UseMpegCaptureAuto", [&] { s->UseMpegCaptureWhenAutomaticMode(true); }, 1},
        {GENERAL, u"TopMenuStart", [&] { s->SetTopMenuStart(false); }, 0},
        {GENERAL, u"ForciblyRegulateMpegFiles", [&] { s->SetForciblyRegulate(true); }, 1},
        {GENERAL, u"MpegFileRegulationMode", [&] { s->SetRepairModeStrong(true); }, 1},
        {GENERAL, u"ShowMPEGCaptureAlertQuickora", [&] { s->SetShowAlertAboutMpegCapturingWhenQuickora(false); }, 0},
        {GENERAL, u"ShowMPEGCaptureAlertEdit", [&] { s->SetShowAlertAboutMpegCapturingWhenEdit(false); }, 0},
        {GENERAL, u"ThemeBgmMute", [&] { s->SetThemeBgmMutemode(true); }, 1},
    };
    for (const Case& c : cases) {
        c.set();
        EXPECT_EQ(GetDword(hives.User(), c.key, c.name), c.written) << Utf16ToUtf8(c.name);
        EXPECT_FALSE(GetDword(hives.Machine(), c.key, c.name));
    }
    // Forced regulation in the strong mode makes new sources need strong repair.
    EXPECT_TRUE(LMpegState::GetDefaultMpegState() == LMpegState::STRONG_REPAIR_REQUIRED);
    // These checks build on the rows above, which left both numbers at 1. Without the strong mode
    // plain regulation remains; the strong mode without forced regulation asks for nothing.
    s->SetRepairModeStrong(false);
    EXPECT_TRUE(LMpegState::GetDefaultMpegState() == LMpegState::REGULATION_REQUIRED);
    s->SetForciblyRegulate(false);
    s->SetRepairModeStrong(true);
    EXPECT_TRUE(LMpegState::GetDefaultMpegState() == LMpegState::NO_REQUISITE_OPERATION);
}

TEST(Settings, AnotherProgramsChangeIsSeenAtTheNextRead)
{
    ScopedHives hives;
    LUnique* s = LUnique::GetInstance();
    EXPECT_FALSE(s->IsVideoSystemPAL());
    // The object s exists before the child runs, so the child's change to the store must reach it
    // without a new construction.
    EXPECT_TRUE(InChild([] {
        LUnique::GetInstance()->SetVideoSystemToPAL();
        return true;
    }));
    EXPECT_TRUE(s->IsVideoSystemPAL());
}

TEST(Settings, MachineSwitchesAreReadOncePerProcess)
{
    EXPECT_FRESH_PROCESS([](ScopedHives& hives) {
        // Both stores are filled before the object exists. The 2 shows that a number other than 0
        // counts as on, and the user's 1 must not count, since these switches belong to the
        // machine.
        CHILD_CHECK(PutDword(hives.Machine(), GENERAL, u"ShouldKeepTpxErrorFile", 2));
        CHILD_CHECK(PutDword(hives.User(), GENERAL, u"ShouldDownloadMpeg2TsFile", 1)); // not the machine's
        LUnique* s = LUnique::GetInstance();
        CHILD_CHECK(s->ShouldKeepTpxErrorFile());
        CHILD_CHECK(!s->ShouldDownloadMpeg2TsFile());
        // Both numbers are now reversed in the machine hive, after each switch has been read once;
        // the answers must stay as they were.
        CHILD_CHECK(PutDword(hives.Machine(), GENERAL, u"ShouldKeepTpxErrorFile", 0));
        CHILD_CHECK(PutDword(hives.Machine(), GENERAL, u"ShouldDownloadMpeg2TsFile", 1));
        CHILD_CHECK(s->ShouldKeepTpxErrorFile());
        CHILD_CHECK(!s->ShouldDownloadMpeg2TsFile());
        return true;
    });
}

TEST(Settings, SettingTheWorkFolderMovesItsSubFolders)
{
    EXPECT_FRESH_PROCESS([](ScopedHives& hives) {
        // Puts the starting paths in the machine hive, so a path later found in the user hive was
        // written by LUnique.
        const auto put = [&](const char16_t* name, const std::u16string& path) {
            return PutText(hives.Machine(), PRODUCT, name, path);
        };
        CHILD_CHECK(put(u"WorkFolder", u"/srv/a/work"));
        CHILD_CHECK(put(u"CaptureFolder", u"/srv/a/capture"));
        CHILD_CHECK(put(u"StillFolder", u"/srv/a/work/Still"));
        CHILD_CHECK(put(u"DvdImageFolder", u"/srv/a/work/DVD"));
        CHILD_CHECK(put(u"DvdStillFolder", u""));
        LUnique* s = LUnique::GetInstance();
        CHILD_CHECK(s->GetStillFolder().GetPath() == u"/srv/a/work/Still");
        // Still and DVD follow the work folder from /srv/a/work to /srv/b and keep their own
        // names. The empty DvdStillFolder becomes the DVD folder with a closing slash,
        // /srv/b/DVD/. The capture folder lay outside the work folder and stays.
        s->SetWorkFolder(LFolder(u"/srv/b"));
        CHILD_CHECK(s->GetWorkFolder().GetPath() == u"/srv/b");
        CHILD_CHECK(s->GetStillFolder().GetPath() == u"/srv/b/Still");
        CHILD_CHECK(s->GetDvdImageFolder().GetPath() == u"/srv/b/DVD");
        CHILD_CHECK(s->GetDvdStillFolder().GetPath() == u"/srv/b/DVD/");
        CHILD_CHECK(s->GetCaptureFolder().GetPath() == u"/srv/a/capture");
        auto v = hives.User().GetValue(PRODUCT, u"DvdStillFolder");
        CHILD_CHECK(v && v->data == Utf16Bytes(u"/srv/b/DVD/"));
        s->SetCaptureFolder(LFolder(u"/srv/c"));
        v = hives.User().GetValue(PRODUCT, u"CaptureFolder");
        CHILD_CHECK(v && v->data == Utf16Bytes(u"/srv/c"));
        CHILD_CHECK(s->GetStillFolder().GetPath() == u"/srv/b/Still");
        // Nothing was created on disk.
        CHILD_CHECK(!std::filesystem::exists("/srv/b"));
        return true;
    });
}

TEST(Settings, AFailedSettingsWriteIsLogged)
{
    EXPECT_FRESH_PROCESS([](ScopedHives& hives) {
        // An LRegistry whose key is missing from the machine hive creates it for the user and
        // throws if it cannot. With the key present, the failure comes from the save itself.
        CHILD_CHECK(hives.Machine().CreateKey(GENERAL));
        LUnique* s = LUnique::GetInstance();
        CHILD_CHECK(s->GetLogFile() != nullptr);
        {
            // The broken store is in force only inside this block, so the getter below reads the
            // working one again and finds the top menu start still on.
            ScopedEnv broken(Discaro::Registry::USER_HIVE_ENV, "/dev/null/registry.sqlite");
            s->SetTopMenuStart(false);
        }
        CHILD_CHECK(s->IsTopMenuStart());
        const std::string log = LogText(hives.tmp + "/QDPLOG.txt");
        CHILD_CHECK(log.find(": Saving the setting Tervane\\Discaro\\1.3\\General\\TopMenuStart (0) failed.\r\n") !=
                    std::string::npos);
        return true;
    });
}

// A damaged user store no longer makes every use of the settings throw: it
// is kept beside under another name, the settings start from their
// defaults in a fresh store, and the log says so once.
TEST(Settings, ADamagedUserStoreIsSetAsideAndStartedAfresh)
{
    EXPECT_FRESH_PROCESS([](ScopedHives& hives) {
        const std::string file = Discaro::Registry::HiveFile(Discaro::Registry::Hive::CurrentUser);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // The temporary stream closes at the end of this statement, so the 4096 bytes are on file
        // before the object is built. They lack the header of an SQLite database.
        std::ofstream(file, std::ios::binary) << std::string(4096, '\x5A');
        LUnique* s = LUnique::GetInstance();
        CHILD_CHECK(s->IsVideoSystemNTSC());
        s->SetVideoSystemToPAL();
        CHILD_CHECK(s->IsVideoSystemPAL());
        int aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
            // rfind with position 0 is a test for a prefix; what follows corrupt- is left open.
            if (entry.path().filename().string().rfind("registry.sqlite.corrupt-", 0) == 0) {
                ++aside;
                CHILD_CHECK(ReadBytes(entry.path().string()) == std::string(4096, '\x5A'));
            }
        }
        CHILD_CHECK(aside == 1);
        const std::string log = LogText(hives.tmp + "/QDPLOG.txt");
        const std::string line = ": The settings store " + file + " was damaged; it was moved to " + file + ".corrupt-";
        CHILD_CHECK(log.find(line) != std::string::npos);
        // First and last match at the same place mean the line was logged once, although the store
        // was used several times. The check before it is needed, as two failed searches would also
        // be equal.
        CHILD_CHECK(log.find(line) == log.rfind(line));
        return true;
    });
}
