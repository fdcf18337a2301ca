/*
 * Holds one theme's sample files and theme file in two variants, read from the NTSC and PAL
 * subfolders. Both variants are built in the constructor, which looks at the disk once; after that
 * the file accessors only read the variant m_current points to. SelectNtsc and SelectPal move that
 * pointer, so they decide which files later calls return, while the name, the motion flag and the
 * button limits are shared by both.
 */
#include "DvdTheme.h"

#include <sys/stat.h>

#include <new>

#include "ThemeTextFile.h"

namespace Varnis {

ILDvdTheme::~ILDvdTheme() = default;

namespace {

bool Exists(const LString& path)
{
    struct stat st;
    return !path.IsEmpty() && ::stat(path.GetMBCSString(), &st) == 0;
}

// "Exists and is not empty": what a sample movie or music must be.
bool HasContent(const LString& path)
{
    struct stat st;
    return !path.IsEmpty() && ::stat(path.GetMBCSString(), &st) == 0 && st.st_size != 0;
}

// A value of an existing file, the null value for a missing one.
LFile ExistingFile(const LString& path)
{
    return Exists(path) ? LFile(path) : LFile();
}

} // namespace

DvdThemeVariant::DvdThemeVariant(const LString& folder, const LString& samplePictureName,
                                 const LString& sampleMovieName, const LString& linkFileName,
                                 const LString& themeFileName)
{
    LString link(folder);
    link.Append(linkFileName);
    LString musicPath;
    // The music is not in the folder itself: the link file names it. An unreadable link leaves an
    // empty path, which HasContent rejects, so the variant simply has no music.
    if (!Stylestead::ReadLinkedFilePath(musicPath, link)) musicPath.Erase();

    LString picture(folder);
    picture.Append(samplePictureName);
    samplePicture = ExistingFile(picture);
    LString themeFilePath(folder);
    themeFilePath.Append(themeFileName);
    themeFile = ExistingFile(themeFilePath);

    try {
        LString movie(folder);
        movie.Append(sampleMovieName);
        // The movie is stored before the music is tried, so a failure on the music keeps the
        // movie.
        if (HasContent(movie)) sampleMovie = std::make_unique<LFile>(movie);
        if (HasContent(musicPath)) sampleMusic = std::make_unique<LFile>(musicPath);
    } catch (...) {
        // A sample that cannot be held is no sample; the theme stays usable.
    }
}

DvdTheme::DvdTheme(const LString& themeFolder, const LString& samplePictureName, const LString& sampleMovieName,
                   const LString& linkFileName, const LString& themeFileName, const LString& name, bool usesMotionMenu)
    : m_name(name), m_usesMotionMenu(usesMotionMenu)
{
    // With themeFolder "Themes/Blue/" the variants read "Themes/Blue/NTSC/" and
    // "Themes/Blue/PAL/"; the trailing slash matters because names are appended directly.
    LString ntsc(themeFolder);
    ntsc.Append(u"NTSC/");
    LString pal(themeFolder);
    pal.Append(u"PAL/");
    try {
        m_ntsc =
            std::make_unique<DvdThemeVariant>(ntsc, samplePictureName, sampleMovieName, linkFileName, themeFileName);
        m_pal = std::make_unique<DvdThemeVariant>(pal, samplePictureName, sampleMovieName, linkFileName, themeFileName);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("DvdTheme::DvdTheme");
    }
    // NTSC is the default, so the accessors have a variant to read even before a Select call.
    m_current = m_ntsc.get();
}

DvdTheme::~DvdTheme()
{
    m_name.Erase();
    m_pal.reset();
    m_ntsc.reset();
}

void DvdTheme::SelectNtsc()
{
    m_current = m_ntsc.get();
}

void DvdTheme::SelectPal()
{
    m_current = m_pal.get();
}

const LFile& DvdTheme::GetThemeSamplePicture() const
{
    return m_current->samplePicture;
}

bool DvdTheme::HasThemeSampleMovie() const
{
    return m_current->sampleMovie != nullptr;
}

const LFile& DvdTheme::GetThemeSampleMovie() const
{
    // Callers ask HasThemeSampleMovie first; the answer can differ between the two variants, so it
    // has to be asked again after a switch.
    if (!m_current->sampleMovie) throw NullPointerException("DvdTheme::GetThemeSampleMovie");
    return *m_current->sampleMovie;
}

bool DvdTheme::HasThemeSampleBgm() const
{
    return m_current->sampleMusic != nullptr;
}

const LFile& DvdTheme::GetThemeSampleBgm() const
{
    if (!m_current->sampleMusic) throw NullPointerException("DvdTheme::GetThemeSampleBgm");
    return *m_current->sampleMusic;
}

const LString& DvdTheme::GetName() const
{
    return m_name;
}

const LFile& DvdTheme::GetThemeXmlFile() const
{
    return m_current->themeFile;
}

bool DvdTheme::UsesMotionMenu() const
{
    return m_usesMotionMenu;
}

int DvdTheme::GetStillMenuButtonMax() const
{
    return m_stillMenuButtonMax;
}

int DvdTheme::GetChapterMenuButtonMax() const
{
    return m_chapterMenuButtonMax;
}

} // namespace Varnis
