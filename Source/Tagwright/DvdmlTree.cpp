/*
 * Turns the disc's glyph model into an element tree and writes that tree out as one XML document.
 * DvdmlTree owns the root and hands each step on to it, so CreateRoot has to come first: without a
 * root the other steps add nothing. The title makers differ in where their items come from but
 * share one loop, which asks the root for a title before it asks for that title's programs. Save
 * then walks the finished tree into a new document. Binding leaves element ids in the glyphs, and
 * the clearing visitor takes that state out of the model again.
 */
#include "DvdmlTree.h"

#include <functional>
#include <vector>

#include "DvdmlElements.h"
#include "Keelform/ILDvdmlTagMixin.h"
#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/ILSlideCell.h"

namespace Varnis::Dvdml {

namespace {

// Titles of at most 99 programs: title t takes the items from t x 99 on
// until it holds 99 programs; items that are missing are skipped.
void MakeTitles(std::uint32_t count, const std::function<void(bool)>& addTitle,
                const std::function<bool(std::uint32_t)>& addProgram)
{
    // Rounds up, so 99 items need one title, 100 items need (100 + 98) / 99 = 2, and an empty list
    // makes none.
    const std::uint32_t titles = (count + DvdmlTree::PROGRAMS_PER_TITLE - 1) / DvdmlTree::PROGRAMS_PER_TITLE;
    for (std::uint32_t title = 0; title < titles; ++title) {
        // The flag is false only for the first title, which has no title before it to be linked
        // from.
        addTitle(title != 0);
        std::uint32_t added = 0;
        for (std::uint32_t item = title * DvdmlTree::PROGRAMS_PER_TITLE;
             item < count && added < DvdmlTree::PROGRAMS_PER_TITLE; ++item)
            if (addProgram(item)) ++added;
    }
}

// Null is accepted because two of the visitors below pass the result of a dynamic_cast.
void Clear(ILDvdmlTagMixin* glyph)
{
    if (glyph) glyph->ClearCommandTags();
}

} // namespace

DvdmlTree::DvdmlTree() = default;

// Defined here, not in the header, because the header only declares DVDVideo and unique_ptr needs
// the complete type to delete it.
DvdmlTree::~DvdmlTree() = default;

LFile DvdmlTree::GetJumpRoot() const
{
    return m_root ? m_root->GetJumpRoot() : LFile();
}

void DvdmlTree::CreateRoot(ILGlyphDvd* disc)
{
    // The old root is destroyed before the new one is built, so the two never exist together; the
    // assignment below would otherwise build first and destroy afterwards.
    m_root.reset();
    m_root = std::make_unique<DVDVideo>(disc);
}

void DvdmlTree::AddMenuGroup(ILGlyphMenuGroup* group)
{
    if (m_root) m_root->AddMenuGroup(group);
}

void DvdmlTree::AddMenu(ILGlyphMenu* menu)
{
    if (m_root) m_root->AddMenu(menu);
}

void DvdmlTree::MakeMovieTitles(ILGlyphCutList* storyBoard)
{
    if (!m_root) return;
    MakeTitles(
        storyBoard->GetChildCount(), [&](bool link) { m_root->AddMovieTitle(storyBoard, link); },
        [&](std::uint32_t index) {
            ILGlyphCut* cut = storyBoard->GetCut(index);
            if (cut) m_root->MakeMovieTag(cut);
            // A null cut makes no program and reports false, so it does not use up one of the
            // title's 99 places.
            return cut != nullptr;
        });
}

void DvdmlTree::MakePreviewMovieTitles(ILGlyphCutList* storyBoard)
{
    if (!m_root) return;
    // The movies of all cuts are laid out in one row first, so that titles are split by movies and
    // not by cuts. Cuts with 60 and 50 movies give 110 entries: the first title takes 99, and the
    // second starts at entry 99, which is movie 39 of the second cut.
    std::vector<PreviewMovieRef> movies;
    const std::uint32_t cuts = storyBoard->GetChildCount();
    for (std::uint32_t index = 0; index < cuts; ++index) {
        ILGlyphCut* cut = storyBoard->GetCut(index);
        if (!cut) continue;
        const std::uint32_t count = cut->GetChildCount();
        for (std::uint32_t movie = 0; movie < count; ++movie)
            movies.emplace_back(cut, static_cast<std::int32_t>(movie));
    }
    MakeTitles(
        static_cast<std::uint32_t>(movies.size()), [&](bool link) { m_root->AddMovieTitle(storyBoard, link); },
        [&](std::uint32_t index) {
            m_root->MakeMovieTag(movies[index]);
            // Null cuts were left out while the list was filled, so each entry makes a program and
            // counts.
            return true;
        });
}

void DvdmlTree::MakeStillTitles(ILGlyphStillList* stills)
{
    if (!m_root) return;
    MakeTitles(
        stills->GetChildCount(), [&](bool link) { m_root->AddStillTitle(stills, link); },
        [&](std::uint32_t index) {
            ILGlyphStill* still = stills->GetStillAt(index);
            if (still) m_root->MakeStillTag(still);
            return still != nullptr;
        });
}

void DvdmlTree::MakeSlideShowTitles(ILGlyphSlideShow* slideShow)
{
    if (!m_root) return;
    MakeTitles(
        slideShow->GetSlideCellCount(), [&](bool link) { m_root->AddSlideTitle(slideShow, link); },
        [&](std::uint32_t index) {
            ILSlideCellWithOneCellOneVU* slide = slideShow->GetSlideCellAt(index);
            if (slide) m_root->MakeSlideTag(slide);
            return slide != nullptr;
        });
}

bool DvdmlTree::Save(const LString& path)
{
    DvdmlDomManager document;
    if (!m_root) return false;
    if (!document.CreateDeclaration()) return false;
    m_root->MakeTag(document, document.GetDocumentNode());
    return document.Save(path);
}

void ClearDvdmlInformationVisitor::VisitMenuGroup(ILGlyphMenuGroup* group)
{
    Clear(group);
}

void ClearDvdmlInformationVisitor::VisitMenu(ILGlyphMenu* menu)
{
    Clear(menu);
}

void ClearDvdmlInformationVisitor::VisitButton(ILGlyphButton* button)
{
    Clear(button);
}

void ClearDvdmlInformationVisitor::VisitStill(ILGlyphStill* still)
{
    Clear(still);
}

void ClearDvdmlInformationVisitor::VisitStillList(ILGlyphStillList* stills)
{
    // The cast is resolved at run time and gives null when the object does not carry the mixin;
    // Clear then does nothing.
    Clear(dynamic_cast<ILDvdmlTagMixin*>(stills));
}

void ClearDvdmlInformationVisitor::VisitCut(ILGlyphCut* cut)
{
    Clear(cut);
}

void ClearDvdmlInformationVisitor::VisitCutList(ILGlyphCutList* cuts)
{
    Clear(cuts);
}

void ClearDvdmlInformationVisitor::VisitSlideShow(ILGlyphSlideShow* slideShow)
{
    Clear(dynamic_cast<ILDvdmlTagMixin*>(slideShow));
}

} // namespace Varnis::Dvdml

namespace Varnis::Dvdml {

DvdImageSource* PreviewMovieRef::GetDvdImageSource() const
{
    // The index is kept signed, but MakePreviewMovieTitles makes it from an unsigned counter, so
    // the cast gives the original value back.
    return m_cut->GetDvdImageSource(static_cast<std::uint32_t>(m_index));
}

void PreviewMovieRef::SetDvdmlElement(TagElement& element) const
{
    // Movies of one cut share its glyph, so this runs once for each program made from the cut,
    // each time with that program's own id.
    NoteBoundGlyph(m_cut);
    static_cast<ILDvdmlTagMixin*>(m_cut)->SetDvdmlId(element.AsDvdmlId());
}

} // namespace Varnis::Dvdml
