#pragma once
// The readers and writers of the project file's elements. A loader reads
// one element (or one run of same-named elements) below the reader's
// position into the model and leaves the reader where it found it, also
// when it throws; a saver writes one element from a model object.
#include <cstdint>
#include <cstddef>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Keelform/ILGlyphVisitor.h"
#include "Utility/LString.h"
#include "Utility/LVideoSource.h"

namespace Varnis {

class ILDvdStructManager;
class ILDvdThemeManager;
class ILGlyphButton;
class ILGlyphCut;
class ILGlyphCutList;
class ILGlyphDvd;
class ILGlyphEffectText;
class ILGlyphMenu;
class ILGlyphMenuGroup;
class ILGlyphStillList;
class ILReader;
class ILWriter;
class LErrorFileList;
class LXmlFileReader;
class LXmlFileWriter;

struct ProjectElementNames {
    const LString themeInformation{u"ThemeInfomation"};
    const LString cutList{u"CutList"};
    const LString cut{u"Cut"};
    const LString slideShow{u"SlideShowInformation"};
    const LString video{u"Video"};
    const LString dvd{u"Dvd"};
    const LString menuGroup{u"MenuGroup"};
    const LString menu{u"Menu"};
    const LString stillList{u"StillList"};
    const LString still{u"Still"};
    const LString button{u"Button"};
    const LString effectText{u"EffectText"};
};

// A slide transition's id and its text in the file. Ids outside the table
// and texts outside it are both -1, "SLIDESHOW_TRANSITION_NO_ID".
class TransitionName {
public:
    explicit TransitionName(std::int32_t id);
    explicit TransitionName(const LString& text);
    std::int32_t GetId() const { return m_id; }
    LString GetName() const;

private:
    std::int32_t m_id;
};

// Whether path names an existing regular file. The model makes an empty
// file for a path it is given, so only such paths may reach it.
bool IsExistingRegularFile(const LString& path);

// -------------------------------------------------------------------------
// Loading

class ProjectDataLoader {
public:
    explicit ProjectDataLoader(ILReader* reader);
    virtual ~ProjectDataLoader();
    ProjectDataLoader(const ProjectDataLoader&) = delete;
    ProjectDataLoader& operator=(const ProjectDataLoader&) = delete;
    virtual bool Load() = 0;

protected:
    LXmlFileReader& getReader();
    // One set per thread, since a loader is made for every element read.
    static const ProjectElementNames& names();
    // The attribute's text; false when the element has none.
    bool attribute(const char16_t* name, LString& value);

private:
    ILReader* m_reader;
};

class DvdThemeInformationLoader : public ProjectDataLoader {
public:
    DvdThemeInformationLoader(ILReader* reader, ILDvdThemeManager& themes) : ProjectDataLoader(reader), m_themes(themes)
    { }
    bool Load() override;

private:
    ILDvdThemeManager& m_themes;
};

class DvdInformationLoader : public ProjectDataLoader {
public:
    DvdInformationLoader(ILReader* reader, ILDvdStructManager& manager) : ProjectDataLoader(reader), m_manager(manager)
    { }
    bool Load() override;

private:
    ILDvdStructManager& m_manager;
};

class GlyphDvdLoader : public ProjectDataLoader {
public:
    // Whether the disc's aspect, system and start also go to the user's
    // settings, or only to the model.
    enum class Settings { Write, Leave };
    GlyphDvdLoader(ILReader* reader, ILGlyphDvd* dvd, Settings settings = Settings::Write)
        : ProjectDataLoader(reader), m_dvd(dvd), m_settings(settings)
    { }
    bool Load() override;

private:
    ILGlyphDvd* m_dvd;
    Settings m_settings;
};

class GlyphMenuGroupLoader : public ProjectDataLoader {
public:
    GlyphMenuGroupLoader(ILReader* reader, ILGlyphDvd* dvd) : ProjectDataLoader(reader), m_dvd(dvd) { }
    bool Load() override;

private:
    ILGlyphMenuGroup* findGroup(const LString& type);
    ILGlyphDvd* m_dvd;
    std::uint32_t m_chapterCount = 0;
    std::uint32_t m_stillCount = 0;
};

class GlyphMenuLoader : public ProjectDataLoader {
public:
    GlyphMenuLoader(ILReader* reader, ILGlyphMenuGroup* group) : ProjectDataLoader(reader), m_group(group) { }
    bool Load() override;

private:
    ILGlyphMenuGroup* m_group;
};

class MenuTitleTextLoader : public ProjectDataLoader {
public:
    MenuTitleTextLoader(ILReader* reader, ILGlyphMenu* menu) : ProjectDataLoader(reader), m_menu(menu) { }
    bool Load() override;

private:
    ILGlyphMenu* m_menu;
};

class GlyphButtonLoader : public ProjectDataLoader {
public:
    GlyphButtonLoader(ILReader* reader, ILGlyphMenu* menu) : ProjectDataLoader(reader), m_menu(menu) { }
    bool Load() override;

private:
    ILGlyphMenu* m_menu;
};

class ButtonCaptionTextLoader : public ProjectDataLoader {
public:
    ButtonCaptionTextLoader(ILReader* reader, ILGlyphButton* button) : ProjectDataLoader(reader), m_button(button) { }
    bool Load() override;

private:
    ILGlyphButton* m_button;
};

class GlyphEffectTextLoader : public ProjectDataLoader {
public:
    GlyphEffectTextLoader(ILReader* reader, ILGlyphEffectText* text) : ProjectDataLoader(reader), m_text(text) { }
    bool Load() override;

private:
    void readFont();
    void readStyle();
    void readAlign();
    void readEdge();
    void readShade();
    // The colour of r, g and b when all three are there, else current.
    std::uint32_t readColor(std::uint32_t current);
    ILGlyphEffectText* m_text;
};

// An element's attributes as the file had them, in the order read.
using KeptAttributes = std::vector<std::pair<LString, LString>>;

// A story-board cut whose movie files were all missing when the project
// was opened: kept as the file had it, so that a save writes it back in
// its place and a later open finds it once the files are back.
struct KeptCut {
    std::size_t position = 0; // the story board's cuts before it
    KeptAttributes attributes;
    std::vector<KeptAttributes> videos;
};
using KeptCuts = std::vector<KeptCut>;

// What the file system says of the movie files a load names, asked once
// for each file: a project's cuts are mostly parts of a few movies, and
// each movie would otherwise be looked up three times for every cut.
class MovieFileFacts {
public:
    struct Facts {
        bool regular = false; // an existing regular file
        bool absent = false; // nothing at all at the path
        std::optional<LVideoSource> source; // readable too, with its date
    };
    const Facts& Of(const LString& path);

private:
    std::map<std::u16string, Facts> m_facts;
};

class GlyphCutListLoader : public ProjectDataLoader {
public:
    // `kept` (may be null) takes the story board's cuts of missing movies.
    GlyphCutListLoader(ILReader* reader, ILDvdStructManager& manager, LErrorFileList& errors, KeptCuts* kept)
        : ProjectDataLoader(reader), m_manager(manager), m_errors(errors), m_kept(kept)
    { }
    bool Load() override;

private:
    void readAspect(ILGlyphCutList* list);
    ILDvdStructManager& m_manager;
    LErrorFileList& m_errors;
    KeptCuts* m_kept;
    MovieFileFacts m_files;
};

class GlyphCutLoader : public ProjectDataLoader {
public:
    GlyphCutLoader(ILReader* reader, ILGlyphCutList* list, LErrorFileList& errors, MovieFileFacts& files,
                   KeptCuts* kept = nullptr)
        : ProjectDataLoader(reader), m_list(list), m_errors(errors), m_files(files), m_kept(kept)
    { }
    bool Load() override;

private:
    ILGlyphCutList* m_list;
    LErrorFileList& m_errors;
    MovieFileFacts& m_files;
    KeptCuts* m_kept;
};

class GlyphVideoLoader : public ProjectDataLoader {
public:
    GlyphVideoLoader(ILReader* reader, ILGlyphCutList* list, LErrorFileList& errors, MovieFileFacts& files)
        : ProjectDataLoader(reader), m_list(list), m_errors(errors), m_files(files)
    { }
    // True when a cut was made; GetCut gives it.
    bool Load() override;
    ILGlyphCut* GetCut() const { return m_cut; }
    // Every video's attributes as read, and whether any named a file that
    // is not there.
    std::vector<KeptAttributes> GetVideos() const;
    bool NamedMissingFile() const { return m_missing; }
    // A video's values of source, in_point, out_point, bilingual and state,
    // unset where the file had none.
    using Values = std::array<std::optional<LString>, 5>;

private:
    void makeCut(const LString& source, std::int32_t in, std::int32_t out, const class LMpegState& state,
                 bool bilingual);
    ILGlyphCutList* m_list;
    LErrorFileList& m_errors;
    MovieFileFacts& m_files;
    ILGlyphCut* m_cut = nullptr;
    // Made into attributes only for a cut that is kept: most cuts are not.
    std::vector<Values> m_videos;
    bool m_missing = false;
};

class GlyphStillListLoader : public ProjectDataLoader {
public:
    GlyphStillListLoader(ILReader* reader, ILDvdStructManager& manager, LErrorFileList& errors)
        : ProjectDataLoader(reader), m_manager(manager), m_errors(errors)
    { }
    bool Load() override;
    // Has the list look the stills' copies up ahead, while the open loads
    // what comes before them; held until Load is over. Null when there is
    // nothing to look up.
    std::shared_ptr<void> LookAhead();

private:
    ILDvdStructManager& m_manager;
    LErrorFileList& m_errors;
};

class GlyphStillLoader : public ProjectDataLoader {
public:
    GlyphStillLoader(ILReader* reader, ILGlyphStillList* list, LErrorFileList& errors)
        : ProjectDataLoader(reader), m_list(list), m_errors(errors)
    { }
    bool Load() override;

private:
    ILGlyphStillList* m_list;
    LErrorFileList& m_errors;
};

class GlyphSlideShowLoader : public ProjectDataLoader {
public:
    GlyphSlideShowLoader(ILReader* reader, ILDvdStructManager& manager) : ProjectDataLoader(reader), m_manager(manager)
    { }
    bool Load() override;

private:
    ILDvdStructManager& m_manager;
};

// -------------------------------------------------------------------------
// Saving

class ProjectDataSaver {
public:
    explicit ProjectDataSaver(ILWriter* writer);
    virtual ~ProjectDataSaver();
    ProjectDataSaver(const ProjectDataSaver&) = delete;
    ProjectDataSaver& operator=(const ProjectDataSaver&) = delete;
    void WriteEnd();

protected:
    LXmlFileWriter& getWriter();
    const ProjectElementNames& names() const { return *m_names; }
    void start(const LString& element);
    void attribute(const char16_t* name, const LString& value);
    void attributes(const KeptAttributes& values);
    void number(const char16_t* name, std::int32_t value);
    void flag(const char16_t* name, bool on);

private:
    ILWriter* m_writer;
    std::unique_ptr<ProjectElementNames> m_names;
};

class DvdThemeInformationSaver : public ProjectDataSaver {
public:
    DvdThemeInformationSaver(ILWriter* writer, ILDvdThemeManager& themes) : ProjectDataSaver(writer), m_themes(themes)
    { }
    void WriteStart();

private:
    ILDvdThemeManager& m_themes;
};

class DvdInformationSaver : public ProjectDataSaver {
public:
    DvdInformationSaver(ILWriter* writer, ILDvdStructManager& manager)
        : ProjectDataSaver(writer), m_manager(manager) { }
    void WriteStart();

private:
    ILDvdStructManager& m_manager;
};

#define WORKARA_GLYPH_SAVER(Name, Glyph)                                                                               \
    class Name : public ProjectDataSaver {                                                                             \
    public:                                                                                                            \
        using ProjectDataSaver::ProjectDataSaver;                                                                      \
        void WriteStart(Glyph* glyph);                                                                                 \
    };

WORKARA_GLYPH_SAVER(GlyphCutListSaver, ILGlyphCutList)
WORKARA_GLYPH_SAVER(GlyphCutSaver, ILGlyphCut)
WORKARA_GLYPH_SAVER(GlyphStillListSaver, ILGlyphStillList)
WORKARA_GLYPH_SAVER(GlyphStillSaver, ILGlyphStill)
WORKARA_GLYPH_SAVER(GlyphSlideShowSaver, ILGlyphSlideShow)
WORKARA_GLYPH_SAVER(GlyphVideoSaver, ILGlyphVideo)
WORKARA_GLYPH_SAVER(GlyphDvdSaver, ILGlyphDvd)
WORKARA_GLYPH_SAVER(GlyphMenuGroupSaver, ILGlyphMenuGroup)
WORKARA_GLYPH_SAVER(GlyphMenuSaver, ILGlyphMenu)
WORKARA_GLYPH_SAVER(GlyphButtonSaver, ILGlyphButton)
#undef WORKARA_GLYPH_SAVER

// EffectText with its Text and the Text's closed sub-elements; WriteEnd
// closes the EffectText.
class GlyphEffectTextSaver : public ProjectDataSaver {
public:
    using ProjectDataSaver::ProjectDataSaver;
    void WriteStart(ILGlyphEffectText* text);

private:
    void color(std::uint32_t value);
};

class KeptCutSaver : public ProjectDataSaver {
public:
    explicit KeptCutSaver(ILWriter* writer) : ProjectDataSaver(writer) { }
    void Write(const KeptCut& cut);
};

class SaveProjectVisitor : public ILGlyphVisitor {
public:
    // `kept` (may be null): the cuts of missing movies, written among the
    // cuts of the first cut list visited (the story board).
    explicit SaveProjectVisitor(ILWriter* writer, const KeptCuts* kept = nullptr);
    ~SaveProjectVisitor() override;
    SaveProjectVisitor(const SaveProjectVisitor&) = delete;
    SaveProjectVisitor& operator=(const SaveProjectVisitor&) = delete;

    void VisitDvd(ILGlyphDvd* glyph) override { m_dvd->WriteStart(glyph); }
    void LeaveDvd(ILGlyphDvd*) override { m_dvd->WriteEnd(); }
    void VisitMenuGroup(ILGlyphMenuGroup* glyph) override { m_menuGroup->WriteStart(glyph); }
    void LeaveMenuGroup(ILGlyphMenuGroup*) override { m_menuGroup->WriteEnd(); }
    void VisitMenu(ILGlyphMenu* glyph) override { m_menu->WriteStart(glyph); }
    void LeaveMenu(ILGlyphMenu*) override { m_menu->WriteEnd(); }
    void VisitButton(ILGlyphButton* glyph) override { m_button->WriteStart(glyph); }
    void LeaveButton(ILGlyphButton*) override { m_button->WriteEnd(); }
    void VisitEffectText(ILGlyphEffectText* glyph) override { m_effectText->WriteStart(glyph); }
    void LeaveEffectText(ILGlyphEffectText*) override { m_effectText->WriteEnd(); }
    void VisitStill(ILGlyphStill* glyph) override { m_still->WriteStart(glyph); }
    void LeaveStill(ILGlyphStill*) override { m_still->WriteEnd(); }
    void VisitStillList(ILGlyphStillList* glyph) override { m_stillList->WriteStart(glyph); }
    void LeaveStillList(ILGlyphStillList*) override { m_stillList->WriteEnd(); }
    void VisitCut(ILGlyphCut* glyph) override
    {
        writeKept(m_cutsWritten++);
        m_cut->WriteStart(glyph);
    }
    void LeaveCut(ILGlyphCut*) override { m_cut->WriteEnd(); }
    void VisitCutList(ILGlyphCutList* glyph) override
    {
        m_cutsWritten = 0;
        m_cutList->WriteStart(glyph);
    }
    void LeaveCutList(ILGlyphCutList*) override
    {
        writeKept(SIZE_MAX);
        m_kept = nullptr;
        m_cutList->WriteEnd();
    }
    void VisitVideo(ILGlyphVideo* glyph) override { m_video->WriteStart(glyph); }
    void LeaveVideo(ILGlyphVideo*) override { m_video->WriteEnd(); }
    void VisitSlideShow(ILGlyphSlideShow* glyph) override { m_slideShow->WriteStart(glyph); }
    void LeaveSlideShow(ILGlyphSlideShow*) override { m_slideShow->WriteEnd(); }

private:
    // The kept cuts that stood before the story board's cut `index`.
    void writeKept(std::size_t index);
    const KeptCuts* m_kept;
    std::size_t m_nextKept = 0;
    std::size_t m_cutsWritten = 0;
    std::unique_ptr<KeptCutSaver> m_keptCut;
    std::unique_ptr<GlyphCutListSaver> m_cutList;
    std::unique_ptr<GlyphCutSaver> m_cut;
    std::unique_ptr<GlyphStillListSaver> m_stillList;
    std::unique_ptr<GlyphStillSaver> m_still;
    std::unique_ptr<GlyphSlideShowSaver> m_slideShow;
    std::unique_ptr<GlyphVideoSaver> m_video;
    std::unique_ptr<GlyphDvdSaver> m_dvd;
    std::unique_ptr<GlyphMenuGroupSaver> m_menuGroup;
    std::unique_ptr<GlyphMenuSaver> m_menu;
    std::unique_ptr<GlyphButtonSaver> m_button;
    std::unique_ptr<GlyphEffectTextSaver> m_effectText;
};

} // namespace Varnis
