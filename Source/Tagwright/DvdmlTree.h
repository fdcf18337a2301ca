#pragma once
// The element tree of one generation: the visitors that fill it from the
// disc glyph, the title loops over the story board, still list and slide
// show (titles of at most 99 programs, each linked from the one before),
// and its output.
#include <memory>

#include "Keelform/ILGlyphVisitor.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

namespace Varnis::Dvdml {

class DVDVideo;

class DvdmlTree {
public:
    static constexpr std::uint32_t PROGRAMS_PER_TITLE = 99;

    DvdmlTree();
    DvdmlTree(const DvdmlTree&) = delete;
    DvdmlTree& operator=(const DvdmlTree&) = delete;
    ~DvdmlTree();

    void CreateRoot(ILGlyphDvd* disc);
    void AddMenuGroup(ILGlyphMenuGroup* group);
    void AddMenu(ILGlyphMenu* menu);
    void MakeMovieTitles(ILGlyphCutList* storyBoard);
    void MakePreviewMovieTitles(ILGlyphCutList* storyBoard);
    void MakeStillTitles(ILGlyphStillList* stills);
    void MakeSlideShowTitles(ILGlyphSlideShow* slideShow);
    // False, writing nothing, without a root or when the file cannot be
    // written; the file at the path is then what it was.
    bool Save(const LString& path);
    DVDVideo* GetRoot() const { return m_root.get(); }
    // The jump-root clip the document names; the null file without a root.
    LFile GetJumpRoot() const;

private:
    std::unique_ptr<DVDVideo> m_root;
};

class MakeDvdmlTreeVisitor : public ILGlyphVisitor {
public:
    explicit MakeDvdmlTreeVisitor(DvdmlTree& tree) : m_tree(tree) { }
    void VisitDvd(ILGlyphDvd* disc) override { m_tree.CreateRoot(disc); }
    void VisitMenuGroup(ILGlyphMenuGroup* group) override { m_tree.AddMenuGroup(group); }
    void VisitMenu(ILGlyphMenu* menu) override { m_tree.AddMenu(menu); }

private:
    DvdmlTree& m_tree;
};

// Makes every glyph forget the element it was given and the commands and
// neighbours that waited for it.
class ClearDvdmlInformationVisitor : public ILGlyphVisitor {
public:
    void VisitMenuGroup(ILGlyphMenuGroup* group) override;
    void VisitMenu(ILGlyphMenu* menu) override;
    void VisitButton(ILGlyphButton* button) override;
    void VisitStill(ILGlyphStill* still) override;
    void VisitStillList(ILGlyphStillList* stills) override;
    void VisitCut(ILGlyphCut* cut) override;
    void VisitCutList(ILGlyphCutList* cuts) override;
    void VisitSlideShow(ILGlyphSlideShow* slideShow) override;
};

} // namespace Varnis::Dvdml
