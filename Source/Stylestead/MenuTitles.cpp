/*
 * Saves the texts, text styles and music choice of menu groups so that they can be read back once
 * the effect texts they came from are gone. CreateGroup appends a group and makes it current;
 * titles, caption style and music then go to that group until another is created or selected.
 * Reading back works the same way, through SelectGroup and the getters. The top menu's set also
 * sorts button captions into four lists, whose limits must be set before the captions are added.
 */
#include "MenuTitles.h"

#include <stdexcept>

#include "Keelform/ILGlyphEffectText.h"
#include "Utility/Exceptions.h"

namespace Varnis {

namespace {

// Looks at the low three bits alone; a value that is neither left nor right, such as centre, gives
// 1.
int HorizontalAlign(std::uint32_t flags)
{
    switch (flags & 7u) {
    case TEXT_ALIGN_LEFT: return 0;
    case TEXT_ALIGN_RIGHT: return 2;
    default: return 1;
    }
}

} // namespace

MenuTitleProperty::MenuTitleProperty(const ILGlyphEffectText& text)
    : m_singleByteFontFace(text.GetSingleByteFontFace()),
      m_multiByteFontFace(text.GetMultiByteFontFace()),
      m_fontSize(text.GetFontSize()),
      m_bold(text.IsBold()),
      m_italic(text.IsItalic()),
      m_edge(text.IsEdge()),
      m_shade(text.IsShade()),
      m_textColor(text.GetTextColor()),
      m_shadeColor(text.GetShadeColor()),
      m_edgeColor(text.GetEdgeColor()),
      m_horizontalAlign(HorizontalAlign(text.GetHorizontalAlign()))
{ }

MenuTitle::MenuTitle(const ILGlyphEffectText& text, bool withProperties) : m_text(text.GetText())
{
    if (withProperties) m_property = std::make_unique<MenuTitleProperty>(text);
}

void MenuTitleArray::AddTitle(const ILGlyphEffectText& text, bool withProperties)
{
    // The title is built before the vector takes it, so a failed allocation leaves the titles kept
    // so far unchanged.
    try {
        m_titles.push_back(std::make_unique<MenuTitle>(text, withProperties));
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("MenuTitleArray::AddTitle");
    }
}

const MenuTitle& MenuTitleArray::GetTitle(std::uint32_t index) const
{
    if (index >= m_titles.size()) throw std::out_of_range("invalid vector<T> subscript");
    // Titles sit behind pointers, so this reference stays good when later titles make the vector
    // grow.
    return *m_titles[index];
}

const ILTextProperty& MenuTitleArray::SetCaptionProperties(const ILGlyphEffectText& caption)
{
    try {
        // The new snapshot is complete before it replaces the old one, so a failed allocation
        // keeps the old. After success a reference returned by an earlier call dangles.
        m_captionProperty = std::make_unique<MenuTitleProperty>(caption);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("MenuTitleArray::SetCaptionProperties");
    }
    return *m_captionProperty;
}

void MenuTitleArray::SetBgm(bool use, const LString& path)
{
    m_bgm = use;
    m_bgmPath = path;
}

MenuTitleSet::MenuTitleSet() = default;

MenuTitleSet::~MenuTitleSet() = default;

MenuTitleArray& MenuTitleSet::current(const char* operation) const
{
    if (!m_current) throw IllegalStateException(std::string("MenuTitleSet::") + operation);
    return *m_current;
}

void MenuTitleSet::CreateGroup()
{
    try {
        m_groups.push_back(std::make_unique<MenuTitleArray>());
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("MenuTitleSet::CreateGroup");
    }
    // Set only after the push succeeded, so a failure keeps the previous current group. The
    // pointer leads to the heap object, not into the vector's storage, and survives later growth.
    m_current = m_groups.back().get();
}

void MenuTitleSet::AddTitle(const ILGlyphEffectText& text, bool withProperties)
{
    current("AddTitle").AddTitle(text, withProperties);
}

void MenuTitleSet::SetGroupBgm(bool use, const LString& path)
{
    current("SetGroupBgm").SetBgm(use, path);
}

bool MenuTitleSet::GetGroupBgm(bool& use, LString& path) const
{
    const MenuTitleArray& group = current("GetGroupBgm");
    // Both outputs are written even when the result is false. A kept path gives true also for a
    // group whose music is switched off.
    use = group.IsBgm();
    path = group.GetBgmPath();
    return !path.IsEmpty();
}

bool MenuTitleSet::SelectGroup(std::uint32_t index)
{
    m_current = index < m_groups.size() ? m_groups[index].get() : nullptr;
    return m_current != nullptr;
}

std::uint32_t MenuTitleSet::GetTitleCount() const
{
    return current("GetTitleCount").GetTitleCount();
}

const MenuTitle& MenuTitleSet::GetTitleAt(std::uint32_t index) const
{
    return current("GetTitleAt").GetTitle(index);
}

void MenuTitleSet::KeepCaptionTextProperties(const ILGlyphEffectText& caption)
{
    current("KeepCaptionTextProperties").SetCaptionProperties(caption);
}

const ILTextProperty* MenuTitleSet::GetCaptionTextProperty() const
{
    return current("GetCaptionTextProperty").GetCaptionProperties();
}

TopMenuTitleSet::TopMenuTitleSet() = default;

TopMenuTitleSet::~TopMenuTitleSet() = default;

void TopMenuTitleSet::SetMovieCaptionLimit(std::uint32_t value)
{
    m_limits[MOVIE] = value != 0 ? 1 : 0;
}

void TopMenuTitleSet::SetChapterCaptionLimit(std::uint32_t count)
{
    m_limits[CHAPTER] = std::int32_t(count);
}

void TopMenuTitleSet::SetSlideShowCaptionLimit(bool present)
{
    m_limits[SLIDE_SHOW] = present ? 1 : 0;
}

void TopMenuTitleSet::SetStillCaptionLimit(std::uint32_t count)
{
    m_limits[STILL] = std::int32_t(count);
}

void TopMenuTitleSet::AddCaption(const LString& text)
{
    for (int kind = 0; kind < KINDS; ++kind) {
        // With limits 1, 2, 0 and 1, five captions go to movie, chapter, chapter and still, and
        // the fifth is dropped; the slide show's 0 makes the loop pass it over. Limits start at 0,
        // so a caption added before they are set is lost.
        if (std::int32_t(m_captions[kind].GetCount()) < m_limits[kind]) {
            m_captions[kind].AddString(text);
            return;
        }
    }
}

const LString* TopMenuTitleSet::GetMovieCaption() const
{
    return m_captions[MOVIE].GetCount() ? &m_captions[MOVIE].GetString(0) : nullptr;
}

const LString* TopMenuTitleSet::GetChapterCaption(std::uint32_t index) const
{
    return index < m_captions[CHAPTER].GetCount() ? &m_captions[CHAPTER].GetString(index) : nullptr;
}

const LString* TopMenuTitleSet::GetSlideShowCaption() const
{
    return m_captions[SLIDE_SHOW].GetCount() ? &m_captions[SLIDE_SHOW].GetString(0) : nullptr;
}

const LString* TopMenuTitleSet::GetStillCaption(std::uint32_t index) const
{
    return index < m_captions[STILL].GetCount() ? &m_captions[STILL].GetString(index) : nullptr;
}

} // namespace Varnis
