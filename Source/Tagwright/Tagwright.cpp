// The generator's entry: build the tree, write it, then clear what the
// elements left in the model, whatever happened.
#include "Tagwright.h"

#include <new>

#include "DvdmlTree.h"
#include "TagElement.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyph.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStillList.h"

namespace Varnis {

ILTagwright::~ILTagwright() = default;

ILTagwright* CreateTagwright(ILDvdStructManager& manager)
{
    return new (std::nothrow) Tagwright(manager);
}

void Tagwright::Release()
{
    delete this;
}

bool Tagwright::GenerateDvdml(const LString& path)
{
    return Generate(path, false);
}

bool Tagwright::GeneratePreviewDvdml(const LString& path)
{
    return Generate(path, true);
}

bool Tagwright::Generate(const LString& path, bool preview)
{
    bool result = false;
    Dvdml::DvdmlTree tree;
    Dvdml::MakeDvdmlTreeVisitor visitor(tree);
    // The glyphs this generation binds; it ends before the tree, so no glyph
    // keeps an element past it.
    Dvdml::BoundGlyphScope bound;
    try {
        if (ILGlyphDvd* disc = m_manager.GetGlyphDvd()) disc->Accept(visitor);
        if (m_manager.ShouldCreateMovieTitle()) {
            if (ILGlyphCutList* storyBoard = m_manager.GetStoryBoard()) {
                if (preview)
                    tree.MakePreviewMovieTitles(storyBoard);
                else
                    tree.MakeMovieTitles(storyBoard);
            }
        }
        if (m_manager.ShouldCreateStillTitle() && m_manager.ShouldUsePhotoContent()) {
            if (ILGlyphStillList* stills = m_manager.GetGlyphStillList()) tree.MakeStillTitles(stills);
        }
        if (m_manager.ShouldCreateSlideShow() && m_manager.ShouldUsePhotoContent()) {
            if (ILGlyphSlideShow* slideShow = m_manager.GetGlyphSlideShow()) tree.MakeSlideShowTitles(slideShow);
        }
        result = tree.Save(path);
        // A failed save leaves the earlier document, and so its clip.
        if (result) m_jumpRoots[path.str()] = tree.GetJumpRoot();
    } catch (...) {
        result = false;
    }
    // The glyphs refer to elements of this tree: they must forget them
    // before it goes, and the next generation binds to its own.
    ClearDvdmlInformation();
    return result;
}

void Tagwright::ClearDvdmlInformation()
{
    try {
        Dvdml::ClearDvdmlInformationVisitor visitor;
        if (ILGlyph* disc = m_manager.GetGlyphDvd()) disc->Accept(visitor);
        if (ILGlyph* storyBoard = m_manager.GetStoryBoard()) storyBoard->Accept(visitor);
        if (ILGlyph* stills = m_manager.GetGlyphStillList()) stills->Accept(visitor);
        if (ILGlyph* slideShow = m_manager.GetGlyphSlideShow()) slideShow->Accept(visitor);
    } catch (...) { }
    Dvdml::ClearBoundGlyphs();
}

} // namespace Varnis
