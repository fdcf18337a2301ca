#pragma once
// The theme list: the settings that locate it, its reader, and the builder
// that turns its entries into categories and themes. Folders end in '/'.
#include <memory>

#include "DomDocument.h"
#include "DvdThemeFileManager.h"
#include "DvdTheme.h"
#include "DvdThemeRegistry.h"
#include "Utility/LRegistry.h"

namespace Varnis {

class STYLESTEAD_API DvdThemeListDomReader {
public:
    DvdThemeListDomReader();
    DvdThemeListDomReader(const DvdThemeListDomReader&) = delete;
    DvdThemeListDomReader& operator=(const DvdThemeListDomReader&) = delete;
    virtual ~DvdThemeListDomReader();

    bool Open(const LString& path);
    // The "name" of the first element called element anywhere in the list.
    bool ReadListFileName(const LString& element, LString& name);
    bool GetThemeXmlFileName(LString& name);
    bool GetBackgroundPictureName(LString& name);
    bool GetBackgroundMovieName(LString& name);
    bool GetBgmName(LString& name);
    unsigned SelectThemeCategories(DomNodeList* list);
    unsigned SelectThemes(DomNode category, DomNodeList* list);

private:
    std::unique_ptr<DomDocumentHandle> m_document;
    DomNode m_documentNode = nullptr;
};

class STYLESTEAD_API DvdThemeListFileReader {
public:
    // OutOfMemoryException "DvdThemeListFileReader::DvdThemeListFileReader"
    // when "ThemeFolder" cannot be read.
    DvdThemeListFileReader(const LString& themeFileName, const LString& samplePictureName,
                           const LString& sampleMovieName, const LString& linkFileName);

    bool AddThemeCategory(DvdThemeFileManager& manager, ThemeCategory* category);
    bool AddDvdTheme(ThemeCategory& category, const LString& name, const LString& folderName, int stillMax,
                     int chapterMax);
    ThemeCategory* CreateThemeCategory(const LString& name, bool usesMotionMenu);
    DvdTheme* CreateDvdTheme(const LString& themeFolder, const LString& samplePictureName,
                             const LString& sampleMovieName, const LString& linkFileName, const LString& themeFileName,
                             const LString& name, bool usesMotionMenu);

private:
    LString m_themeFileName;
    LString m_samplePictureName;
    LString m_sampleMovieName;
    LString m_linkFileName;
    LString m_themeFolder;
};

// Fills a catalogue from the theme list that the settings name.
class STYLESTEAD_API DvdThemeCatalogLoader {
public:
    // True when the whole list was read; categories added before a failure
    // stay. Lets OutOfMemoryException "DvdTheme::DvdTheme" pass.
    bool Load(DvdThemeFileManager& manager);

private:
    DvdThemeListDomReader* CreateListReader(const LString& path);
    DvdThemeListFileReader* CreateFileNameSet(DvdThemeListDomReader& reader);
    bool LoadCategories(DvdThemeFileManager& manager, DvdThemeListDomReader& reader, DvdThemeListFileReader& builder);
    bool LoadThemes(DvdThemeListDomReader& reader, DvdThemeListFileReader& builder, DomNode element,
                    ThemeCategory& category);
};

} // namespace Varnis
