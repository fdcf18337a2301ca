/*
 * Turns snapshots of the capture screen's state into plain results: lists of control changes,
 * resource ids and rectangles. MediatePanel builds on the three predicates above it and lists only
 * what must change, so a control it does not name keeps its state. OutsideControls does the same
 * for the controls that a starting or stopping capture locks and frees. The remaining functions
 * are fixed lookups and small geometry, with PlanImportReport walking a table of error codes. No
 * function keeps anything between calls, so the caller must pass a fresh state each time.
 */
#include "TapewellRules.h"

namespace Varnis::Tapewell {

namespace {

// Locked as one group while the automatic mode is chosen. The manual branch names its keys itself,
// because the two step keys carry an extra condition there.
constexpr int kTransport[7] = {kPlay, kFastForward, kRewind, kStepForward, kStepReverse, kStop, kPause};

// Fills only the enable side; the -1 leaves visibility as it was. Show does the reverse, so a
// control that needs both gets two entries.
void Enable(std::vector<ControlChange>& out, int id, bool on)
{
    out.push_back({id, static_cast<signed char>(on ? 1 : 0), -1});
}
void Show(std::vector<ControlChange>& out, int id, bool on)
{
    out.push_back({id, -1, static_cast<signed char>(on ? 1 : 0)});
}

} // namespace

bool TransportUsable(const PanelState& s)
{
    // Mode and cassette must be exactly 1, not just non-zero. With both at 1 and a connection,
    // transport 3 passes, while 4 and 5 do not.
    return s.connected && s.deviceMode == 1 && s.cassette == 1 && s.transport != 4 && s.transport != 5;
}

bool AutoCapturePossible(const PanelState& s)
{
    // A running automatic capture is not tested here; MediatePanel hides the start button in that
    // case.
    return TransportUsable(s) && !s.manualRunning;
}

bool ManualCapturePossible(const PanelState& s)
{
    // Transport 3 is enough by itself. Any other state needs deviceFlag as well: in mode 1 with
    // transport 6 the answer is false, in mode 2 with transport 6 it is true.
    return s.connected && !s.autoRunning &&
           (s.transport == 3 || (s.deviceFlag && (s.deviceMode != 1 || s.transport == 1 || s.transport == 2)));
}

std::vector<ControlChange> MediatePanel(const PanelState& s)
{
    std::vector<ControlChange> out;
    // Source 0 splits on the radio choice. Every other value, including the initial -1, falls to
    // the last branch, which leaves the transport keys untouched.
    if (s.inputSource == 0 && s.autoRadioSelected) {
        Show(out, kManualCapture, false);
        Show(out, kRewindFirst, true);
        for (int id : kTransport) Enable(out, id, false);
        Enable(out, kAutoCapture, AutoCapturePossible(s));
        Show(out, kAutoCapture, !s.autoRunning);
        Show(out, kAutoStop, s.autoRunning);
        Show(out, kAutoCaption, true);
    } else if (s.inputSource == 0) {
        for (int id : {kAutoCapture, kRewindFirst, kAutoCaption}) Show(out, id, false);
        const bool usable = TransportUsable(s) && !s.manualRunning;
        for (int id : {kPlay, kFastForward, kRewind, kStop, kPause}) Enable(out, id, usable);
        // Stepping asks for device kind 0 on top of the other keys' condition, so kind 2 can play
        // and wind but not step.
        for (int id : {kStepForward, kStepReverse}) Enable(out, id, usable && s.deviceKind == 0);
        Enable(out, kManualCapture, ManualCapturePossible(s));
        Show(out, kManualCapture, !s.manualRunning);
        Show(out, kManualStop, s.manualRunning);
    } else {
        Show(out, kAutoCapture, false);
        // While a manual capture runs the start button is hidden, and its enable state is left for
        // the first call after the stop.
        if (!s.manualRunning) Enable(out, kManualCapture, s.analogAllowed);
        Show(out, kManualCapture, !s.manualRunning);
        Show(out, kManualStop, s.manualRunning);
    }
    const bool idle = !s.manualRunning && !s.autoRunning;
    Enable(out, kFileOpen, idle);
    Enable(out, kNetworkOpen, idle);
    return out;
}

std::vector<ControlChange> OutsideControls(const OutsideState& s)
{
    std::vector<ControlChange> out;
    // A capture only ever disables here; the call with capturing false is what gives the controls
    // back.
    if (s.capturing) {
        if (s.page == 1) {
            for (int id : {kLanexTab, kVideo1, kVideo2}) Enable(out, id, false);
        } else {
            for (int id : {kAutoRadio, kManualRadio, kRewindFirst}) Enable(out, id, false);
            if (s.tvKnown) Enable(out, kAnalogTab, false);
        }
    } else if (s.page == 1) {
        Enable(out, kLanexTab, true);
        // Either bit of 0x12 will do: flags 0x10 enable the first input alone, 0x04 the second
        // alone, 0 neither.
        Enable(out, kVideo1, (s.inputFlags & 0x12) != 0);
        Enable(out, kVideo2, (s.inputFlags & 0x04) != 0);
    } else {
        for (int id : {kAutoRadio, kManualRadio, kRewindFirst}) Enable(out, id, true);
        if (s.tvKnown) Enable(out, kAnalogTab, s.tvSystemMatches);
    }
    return out;
}

UINT TransportPicture(int state)
{
    // State 3 has no case and shares 546 with 0 and every unknown value.
    switch (state) {
    case 1: return 535;
    case 2: return 536;
    case 4: return 538;
    case 5: return 539;
    case 6: return 540;
    case 7: return 541;
    case 8: return 542;
    case 9: return 543;
    case 10: return 544;
    case 11: return 545;
    default: return 546;
    }
}

UINT CaptureErrorString(int error)
{
    // Errors 3 and 5 have no text, so they give 0 like unknown codes.
    switch (error) {
    case 1: return 21029;
    case 2:
    case 7:
    case 8: return 20032;
    case 4: return 20029;
    case 6: return 20035;
    default: return 0;
    }
}

RECT TabRect(int page, bool compact)
{
    // Page 1 gives {5, 52, 116, 81} in the normal layout and {5, 49, 103, 77} in the compact one.
    const int top = compact ? 14 + 35 * page : 16 + 36 * page;
    return {5, top, compact ? 103 : 116, top + (compact ? 28 : 29)};
}

RECT RecessedTabRect(int page, bool compact)
{
    // Grows the resting tab on all sides: page 0 in the normal layout goes from {5, 16, 116, 45}
    // to {4, 12, 118, 51}.
    RECT r = TabRect(page, compact);
    return {r.left - 1, r.top - (compact ? 2 : 4), r.right + 2, r.bottom + 6};
}

RECT TabConnectorRect(const RECT& frame, int page, bool compact)
{
    // Uses the same step per page as TabRect, so both must change together. At 39 high on a step
    // of 36, neighbouring connectors overlap by 3.
    const int top = frame.top + (compact ? 35 : 36) * page;
    return {frame.left, top, frame.left + 13, top + (compact ? 36 : 39)};
}

std::vector<MovieEdit::ReportBox> PlanImportReport(const std::vector<std::pair<int, std::u16string>>& entries,
                                                   const ImportReportContext& context)
{
    const int kind = context.kind;
    const bool captured = kind == kImportCaptured;
    const bool files = kind == kImportFiles;
    const bool capsule = kind == kImportCapsule;
    // Kind 0 and unknown kinds report nothing, whatever the entries hold.
    if (!captured && !files && !capsule && kind != kImportNetwork) return {};
    const auto pair = [](bool first, unsigned a, unsigned b) { return first ? a : b; };
    const bool cuts = context.cutsExist;
    const unsigned aspect = captured ? (cuts ? pair(context.normalAspect, 20042, 20043)
                                             : pair(context.normalAspect, 20040, 20041))
                                     : (cuts ? pair(context.normalAspect, 20016, 20017)
                                             : pair(context.normalAspect, 20012, 20013));
    const unsigned system = captured ? (cuts ? pair(context.ntsc, 20046, 20047) : pair(context.ntsc, 20044, 20045))
                                     : (cuts ? pair(context.ntsc, 20020, 20021) : pair(context.ntsc, 20018, 20019));
    struct Row {
        int code;
        unsigned stringId; // 0: not shown for this kind
        bool plain;
    };
    const unsigned unreadable = captured || capsule ? 20059u : 20054u;
    // Row order is box order. Codes 2 and 3 share a text but still get a box each.
    const Row rows[] = {
        {2, unreadable, false},
        {3, unreadable, false},
        {5, 20008, false},
        {6, captured || files ? 20022u : 0u, false},
        {7, aspect, false},
        {8, system, false},
        {9, files ? 20009u : 0u, false},
        {10, captured ? 20039u : 20010u, false},
        {11, captured ? 20060u : 30021u, true},
    };
    std::vector<MovieEdit::ReportBox> boxes;
    for (const Row& row : rows) {
        if (row.stringId == 0) continue;
        std::u16string names = MovieEdit::NamesWithCode(entries, row.code);
        if (names.empty()) continue;
        // For a plain row the names only decide whether the box appears; they are not passed on.
        boxes.push_back({row.stringId, row.plain, row.plain ? std::u16string() : std::move(names)});
    }
    return boxes;
}

MovieResultRow RowForMovieResult(std::int32_t commandId)
{
    // Command 2 and unknown ids return all false, which marks them as not handled.
    switch (commandId) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: return {true, true, true};
    case 9: return {true, false, true};
    case 8: return {true, false, false};
    default: return {};
    }
}

} // namespace Varnis::Tapewell
