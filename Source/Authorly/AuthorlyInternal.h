/*
 * Declares the objects through which a front end edits a DVD project and hears how each edit went.
 * The producer's calls have matching commands, which take their arguments when constructed and
 * apply them to the shared ILDvdStructManager when executeProcess runs. Some arguments are copied
 * and others are only borrowed, and a borrowed one has to stay valid until the command has run.
 * The information objects work as snapshots: changing one leaves the model alone until something
 * writes it back. Both progress observers report through an AuthorlyObservable, and may do so from
 * other threads.
 */
#pragma once
// The producer behind ILAuthorly: its observable, its command family, the
// information objects, the two progress observers and the two short-lived
// calculators of disc usage and transcode bit rate.
#include <cstdint>
#include <mutex>
#include <vector>

#include "ILAuthorly.h"
#include "AuthorlyResults/ILAuthorlyObservable.h"
#include "AuthorlyResults/LAuthorlyCommandResult.h"
#include "Keelform/TextPropertyRecord.h"
#include "Pfsrc/SKObservable.h"
#include "Taskry/ILCommand.h"
#include "Taskry/PackageObservable.h"

// Declared outside the namespace because the type is global; moved inside, the line would name a
// different, unrelated class.
class ILDvdMenuCreateManager;

namespace Varnis {

// Only pointers and references to these types are used below, so their headers are not needed
// here; a source file that calls or deletes one must include the full type.
class ILDvdmlMuxManager;
class ILTagwright;
class AuthorlyCommandController;

using AuthorlyObservable = PackageObservable<ILAuthorlyObservable>;

// ---- Information objects ------------------------------------------------

class MenuGroupInformation : public ILMenuGroupInformation {
public:
    explicit MenuGroupInformation(int type) : m_type(type) { }
    // Accepts any implementation of the interface and keeps nothing but its type, so the other
    // object may be destroyed afterwards.
    explicit MenuGroupInformation(const ILMenuGroupInformation& other) : m_type(other.GetType()) { }
    MenuGroupInformation(const MenuGroupInformation&) = default;
    MenuGroupInformation& operator=(const MenuGroupInformation&) = default;
    int GetType() const override { return m_type; }

private:
    int m_type;
};

// The groups are stored by value in a vector. A reference from GetAt therefore lasts only until
// the next Add or Clear, and an index outside 0 to GetCount() - 1 throws std::out_of_range.
class MenuGroupInformationSet : public ILMenuGroupInformationSet {
public:
    int GetCount() const override { return static_cast<int>(m_groups.size()); }
    const ILMenuGroupInformation& GetAt(int index) const override;
    void Clear() { m_groups.clear(); }
    void Add(int type) { m_groups.emplace_back(type); }

private:
    std::vector<MenuGroupInformation> m_groups;
};

// Works like the set of menu groups, including how long a returned reference lasts, but a bad
// index throws IllegalArgumentException instead, so the two need different handlers.
class MenuTextRectsListInformation : public ILMenuTextRectsListInformation {
public:
    int GetCount() const override { return static_cast<int>(m_rects.size()); }
    const LRect& GetTextRect(int index) const override;
    void Clear() { m_rects.clear(); }
    void Add(const LRect& rect) { m_rects.push_back(rect); }

private:
    std::vector<LRect> m_rects;
};

// A copy of one text's look, taken when it is constructed. The setters change this copy alone and
// never touch the glyph, so whoever wants the new values on screen has to pass them on. Copying an
// object also copies the pointer to the glyph, so both copies then name the same text.
class TextPropertyInformation : public ILTextPropertyInformation {
public:
    TextPropertyInformation() = default;
    explicit TextPropertyInformation(ILGlyphEffectText* text);
    TextPropertyInformation(const TextPropertyInformation&) = default;
    TextPropertyInformation& operator=(const TextPropertyInformation&) = default;

    // The pointer leads into the member string, so it should not be kept across a call to the
    // matching setter or an assignment to this object.
    const char16_t* GetSingleByteFontFace() const override { return m_singleByteFontFace.GetString(); }
    const char16_t* GetMultiByteFontFace() const override { return m_multiByteFontFace.GetString(); }
    int GetFontSize() const override { return m_fontSize; }
    bool IsBold() const override { return m_bold; }
    bool IsItalic() const override { return m_italic; }
    bool IsEdge() const override { return m_edge; }
    bool IsShade() const override { return m_shade; }
    std::uint32_t GetTextColor() const override { return m_textColor; }
    std::uint32_t GetShadeColor() const override { return m_shadeColor; }
    std::uint32_t GetEdgeColor() const override { return m_edgeColor; }
    int GetHorizontalAlign() const override { return m_horizontalAlign; }

    void SetSingleByteFontFace(const LString& face) override { m_singleByteFontFace = face; }
    void SetMultiByteFontFace(const LString& face) override { m_multiByteFontFace = face; }
    void SetFontSize(int size) override { m_fontSize = size; }
    void SetHorizontalAlign(int align) override { m_horizontalAlign = align; }
    void SetBold(bool on) override { m_bold = on; }
    void SetItalic(bool on) override { m_italic = on; }
    void SetEdge(bool on) override { m_edge = on; }
    void SetShade(bool on) override { m_shade = on; }
    void SetTextColor(std::uint32_t color) override { m_textColor = color; }
    void SetShadeColor(std::uint32_t color) override { m_shadeColor = color; }
    void SetEdgeColor(std::uint32_t color) override { m_edgeColor = color; }

    // Null for an object made with the default constructor, which describes no text and holds
    // zeros, false flags and empty font names.
    ILGlyphEffectText* GetText() const { return m_text; }

private:
    ILGlyphEffectText* m_text = nullptr; // not owned
    LString m_singleByteFontFace;
    LString m_multiByteFontFace;
    int m_fontSize = 0;
    int m_horizontalAlign = 0;
    bool m_bold = false;
    bool m_italic = false;
    bool m_edge = false;
    bool m_shade = false;
    std::uint32_t m_textColor = 0;
    std::uint32_t m_shadeColor = 0;
    std::uint32_t m_edgeColor = 0;
};

// The model's alignment bits (masked with 7) as the editor's 0 left,
// 1 centre, 2 right; bits that name none of them read as centre.
int AlignmentFromBits(std::uint32_t bits);
// A text's box from its centre: halves truncated toward zero.
LRect TextRectOf(const ILGlyph& text);

// Holds the settings of one slide show while they are being edited. Setters change only this
// object, and an edit that is never followed by Reflect is lost with it.
class SlideShowInformation : public ILSlideShowInformation {
public:
    explicit SlideShowInformation(ILGlyphSlideShow& show);
    // Writes the settings back into the show it was made from.
    void Reflect();

    int GetPlayTime() const override { return m_playTime; }
    // A value of 0 is not a length: Reflect takes it as the wish to let the music decide. With
    // 30000 it sets that play time and has the show calculate from it.
    void SetPlayTime(int milliseconds) override { m_playTime = milliseconds; }
    bool IsUseBgm() const override { return m_useBgm; }
    void SetUseBgm(bool on) override { m_useBgm = on; }
    const LString& GetBgmFile() const override { return m_bgmFile; }
    // The path reaches the show only if music is switched on when Reflect runs; otherwise the show
    // keeps the file it had.
    void SetBgmFile(const LString& path) override { m_bgmFile = path; }
    int GetTransition() const override { return m_transition; }
    void SetTransition(int transition) override { m_transition = transition; }

private:
    // Reflect writes through this pointer, so the show has to outlive this object.
    ILGlyphSlideShow* m_slideShow; // not owned
    int m_playTime = 0;
    bool m_useBgm = false;
    LString m_bgmFile;
    int m_transition = 0;
};

// ---- Progress observers ---------------------------------------------------

// The slide-show generator's notices as command 8. Notices come on the
// generator's thread; each report is a copy made under the lock.
class GenerateSlideShowObserver : public SKSafeObserver {
public:
    explicit GenerateSlideShowObserver(AuthorlyObservable& observable) : m_observable(observable) { }
    void update(SKObservable* source, void* argument) override;
    void Send(int result, int progress);

private:
    // Held by reference, so the observable must exist for as long as notices can still arrive.
    AuthorlyObservable& m_observable;
};

// The motion-menu run (command 22): counts the ends of the menu videos and
// of the conversions of the menus' media. The creator's worker and the
// conversion queue report at the same time, so one lock covers every
// update and each report goes out as a copy.
class MenuCreateObserver : public SKSafeObserver {
public:
    // Only stores the two references. The producer has this observer as a member, so it may still
    // be under construction here, and nothing may be called on it yet.
    MenuCreateObserver(AuthorlyObservable& observable, AuthorlyCommandController& producer)
        : m_observable(observable), m_producer(producer) { }
    void SetMediaDataCount(int media, int menus);
    void update(SKObservable* source, void* argument) override;
    // An item the producer could not start: report it and end the run.
    void Fail(int result);
    void Detach();

private:
    // Under the lock: the report to send (result -1 for none) and whether
    // the run ends with it.
    struct Step {
        // A fresh Step already carries the command number 22 and neither sends nor detaches, so a
        // notice that changes nothing visible needs no extra handling.
        LAuthorlyCommandResult report{22};
        bool send = false;
        bool detach = false;
    };
    // These three return nothing and leave their outcome in the Step, which keeps the decision
    // made under the lock apart from the sending. The mutex is not recursive, so code that runs
    // with it held must not lock it again.
    void started(Step& step);
    void finished(Step& step);
    void fill(Step& step, int result);

    AuthorlyObservable& m_observable;
    AuthorlyCommandController& m_producer;
    std::mutex m_lock;
    bool m_firstStart = true;
    int m_count = 0;
    int m_total = 0;
    bool m_attached = false;
};

// ---- Calculators ------------------------------------------------------------

// Megabytes of a bit rate over milliseconds, rounded up.
std::uint64_t StreamMegabytes(std::uint64_t bitRate, std::uint64_t milliseconds);
// Megabytes of n stills at 100 KiB each, rounded up.
std::uint64_t StillMegabytes(std::uint64_t stills);
// Every value other than 1 counts as the larger rate, which is four times the smaller, so an
// unexpected value makes the estimate bigger and not smaller.
inline std::uint64_t AudioRateOf(std::int64_t audioValue) { return audioValue == 1 ? 384000 : 1536000; }

// One share of the disc's contents, made to be summed. A new part is empty and ok, so it can serve
// as the start of a total.
struct UsagePart {
    std::int64_t megabytes = 0;
    std::int64_t seconds = 0;
    bool ok = true;
    void Add(const UsagePart& part)
    {
        megabytes += part.megabytes;
        seconds += part.seconds;
        // A single failed part spoils the total for good, though its numbers are still added.
        // Adding 20 megabytes with ok false to 700 gives 720 and false, and a later good part does
        // not turn it back to true.
        ok = ok && part.ok;
    }
};

// Keeps only a reference to the structure and stores no totals, so one object can be asked again
// after the project changes. The separate parts are public, which lets other code ask for a single
// share.
class DiscUsageCalculator {
public:
    explicit DiscUsageCalculator(ILDvdStructManager& structure) : m_structure(structure) { }
    // Megabytes of the finished disc; false when a part could not be made.
    bool Calculate(std::int64_t& megabytes);
    // Everything but the movies themselves, as the bit-rate fitter wants it.
    UsagePart OtherThanMovies();

    UsagePart MenuPages(std::int64_t items, std::int64_t perPage);
    UsagePart MoviePart();
    UsagePart StillTitlePart(bool chapterStillsOnly);
    UsagePart SlideShowPart();
    UsagePart StillFolderPart();

private:
    std::int64_t chaptersPerPage(ILGlyphCutList& board);
    ILDvdStructManager& m_structure;
};

// Works on the structure it is given by reference, with the lowest permitted rate handed in by the
// caller and not read from the settings here.
class TranscodeBitRateFitter {
public:
    TranscodeBitRateFitter(ILDvdStructManager& structure, std::uint32_t minimumRate)
        : m_structure(structure), m_minimumRate(minimumRate) { }
    int Fit();

private:
    ILDvdStructManager& m_structure;
    std::uint32_t m_minimumRate;
    // Signed, so that taking away more than there is gives a negative number and does not wrap
    // round to a huge one.
    std::int64_t m_availableMegabytes = 0;
};

// Megabytes the work folder must have free: the disc discFactor times, the
// unconverted movies and 50 more, less the image sources made already
// (never below 0).
std::int64_t WorkFolderNeed(std::int64_t disc, std::int64_t discFactor, std::int64_t unconverted,
                            std::int64_t converted);

// The settings store's "TranscodeBitRateMinimum" (bit/s), 4 000 000 when it
// is missing.
std::uint32_t ReadTranscodeBitRateMinimum();

// ---- Commands -----------------------------------------------------------------

class AuthorlyCommand : public ILCommand {
public:
    // The number goes straight into the result and tells listeners which edit a report belongs to.
    // Each derived class passes its own fixed number, so changing one breaks whoever compares
    // against it.
    AuthorlyCommand(ILCommandObservable& sink, ILDvdStructManager& structure, int commandId);
    ~AuthorlyCommand() override;

protected:
    // IllegalStateException "<name>::executeProcess" without a disc.
    void checkDvd(const char* name);
    // The commands ask this for the disc when they run, not when they are made, so a disc that
    // appears or goes away in between is noticed.
    ILDvdStructManager& m_structure;
    // Handed out as void*, so the receiver has to cast it back to exactly LAuthorlyCommandResult.
    LAuthorlyCommandResult m_result;
};

// A command on the menu group the producer selected.
class MenuGroupCommand : public AuthorlyCommand {
public:
    // The group is fixed here, so selecting another one later does not redirect a command that
    // already exists. It may be null, and the derived commands cope with that in executeProcess.
    MenuGroupCommand(ILCommandObservable& sink, ILDvdStructManager& structure, int commandId,
                     ILGlyphMenuGroup* group)
        : AuthorlyCommand(sink, structure, commandId), m_group(group) { }

protected:
    ILGlyph* activeMenu();
    ILGlyphMenuGroup* m_group;
};

// A copy of a text-property record that owns its three strings.
class OwnedTextPropertyRecord {
public:
    explicit OwnedTextPropertyRecord(const TextPropertyRecord& record);
    // Not copyable, because the pointers in m_record lead into this object's own strings; a
    // member-by-member copy would point into the source and dangle once that was gone.
    OwnedTextPropertyRecord(const OwnedTextPropertyRecord&) = delete;
    OwnedTextPropertyRecord& operator=(const OwnedTextPropertyRecord&) = delete;
    const TextPropertyRecord& Get() const { return m_record; }

private:
    // Read the strings through Get() and not from these members, since an empty string here may
    // stand for a null pointer in the record.
    LString m_text;
    LString m_promptText;
    LString m_singleByteFontFace;
    LString m_multiByteFontFace;
    TextPropertyRecord m_record;
};

// Command 0. Without a selected group the path goes nowhere and the report carries a null menu,
// but no error code is set.
class CommandCreateBGM : public MenuGroupCommand {
public:
    CommandCreateBGM(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphMenuGroup* g, const LString& path)
        : MenuGroupCommand(o, s, 0, g), m_path(path) { }
    void* executeProcess() override;

private:
    LString m_path;
};

// Command 3. The position and size are passed to the group unchanged, and the producer's interface
// gives that position as a centre.
class CommandCreateMenuBackGroundMaterial : public MenuGroupCommand {
public:
    CommandCreateMenuBackGroundMaterial(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphMenuGroup* g, int x,
                                        int y, int width, int height, const LFile& picture)
        : MenuGroupCommand(o, s, 3, g), m_x(x), m_y(y), m_width(width), m_height(height), m_picture(picture) { }
    void* executeProcess() override;

private:
    int m_x, m_y, m_width, m_height;
    LFile m_picture;
};

// Command 5, the counterpart of command 3 for text. The record passed in needs to last only as
// long as the constructor call.
class CommandCreateMenuText : public MenuGroupCommand {
public:
    CommandCreateMenuText(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphMenuGroup* g, int x, int y,
                          int width, int height, const TextPropertyRecord& record)
        : MenuGroupCommand(o, s, 5, g), m_x(x), m_y(y), m_width(width), m_height(height), m_record(record) { }
    void* executeProcess() override;

private:
    int m_x, m_y, m_width, m_height;
    OwnedTextPropertyRecord m_record;
};

// Command 7. The generator is made together with the command and lives exactly as long, while the
// file is written only when the command runs.
class CommandGenerateDvdml : public AuthorlyCommand {
public:
    CommandGenerateDvdml(ILCommandObservable& o, ILDvdStructManager& s, const LString& path, bool preview);
    ~CommandGenerateDvdml() override;
    void* executeProcess() override;

private:
    LString m_path;
    bool m_preview;
    ILTagwright* m_generator;
};

// Differs from its base only in the flag that picks the preview method. It reports the same
// command number, 7, so a listener cannot tell the two apart by number.
class CommandGeneratePreviewDvdml : public CommandGenerateDvdml {
public:
    CommandGeneratePreviewDvdml(ILCommandObservable& o, ILDvdStructManager& s, const LString& path)
        : CommandGenerateDvdml(o, s, path, true) { }
};

// Command 11. It reports the menu that the group's setter returns, and a null from that setter is
// what counts as failure.
class CommandSetButtonSelectedColor : public MenuGroupCommand {
public:
    CommandSetButtonSelectedColor(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphMenuGroup* g, int colour)
        : MenuGroupCommand(o, s, 11, g), m_colour(colour) { }
    void* executeProcess() override;

private:
    int m_colour;
};

// Command 13. It needs no menu group, as the structure manager finds its way from the button
// alone. Both pointers are borrowed and passed on without a null test here.
class CommandSetButtonThumbnail : public AuthorlyCommand {
public:
    CommandSetButtonThumbnail(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphButton* button,
                              ILGlyphPicture* picture)
        : AuthorlyCommand(o, s, 13), m_button(button), m_picture(picture) { }
    void* executeProcess() override;

private:
    ILGlyphButton* m_button;
    ILGlyphPicture* m_picture;
};

class CommandSetMenuButtonProperty : public MenuGroupCommand {
public:
    CommandSetMenuButtonProperty(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphMenuGroup* g,
                                 const ILTextProperty& property)
        : MenuGroupCommand(o, s, 15, g), m_property(property) { }
    void* executeProcess() override;

private:
    // Only a reference, unlike the text records of commands 5 and 18, which are copied. The
    // caller's property object must stay alive and unchanged until the command has run.
    const ILTextProperty& m_property;
};

// Command 16. The title to change comes as a pointer of its own, so the group serves only to find
// the menu to report. A null title gives result 1.
class CommandSetMenuTitleProperty : public MenuGroupCommand {
public:
    CommandSetMenuTitleProperty(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphMenuGroup* g,
                                ILGlyphEffectText* title, const ILTextProperty& property)
        : MenuGroupCommand(o, s, 16, g), m_title(title), m_property(property) { }
    void* executeProcess() override;

private:
    ILGlyphEffectText* m_title;
    // Borrowed as in command 15: a temporary passed here would be gone before executeProcess reads
    // it.
    const ILTextProperty& m_property;
};

class CommandSetTextProperty : public MenuGroupCommand {
public:
    CommandSetTextProperty(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphMenuGroup* g,
                           ILGlyphEffectText* text, const TextPropertyRecord& record)
        : MenuGroupCommand(o, s, 18, g), m_text(text), m_record(record) { }
    void* executeProcess() override;

private:
    ILGlyphEffectText* m_text;
    // Owns its strings, so the record can be handed to the structure manager whenever the command
    // runs.
    OwnedTextPropertyRecord m_record;
};

// Command 19. The string is kept as a copy because it may be written twice: into the text itself
// and, for a button's caption, into the title of the still or cut it jumps to.
class CommandSetTextStringData : public MenuGroupCommand {
public:
    CommandSetTextStringData(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphMenuGroup* g,
                             ILGlyphEffectText* text, const LString& string)
        : MenuGroupCommand(o, s, 19, g), m_text(text), m_string(string) { }
    void* executeProcess() override;

private:
    ILGlyphEffectText* m_text;
    LString m_string;
};

// Command 20. The index is not checked here: it is cast to unsigned, so -1 reaches the group as
// 4294967295.
class CommandSelectMenu : public MenuGroupCommand {
public:
    CommandSelectMenu(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphMenuGroup* g, int index)
        : MenuGroupCommand(o, s, 20, g), m_index(index) { }
    void* executeProcess() override;

private:
    int m_index;
};

class CommandSelectMenuGroup : public AuthorlyCommand {
public:
    // Reads the type out at once, so the group information may be destroyed before the command
    // runs. Types 0 to 4 are accepted; others end in result 1.
    CommandSelectMenuGroup(ILCommandObservable& o, ILDvdStructManager& s, const ILMenuGroupInformation& group)
        : AuthorlyCommand(o, s, 21), m_type(group.GetType()) { }
    void* executeProcess() override;

private:
    int m_type;
};

// ---- The producer ---------------------------------------------------------------

class AuthorlyCommandController final : public ILAuthorly {
public:
    AuthorlyCommandController(ILTaskryManager& processors, ILDvdStructManager& model, ILOrvelleManager& orvelle,
                              ILTapeforge& tapeforge);
    ~AuthorlyCommandController() override;

    ILCommandObservable& getObservable() override;
    void Release() override;
    int CreateMenuText(int centreX, int centreY, int width, int height, const TextPropertyRecord& property) override;
    int SetTextProperty(ILGlyphEffectText* text, const TextPropertyRecord& property) override;
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    int CreateMenuBackGroundMaterial(int centreX, int centreY, int width, int height, const LFile& picture) override;
    int CreateBGM(const LString& path) override;
    int SetButtonSelectedColor(int colour) override;
    int SetButtonThumbnail(ILGlyphButton* button, ILGlyphPicture* picture) override;
    // Deliberately empty: the interface requires the method, and calling it has no effect whatever
    // the argument.
    void Reserved(int) override { }
    ILGlyphStillList* GetStillList() override;
    ILDvdStructManager& GetDvdStructManager() override;
    int GenerateDvdml(const LString& path) override;
    int GeneratePreviewDvdml(const LString& path) override;
    void AddMuxObserver(SKObserver* observer) override;
    void RemoveMuxObserver(SKObserver* observer) override;
    int BuildImage(const LFile& dvdml, const LFolder& output) override;
    void AbortBuild() override;
    void StartBuildServer() override;
    void DropBuildServer() override;
    int BuildPreview(const LFile& dvdml, const LFolder& output) override;
    const ILMenuGroupInformationSet& GetMenuGroupInformationSet() override;
    int SelectMenuGroup(const ILMenuGroupInformation& group) override;
    int SelectMenu(int index) override;
    int GetMenuPageCount() override;
    int GetActiveMenuIndex() override;
    int GetMenuCount() override;
    int GetMediaDataCount() override;
    void CreateMenus() override;
    int CancelCreateMenus() override;
    bool WillCreateMovieTitle() override;
    bool WillCreateSlideShow() override;
    bool WillCreateStillTitle() override;
    bool IsEmpty() override;
    void SetShouldCreateMovieTitle(bool on) override;
    void SetShouldCreateSlideShow(bool on) override;
    void SetShouldCreateStillTitle(bool on) override;
    void SetShouldCopyOriginalImage(bool on) override;
    bool ShouldCreateMovieTitle() override;
    bool ShouldCreateSlideShow() override;
    bool ShouldCreateStillTitle() override;
    bool ShouldCopyOriginalImage() override;
    bool SetVideoSystemToNTSC() override;
    bool SetVideoSystemToPAL() override;
    bool SetVideoAspectRatioToNormal() override;
    bool SetVideoAspectRatioToWide() override;
    bool SetDvdAspectRatioToNormal() override;
    bool SetDvdAspectRatioToWide() override;
    SIZE GetResolutionSize() override;
    void ReleaseDvdMenuCreateManager() override;
    ILGlyphEffectText* GetMenuTitleGlyph() override;
    int GetSelectedMenuGroupType() override;
    int SetTextStringData(ILGlyphEffectText* text, const LString& string) override;
    int SetMenuTitleProperty(ILGlyphEffectText* title, const ILTextProperty& property) override;
    int SetMenuButtonProperty(const ILTextProperty& property) override;
    ILTextPropertyInformation& GetMenuTitleProperty() override;
    ILTextPropertyInformation& GetMenuButtonCaptionProperty() override;
    void SetMenuBgm(bool on) override;
    bool IsMenuBgm() override;
    LString GetMenuCurrentBgmFile() override;
    LString GetMenuDefaultBgmFile() override;
    const ILMenuTextRectsListInformation& GetMenuTextRectsListInformation() override;
    ILSlideShowInformation& GetSlideShowInformation() override;
    void ReflectSlideShowInformation() override;
    void GenerateSlideShow() override;
    void AbortGenerateSlideShow() override;
    void AttachSlideShowObserver() override;
    void DetachSlideShowObserver() override;
    void WaitForConversions() override;
    void WaitForConversions2() override;
    void SetShouldUsePhotoContent(bool on) override;
    bool ShouldUsePhotoContent() override;
    void SetMovieQuality(int quality) override;
    int GetMovieQuality() override;
    bool CalculateDiscUsage(unsigned long& megabytes) override;
    unsigned long GetDiscCapacity() override;
    void Clear() override;
    int SyncVideoSystemWithSetting() override;
    int SyncVideoAspectRatioWithSetting() override;
    LVideoFormat GetVideoFormatOfFile(const LFile& file) override;
    bool SetMpeg1Mode() override;
    bool SetMpeg2Mode() override;
    bool IsMpeg1Mode() override;
    bool IsWideVideoFile(const LFile& file) override;
    bool IsNormalVideoFile(const LFile& file) override;
    bool HasEnoughWorkFolderSpace(bool countUnconverted) override;
    bool HasEnoughWorkFolderSpaceForWriting(bool countUnconverted) override;
    bool IsNtscVideoFile(const LFile& file) override;
    bool IsPalVideoFile(const LFile& file) override;
    bool HasEnoughWorkFolderSpaceForSources() override;
    void EnableTopMenuStart() override;
    void DisableTopMenuStart() override;
    bool IsTopMenuStart() override;
    bool FitsOnDisc() override;
    int FitMoviesToDisc() override;
    void ClearTranscodeBitRates() override;
    void ResetOrvelleMpegMode() override;
    int ClearDvdImageSources() override;

    // Made on first use.
    ILDvdMenuCreateManager& MenuCreator();
    // Takes the observer off the menu creator when one is made; the
    // packages' threads call it while the producer's thread may release the
    // creator.
    void RemoveMenuCreatorObserver(SKObserver* observer);

private:
    ILGlyphDvd& dvd(const char* where);
    ILGlyphMenuGroup* selectedGroup();
    ILGlyphMenu* activeMenu();
    ILDvdmlMuxManager& muxManager();
    int run(ILCommand* command);
    bool hasStills();
    bool hasEnoughSpace(bool countUnconverted, std::int64_t discFactor);

    ILOrvelleManager& m_orvelle;
    ILTapeforge& m_tapeforge;
    // Declared above the two observers, which refer to such an observable: members are built in
    // this order and destroyed in reverse, so it is there before them and outlasts them. Keep that
    // order.
    AuthorlyObservable m_observable;
    MenuCreateObserver m_menuCreateObserver;
    GenerateSlideShowObserver m_slideShowObserver;
    // Held by whoever uses the creator off the producer's thread, so it is
    // not deleted meanwhile; the producer's thread changes it under the lock.
    std::mutex m_menuCreatorLock;
    // Null while no creator exists, so test it under the lock before use. The mutex is not
    // recursive, so do not call a method that takes the lock, such as TakeMenuCreator, while
    // holding it.
    ILDvdMenuCreateManager* m_menuCreator = nullptr; // owned
    // Forgets the creator under its lock and answers it.
    ILDvdMenuCreateManager* TakeMenuCreator();
    ILDvdmlMuxManager* m_muxManager = nullptr; // owned
    MenuGroupInformationSet m_menuGroups;
    int m_selectedGroup = 0;
    // Starts out describing no text; the defaulted assignment lets it be refilled from a glyph
    // without making a new object.
    TextPropertyInformation m_titleProperty;
    TextPropertyInformation m_captionProperty;
    MenuTextRectsListInformation m_textRects;
    // A pointer and not a plain member, because the class has no default constructor and can only
    // be made once there is a show to read.
    SlideShowInformation* m_slideShowInfo = nullptr; // owned
};

} // namespace Varnis
