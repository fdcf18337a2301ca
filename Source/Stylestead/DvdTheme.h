#pragma once
// A theme of the catalogue and its two TV-system variants. The theme folder
// is only read: a missing file reads as missing (a null file value or no
// sample), never as a new empty file, so an installed read-only folder
// loads.
#include <memory>

#include "ILDvdTheme.h"

namespace Varnis {

struct STYLESTEAD_API DvdThemeVariant {
    // folder ends in '/'; the names are the theme list's.
    DvdThemeVariant(const LString& folder, const LString& samplePictureName, const LString& sampleMovieName,
                    const LString& linkFileName, const LString& themeFileName);

    LFile samplePicture; // null when missing
    std::unique_ptr<LFile> sampleMovie; // only when present and not empty
    std::unique_ptr<LFile> sampleMusic; // only when the link leads to a file that is not empty
    LFile themeFile; // null when missing
};

class STYLESTEAD_API DvdTheme : public ILDvdTheme {
public:
    // themeFolder: the theme folder, the theme's folder name, then '/'.
    DvdTheme(const LString& themeFolder, const LString& samplePictureName, const LString& sampleMovieName,
             const LString& linkFileName, const LString& themeFileName, const LString& name, bool usesMotionMenu);
    ~DvdTheme() override;

    void SelectNtsc() override;
    void SelectPal() override;
    const LFile& GetThemeSamplePicture() const override;
    bool HasThemeSampleMovie() const override;
    const LFile& GetThemeSampleMovie() const override;
    bool HasThemeSampleBgm() const override;
    const LFile& GetThemeSampleBgm() const override;
    const LString& GetName() const override;
    const LFile& GetThemeXmlFile() const override;
    bool UsesMotionMenu() const override;
    int GetStillMenuButtonMax() const override;
    int GetChapterMenuButtonMax() const override;

    void SetStillMenuButtonMax(int value) { m_stillMenuButtonMax = value; }
    void SetChapterMenuButtonMax(int value) { m_chapterMenuButtonMax = value; }

private:
    int m_stillMenuButtonMax = 0;
    int m_chapterMenuButtonMax = 0;
    std::unique_ptr<DvdThemeVariant> m_ntsc;
    std::unique_ptr<DvdThemeVariant> m_pal;
    DvdThemeVariant* m_current = nullptr;
    LString m_name;
    bool m_usesMotionMenu = false;
};

} // namespace Varnis
