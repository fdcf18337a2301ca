#pragma once
// The bases every step screen is built from, and the protocol between the
// main frame and a screen: the frame makes the view by its id through the
// step-view table (each screen registers its view class with its visitors),
// sets its layout mode, applies its initialise and tool-tip visitors, later
// its mode-change visitor, and activates and deactivates it.
#include <functional>
#include <map>

#include "Mfc/AfxFormView.h"
#include "Pfsrc/SKObservable.h"
#include "Resource/Resource.h"
#include "StepViewChrome.h"
#include "VarnisShell/AbstractFacade.h"

namespace Varnis {

class ILDvdStructManager;
class ILHubward;
class LFileList;
class ILGlyphStillList;

class AbstractView : public CFormView {
    DECLARE_DYNAMIC(AbstractView)
public:
    HACCEL GetAccelerator() const { return m_accelerator; }
    // The frame tells the view it is shown (true) or left (false).
    virtual void ActivateStep(bool active) = 0;
    void OnInitialUpdate() override;

protected:
    explicit AbstractView(UINT templateId) : CFormView(templateId) { }
    HACCEL m_accelerator = nullptr;
};

// A step screen of the disc's making (start, menu, writing): the menu's
// project commands and help go to the main window, and the screen is
// painted with the step chrome, the separator where its layout puts it and
// the frame's shadow while its step panel has a window. Its title line
// (control `titleId`) gets the large title font at the first update, and
// the program's accelerators (new, open, save, help) become the view's.
class StepScreenView : public AbstractView {
    DECLARE_MESSAGE_MAP()
public:
    void OnInitialUpdate() override;
    ViewTitleText& GetTitleText() { return m_title; }
    CFont& GetTitleFont() { return m_titleFont; }

protected:
    StepScreenView(UINT templateId, UINT titleId) : AbstractView(templateId), m_titleId(titleId), m_title(true) { }

    // The separator picture's place in the current layout (client
    // coordinates).
    virtual void GetSeparatorRect(RECT& separator) const = 0;
    virtual CWnd& StepPanel() = 0;

    // The message to the main window, waiting for it to be handled.
    void SendToMain(UINT message);
    void OnProjectNew();
    void OnProjectOpen();
    void OnProjectSave();
    void OnHelp();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnNcPaint();

private:
    UINT m_titleId;
    ViewTitleText m_title;
    CFont m_titleFont;
    StepViewChrome m_chrome;
};

// The still-import and still-edit facades' common face.
class AbstractStillFacade : public AbstractFacade {
public:
    using AbstractFacade::AbstractFacade;
    virtual int AddNewStill(LFileList* files) = 0;
    virtual int AddNewStillWithoutDuplicateCheck(LFileList* files) = 0;
    virtual ILGlyphStillList* GetStillList() = 0;
    virtual bool WillCreateMovieTitle() = 0;
    virtual bool ShouldCreateMovieTitle() = 0;
    // The megabytes the project needs go to `size`; true when the disc holds them.
    virtual bool EstimateFitsDisc(unsigned long& size) = 0;
    virtual unsigned long GetDiscCapacity() = 0;
    virtual bool WillCreateSlideShow() = 0;
    virtual bool WillCreateStillTitle() = 0;
    virtual int GetStillCount() = 0;
};

// The project's model behind a screen's facade, null without a hub: a
// screen holds its lock (ModelHold) while it reads what a package's thread
// may be changing (the still list during an import, the menus at the end
// of a tape-format run).
ILDvdStructManager* ModelOf(const AbstractFacade& facade);

// What the frame does with one screen, registered under its view id.
struct StepViewEntry {
    std::function<AbstractView*(ILHubward*)> make;
    std::function<void(AbstractView&, int mode)> setLayoutMode;
    // Initialise visitor (with the view's builder), then tool-tip visitor.
    std::function<void(AbstractView&)> initialise;
    std::function<void(AbstractView&)> changeMode;
    // What the frame asks of particular screens; empty for the others.
    std::function<bool(AbstractView&)> isCaptureRunning; // capture
    std::function<bool(AbstractView&)> hasEnoughWorkFolderSpace; // capture, write
    std::function<void(AbstractView&)> startCutConversion; // capture, write
    std::function<void(AbstractView&)> stopCutConversion; // capture
    std::function<bool(AbstractView&)> isVisited; // write
    std::function<void(AbstractView&, bool)> setVisited; // write
    std::function<void(AbstractView&)> refreshThemePreview; // start
    // After a project was loaded or made anew: the start screen reloads its
    // content choices, title and theme categories; the capture and
    // movie-edit screens their cut trays; the still screens their still
    // trays; the write and DVD-menu screens select their title menu.
    std::function<void(AbstractView&)> refreshProject;
    // The start screen hands what its content-title field holds to its
    // facade, so a save includes it.
    std::function<void(AbstractView&)> commitContentTitle;
};

class StepViewTable {
public:
    static void Register(UINT viewId, StepViewEntry entry);
    static void Unregister(UINT viewId);
    // Null when no screen registered the id.
    static const StepViewEntry* Find(UINT viewId);
};

// The entry of a screen whose view offers SetLayoutMode, GetRectBuilder and
// Accept, with its three visitors.
template <class View, class Initialize, class ToolTip, class ModeChange>
StepViewEntry MakeStepViewEntry()
{
    StepViewEntry entry;
    entry.make = [](ILHubward* hub) -> AbstractView* { return new View(hub); };
    entry.setLayoutMode = [](AbstractView& view, int mode) { static_cast<View&>(view).SetLayoutMode(mode); };
    entry.initialise = [](AbstractView& base) {
        View& view = static_cast<View&>(base);
        {
            Initialize visitor(view.GetRectBuilder());
            view.Accept(visitor);
        }
        ToolTip toolTips;
        view.Accept(toolTips);
    };
    entry.changeMode = [](AbstractView& base) {
        View& view = static_cast<View&>(base);
        ModeChange visitor(view.GetRectBuilder());
        view.Accept(visitor);
    };
    return entry;
}

// Registers a screen while the program's objects are set up.
struct StepViewRegistrar {
    StepViewRegistrar(UINT viewId, StepViewEntry entry) { StepViewTable::Register(viewId, std::move(entry)); }
};

} // namespace Varnis
