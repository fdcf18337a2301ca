#pragma once
// The one settings object of a process: the folders the suite works in, the
// user's choices kept in the settings store (read and written at each use,
// so programs see each other's changes at once), two machine-wide switches
// read once per process, and the application log file.
#include <cstdint>

#include "Exceptions.h"
#include "LFile.h"
#include "LFolder.h"
#include "LWorkFolder.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LUnique {
public:
    static const int VIDEO_SYSTEM_NTSC; // 0
    static const int VIDEO_SYSTEM_PAL; // 1
    static const int VIDEO_ASPECT_RATIO_NORMAL; // 0
    static const int VIDEO_ASPECT_RATIO_WIDE; // 1
    static const std::uint32_t MPEG_CAPTURE_NOT_USE; // 0
    static const std::uint32_t MPEG_CAPTURE_USE; // 1
    static const std::uint32_t TOP_MENU_START; // 1
    static const std::uint32_t MOVIE_START; // 0

    // Created by the first call; SingletonHasDestroyedException
    // "LUnique::GetInstance" once the object has been destroyed.
    static LUnique* GetInstance();
    ~LUnique();
    LUnique(const LUnique&) = delete;
    LUnique& operator=(const LUnique&) = delete;

    const LFolder& GetWorkFolder() const;
    // Moves the still, DVD image and DVD still folders under the new one.
    void SetWorkFolder(const LFolder& folder);
    const LFolder& GetCaptureFolder() const;
    void SetCaptureFolder(const LFolder& folder);
    const LFolder& GetStillFolder() const;
    const LFolder& GetDvdImageFolder() const;
    const LFolder& GetDvdStillFolder() const;

    std::uint32_t GetSuperChapterTimeInterval() const;
    void SetSuperChapterTimeInterval(std::uint32_t minutes) const;
    bool IsVideoSystemNTSC() const;
    void SetVideoSystemToNTSC() const;
    bool IsVideoSystemPAL() const;
    void SetVideoSystemToPAL() const;
    bool IsVideoAspectRatioNormal() const;
    void SetVideoAspectRatioToNormal() const;
    bool IsVideoAspectRatioWide() const;
    void SetVideoAspectRatioToWide() const;
    // Bits per second; set only by the installation.
    std::uint32_t GetDvdBitrateHighQuality() const;
    std::uint32_t GetDvdBitrateNormalQuality() const;
    std::uint32_t GetDvdBitrateLongTimeQuality() const;
    bool ShouldUseMpegCaptureWhenEditMode() const;
    void UseMpegCaptureWhenEditMode(bool use);
    bool ShouldUseMpegCaptureWhenAutomaticMode() const;
    void UseMpegCaptureWhenAutomaticMode(bool use);
    bool IsTopMenuStart();
    void SetTopMenuStart(bool topMenu);
    bool IsForciblyRegulate() const;
    void SetForciblyRegulate(bool regulate);
    bool IsRepairModeStrong() const;
    void SetRepairModeStrong(bool strong);
    bool ShouldShowAlertAboutMpegCapturingWhenQuickora() const;
    void SetShowAlertAboutMpegCapturingWhenQuickora(bool show);
    bool ShouldShowAlertAboutMpegCapturingWhenEdit() const;
    void SetShowAlertAboutMpegCapturingWhenEdit(bool show);
    bool IsThemeBgmMuteOn();
    void SetThemeBgmMutemode(bool mute);

    // Machine-wide, read once per process.
    bool ShouldKeepTpxErrorFile() const;
    bool ShouldDownloadMpeg2TsFile() const;

    // Memory only.
    void SetCamcorderCollaborationMode(bool on);
    bool IsCamcorderCollaborationMode() const;
    bool HasDvdClosedCaption() const;

    // The application log (QDPLOG.txt in the user's temporary folder), or null.
    LFile* GetLogFile() const;

private:
    LUnique();
    static void createSingletonObject();
    LFile* createLogFile();
    void destroyLogFile();
    void setAspectRegistryIfNotExist();

    LWorkFolder m_workFolder;
    LWorkFolder m_captureFolder;
    LWorkFolder m_stillFolder;
    LWorkFolder m_dvdImageFolder;
    LWorkFolder m_dvdStillFolder;
    LFile* m_logFile;
    bool m_camcorderCollaboration;

    static LUnique* m_pInstance;
    static bool m_isDestroyed;
};

} // namespace Varnis

// The allowed intervals of automatic super chapters, in minutes, and the
// interval currently set.
class UTILITY_API LSuperChapterTimeInterval {
public:
    static const std::uint32_t UNCONDITIONALLY; // 0
    static const std::uint32_t EVERY10MINUTES; // 10
    static const std::uint32_t EVERY20MINUTES; // 20
    static const std::uint32_t EVERY30MINUTES; // 30
    static const std::uint32_t EVERY1HOUR; // 60
    static const std::uint32_t EVERY2HOUR; // 120
    static const std::uint32_t EVERY1DAY; // 1440

    static std::uint32_t GetValue();
};
