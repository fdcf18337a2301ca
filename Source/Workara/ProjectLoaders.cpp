/*
 * Rebuilds a project from its XML by applying the stored attributes to the model's themes, DVD
 * settings, menus, cuts, stills and slide show. The loaders pass one shared reader along: a Load
 * finds its element below the reader's position, applies the attributes there, hands the reader to
 * the loaders of nested elements and steps back out. Menu groups, menus and buttons are matched to
 * objects the model already has by their order in the file, while cuts and stills are created. A
 * movie or still that cannot be loaded goes on the error list and loading carries on with the next
 * one.
 */
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "ProjectData.h"
#include "ProjectValues.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Stylestead/ILThemeCategory.h"
#include "Utility/Exceptions.h"
#include "Utility/ILReader.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LFile.h"
#include "Utility/LInteger.h"
#include "Utility/LMpegState.h"
#include "Utility/LUnique.h"
#include "Utility/LXmlFileReader.h"

namespace Varnis {

namespace {

// Stands on the first element of a search below the reader's position and
// steps back out when it goes, however the scope is left.
class Element {
public:
    // The search itself happens here. When nothing is found the reader has entered no element, so
    // m_found also tells the destructor not to step out; doing so would leave the parent's element
    // instead.
    Element(LXmlFileReader& reader, const LString& name) : m_reader(reader), m_found(reader.ReadStartElement(name)) { }
    ~Element()
    {
        if (m_found) m_reader.ReadEndElement();
    }
    // A copy would step out of the same element a second time and leave the reader one level too
    // high.
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    explicit operator bool() const { return m_found; }
    // The loops call this as their do-while condition, so a continue in a loop body still moves on
    // to the next element.
    bool Next() { return m_reader.MoveToNextElement(); }

private:
    LXmlFileReader& m_reader;
    bool m_found;
};

int Integer(const LString& text)
{
    return LInteger(text).ToNumeric();
}

// "on" is true, "off" false, anything else leaves current.
bool Switch(const LString& text, bool current)
{
    if (text == ProjectValues::ON) return true;
    if (text == ProjectValues::OFF) return false;
    return current;
}

} // namespace

bool IsExistingRegularFile(const LString& path)
{
    // stat follows symbolic links, so a link to a regular file counts as one. An empty path is
    // answered with false before the disk is asked.
    struct stat st;
    return !path.IsEmpty() && ::stat(Utf16ToUtf8(path.str()).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Nothing at all at the path: a file moved away or on a disk not plugged in.
bool IsAbsent(const LString& path)
{
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone is neither regular nor
    // absent. Other failures, such as a folder that may not be searched (EACCES), do not count as
    // absent either. errno is read straight after the failed call, before anything can overwrite
    // it.
    return !path.IsEmpty() && ::lstat(Utf16ToUtf8(path.str()).c_str(), &st) != 0 && errno == ENOENT;
}

} // namespace

ProjectDataLoader::ProjectDataLoader(ILReader* reader) : m_reader(reader)
{ }

const ProjectElementNames& ProjectDataLoader::names()
{
    // Loaders are made afresh for nested elements, so the names are built once per thread on first
    // use and shared by the loaders of that thread.
    static thread_local const ProjectElementNames names;
    return names;
}

ProjectDataLoader::~ProjectDataLoader() = default;

LXmlFileReader& ProjectDataLoader::getReader()
{
    // The check runs on each access, so a loader built without a usable XML reader throws at its
    // first read instead of following a null pointer.
    LXmlFileReader* reader = m_reader ? m_reader->GetXmlFileReader() : nullptr;
    if (!reader) throw IOException("ProjectDataLoader::getReader");
    return *reader;
}

bool ProjectDataLoader::attribute(const char16_t* name, LString& value)
{
    return getReader().ReadAttributeString(name, value);
}

// ---------------------------------------------------------------------------

bool DvdThemeInformationLoader::Load()
{
    Element element(getReader(), names().themeInformation);
    if (!element) return false;
    // A catalogue without categories has no selection to restore.
    bool remembered = false;
    unsigned category = 0;
    unsigned theme = 0;
    // The selection is noted before anything changes, because the category is switched before the
    // theme index is known to fit. If the lookup here throws, remembered stays false and a later
    // failure restores nothing.
    try {
        category = m_themes.GetActiveThemeCategoryIndex();
        if (ILThemeCategory* active = m_themes.GetThemeCategory(category)) {
            theme = active->GetActiveThemeIndex();
            remembered = true;
        }
    } catch (const std::exception&) { }
    try {
        LString value;
        if (attribute(u"content_title", value)) m_themes.SetContentTitle(value);
        if (attribute(u"active_category_index", value)) {
            // The sign is tested before the cast, since -1 would turn into the unsigned index
            // 4294967295.
            const int index = Integer(value);
            if (index < 0 || !m_themes.SetActiveThemeCategoryIndex(unsigned(index)))
                throw IllegalArgumentException("DvdThemeInformationLoader::setActiveCategory");
        }
        if (attribute(u"active_theme_index", value)) {
            const int index = Integer(value);
            // The theme index counts within a category, so the category has to be set first and is
            // asked for again here. If the file names category 2 and theme 9 but category 2
            // refuses 9, the throw leads to the handler below, which brings back the earlier
            // category and theme. A content title already set stays.
            ILThemeCategory* active = m_themes.GetThemeCategory(m_themes.GetActiveThemeCategoryIndex());
            if (index < 0 || !active || !active->SetActiveThemeIndex(unsigned(index)))
                throw IllegalArgumentException("DvdThemeInformationLoader::setActiveTheme");
        }
    } catch (...) {
        if (remembered) {
            // Restoring may throw as well; that is swallowed so that a bad selection does not stop
            // the project from loading.
            try {
                m_themes.SetActiveThemeCategoryIndex(category);
                if (ILThemeCategory* active = m_themes.GetThemeCategory(category)) active->SetActiveThemeIndex(theme);
            } catch (const std::exception&) { }
        }
    }
    // The result says that the element was there, not that its selection was accepted.
    return true;
}

bool DvdInformationLoader::Load()
{
    Element element(getReader(), LString(u"DvdInformation"));
    if (!element) return false;
    LString value;
    // A missing attribute leaves the manager's value alone, but a present one that is not ON turns
    // the option off. This differs from Switch, which keeps the current value for unknown text.
    if (attribute(u"should_create_movie_title", value)) m_manager.SetShouldCreateMovieTitle(value == ProjectValues::ON);
    // An unknown quality name gives index 0, see QualityIndex.
    if (attribute(u"movie_quality", value)) m_manager.SetMovieQuality(ProjectValues::QualityIndex(value));
    if (attribute(u"should_use_photo_content", value)) m_manager.SetShouldUsePhotoContent(value == ProjectValues::ON);
    if (attribute(u"should_create_still_title", value)) m_manager.SetShouldCreateStillTitle(value == ProjectValues::ON);
    if (attribute(u"should_create_slide_show", value)) m_manager.SetShouldCreateSlideShow(value == ProjectValues::ON);
    if (attribute(u"should_copy_original_image", value))
        m_manager.SetShouldCopyOriginalImage(value == ProjectValues::ON);
    return true;
}

// ---------------------------------------------------------------------------

bool GlyphDvdLoader::Load()
{
    if (!m_dvd) return false;
    Element element(getReader(), names().dvd);
    if (!element) return false;
    // The second reading after the menus are built writes nothing new.
    LUnique* settings = m_settings == Settings::Write ? LUnique::GetInstance() : nullptr;
    LString value;
    if (attribute(u"menu_aspect", value)) {
        // Anything but NORMAL counts as wide, and below anything but NTSC counts as PAL. The same
        // decision goes to the DVD and, on the writing pass, to the shared settings, so the two
        // agree.
        const bool wide = !(value == ProjectValues::NORMAL);
        m_dvd->SetMenuAspectMode(wide ? 1 : 0);
        if (settings) wide ? settings->SetVideoAspectRatioToWide() : settings->SetVideoAspectRatioToNormal();
    }
    if (attribute(u"language_code", value)) m_dvd->SetLanguageCode(ProjectValues::LanguageIndex(value));
    if (attribute(u"system_information", value)) {
        const bool pal = !(value == ProjectValues::NTSC);
        m_dvd->SetSystemInformation(pal ? 1 : 0);
        if (settings) pal ? settings->SetVideoSystemToPAL() : settings->SetVideoSystemToNTSC();
    }
    if (attribute(u"video_codec", value)) m_dvd->SetVideoCodec(value == ProjectValues::MPEG1 ? 0 : 1);
    // Unlike the attributes above, a missing one here is not skipped: it sets the top menu start
    // to off.
    const bool topMenu = attribute(u"top_menu_start", value) && value == ProjectValues::ON;
    m_dvd->SetTopMenuStart(topMenu);
    if (settings) settings->SetTopMenuStart(topMenu);
    // The groups are read while the DVD element is still open, since they lie below it. The result
    // is theirs, so a DVD element without menu groups gives false although its attributes were
    // applied.
    return GlyphMenuGroupLoader(getReader().GetXmlFileReader(), m_dvd).Load();
}

ILGlyphMenuGroup* GlyphMenuGroupLoader::findGroup(const LString& type)
{
    // Groups of one type are told apart only by their order. A file listing top, chapter, still,
    // chapter asks for the top group, chapter group 0, still group 0 and chapter group 1. An
    // unknown type gives null and moves no counter.
    if (type == ProjectValues::TOP) return m_dvd->GetTopMenuGroup();
    if (type == ProjectValues::CHAPTER) return m_dvd->GetChapterMenuGroupAt(m_chapterCount++);
    if (type == ProjectValues::STILL) return m_dvd->GetStillMenuGroupAt(m_stillCount++);
    return nullptr;
}

bool GlyphMenuGroupLoader::Load()
{
    Element element(getReader(), names().menuGroup);
    if (!element) return false;
    // Counting starts anew with each Load, so a repeated call on the same loader matches the same
    // groups again.
    m_chapterCount = 0;
    m_stillCount = 0;
    do {
        // A group the file and the model disagree on keeps what was set so
        // far; the counters have moved on, so the next group still finds
        // its own.
        try {
            LString type;
            if (!attribute(u"type", type)) throw FileErrorException("GlyphMenuGroupLoader::getType");
            ILGlyphMenuGroup* group = findGroup(type);
            if (!group) continue;
            LString value;
            if (attribute(u"active_menu_index", value)) {
                const int index = Integer(value);
                // A refused index throws, which also skips this group's music flag and its menus;
                // the loop then goes on with the next group.
                if (index < 0 || !group->SetActiveMenuIndex(std::uint32_t(index)))
                    throw IllegalArgumentException("GlyphMenuGroupLoader::setActiveMenuIndex");
            }
            if (attribute(u"bgm", value)) group->SetUseBgm(value == ProjectValues::ON);
            GlyphMenuLoader(getReader().GetXmlFileReader(), group).Load();
        } catch (...) { }
    } while (element.Next());
    return true;
}

bool GlyphMenuLoader::Load()
{
    Element element(getReader(), names().menu);
    if (!element) return false;
    std::uint32_t index = 0;
    do {
        // The index moves on before the result is checked, so a child that is not a menu still
        // uses up one menu element.
        ILGlyphMenu* menu = dynamic_cast<ILGlyphMenu*>(m_group->GetChildAt(index++));
        // Past the group's last child the model answers null or throws:
        // either way the rest of the group's elements have no menu.
        if (!menu) {
            // With three children, asking for child 3 leaves index at 4, which is more than 3, so
            // the loop ends. A non-menu child at position 1 leaves index at 2 and only that
            // element is passed over. If the model throws instead, the handler in
            // GlyphMenuGroupLoader ends this group.
            if (index > m_group->GetChildCount()) break;
            continue;
        }
        LString value;
        if (attribute(u"active_bgm_path", value)) menu->SetActiveBgmPath(value);
        MenuTitleTextLoader(getReader().GetXmlFileReader(), menu).Load();
        GlyphButtonLoader(getReader().GetXmlFileReader(), menu).Load();
    } while (element.Next());
    return true;
}

bool MenuTitleTextLoader::Load()
{
    // Without a title object the reader is not touched, so the buttons can still be read from the
    // same menu element.
    ILGlyphEffectText* title = m_menu->GetMenuTitle();
    return title && GlyphEffectTextLoader(getReader().GetXmlFileReader(), title).Load();
}

bool GlyphButtonLoader::Load()
{
    Element element(getReader(), names().button);
    if (!element) return false;
    std::uint32_t index = 0;
    do {
        // The file may name more buttons than the menu has (before the
        // menus are built anew none at all): those are passed over.
        ILGlyphButton* button = nullptr;
        if (index < m_menu->GetButtonCount()) {
            try {
                button = m_menu->GetButton(index);
            } catch (const ArrayIndexOutOfBoundsException&) { }
        }
        // The count goes up whether or not a button was found, which keeps the n-th element in the
        // file tied to the n-th button of the menu.
        ++index;
        if (button) ButtonCaptionTextLoader(getReader().GetXmlFileReader(), button).Load();
    } while (element.Next());
    return true;
}

bool ButtonCaptionTextLoader::Load()
{
    ILGlyphEffectText* caption = m_button->GetCaptionText();
    return caption && GlyphEffectTextLoader(getReader().GetXmlFileReader(), caption).Load();
}

std::uint32_t GlyphEffectTextLoader::readColor(std::uint32_t current)
{
    LString r, g, b;
    // A colour is taken whole or not at all: if one channel is missing the current colour comes
    // back, and SetChanged then sees no difference.
    if (!attribute(u"r", r) || !attribute(u"g", g) || !attribute(u"b", b)) return current;
    // Only the low eight bits of a channel are kept, so 256 becomes 0 and -1 becomes 255 and
    // neither spills into its neighbour. Red is the lowest byte: r 255, g 128, b 0 gives 0x0080FF.
    const auto byte = [](const LString& text) { return std::uint32_t(Integer(text)) & 0xFFu; };
    return byte(r) | byte(g) << 8 | byte(b) << 16;
}

namespace {

// Every setting of a text is an edit that throws its menu's picture away: a
// value the text already has is not set again (the menus are read twice,
// and most of what they hold is what they were built with).
template <class Value>
void SetChanged(ILGlyphEffectText* text, const Value& current, const Value& value,
                void (ILGlyphEffectText::*setter)(Value))
{
    // Value is deduced from the current value, the new value and the setter together, so a call
    // whose three types differ does not compile.
    if (!(current == value)) (text->*setter)(value);
}

void SetChanged(ILGlyphEffectText* text, const char16_t* current, const LString& value,
                void (ILGlyphEffectText::*setter)(const char16_t*))
{
    // The characters are compared, not the pointers. A null current string counts as empty, so an
    // empty attribute does not cause an edit on a text that has no font face.
    if (std::u16string_view(current ? current : u"") != std::u16string_view(value.GetString())) {
        (text->*setter)(value.GetString());
    }
}

} // namespace

void GlyphEffectTextLoader::readFont()
{
    Element element(getReader(), LString(u"Font"));
    if (!element) return;
    // The channels are attributes of the Font element, so this works only while the reader stands
    // on it. The edge and shade colours use the same attribute names on their own elements.
    SetChanged(m_text, m_text->GetTextColor(), readColor(m_text->GetTextColor()), &ILGlyphEffectText::SetTextColor);
    LString value;
    if (attribute(u"font_size", value))
        SetChanged(m_text, m_text->GetFontSize(), Integer(value), &ILGlyphEffectText::SetFontSize);
    if (attribute(u"single_byte_font_face", value))
        SetChanged(m_text, m_text->GetSingleByteFontFace(), value, &ILGlyphEffectText::SetSingleByteFontFace);
    if (attribute(u"multi_byte_font_face", value))
        SetChanged(m_text, m_text->GetMultiByteFontFace(), value, &ILGlyphEffectText::SetMultiByteFontFace);
}

void GlyphEffectTextLoader::readStyle()
{
    Element element(getReader(), LString(u"Style"));
    if (!element) return;
    LString value;
    // Text that is neither on nor off makes Switch return the current state, and then nothing is
    // set.
    if (attribute(u"bold", value))
        SetChanged(m_text, m_text->IsBold(), Switch(value, m_text->IsBold()), &ILGlyphEffectText::SetBold);
    if (attribute(u"italic", value))
        SetChanged(m_text, m_text->IsItalic(), Switch(value, m_text->IsItalic()), &ILGlyphEffectText::SetItalic);
}

void GlyphEffectTextLoader::readAlign()
{
    Element element(getReader(), LString(u"Align"));
    if (!element) return;
    LString value;
    if (!attribute(u"horiz_align", value)) return;
    const std::uint32_t flag = ProjectValues::AlignFlag(value);
    // Zero means the name was not recognised, and the alignment stays as it is.
    if (flag) {
        // Horizontal and vertical alignment share one value. The vertical bits are carried over
        // and the others replaced, so going from center (0x01) to right (0x04) does not leave both
        // set.
        const std::uint32_t current = m_text->GetHorizontalAlign();
        SetChanged(m_text, current, (current & TEXT_ALIGN_VERTICAL_MASK) | flag,
                   &ILGlyphEffectText::SetHorizontalAlign);
    }
}

void GlyphEffectTextLoader::readEdge()
{
    Element element(getReader(), LString(u"Edge"));
    if (!element) return;
    LString value;
    if (attribute(u"edge", value))
        SetChanged(m_text, m_text->IsEdge(), Switch(value, m_text->IsEdge()), &ILGlyphEffectText::SetEdge);
    // The file holds one edge colour, which is given to both the inner and the outer edge. It is
    // worked out before either is set.
    const std::uint32_t color = readColor(m_text->GetEdgeColor());
    SetChanged(m_text, m_text->GetEdgeColor(), color, &ILGlyphEffectText::SetEdgeColor);
    SetChanged(m_text, m_text->GetOuterEdgeColor(), color, &ILGlyphEffectText::SetOuterEdgeColor);
}

void GlyphEffectTextLoader::readShade()
{
    Element element(getReader(), LString(u"Shade"));
    if (!element) return;
    LString value;
    if (attribute(u"shade", value))
        SetChanged(m_text, m_text->IsShade(), Switch(value, m_text->IsShade()), &ILGlyphEffectText::SetShade);
    SetChanged(m_text, m_text->GetShadeColor(), readColor(m_text->GetShadeColor()), &ILGlyphEffectText::SetShadeColor);
}

bool GlyphEffectTextLoader::Load()
{
    // Two levels are open while the parts are read, because Font, Style, Align, Edge and Shade are
    // looked for below Text. The scopes close in reverse order, Text first. An effect text without
    // a Text element still counts as found.
    Element element(getReader(), names().effectText);
    if (!element) return false;
    Element text(getReader(), LString(u"Text"));
    if (!text) return true;
    LString value;
    if (attribute(u"string", value)) SetChanged(m_text, m_text->GetText().GetString(), value, &ILGlyphEffectText::SetText);
    readFont();
    readStyle();
    readAlign();
    readEdge();
    readShade();
    return true;
}

// ---------------------------------------------------------------------------

void GlyphCutListLoader::readAspect(ILGlyphCutList* list)
{
    // A missing ratio leaves the list as it is, while an unknown one makes it depend on the file.
    LString value;
    if (!attribute(u"aspect_ratio", value)) return;
    if (value == ProjectValues::NORMAL)
        list->SetAspectNormal();
    else if (value == ProjectValues::WIDE)
        list->SetAspectWide();
    else
        list->SetAspectDependentOnFile();
}

bool GlyphCutListLoader::Load()
{
    Element element(getReader(), names().cutList);
    if (!element) return false;
    // The first list element in the file belongs to the story board and a second one, if present,
    // to the movie trash. The order in the file is the only thing that tells them apart.
    ILGlyphCutList* board = m_manager.GetStoryBoard();
    if (!board) throw IllegalStateException("GlyphCutListLoader::createStoryBoard");
    readAspect(board);
    // Only the story board is given m_kept, so trash cuts whose movies are missing are reported
    // but not kept. The return value likewise speaks for the story board alone.
    const bool hasCuts = GlyphCutLoader(getReader().GetXmlFileReader(), board, m_errors, m_files, m_kept).Load();
    ILGlyphCutList* trash = m_manager.GetMovieTrash();
    if (trash && element.Next()) {
        readAspect(trash);
        GlyphCutLoader(getReader().GetXmlFileReader(), trash, m_errors, m_files).Load();
    }
    return hasCuts;
}

bool GlyphCutLoader::Load()
{
    Element element(getReader(), names().cut);
    if (!element) return false;
    bool made = false;
    do {
        // The list holds no more: the rest of the file's cuts are not read.
        if (m_list->GetChildCount() >= m_list->GetMaxCutCount()) continue;
        // One video loader serves one cut: it gathers that cut's videos, the joined result and
        // whether a file was missing, so it must not be reused for the next cut.
        GlyphVideoLoader videos(getReader().GetXmlFileReader(), m_list, m_errors, m_files);
        // This is reached only if none of the videos gave a cut. If one of two movies is missing,
        // the cut is made from the other and the missing one is just reported.
        if (!videos.Load()) {
            // A moved movie is not a lost one: its cut stays in the project.
            if (m_kept && videos.NamedMissingFile()) {
                KeptCut kept;
                // The position is the number of cuts in the list so far. With cuts A, B and C
                // where B's movie is missing, B is kept with position 1, the index that C then
                // takes, so the saver can put B back before C.
                kept.position = m_list->GetChildCount();
                kept.videos = videos.GetVideos();
                // The reader is back on the cut element once the videos are read, so its
                // attributes can be read here. Those the file lacks are left out and not filled
                // with defaults.
                for (const char16_t* name : {u"chapter", u"caption_title", u"in_point", u"recording_date_time"}) {
                    LString value;
                    if (attribute(name, value)) kept.attributes.emplace_back(LString(name), value);
                }
                m_kept->push_back(std::move(kept));
            }
            continue;
        }
        made = true;
        ILGlyphCut* cut = videos.GetCut();
        LString value;
        if (attribute(u"chapter", value)) cut->SetChapter(value == ProjectValues::ON);
        if (attribute(u"caption_title", value)) cut->SetCaptionTitle(value);
        if (attribute(u"in_point", value)) {
            // The sign is checked before the cast; a negative in point leaves the one the new cut
            // already has.
            const int in = Integer(value);
            if (in >= 0) cut->SetInPoint(std::uint32_t(in));
        }
        if (attribute(u"recording_date_time", value)) cut->SetRecordingDateTime(Integer(value));
    } while (element.Next());
    return made;
}

const MovieFileFacts::Facts& MovieFileFacts::Of(const LString& path)
{
    // A path is examined and opened once, however many cuts use it. Later calls get the answer of
    // the first, so a file that appears or vanishes during loading is not noticed.
    const auto [at, added] = m_facts.try_emplace(path.str());
    Facts& facts = at->second;
    if (!added) return facts;
    facts.regular = IsExistingRegularFile(path);
    if (!facts.regular) {
        facts.absent = IsAbsent(path);
        return facts;
    }
    try {
        // If opening fails, source stays empty although regular is true, and makeCut reports the
        // file for that reason.
        facts.source.emplace(LFile::Existing(path), false);
    } catch (const FileOpenErrorException&) { }
    return facts;
}

void GlyphVideoLoader::makeCut(const LString& source, std::int32_t in, std::int32_t out, const LMpegState& state,
                               bool bilingual)
{
    // A file that is not there (or is a folder, a pipe, a device) never
    // reaches the model, which would make an empty file in its place or
    // wait on the pipe; negative frames name no part of any file.
    const MovieFileFacts::Facts& file = m_files.Of(source);
    if (!file.regular || in < 0 || out < 0) {
        // Only an absent file lets the cut be kept for a later save. A folder at the path or a
        // negative frame on an existing file is reported and no more.
        if (file.absent) m_missing = true;
        m_errors.AddErrorFile(source, 0);
        return;
    }
    try {
        // A file that cannot be read gives no cut.
        ILGlyphCut* cut = file.source ? m_list->CreateCut(*file.source, std::uint32_t(in), std::uint32_t(out),
                                                          &state, bilingual)
                                      : nullptr;
        // Throwing leads a file without a cut into the handler below, which lists it like the
        // other failures. A first cut made by an earlier video stays as it was.
        if (!cut) throw OutOfMemoryException("GlyphVideoLoader::createCut");
        m_list->AddLastChild(cut);
        if (!m_cut) {
            m_cut = cut;
            return;
        }
        // The later movies join the first cut; the emptied cut goes.
        const bool joined = m_cut->JoinCut(cut);
        m_list->DeleteChild(cut);
        if (!joined) throw IllegalStateException("GlyphVideoLoader::joinCut");
    } catch (...) {
        m_errors.AddErrorFile(source, 0);
    }
}

namespace {

// A video's attributes, in the order they are kept.
enum { SOURCE, IN_POINT, OUT_POINT, BILINGUAL, STATE, VIDEO_ATTRIBUTES };
// The enumerators above index this table, so both must keep the same order; a swap would store the
// text of one attribute under the name of another. The assertion below compares only the count.
constexpr const char16_t* kVideoAttributes[VIDEO_ATTRIBUTES] = {u"source", u"in_point", u"out_point", u"bilingual",
                                                                u"state"};
static_assert(std::tuple_size_v<GlyphVideoLoader::Values> == VIDEO_ATTRIBUTES);

} // namespace

std::vector<KeptAttributes> GlyphVideoLoader::GetVideos() const
{
    std::vector<KeptAttributes> videos;
    videos.reserve(m_videos.size());
    for (const Values& values : m_videos) {
        KeptAttributes& kept = videos.emplace_back();
        // Slots the file did not fill are skipped, so a kept video is saved with just the
        // attributes it had. Videos without a source are included too.
        for (int i = 0; i < VIDEO_ATTRIBUTES; ++i)
            if (values[i]) kept.emplace_back(LString(kVideoAttributes[i]), *values[i]);
    }
    return videos;
}

bool GlyphVideoLoader::Load()
{
    Element element(getReader(), names().video);
    if (!element) return false;
    do {
        // Each attribute is read once, for the cut and for keeping.
        Values& values = m_videos.emplace_back();
        // The slot is filled first so that there is a string to read into, and emptied again if
        // the attribute is missing. An empty attribute therefore stays distinct from a missing
        // one.
        for (int i = 0; i < VIDEO_ATTRIBUTES; ++i)
            if (!attribute(kVideoAttributes[i], values[i].emplace())) values[i].reset();
        // Without a source there is nothing to make a cut from, but what was read stays in
        // m_videos.
        if (!values[SOURCE]) continue;
        const int in = values[IN_POINT] ? Integer(*values[IN_POINT]) : 0;
        const int out = values[OUT_POINT] ? Integer(*values[OUT_POINT]) : 0;
        const bool bilingual = values[BILINGUAL] && *values[BILINGUAL] == ProjectValues::TRUE_TEXT;
        const LMpegState state = values[STATE] ? LMpegState(*values[STATE]) : LMpegState();
        makeCut(*values[SOURCE], in, out, state, bilingual);
    } while (element.Next());
    // One usable movie is enough, even if others of the same cut were reported.
    return m_cut != nullptr;
}

// ---------------------------------------------------------------------------

bool GlyphStillListLoader::Load()
{
    Element element(getReader(), names().stillList);
    if (!element) return false;
    ILGlyphStillList* list = m_manager.GetGlyphStillList();
    if (!list) throw IllegalStateException("GlyphStillListLoader::createStillList");
    // Converting the stills waits until the project is open (the command
    // releases them after its report), and then spares every still whose
    // kept pictures still hold.
    list->HoldConversions();
    // The stills' copies and kept sizes are looked up one after the other.
    const std::shared_ptr<void> lookups = list->BatchLookups();
    return GlyphStillLoader(getReader().GetXmlFileReader(), list, m_errors).Load();
}

std::shared_ptr<void> GlyphStillListLoader::LookAhead()
{
    // Reads only the names of the copies, ahead of the real loading, and gives them to the list. A
    // null result means there was nothing to look up.
    ILGlyphStillList* list = m_manager.GetGlyphStillList();
    if (!list) return nullptr;
    std::vector<LString> copies;
    copies.reserve(list->GetMaxStillCount());
    {
        // Both elements close at the end of this block, so the reader is back where it started
        // before the list gets to work and the same stills can be found again by Load.
        Element stills(getReader(), names().stillList);
        if (!stills) return nullptr;
        Element element(getReader(), names().still);
        if (!element) return nullptr;
        // The stills GlyphStillLoader makes, in its order: no more than the
        // list holds.
        do {
            LString original, copy;
            // Both attributes are required, just as in GlyphStillLoader, so a still that loader
            // would pass over is not looked up either.
            if (attribute(u"original_source", original) && attribute(u"copy_file", copy))
                copies.push_back(std::move(copy));
        } while (copies.size() < list->GetMaxStillCount() && element.Next());
    }
    return copies.empty() ? nullptr : list->LookAhead(std::move(copies));
}

bool GlyphStillLoader::Load()
{
    Element element(getReader(), names().still);
    if (!element) return false;
    bool made = false;
    do {
        LString original, copy, value;
        // A still lacking one of the two paths is passed over without a report.
        if (!attribute(u"original_source", original) || !attribute(u"copy_file", copy)) continue;
        if (m_list->GetChildCount() >= m_list->GetMaxStillCount()) continue;
        // File sizes may need more than 32 bits, so the text is read as 64 and handed over as a
        // low and a high half. A size of 5000000000 is 0x12A05F200 and goes in as 0x2A05F200 and
        // 1. A missing size counts as 0.
        const std::int64_t size = attribute(u"original_source_size", value) ? ProjectValues::LeadingInteger(value) : 0;
        // The still is made with its date, which gives its caption: made
        // without it, the caption would be worked out twice.
        const std::int32_t date = attribute(u"photo_date_time", value) ? Integer(value) : 0;
        // A copy that is gone or is no regular file (a folder, a pipe) gives
        // no still, and nothing is made in its place.
        ILGlyphStill* still = m_list->AddStill(original, date, std::int32_t(std::uint64_t(size) & 0xFFFFFFFFu),
                                               std::int32_t(std::uint64_t(size) >> 32), copy);
        if (!still) {
            // The copy is what the still is made from, so its path is reported rather than the
            // original's.
            m_errors.AddErrorFile(copy, 0);
            continue;
        }
        made = true;
        // Turning a still converts its picture again and waits for that: a
        // still already at the angle is left alone.
        if (attribute(u"angle", value)) {
            const int angle = Integer(value);
            if (angle != still->GetAngle()) still->SetAngle(angle);
        }
        if (attribute(u"chapter", value)) still->SetChapter(value == ProjectValues::ON);
        if (attribute(u"caption_title", value)) still->SetCaptionTitle(value);
    } while (element.Next());
    return made;
}

bool GlyphSlideShowLoader::Load()
{
    Element element(getReader(), names().slideShow);
    if (!element) return false;
    ILGlyphSlideShow* show = m_manager.GetGlyphSlideShow();
    // The element was found, so the result is true even if there is no slide show to set up.
    if (!show) return true;
    LString value;
    // Here missing attributes set defaults instead of leaving the old values: the default play
    // time, timing by play time, no music and transition -1.
    show->SetPlayTime(attribute(u"play_time", value) ? Integer(value) : ProjectValues::DEFAULT_PLAY_TIME);
    if (attribute(u"calculate_mode", value) && value == ProjectValues::BY_BGM)
        show->SetCalculateFromBgm();
    else
        show->SetCalculateFromPlayTime();
    show->SetUseBgm(attribute(u"use_bgm", value) && value == ProjectValues::USE_BGM_ON);
    // Music that is not there stays unset: the model would make an empty
    // file of the path.
    if (attribute(u"bgm_name", value) && IsExistingRegularFile(value)) {
        // Music that fails to open or to be set is passed over, and the transition below is still
        // applied.
        try {
            show->SetBgm(LFile(value));
        } catch (...) { }
    }
    // An unknown name gives -1 as well, since that is where TransitionName starts.
    show->SetTransition(attribute(u"transition_name", value) ? TransitionName(value).GetId() : -1);
    return true;
}

} // namespace Varnis
