/*
 * Writes the project's state out as XML through one small saver per kind of element, and holds the
 * conversions between stored names and numbers that the loaders use too. A WriteStart opens its
 * element, writes the attributes and in most savers leaves it open, so children can follow before
 * WriteEnd closes it; the theme and DVD information savers close theirs themselves.
 * SaveProjectVisitor creates the savers over one shared writer and puts the cuts whose movies were
 * missing back at their places among the others.
 */
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <new>

#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ILGlyphMovie.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/ILGlyphVideo.h"
#include "ProjectData.h"
#include "ProjectValues.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Stylestead/ILThemeCategory.h"
#include "Utility/Exceptions.h"
#include "Utility/ILWriter.h"
#include "Utility/LFile.h"
#include "Utility/LMpegState.h"
#include "Utility/LXmlFileWriter.h"

namespace Varnis {

namespace ProjectValues {

namespace {

// A language's place in this table is its index in the model, so reordering would change the
// meaning of stored indexes. The two functions below use the length 9 as a literal and have to
// follow if the table grows.
constexpr const char16_t* kLanguages[] = {u"ja", u"en", u"de", u"fr", u"it", u"pt", u"es", u"zh", u"ko"};
constexpr const char16_t* kQualities[] = {u"HighQuality", u"NormalQuality", u"LongtimeQuality"};

} // namespace

LString LanguageCode(int index)
{
    // An index outside the table is written as the entry at 1, "en", the same fallback
    // LanguageIndex uses for an unknown code.
    return LString(index >= 0 && index < 9 ? kLanguages[index] : kLanguages[1]);
}

int LanguageIndex(const LString& code)
{
    for (int i = 0; i < 9; ++i)
        if (code == kLanguages[i]) return i;
    return 1;
}

LString QualityName(int index)
{
    // An index outside the table gives an empty name, which QualityIndex reads back as 0.
    return index >= 0 && index < 3 ? LString(kQualities[index]) : LString();
}

int QualityIndex(const LString& name)
{
    if (name == kQualities[1]) return 1;
    if (name == kQualities[2]) return 2;
    return 0;
}

LString AlignName(std::uint32_t flags)
{
    // The value also carries vertical bits, so single bits are tested instead of the whole. If
    // several horizontal bits are set, left wins over right and right over center: 0x03 gives
    // "left". With none set the name is empty, which AlignFlag turns into 0, and loading then
    // leaves the alignment alone.
    if (flags & 0x02) return LString(u"left");
    if (flags & 0x04) return LString(u"right");
    if (flags & 0x01) return LString(u"center");
    return LString();
}

std::uint32_t AlignFlag(const LString& name)
{
    if (name == u"left") return 0x02;
    if (name == u"center") return 0x01;
    if (name == u"right") return 0x04;
    return 0;
}

std::int64_t LeadingInteger(const LString& text)
{
    const std::u16string& s = text.str();
    // Skips white space, takes one optional sign and then digits up to the first other character:
    // " -42px" gives -42, and text without digits gives 0. The test for values below 128 has to
    // come before isspace, which is undefined for values that do not fit an unsigned char.
    std::size_t i = 0;
    while (i < s.size() && s[i] < 128 && std::isspace(int(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    // Saturates rather than wraps, as the run-time library's conversion does.
    std::uint64_t value = 0;
    // The negative range reaches one further than the positive, so the largest magnitude is
    // 9223372036854775808 after a minus sign and 9223372036854775807 otherwise.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        const unsigned digit = unsigned(s[i] - u'0');
        // The test comes before the multiplication, which could overflow. From 922337203685477580
        // a digit 7 still gives exactly the positive limit, while a digit 8 goes past it and
        // yields the limit. Once there, further digits leave it there.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    // The subtraction is done unsigned, because the magnitude of the lowest 64-bit number has no
    // positive signed counterpart to negate.
    return negative ? std::int64_t(0 - value) : std::int64_t(value);
}

LString Decimal(std::int64_t value)
{
    // The longest result, -9223372036854775808, takes 20 characters and the closing zero, so it
    // fits.
    char text[24];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    // The characters are plain ASCII, so copying them one by one into 16-bit units is enough.
    return LString(std::u16string(text, text + std::char_traits<char>::length(text)));
}

} // namespace ProjectValues

namespace {

struct TransitionEntry {
    std::int32_t id;
    const char16_t* name;
};
// The ids have gaps, so entries are found by comparing and not by index. An id between them, such
// as 101, has no name of its own.
constexpr TransitionEntry kTransitions[] = {
    {0, u"SLIDESHOW_TRANSITION_NORMAL"},
    {1, u"SLIDESHOW_TRANSITION_PAGE_TURN"},
    {100, u"SLIDESHOW_TRANSITION_SPARKLE_ID_OFFSET"},
    {200, u"SLIDESHOW_TRANSITION_ALPHA_ID_OFFSET"},
    {1000, u"SLIDESHOW_TRANSITION_ID_OFFSET"},
};
// This name is not in the table, so reading it back gives -1, the same as for unknown text.
constexpr char16_t kNoTransition[] = u"SLIDESHOW_TRANSITION_NO_ID";

} // namespace

TransitionName::TransitionName(std::int32_t id) : m_id(-1)
{
    // An id without an entry becomes -1 and is later written under the name for no transition.
    for (const TransitionEntry& entry : kTransitions)
        if (entry.id == id) m_id = id;
}

TransitionName::TransitionName(const LString& text) : m_id(-1)
{
    for (const TransitionEntry& entry : kTransitions)
        if (text == entry.name) m_id = entry.id;
}

LString TransitionName::GetName() const
{
    for (const TransitionEntry& entry : kTransitions)
        if (entry.id == m_id) return LString(entry.name);
    return LString(kNoTransition);
}

// ---------------------------------------------------------------------------

using ProjectValues::Decimal;

ProjectDataSaver::ProjectDataSaver(ILWriter* writer) : m_writer(writer), m_names(new ProjectElementNames)
{ }

ProjectDataSaver::~ProjectDataSaver() = default;

LXmlFileWriter& ProjectDataSaver::getWriter()
{
    // The writer is checked at each use, so a saver built without one throws at its first write
    // and not in its constructor.
    LXmlFileWriter* writer = m_writer ? m_writer->GetXmlFileWriter() : nullptr;
    if (!writer) throw IOException("ProjectDataSaver::getWriter");
    return *writer;
}

void ProjectDataSaver::start(const LString& element)
{
    getWriter().WriteStartElement(element);
}

void ProjectDataSaver::WriteEnd()
{
    // No element is named here: the call ends the one opened last, so each start needs its
    // WriteEnd in reverse order.
    getWriter().WriteEndElement();
}

void ProjectDataSaver::attribute(const char16_t* name, const LString& value)
{
    getWriter().WriteAttributeString(LString(name), value);
}

void ProjectDataSaver::attributes(const KeptAttributes& values)
{
    // The pairs go out as they were read, in the same order and without conversion, so a kept cut
    // does not change by being loaded and saved.
    for (const auto& [name, value] : values) getWriter().WriteAttributeString(name, value);
}

void ProjectDataSaver::number(const char16_t* name, std::int32_t value)
{
    attribute(name, Decimal(value));
}

void ProjectDataSaver::flag(const char16_t* name, bool on)
{
    attribute(name, LString(on ? ProjectValues::ON : ProjectValues::OFF));
}

void DvdThemeInformationSaver::WriteStart()
{
    start(names().themeInformation);
    attribute(u"content_title", m_themes.GetContentTitle());
    const unsigned category = m_themes.GetActiveThemeCategoryIndex();
    number(u"active_category_index", std::int32_t(category));
    // The theme index is asked of the category just written, since it counts within that category.
    // Without such a category 0 is written.
    const ILThemeCategory* active = m_themes.GetThemeCategory(category);
    number(u"active_theme_index", active ? std::int32_t(active->GetActiveThemeIndex()) : 0);
    // Nothing is nested in this element, so it is closed here and the caller must not call
    // WriteEnd for it.
    WriteEnd();
}

void DvdInformationSaver::WriteStart()
{
    start(LString(u"DvdInformation"));
    flag(u"should_create_movie_title", m_manager.ShouldCreateMovieTitle());
    attribute(u"movie_quality", ProjectValues::QualityName(m_manager.GetMovieQuality()));
    flag(u"should_use_photo_content", m_manager.ShouldUsePhotoContent());
    flag(u"should_create_still_title", m_manager.ShouldCreateStillTitle());
    flag(u"should_create_slide_show", m_manager.ShouldCreateSlideShow());
    flag(u"should_copy_original_image", m_manager.ShouldCopyOriginalImage());
    WriteEnd();
}

void GlyphCutListSaver::WriteStart(ILGlyphCutList* list)
{
    start(names().cutList);
    // A list that is neither normal nor wide is written as depending on the file, the choice
    // readAspect also falls back to.
    attribute(u"aspect_ratio",
              LString(list->IsAspectNormal()     ? ProjectValues::NORMAL
                          : list->IsAspectWide() ? ProjectValues::WIDE
                                                 : ProjectValues::DEPENDENT_ON_FILE));
}

void GlyphCutSaver::WriteStart(ILGlyphCut* cut)
{
    // The files the project names outlive the model that holds them now.
    cut->SetSourceFilesKept(true);
    start(names().cut);
    flag(u"chapter", cut->IsChapter());
    attribute(u"caption_title", cut->GetCaptionTitle());
    number(u"in_point", std::int32_t(cut->GetInPoint()));
    number(u"recording_date_time", std::int32_t(cut->GetRecordingDateTime()));
}

void KeptCutSaver::Write(const KeptCut& cut)
{
    // Unlike GlyphCutSaver, this writes the whole element with its videos and closes it. The cut's
    // own attributes must come before the first video, because XML holds them in the start tag.
    start(names().cut);
    attributes(cut.attributes);
    for (const KeptAttributes& video : cut.videos) {
        start(names().video);
        attributes(video);
        WriteEnd();
    }
    WriteEnd();
}

void GlyphStillListSaver::WriteStart(ILGlyphStillList*)
{
    start(names().stillList);
}

void GlyphStillSaver::WriteStart(ILGlyphStill* still)
{
    // The project refers to this copy by its path, and the still cannot be made again without it,
    // so the file has to stay on disk after the object is gone.
    LFile copy = still->GetCopyFile();
    copy.SetFileRemovedAfterDestroy(false);
    start(names().still);
    number(u"photo_date_time", still->GetPhotoDateTime());
    attribute(u"original_source", still->GetOriginalSource());
    attribute(u"copy_file", copy.GetPathName());
    // Decimal is used directly because number takes 32 bits and would cut off a larger size.
    attribute(u"original_source_size", Decimal(std::int64_t(still->GetOriginalSourceSize())));
    number(u"angle", still->GetAngle());
    flag(u"chapter", still->IsChapter());
    attribute(u"caption_title", still->GetCaptionTitle());
}

void GlyphSlideShowSaver::WriteStart(ILGlyphSlideShow* show)
{
    start(names().slideShow);
    number(u"play_time", std::int32_t(show->GetPlayTime()));
    attribute(u"calculate_mode",
              LString(show->GetCalculateMode() == 1 ? ProjectValues::BY_BGM : ProjectValues::BY_TIME));
    attribute(u"use_bgm", LString(show->IsUseBgm() ? ProjectValues::USE_BGM_ON : ProjectValues::USE_BGM_OFF));
    // Only the first piece of music is written. Without music the attribute is left out, and
    // loading then sets none.
    if (show->GetBgmCount() > 0) attribute(u"bgm_name", show->GetBgmFile(0).GetPathName());
    attribute(u"transition_name", TransitionName(show->GetTransition()).GetName());
}

void GlyphVideoSaver::WriteStart(ILGlyphVideo* video)
{
    start(names().video);
    attribute(u"source", video->GetFile().GetPathName());
    number(u"in_point", std::int32_t(video->GetBeginFrame()));
    number(u"out_point", std::int32_t(video->GetEndFrame()));
    // Whether the sound is bilingual is known by the parent movie, not by the video. If the parent
    // is something else the attribute is left out, which GlyphVideoLoader reads as false.
    if (auto* movie = dynamic_cast<ILGlyphMovie*>(video->GetParent()))
        attribute(u"bilingual", LString(movie->IsBilingual() ? ProjectValues::TRUE_TEXT : ProjectValues::FALSE_TEXT));
    attribute(u"state", video->GetMpegState().ToString());
}

void GlyphDvdSaver::WriteStart(ILGlyphDvd* dvd)
{
    start(names().dvd);
    attribute(u"menu_aspect", LString(dvd->GetMenuAspectMode() == 1 ? ProjectValues::WIDE : ProjectValues::NORMAL));
    attribute(u"language_code", ProjectValues::LanguageCode(dvd->GetLanguageCode()));
    attribute(u"resolution", LString(dvd->GetResolution() != 0 ? ProjectValues::PAL_576 : ProjectValues::NTSC_480));
    attribute(u"system_information",
              LString(dvd->GetSystemInformation() != 0 ? ProjectValues::PAL : ProjectValues::NTSC));
    attribute(u"video_codec", LString(dvd->GetVideoCodec() != 0 ? ProjectValues::MPEG2 : ProjectValues::MPEG1));
    flag(u"top_menu_start", dvd->IsTopMenuStart());
}

void GlyphMenuGroupSaver::WriteStart(ILGlyphMenuGroup* group)
{
    start(names().menuGroup);
    // The type decides how findGroup matches the group on loading. Groups of the same type are
    // matched by order, so they have to be written in the model's order.
    attribute(u"type", group->GetType());
    flag(u"bgm", group->IsUseBgm());
    number(u"active_menu_index", std::int32_t(group->GetActiveMenuIndex()));
}

void GlyphMenuSaver::WriteStart(ILGlyphMenu* menu)
{
    start(names().menu);
    attribute(u"active_bgm_path", menu->GetActiveBgmPath());
}

void GlyphButtonSaver::WriteStart(ILGlyphButton*)
{
    // The element has no attributes of its own but must be written for each button, because
    // GlyphButtonLoader finds buttons by counting these elements.
    start(names().button);
}

void GlyphEffectTextSaver::color(std::uint32_t value)
{
    // Takes apart what readColor puts together, with red in the lowest byte: 0x0080FF is written
    // as r 255, g 128, b 0. The values go to whichever element is open, so the call must follow
    // that element's start.
    number(u"r", std::int32_t(value & 0xFF));
    number(u"g", std::int32_t(value >> 8 & 0xFF));
    number(u"b", std::int32_t(value >> 16 & 0xFF));
}

void GlyphEffectTextSaver::WriteStart(ILGlyphEffectText* text)
{
    // A font face may be null and is then written as an empty string, which the loader treats as
    // equal to null.
    const auto face = [](const char16_t* name) { return name ? LString(name) : LString(); };
    start(names().effectText);
    start(LString(u"Text"));
    attribute(u"string", text->GetText());
    start(LString(u"Font"));
    color(text->GetTextColor());
    number(u"font_size", text->GetFontSize());
    attribute(u"single_byte_font_face", face(text->GetSingleByteFontFace()));
    attribute(u"multi_byte_font_face", face(text->GetMultiByteFontFace()));
    WriteEnd();
    start(LString(u"Style"));
    flag(u"bold", text->IsBold());
    flag(u"italic", text->IsItalic());
    WriteEnd();
    start(LString(u"Align"));
    attribute(u"horiz_align", ProjectValues::AlignName(text->GetHorizontalAlign()));
    WriteEnd();
    start(LString(u"Edge"));
    flag(u"edge", text->IsEdge());
    color(text->GetEdgeColor());
    WriteEnd();
    start(LString(u"Shade"));
    flag(u"shade", text->IsShade());
    color(text->GetShadeColor());
    WriteEnd();
    // Text is closed here but the effect text element around it stays open until the caller's
    // WriteEnd.
    WriteEnd(); // Text
}

SaveProjectVisitor::SaveProjectVisitor(ILWriter* writer, const KeptCuts* kept) : m_kept(kept)
{
    try {
        // The savers share one writer, so the order of calls on them is the order in the file. If
        // memory runs out, the failure is passed on as the program's own exception type.
        m_keptCut.reset(new KeptCutSaver(writer));
        m_cutList.reset(new GlyphCutListSaver(writer));
        m_cut.reset(new GlyphCutSaver(writer));
        m_stillList.reset(new GlyphStillListSaver(writer));
        m_still.reset(new GlyphStillSaver(writer));
        m_slideShow.reset(new GlyphSlideShowSaver(writer));
        m_video.reset(new GlyphVideoSaver(writer));
        m_dvd.reset(new GlyphDvdSaver(writer));
        m_menuGroup.reset(new GlyphMenuGroupSaver(writer));
        m_menu.reset(new GlyphMenuSaver(writer));
        m_button.reset(new GlyphButtonSaver(writer));
        m_effectText.reset(new GlyphEffectTextSaver(writer));
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("SaveProjectVisitor::SaveProjectVisitor");
    }
}

SaveProjectVisitor::~SaveProjectVisitor() = default;

void SaveProjectVisitor::writeKept(std::size_t index)
{
    // Writes the kept cuts due at or before this index. With positions 1, 1 and 3, index 0 writes
    // none, index 1 the first two, index 2 none and index 3 the last. m_nextKept only moves
    // forward, so a kept cut is written once; this relies on positions that do not decrease, which
    // is how GlyphCutLoader records them.
    if (!m_kept) return;
    while (m_nextKept < m_kept->size() && (*m_kept)[m_nextKept].position <= index) m_keptCut->Write((*m_kept)[m_nextKept++]);
}

} // namespace Varnis
