/*
 * Keeps one process-wide object that reads and writes named settings in a store, holds five
 * folders and owns the log file. GetInstance builds it on first use under g_creation and publishes
 * it through g_instance, after which callers get it without a lock. User settings go through
 * LoadNumber, NumberOr and SaveNumber and are not cached in the object; only the two machine
 * switches are remembered, in atomics. The log hook and the damage handler are installed after
 * publication. Once the object is destroyed, GetInstance throws.
 */
#include "LUnique.h"

#include <fcntl.h>

#include <atomic>
#include <mutex>
#include <new>

#include "Base/UniqueFd.h"
#include "LDebug.h"
#include "LDebugInternal.h"
#include "LRegistry.h"
#include "Registry/Registry.h"
#include "TempFolder.h"
#include "Base/DvdNumbers.h"

namespace Varnis {

namespace {

const char16_t* const PRODUCT_KEY = u"Tervane\\Discaro\\1.3";
const char16_t* const GENERAL_KEY = u"Tervane\\Discaro\\1.3\\General";
const char16_t* const TAPEWELL_KEY = u"Tervane\\Discaro\\1.3\\Tapewell";
const char16_t* const MACHINE_GENERAL_KEY = u"Software\\Tervane\\Discaro\\1.3\\General";

// Marks a switch that has not been looked up yet. A stored value with all 32 bits set looks the
// same: it is read again at each call but still counts as on.
constexpr std::uint32_t NOT_READ = 0xFFFFFFFFu;
std::atomic<std::uint32_t> g_keepTpxErrorFile{NOT_READ};
std::atomic<std::uint32_t> g_downloadMpeg2TsFile{NOT_READ};

// Guards m_pInstance, m_isDestroyed and the construction itself. It is not recursive, so code
// running under it must not reach the lock in GetInstance again.
std::mutex g_creation;
// Copy of m_pInstance for the path without a lock. The release store pairs with the acquire load
// in GetInstance, so a thread that sees the pointer also sees the constructed object.
std::atomic<LUnique*> g_instance{nullptr};
// Set while this thread constructs the object: a use of the settings from
// inside the construction (a file failure being logged) must not start a
// second one.
thread_local bool t_creating = false;

// The value, or nothing (the caller's default) when it is missing.
bool LoadNumber(const char16_t* key, const char16_t* name, std::uint32_t& value)
{
    LRegistry registry{LString(key)};
    return registry.Load(LString(name), value);
}

std::uint32_t NumberOr(const char16_t* key, const char16_t* name, std::uint32_t missing)
{
    std::uint32_t value = missing;
    return LoadNumber(key, name, value) ? value : missing;
}

// A lost write would silently keep the old setting; say so in the log.
void SaveNumber(const char16_t* key, const char16_t* name, std::uint32_t value)
{
    LRegistry registry{LString(key)};
    if (!registry.Save(LString(name), value)) {
        LFILE_LOG(u"Saving the setting %s\\%s (%u) failed.\n", key, name, value);
    }
}

// Keeps the first answer, so a later change in the store goes unseen until the process restarts.
// Two threads arriving together may both read the store; each then caches what it read.
bool MachineSwitch(std::atomic<std::uint32_t>& cache, const char16_t* name)
{
    std::uint32_t value = cache.load(std::memory_order_acquire);
    if (value == NOT_READ) {
        LRegistryLoader loader{LString(MACHINE_GENERAL_KEY)};
        // A missing value has to become 0: the NOT_READ that value started with would otherwise
        // count as on.
        if (!loader.Load(LString(name), value)) value = 0;
        cache.store(value, std::memory_order_release);
    }
    return value != 0;
}

// A damaged settings store is the user's to know about: the user's own was
// moved aside (and the settings start again from their defaults), the
// machine's could not be read.
void LogStoreDamage(const Discaro::Registry::DamageNotice& notice)
{
    if (notice.movedTo.empty()) {
        LFILE_LOG(u"The settings store %hs is damaged and cannot be read.\n", notice.file.c_str());
    } else {
        LFILE_LOG(u"The settings store %hs was damaged; it was moved to %hs and a new one started.\n",
                  notice.file.c_str(), notice.movedTo.c_str());
    }
}

} // namespace

const int LUnique::VIDEO_SYSTEM_NTSC = Discaro::Dvd::TV_SYSTEM_NTSC;
const int LUnique::VIDEO_SYSTEM_PAL = Discaro::Dvd::TV_SYSTEM_PAL;
const int LUnique::VIDEO_ASPECT_RATIO_NORMAL = Discaro::Dvd::ASPECT_NORMAL;
const int LUnique::VIDEO_ASPECT_RATIO_WIDE = Discaro::Dvd::ASPECT_WIDE;
const std::uint32_t LUnique::MPEG_CAPTURE_NOT_USE = 0;
const std::uint32_t LUnique::MPEG_CAPTURE_USE = 1;
const std::uint32_t LUnique::TOP_MENU_START = 1;
const std::uint32_t LUnique::MOVIE_START = 0;

LUnique* LUnique::m_pInstance = nullptr;
bool LUnique::m_isDestroyed = false;

LUnique* LUnique::GetInstance()
{
    if (LUnique* instance = g_instance.load(std::memory_order_acquire)) return instance;
    // Tested before the lock because this thread already holds g_creation during construction;
    // locking it again would be undefined behavior, in practice a deadlock.
    if (t_creating) throw IllegalStateException("LUnique::GetInstance");
    std::lock_guard<std::mutex> lock(g_creation);
    if (m_pInstance) return m_pInstance;
    if (m_isDestroyed) throw SingletonHasDestroyedException("LUnique::GetInstance");
    createSingletonObject();
    return m_pInstance;
}

// Runs with g_creation held by GetInstance. t_creating is cleared on success and failure alike, or
// later calls on this thread would go on being refused. After a failed construction m_pInstance
// stays null, so the next GetInstance tries again.
void LUnique::createSingletonObject()
{
    t_creating = true;
    try {
        m_pInstance = new LUnique();
    } catch (const std::bad_alloc&) {
        t_creating = false;
        throw OutOfMemoryException("LUnique::GetInstance");
    } catch (...) {
        t_creating = false;
        throw;
    }
    t_creating = false;
    // Published before the hook and the handler are installed: if either calls GetInstance, it
    // returns at the first line and does not try to lock g_creation, which is still held.
    g_instance.store(m_pInstance, std::memory_order_release);
    InstallApplicationLogHook();
    // Damage found while the settings were being made is logged now that
    // the log can be reached.
    Discaro::Registry::SetDamageHandler(&LogStoreDamage);
}

LUnique::LUnique()
    : m_workFolder(LString(PRODUCT_KEY), LString(u"WorkFolder")),
      m_captureFolder(LString(PRODUCT_KEY), LString(u"CaptureFolder")),
      m_stillFolder(LString(PRODUCT_KEY), LString(u"StillFolder")),
      m_dvdImageFolder(LString(PRODUCT_KEY), LString(u"DvdImageFolder")),
      m_dvdStillFolder(LString(PRODUCT_KEY), LString(u"DvdStillFolder")),
      m_logFile(nullptr),
      m_camcorderCollaboration(false)
{
    setAspectRegistryIfNotExist();
    m_logFile = createLogFile();
}

// Both pointers are withdrawn and m_isDestroyed is set under g_creation, so a GetInstance waiting
// for the lock finds the object gone and throws. The flag is never reset, so no second object is
// built.
LUnique::~LUnique()
{
    destroyLogFile();
    std::lock_guard<std::mutex> lock(g_creation);
    if (m_pInstance == this) {
        m_pInstance = nullptr;
        g_instance.store(nullptr, std::memory_order_release);
    }
    m_isDestroyed = true;
}

// Without a stored ratio both IsVideoAspectRatioNormal and IsVideoAspectRatioWide return false, so
// a missing value is filled in with normal. An existing value is left alone, even one that is
// neither 0 nor 1.
void LUnique::setAspectRegistryIfNotExist()
{
    std::uint32_t value = 0;
    if (!LoadNumber(GENERAL_KEY, u"VideoAspectRatio", value)) SetVideoAspectRatioToNormal();
}

// Three failures give null instead of stopping the construction: no temporary folder, no memory
// for the LFile, or an IOException from it. Users of m_logFile must therefore test for null.
LFile* LUnique::createLogFile()
{
    LString path;
    if (!GetUserTempFolder(path)) return nullptr;
    path.Append(u"QDPLOG.txt");
    // A new log is the user's alone. The name is never followed: a link
    // planted there makes the open fail, and the program runs without a log.
    const Discaro::UniqueFd made(
        ::open(Utf16ToUtf8(path.str()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    (void)made;
    try {
        return new LFile(path);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const IOException&) {
        return nullptr;
    }
}

// The mark is set before the delete because it concerns what happens when the LFile is destroyed.
// Clearing the pointer makes a second call do nothing.
void LUnique::destroyLogFile()
{
    if (!m_logFile) return;
    m_logFile->SetFileRemovedAfterDestroy(true);
    delete m_logFile;
    m_logFile = nullptr;
}

// ---- folders ---------------------------------------------------------------

const LFolder& LUnique::GetWorkFolder() const
{
    return m_workFolder.GetFolder();
}
const LFolder& LUnique::GetCaptureFolder() const
{
    return m_captureFolder.GetFolder();
}
const LFolder& LUnique::GetStillFolder() const
{
    return m_stillFolder.GetFolder();
}
const LFolder& LUnique::GetDvdImageFolder() const
{
    return m_dvdImageFolder.GetFolder();
}
const LFolder& LUnique::GetDvdStillFolder() const
{
    return m_dvdStillFolder.GetFolder();
}

// The order matters: the DVD still folder is derived from the DVD image folder, so that one must
// have moved under the new work folder first. Otherwise the DVD stills would be placed under the
// old image folder. The capture folder is not touched.
void LUnique::SetWorkFolder(const LFolder& folder)
{
    m_workFolder.SetFolder(folder);
    m_dvdImageFolder.SetFolderPathFromUpperFolder(m_workFolder);
    m_dvdStillFolder.SetFolderPathFromUpperFolder(m_dvdImageFolder);
    m_stillFolder.SetFolderPathFromUpperFolder(m_workFolder);
}

void LUnique::SetCaptureFolder(const LFolder& folder)
{
    m_captureFolder.SetFolder(folder);
}

// ---- settings --------------------------------------------------------------

std::uint32_t LUnique::GetSuperChapterTimeInterval() const
{
    // A stored number is returned as it is, without a check against the named intervals: 45 comes
    // back as 45.
    return NumberOr(GENERAL_KEY, u"ChapterInterval", LSuperChapterTimeInterval::UNCONDITIONALLY);
}

void LUnique::SetSuperChapterTimeInterval(std::uint32_t minutes) const
{
    SaveNumber(GENERAL_KEY, u"ChapterInterval", minutes);
}

// A missing VideoMode counts as NTSC, so this returns true where IsVideoSystemPAL returns false. A
// stored 5 makes both false, so one is not simply the negation of the other.
bool LUnique::IsVideoSystemNTSC() const
{
    std::uint32_t value = 0;
    if (!LoadNumber(GENERAL_KEY, u"VideoMode", value)) return true;
    return value == static_cast<std::uint32_t>(VIDEO_SYSTEM_NTSC);
}

void LUnique::SetVideoSystemToNTSC() const
{
    SaveNumber(GENERAL_KEY, u"VideoMode", VIDEO_SYSTEM_NTSC);
}

bool LUnique::IsVideoSystemPAL() const
{
    std::uint32_t value = 0;
    return LoadNumber(GENERAL_KEY, u"VideoMode", value) && value == static_cast<std::uint32_t>(VIDEO_SYSTEM_PAL);
}

void LUnique::SetVideoSystemToPAL() const
{
    SaveNumber(GENERAL_KEY, u"VideoMode", VIDEO_SYSTEM_PAL);
}

// The result of the load has to be tested: value starts at 0, which is also the number for normal,
// so a missing setting would otherwise look like a stored normal.
bool LUnique::IsVideoAspectRatioNormal() const
{
    std::uint32_t value = 0;
    return LoadNumber(GENERAL_KEY, u"VideoAspectRatio", value) &&
        value == static_cast<std::uint32_t>(VIDEO_ASPECT_RATIO_NORMAL);
}

void LUnique::SetVideoAspectRatioToNormal() const
{
    SaveNumber(GENERAL_KEY, u"VideoAspectRatio", VIDEO_ASPECT_RATIO_NORMAL);
}

bool LUnique::IsVideoAspectRatioWide() const
{
    std::uint32_t value = 0;
    return LoadNumber(GENERAL_KEY, u"VideoAspectRatio", value) &&
        value == static_cast<std::uint32_t>(VIDEO_ASPECT_RATIO_WIDE);
}

void LUnique::SetVideoAspectRatioToWide() const
{
    SaveNumber(GENERAL_KEY, u"VideoAspectRatio", VIDEO_ASPECT_RATIO_WIDE);
}

std::uint32_t LUnique::GetDvdBitrateHighQuality() const
{
    return NumberOr(GENERAL_KEY, u"DvdBitRateHigh", 0);
}

std::uint32_t LUnique::GetDvdBitrateNormalQuality() const
{
    return NumberOr(GENERAL_KEY, u"DvdBitRateNormal", 0);
}

std::uint32_t LUnique::GetDvdBitrateLongTimeQuality() const
{
    return NumberOr(GENERAL_KEY, u"DvdBitRateLongTime", 0);
}

// Settings that are on only for the value 1.
bool LUnique::ShouldUseMpegCaptureWhenEditMode() const
{
    return NumberOr(TAPEWELL_KEY, u"UseMpegCaptureEdit", MPEG_CAPTURE_NOT_USE) == MPEG_CAPTURE_USE;
}

void LUnique::UseMpegCaptureWhenEditMode(bool use)
{
    SaveNumber(TAPEWELL_KEY, u"UseMpegCaptureEdit", use ? MPEG_CAPTURE_USE : MPEG_CAPTURE_NOT_USE);
}

bool LUnique::ShouldUseMpegCaptureWhenAutomaticMode() const
{
    return NumberOr(TAPEWELL_KEY, u"UseMpegCaptureAuto", MPEG_CAPTURE_NOT_USE) == MPEG_CAPTURE_USE;
}

void LUnique::UseMpegCaptureWhenAutomaticMode(bool use)
{
    SaveNumber(TAPEWELL_KEY, u"UseMpegCaptureAuto", use ? MPEG_CAPTURE_USE : MPEG_CAPTURE_NOT_USE);
}

bool LUnique::IsTopMenuStart()
{
    // On by default, unlike the capture settings: a missing value gives true, while a stored 2
    // gives false just as MOVIE_START does.
    return NumberOr(GENERAL_KEY, u"TopMenuStart", TOP_MENU_START) == TOP_MENU_START;
}

void LUnique::SetTopMenuStart(bool topMenu)
{
    SaveNumber(GENERAL_KEY, u"TopMenuStart", topMenu ? TOP_MENU_START : MOVIE_START);
}

// Settings that are on for anything but 0.
bool LUnique::IsForciblyRegulate() const
{
    return NumberOr(GENERAL_KEY, u"ForciblyRegulateMpegFiles", 0) != 0;
}

void LUnique::SetForciblyRegulate(bool regulate)
{
    SaveNumber(GENERAL_KEY, u"ForciblyRegulateMpegFiles", regulate ? 1 : 0);
}

bool LUnique::IsRepairModeStrong() const
{
    return NumberOr(GENERAL_KEY, u"MpegFileRegulationMode", 0) != 0;
}

void LUnique::SetRepairModeStrong(bool strong)
{
    SaveNumber(GENERAL_KEY, u"MpegFileRegulationMode", strong ? 1 : 0);
}

bool LUnique::ShouldShowAlertAboutMpegCapturingWhenQuickora() const
{
    return NumberOr(GENERAL_KEY, u"ShowMPEGCaptureAlertQuickora", 1) != 0;
}

void LUnique::SetShowAlertAboutMpegCapturingWhenQuickora(bool show)
{
    SaveNumber(GENERAL_KEY, u"ShowMPEGCaptureAlertQuickora", show ? 1 : 0);
}

bool LUnique::ShouldShowAlertAboutMpegCapturingWhenEdit() const
{
    return NumberOr(GENERAL_KEY, u"ShowMPEGCaptureAlertEdit", 1) != 0;
}

void LUnique::SetShowAlertAboutMpegCapturingWhenEdit(bool show)
{
    SaveNumber(GENERAL_KEY, u"ShowMPEGCaptureAlertEdit", show ? 1 : 0);
}

bool LUnique::IsThemeBgmMuteOn()
{
    return NumberOr(GENERAL_KEY, u"ThemeBgmMute", 0) != 0;
}

void LUnique::SetThemeBgmMutemode(bool mute)
{
    SaveNumber(GENERAL_KEY, u"ThemeBgmMute", mute ? 1 : 0);
}

bool LUnique::ShouldKeepTpxErrorFile() const
{
    return MachineSwitch(g_keepTpxErrorFile, u"ShouldKeepTpxErrorFile");
}

bool LUnique::ShouldDownloadMpeg2TsFile() const
{
    return MachineSwitch(g_downloadMpeg2TsFile, u"ShouldDownloadMpeg2TsFile");
}

void LUnique::SetCamcorderCollaborationMode(bool on)
{
    m_camcorderCollaboration = on;
}
bool LUnique::IsCamcorderCollaborationMode() const
{
    return m_camcorderCollaboration;
}
bool LUnique::HasDvdClosedCaption() const
{
    return false;
}
LFile* LUnique::GetLogFile() const
{
    return m_logFile;
}

// May create the settings object, and throws once that has been destroyed. The text is empty when
// there is no log file.
std::string ApplicationLogPath()
{
    const LFile* log = LUnique::GetInstance()->GetLogFile();
    return log ? Utf16ToUtf8(log->GetPathName().str()) : std::string();
}

} // namespace Varnis

// ---- LSuperChapterTimeInterval ---------------------------------------------

const std::uint32_t LSuperChapterTimeInterval::UNCONDITIONALLY = 0;
const std::uint32_t LSuperChapterTimeInterval::EVERY10MINUTES = 10;
const std::uint32_t LSuperChapterTimeInterval::EVERY20MINUTES = 20;
const std::uint32_t LSuperChapterTimeInterval::EVERY30MINUTES = 30;
const std::uint32_t LSuperChapterTimeInterval::EVERY1HOUR = 60;
const std::uint32_t LSuperChapterTimeInterval::EVERY2HOUR = 120;
const std::uint32_t LSuperChapterTimeInterval::EVERY1DAY = 1440;

// Reads the store at each call; exceptions from GetInstance pass to the caller.
std::uint32_t LSuperChapterTimeInterval::GetValue()
{
    return Varnis::LUnique::GetInstance()->GetSuperChapterTimeInterval();
}
