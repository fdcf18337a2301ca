/*
 * Defines the calls through which the preview drives a DVD player, and a thin wrapper that makes
 * them safe to call when no player is attached. A caller hands the wrapper a navigator with
 * SetBuilder; until then its commands and queries return false. Commands pass straight on to the
 * matching virtual call, with the wrapper choosing the flags so that callers need not know them.
 * Queries answer through reference parameters, and the wrapper splits those that yield several
 * values into one getter per value. The wrapper only borrows the navigator, so whoever owns it
 * must detach it here before releasing it and calling again.
 */
#pragma once
// What the preview's graph reaches of the DVD graph: the navigator's
// command and query calls, the graph's run state, events, position and
// volume, and the video window. Every call answers whether it succeeded;
// the base refuses everything, so a test's navigator overrides only what
// it accepts. CDvdNavigatorFilter is the wrapper the graph and the event
// window talk through.
#include <cstdint>
#include <string>

#include "Base/WinTypes.h"

namespace Glimvue {

// The wrapper passes this for title, replay, menu, submenu return, resume and angle commands;
// chapter steps, timed starts, scans and stream choices pass 0.
inline constexpr long kFlushFlag = 1; // DVD_CMD_FLAG_Flush

// The navigator's video window, as much of it as the preview moves.
struct VideoWindowState {
    bool visible = false;
    bool autoShow = true;
    HWND owner = nullptr;
    // The window that receives the video window's input; null means none is set.
    HWND drain = nullptr;
    long style = 0x00CF0000; // an overlapped window's
    long exStyle = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool foreground = false;
};

class IDvdNavigator {
public:
    // Virtual because the graph owns its navigator through a unique_ptr to this base, so deletion
    // must reach the derived destructor.
    virtual ~IDvdNavigator() = default;

    // The filter graph.
    virtual bool Run() { return false; }
    virtual bool Stop() { return false; }
    virtual bool PauseGraph() { return false; }
    virtual bool GetEvent(long&, long&, long&) { return false; }
    // The graph's notifications are announced by posting `message` (lParam
    // `instance`) to the window; a null window stops it.
    virtual bool SetNotifyWindow(HWND, UINT, LONG_PTR) { return false; }
    virtual bool GetPosition(double&) { return false; }
    virtual bool SetVolume(long) { return false; }
    // Hands out the state itself, not a copy: the graph writes into it and then reports the change
    // through VideoWindowChanged. Callers must allow for null, which is the base's answer.
    virtual VideoWindowState* VideoWindow() { return nullptr; }
    // Called on the control's thread after the graph changed VideoWindow().
    virtual void VideoWindowChanged() {}

    // Commands (flags: kFlushFlag or 0).
    virtual bool SetDVDDirectory(const std::string&) { return false; }
    virtual bool PlayTitle(long, long) { return false; }
    // The arguments are title, time and flags, in that order; the chapter form below takes title,
    // chapter and flags.
    virtual bool PlayAtTimeInTitle(long, std::uint32_t, long) { return false; }
    virtual bool PlayChapterInTitle(long, long, long) { return false; }
    virtual bool PlayNextChapter(long) { return false; }
    virtual bool PlayPrevChapter(long) { return false; }
    virtual bool PlayForwards(double, long) { return false; }
    virtual bool PlayBackwards(double, long) { return false; }
    virtual bool ShowMenu(long, long) { return false; }
    virtual bool ReturnFromSubmenu(long) { return false; }
    virtual bool Resume(long) { return false; }
    virtual bool Pause(bool) { return false; }
    virtual bool SelectRelativeButton(long) { return false; }
    virtual bool ActivateButton() { return false; }
    virtual bool SelectAtPosition(long, long) { return false; }
    virtual bool SelectAndActivateButton(long) { return false; }
    virtual bool SelectAngle(long, long) { return false; }
    virtual bool SelectAudioStream(long, long) { return false; }
    virtual bool SelectSubpictureStream(long, long) { return false; }
    virtual bool SetSubpictureState(bool, long) { return false; }

    // Queries.
    virtual bool GetCurrentLocation(long&, long&) { return false; } // title, chapter
    virtual bool GetNumberOfChapters(long, long&) { return false; }
    virtual bool GetCurrentDomain(long&) { return false; }
    virtual bool GetCurrentAngle(long&, long&) { return false; } // available, current
    // The order must be available, then current, as for the angle query: the wrapper reads both
    // through one helper that relies on it.
    virtual bool GetCurrentAudio(long&, long&) { return false; }
    virtual bool GetCurrentSubpicture(long&, long&, bool&) { return false; } // available, current, disabled
    virtual bool GetButtonAtPosition(long, long, long&) { return false; }
    // The array bound is not enforced, since the parameter is really a pointer; the caller must
    // supply room for 16 registers here and 24 in the next call.
    virtual bool GetAllGPRMs(std::uint16_t[16]) { return false; }
    virtual bool GetAllSPRMs(std::uint16_t[24]) { return false; }
};

class CDvdBaseFilter {
public:
    virtual ~CDvdBaseFilter() { m_builder = nullptr; }
    // Null detaches the wrapper and returns false, so a false result here means that nothing is
    // attached now, not that the call was refused.
    bool SetBuilder(IDvdNavigator* builder)
    {
        m_builder = builder;
        return builder != nullptr;
    }
    IDvdNavigator* Builder() const { return m_builder; }

protected:
    IDvdNavigator* m_builder = nullptr; // not owned: the graph releases it
};

class CDvdNavigatorFilter : public CDvdBaseFilter {
public:
    bool SetDvdDirectory(const std::string& path) { return m_builder && m_builder->SetDVDDirectory(path); }
    bool PlayTitle(long title) { return m_builder && m_builder->PlayTitle(title, kFlushFlag); }
    bool PlayAtTimeInTitle(long title, std::uint32_t time) { return m_builder && m_builder->PlayAtTimeInTitle(title, time, 0); }
    // Restarts a chapter of whichever title is playing. With the location at title 3, chapter 7, a
    // call with 5 plays title 3, chapter 5.
    bool ReplayFromChapter(long chapter)
    {
        long title = 0;
        // Also stands in for the null check: success proves that m_builder is set, which the next
        // line relies on.
        if (!GetCurrentTitle(title)) return false;
        return m_builder->PlayChapterInTitle(title, chapter, kFlushFlag);
    }
    bool PlayNextChapter() { return m_builder && m_builder->PlayNextChapter(0); }
    bool PlayPrevChapter() { return m_builder && m_builder->PlayPrevChapter(0); }
    bool PlayForwards(double speed) { return m_builder && m_builder->PlayForwards(speed, 0); }
    bool PlayBackwards(double speed) { return m_builder && m_builder->PlayBackwards(speed, 0); }
    bool ShowMenu(long menu) { return m_builder && m_builder->ShowMenu(menu, kFlushFlag); }
    bool ReturnFromSubmenu() { return m_builder && m_builder->ReturnFromSubmenu(kFlushFlag); }
    bool Resume() { return m_builder && m_builder->Resume(kFlushFlag); }
    bool Pause(bool on) { return m_builder && m_builder->Pause(on); }
    bool SelectRelativeButton(long direction) { return m_builder && m_builder->SelectRelativeButton(direction); }
    bool ActivateButton() { return m_builder && m_builder->ActivateButton(); }
    bool SelectAtPosition(long x, long y) { return m_builder && m_builder->SelectAtPosition(x, y); }
    bool ActivateButtonAt(long x, long y)
    {
        if (!m_builder) return false;
        long button = 0;
        // A failed lookup does not end the call. The number goes back to 0, whatever the query may
        // have written, and is still sent on, so the result reported is that of the activation.
        if (!m_builder->GetButtonAtPosition(x, y, button)) button = 0;
        return m_builder->SelectAndActivateButton(button);
    }
    bool SelectAngle(long angle) { return m_builder && m_builder->SelectAngle(angle, kFlushFlag); }
    bool SelectAudioStream(long stream) { return m_builder && m_builder->SelectAudioStream(stream, 0); }
    bool SelectSubpictureStream(long stream) { return m_builder && m_builder->SelectSubpictureStream(stream, 0); }
    bool SetSubpictureState(bool on) { return m_builder && m_builder->SetSubpictureState(on, 0); }

    // The query fills locals first, so the caller's variable keeps its old value when the call
    // fails.
    bool GetCurrentTitle(long& title)
    {
        long t = 0, c = 0;
        if (!m_builder || !m_builder->GetCurrentLocation(t, c)) return false;
        title = t;
        return true;
    }
    bool GetChapterNumber(long& chapter)
    {
        long t = 0, c = 0;
        if (!m_builder || !m_builder->GetCurrentLocation(t, c)) return false;
        chapter = c;
        return true;
    }
    // Unlike the getters built on locals, this passes the caller's variable straight through, so
    // its value after a failure is up to the navigator.
    bool GetNumberOfChapters(long title, long& chapters) { return m_builder && m_builder->GetNumberOfChapters(title, chapters); }
    bool GetCurrentDomain(long& domain) { return m_builder && m_builder->GetCurrentDomain(domain); }
    bool GetNumberOfAngles(long& angles) { return Pair(&IDvdNavigator::GetCurrentAngle, angles, true); }
    bool GetCurrentAngle(long& angle) { return Pair(&IDvdNavigator::GetCurrentAngle, angle, false); }
    bool GetNumberOfAudios(long& audios) { return Pair(&IDvdNavigator::GetCurrentAudio, audios, true); }
    bool GetCurrentAudio(long& audio) { return Pair(&IDvdNavigator::GetCurrentAudio, audio, false); }
    bool GetNumberOfSubpictures(long& count) { return Subpicture(count, 0); }
    bool GetCurrentSubpicture(long& current) { return Subpicture(current, 1); }
    // Gives 1 when subpictures are shown and 0 when they are disabled, the reverse of the flag the
    // navigator reports.
    bool GetSubpictureDisplay(long& display) { return Subpicture(display, 2); }
    bool GetAllGPRMs(std::uint16_t registers[16]) { return m_builder && m_builder->GetAllGPRMs(registers); }
    bool GetAllSPRMs(std::uint16_t registers[24]) { return m_builder && m_builder->GetAllSPRMs(registers); }

private:
    // Runs a two-value query given as a member pointer and keeps one half. The call is still
    // virtual, so the derived navigator answers. If it reports 3 available and 1 current, `first`
    // true gives 3 and false gives 1; on failure `out` is untouched.
    bool Pair(bool (IDvdNavigator::*query)(long&, long&), long& out, bool first)
    {
        long available = 0, current = 0;
        if (!m_builder || !(m_builder->*query)(available, current)) return false;
        out = first ? available : current;
        return true;
    }
    bool Subpicture(long& out, int which)
    {
        long available = 0, current = 0;
        bool disabled = false;
        if (!m_builder || !m_builder->GetCurrentSubpicture(available, current, disabled)) return false;
        // For 4 available, stream 2 current and disabled true, `which` 0 gives 4, 1 gives 2, and
        // any other value gives 0.
        out = which == 0 ? available : which == 1 ? current : (disabled ? 0 : 1);
        return true;
    }
};

} // namespace Glimvue
