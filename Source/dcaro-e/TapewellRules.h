#pragma once
// The capture screen's decisions that need no window: which transport and
// capture controls the panel enables and shows, the picture of a transport
// state, the box of a capture error and the places of the page tabs.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Base/WinTypes.h"
#include "MovieEditRules.h"

namespace Varnis::Tapewell {

// Control ids of the transport panel.
enum PanelControl : int {
    kAutoCaption = 1230,
    kManualStop = 1016,
    kAutoStop = 1031,
    kVideo1 = 1212,
    kVideo2 = 1213,
    kInputGroup = 1211,
    kRewindFirst = 1210,
    kManualRadio = 1208,
    kAutoRadio = 1207,
    kAnalogTab = 1132,
    kCassettePicture = 1034,
    kTransportPicture = 1033,
    kConnectionPicture = 1043,
    kTimecode = 1030,
    kStop = 1010,
    kStepReverse = 1014,
    kStepForward = 1007,
    kRewind = 1011,
    kPlay = 1009,
    kPause = 1008,
    kPreview = 1015,
    kManualCapture = 1013,
    kFileOpen = 1006,
    kNetworkOpen = 1017,
    kFastForward = 1012,
    kLanexTab = 1005,
    kAutoCapture = 1029,
};

// What the mediator reads.
struct PanelState {
    bool connected = false;
    int transport = 0;
    int cassette = 0;
    int deviceMode = 0;
    bool manualRunning = false;
    bool autoRunning = false;
    bool deviceFlag = false;
    int deviceKind = 0; // 0 DV, 2 Tapex, 1 analog, -1 none
    int inputSource = -1; // -1 none yet, 0 camcorder, 1 analog
    bool analogAllowed = false;
    bool autoRadioSelected = false;
};

// One control's change: -1 leaves that side alone.
struct ControlChange {
    int id;
    signed char enable;
    signed char show;
    bool operator==(const ControlChange&) const = default;
};

// U: the transport can be used.
bool TransportUsable(const PanelState& s);
// A: an automatic capture can start.
bool AutoCapturePossible(const PanelState& s);
// M: a manual capture can start.
bool ManualCapturePossible(const PanelState& s);
// The mediator's changes, in the order they are applied.
std::vector<ControlChange> MediatePanel(const PanelState& s);

// Controls outside the mediator after a capture starts or stops. `tvKnown`:
// the TV software answered; `inputFlags` its inputs; `tvSystemMatches` its
// video system equals the program's.
struct OutsideState {
    bool capturing = false;
    int page = 0;
    bool tvKnown = false;
    int inputFlags = 0;
    bool tvSystemMatches = false;
};
std::vector<ControlChange> OutsideControls(const OutsideState& s);

// The bitmap of a transport state.
UINT TransportPicture(int state);
// The string of a capture error's box; 0 for none.
UINT CaptureErrorString(int error);

// A page tab at rest, recessed (the current page) and its connector to the
// preview frame `frame`.
RECT TabRect(int page, bool compact);
RECT RecessedTabRect(int page, bool compact);
RECT TabConnectorRect(const RECT& frame, int page, bool compact);

// Where the material of a hand-over came from; it picks the report texts.
enum ImportKind : int { kImportNone = 0, kImportCaptured = 1, kImportFiles = 2, kImportCapsule = 3, kImportNetwork = 5 };
struct ImportReportContext {
    int kind = kImportNone;
    bool cutsExist = false; // in the story board or the trash box
    bool normalAspect = true;
    bool ntsc = true;
};
// The boxes of a refused-files report, one per error code in code order.
std::vector<MovieEdit::ReportBox> PlanImportReport(const std::vector<std::pair<int, std::u16string>>& entries,
                                                   const ImportReportContext& context);

// What a movie package result does to the tray: select the new last cut,
// and the scroll flag of the refresh.
struct MovieResultRow {
    bool handled = false;
    bool selectLast = false;
    bool flag = false;
    bool operator==(const MovieResultRow&) const = default;
};
MovieResultRow RowForMovieResult(std::int32_t commandId);

} // namespace Varnis::Tapewell
