/*
 * Loads the theme catalogue from the theme list XML into a DvdThemeFileManager.
 * DvdThemeCatalogLoader drives the work: it gets the list's path from the registry, has
 * DvdThemeListDomReader open it, reads the file names shared by the themes, then walks the
 * categories and their themes. DvdThemeListFileReader turns each entry into a ThemeCategory or
 * DvdTheme. The element nodes point into the reader's document, so the reader has to live until
 * the walk is over.
 */
#include "DvdThemeList.h"

#include <new>

#include "ThemeReaders.h"

namespace Varnis {

DvdThemeListDomReader::DvdThemeListDomReader()
{
    m_document.reset(new (std::nothrow) DomDocumentHandle());
    if (!m_document) throw OutOfMemoryException("DvdThemeListFileReader::DvdThemeListFileReader");
}

DvdThemeListDomReader::~DvdThemeListDomReader() = default;

bool DvdThemeListDomReader::Open(const LString& path)
{
    // A null m_documentNode marks the reader as not open, and the lookups below test it. Clearing
    // it first keeps a failed second Open from leaving a node of the freed document.
    m_documentNode = nullptr;
    if (LoadDomDocument(*m_document, path) == S_OK) m_documentNode = m_document->GetDocumentNode();
    return m_documentNode != nullptr;
}

bool DvdThemeListDomReader::ReadListFileName(const LString& element, LString& name)
{
    if (!m_documentNode) return false;
    const DomNode node = SelectNode(m_documentNode, element);
    if (!node) return false;
    // Only a missing element fails. An element without a "name" attribute succeeds with an empty
    // name, as GetAttribute treats it as success.
    return GetAttribute(node, u"name", name) == S_OK;
}

bool DvdThemeListDomReader::GetThemeXmlFileName(LString& name)
{
    return ReadListFileName(u"ThemeXmlFile", name);
}

bool DvdThemeListDomReader::GetBackgroundPictureName(LString& name)
{
    return ReadListFileName(u"BackgroundPicture", name);
}

bool DvdThemeListDomReader::GetBackgroundMovieName(LString& name)
{
    return ReadListFileName(u"BackgroundMovie", name);
}

bool DvdThemeListDomReader::GetBgmName(LString& name)
{
    return ReadListFileName(u"Bgm", name);
}

// Zero stands for no open document, no list and no categories alike.
unsigned DvdThemeListDomReader::SelectThemeCategories(DomNodeList* list)
{
    if (!m_documentNode || !list) return 0;
    long length = 0;
    if (SelectNodes(m_documentNode, u".//ThemeCategory", *list, length) != S_OK) return 0;
    return unsigned(length);
}

unsigned DvdThemeListDomReader::SelectThemes(DomNode category, DomNodeList* list)
{
    if (!m_documentNode || !category || !list) return 0;
    long length = 0;
    // Starting at the category element limits the search to themes below it.
    if (SelectNodes(category, u".//Theme", *list, length) != S_OK) return 0;
    return unsigned(length);
}

DvdThemeListFileReader::DvdThemeListFileReader(const LString& themeFileName, const LString& samplePictureName,
                                               const LString& sampleMovieName, const LString& linkFileName)
    : m_themeFileName(themeFileName),
      m_samplePictureName(samplePictureName),
      m_sampleMovieName(sampleMovieName),
      m_linkFileName(linkFileName)
{
    DvdThemeRegistry registry;
    // A missing theme folder is reported by the same exception as lack of memory;
    // CreateFileNameSet turns either into null.
    if (!registry.GetThemeFolder(m_themeFolder))
        throw OutOfMemoryException("DvdThemeListFileReader::DvdThemeListFileReader");
    // The slash lets AddDvdTheme append the folder name directly: "/themes" becomes "/themes/",
    // then "/themes/Blue/", to which DvdTheme adds "NTSC/" or "PAL/".
    m_themeFolder.Append(u"/");
}

bool DvdThemeListFileReader::AddThemeCategory(DvdThemeFileManager& manager, ThemeCategory* category)
{
    return manager.AddThemeCategory(category);
}

// The motion flag comes from the category, so the themes of one category share it.
bool DvdThemeListFileReader::AddDvdTheme(ThemeCategory& category, const LString& name, const LString& folderName,
                                         int stillMax, int chapterMax)
{
    LString folder(m_themeFolder);
    folder.Append(folderName);
    folder.Append(u"/");
    DvdTheme* theme = CreateDvdTheme(folder, m_samplePictureName, m_sampleMovieName, m_linkFileName, m_themeFileName,
                                     name, category.UsesMotionMenu());
    if (!theme) return false;
    theme->SetStillMenuButtonMax(stillMax);
    theme->SetChapterMenuButtonMax(chapterMax);
    if (!category.AddTheme(theme)) {
        // A refused theme still belongs to this method and has to be deleted here; after a
        // successful AddTheme it must not be.
        delete theme;
        return false;
    }
    return true;
}

ThemeCategory* DvdThemeListFileReader::CreateThemeCategory(const LString& name, bool usesMotionMenu)
{
    return new (std::nothrow) ThemeCategory(name, usesMotionMenu);
}

DvdTheme* DvdThemeListFileReader::CreateDvdTheme(const LString& themeFolder, const LString& samplePictureName,
                                                 const LString& sampleMovieName, const LString& linkFileName,
                                                 const LString& themeFileName, const LString& name, bool usesMotionMenu)
{
    // The nothrow form covers only the memory of the theme object itself. The constructor can
    // still throw OutOfMemoryException while it builds the variants, and that passes through to
    // the caller.
    return new (std::nothrow)
        DvdTheme(themeFolder, samplePictureName, sampleMovieName, linkFileName, themeFileName, name, usesMotionMenu);
}

// Returns false at the first step that fails. Categories added before a failure stay in the
// manager.
bool DvdThemeCatalogLoader::Load(DvdThemeFileManager& manager)
{
    LString path;
    {
        DvdThemeRegistry registry;
        if (!registry.GetThemeListXmlFilePath(path)) return false;
    }
    std::unique_ptr<DvdThemeListDomReader> reader(CreateListReader(path));
    if (!reader) return false;
    std::unique_ptr<DvdThemeListFileReader> builder(CreateFileNameSet(*reader));
    if (!builder) return false;
    return LoadCategories(manager, *reader, *builder);
}

DvdThemeListDomReader* DvdThemeCatalogLoader::CreateListReader(const LString& path)
{
    // Exceptions end here as null, so Load has one failure case to test. The caller owns the
    // returned reader.
    try {
        auto reader = std::make_unique<DvdThemeListDomReader>();
        if (!reader->Open(path)) return nullptr;
        return reader.release();
    } catch (...) {
        return nullptr;
    }
}

DvdThemeListFileReader* DvdThemeCatalogLoader::CreateFileNameSet(DvdThemeListDomReader& reader)
{
    LString themeFile, picture, movie, link;
    // All four elements must be present in the list; one missing element stops the whole load.
    if (!reader.GetThemeXmlFileName(themeFile) || !reader.GetBackgroundPictureName(picture) ||
        !reader.GetBackgroundMovieName(movie) || !reader.GetBgmName(link))
        return nullptr;
    try {
        return new DvdThemeListFileReader(themeFile, picture, movie, link);
    } catch (...) {
        return nullptr;
    }
}

bool DvdThemeCatalogLoader::LoadCategories(DvdThemeFileManager& manager, DvdThemeListDomReader& reader,
                                           DvdThemeListFileReader& builder)
{
    DomNodeList categories;
    const unsigned count = reader.SelectThemeCategories(&categories);
    for (unsigned i = 0; i < count; ++i) {
        const DomNode element = GetNodeAt(categories, long(i));
        LString name, motion;
        if (GetAttribute(element, u"name", name) != S_OK) return false;
        if (GetAttribute(element, u"use_motion_menu", motion) != S_OK) return false;
        // Only the exact text "true" turns motion menus on; "True", "1" or a missing attribute
        // mean off.
        std::unique_ptr<ThemeCategory> category(builder.CreateThemeCategory(name, motion == u"true"));
        if (!category) return false;
        // The category is filled before it is handed over, so one whose themes fail to load is
        // deleted here and never reaches the manager.
        if (!LoadThemes(reader, builder, element, *category)) return false;
        if (!builder.AddThemeCategory(manager, category.get())) return false;
        // The manager owns the category now; without the release it would be deleted twice.
        category.release();
    }
    return true;
}

bool DvdThemeCatalogLoader::LoadThemes(DvdThemeListDomReader& reader, DvdThemeListFileReader& builder, DomNode element,
                                       ThemeCategory& category)
{
    DomNodeList themes;
    const unsigned count = reader.SelectThemes(element, &themes);
    for (unsigned i = 0; i < count; ++i) {
        const DomNode theme = GetNodeAt(themes, long(i));
        LString folderName, name;
        // The limits start at 0, the value used if ReadIntAttribute writes nothing. Results are
        // not tested here, so an absent attribute does not stop the load.
        std::int32_t stillMax = 0, chapterMax = 0;
        GetAttribute(theme, u"folder_name", folderName);
        GetAttribute(theme, u"name", name);
        ReadIntAttribute(theme, u"still_menu_button_max", stillMax);
        ReadIntAttribute(theme, u"chapter_menu_button_max", chapterMax);
        if (!builder.AddDvdTheme(category, name, folderName, stillMax, chapterMax)) return false;
    }
    return true;
}

} // namespace Varnis
