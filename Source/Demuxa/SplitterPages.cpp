/*
 * Models three property pages that edit a splitter's notify flags, video format and MPEG audio
 * header. On connection a page takes a settings interface and copies the current values into its
 * own members; dialog setup then fills the controls from that copy. User actions arrive as command
 * messages, which change the copy and mark the page dirty, and applying sends the copy back
 * through the interface. The page must therefore be connected before its dialog is set up. Tables
 * tie control ids to bits and fields, so setup and command handling share one mapping.
 */
#include "SplitterPages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

HMODULE DiscaroResourceModule_DemuxaCore();

HMODULE DemuxaResourceModule()
{
    return DiscaroResourceModule_DemuxaCore();
}

namespace {

// Control ids of the three dialogs.
enum : int {
    IDC_PARSE_INPUT = 1014,
    IDC_NOTIFY_DISCONTINUITY = 1042,
    IDC_NOTIFY_DIT = 1013,
    IDC_NOTIFY_BROADCAST = 1041,
    IDC_NOTIFY_SELFENC = 1021,
    IDC_NOTIFY_PAL = 1022,
    IDC_NOTIFY_RECMODE = 1023,
    IDC_NOTIFY_PLAYMODE = 1024,
    IDC_NOTIFY_AUDIO = 1038,
    IDC_NOTIFY_VIDEO = 1039,
    IDC_BROADCAST = 1046,
    IDC_SELFENC = 1047,
    IDC_PIDS = 1048,
    IDC_TVSYSTEM = 1000,
    IDC_RECMODE = 1044,
    IDC_PLAYMODE = 1045,

    // Ids repeat between the groups: 1021 is both IDC_NOTIFY_SELFENC and IDC_LIQM, and 1000 both
    // IDC_TVSYSTEM and IDC_LIQM_EDIT. That works because a page object has its own m_controls, so
    // an id must be unique only within its own dialog.
    IDC_PROFILE = 1015,
    IDC_LEVEL = 1016,
    IDC_WIDTH = 1005,
    IDC_HEIGHT = 1006,
    IDC_BITRATE = 1007,
    IDC_VBV = 1008,
    IDC_ASPECT = 1020,
    IDC_FRAMERATE = 1019,
    IDC_LIQM = 1021,
    IDC_LIQM_EDIT = 1000,
    IDC_LNIQM = 1022,
    IDC_LNIQM_EDIT = 1040,

    IDC_LAYER = 1032,
    IDC_AUDIO_BITRATE = 1027,
    IDC_SAMPLING = 1028,
    IDC_MODE = 1030,
    IDC_MODE_EXT = 1031,
    IDC_EMPHASIS = 1036,
    IDC_PROTECTION = 1026,
    IDC_PADDING = 1037,
    IDC_PRIVATE = 1029,
    IDC_COPYRIGHT = 1033,
    IDC_ORIGINAL = 1034,
};

// Ties a check box to its bit in the notify mask. The bits must agree with SplitterNotifyFlags.
// SPLITTER_NOTIFY_ASPECT has no box here, so its bit goes back unchanged on apply.
struct FlagBox {
    int id;
    std::uint32_t bit;
};
const FlagBox kFlagBoxes[] = {
    {IDC_PARSE_INPUT, 0x0001},      {IDC_NOTIFY_DISCONTINUITY, 0x1000}, {IDC_NOTIFY_DIT, 0x0002},
    {IDC_NOTIFY_BROADCAST, 0x0400}, {IDC_NOTIFY_SELFENC, 0x0004},       {IDC_NOTIFY_PAL, 0x0008},
    {IDC_NOTIFY_RECMODE, 0x0010},   {IDC_NOTIFY_PLAYMODE, 0x0020},      {IDC_NOTIFY_AUDIO, 0x0040},
    {IDC_NOTIFY_VIDEO, 0x0080},
};

using Items = std::vector<std::string>;

// List index is the profile code minus one; the last entry stands for a code outside 1 to 5 and
// cannot be stored.
const Items kProfiles = {"HP", "Special", "SNR", "MP", "SP", "???"};
// Index i stands for level code 2 * i + 4, so "ML" at index 2 is code 8. The last entry catches
// other codes.
const Items kLevels = {"HL", "H-14", "ML", "LL", "???"};
// Indexed directly by the 4-bit aspect code, so all 16 entries must stay, in this order.
const Items kAspects = {"Forbidden",
                        "1.0000 - VGA etc",
                        "0.6735",
                        "0.7031 - 16:9, 625 line",
                        "0.7615",
                        "0.8055",
                        "0.8437 - 16:9, 525 line",
                        "0.8935",
                        "0.9375 - CCIR601, 625 line",
                        "0.9815",
                        "1.0255",
                        "1.0695",
                        "1.1250 - CCIR601, 525 line",
                        "1.1575",
                        "1.2015",
                        "Reserved"};
const Items kFrameRates = {"Forbidden", "23.976",   "24",       "25",       "29.97",    "30",
                           "50",        "59.94",    "60",       "Reserved", "Reserved", "Reserved",
                           "Reserved",  "Reserved", "Reserved", "Reserved"};
// Indexed by the raw 2-bit layer field, which runs backwards: 3 is Layer I.
const Items kLayers = {"Forbidden", "Layer III", "Layer II", "Layer I"};
// By layer bits: 0 forbidden (empty items), 1 Layer III, 2 Layer II, 3 Layer I.
const Items kBitRateLists[4] = {
    Items(16, ""),
    {"Free Format", "32", "40", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256", "320",
     "Forbidden"},
    {"Free Format", "32", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256", "320", "384",
     "Forbidden"},
    {"Free Format", "32", "64", "96", "128", "160", "192", "224", "256", "288", "320", "352", "384", "416", "448",
     "Forbidden"},
};
const Items kSampling = {"44.1 kHz", "48 kHz", "32 kHz", "Reserved"};
const Items kModes = {"Stereo", "Joint Stereo", "Dual Channel", "Single Channel"};
const Items kModeExtensions[4] = {
    Items(4, ""),
    {"I-off, MS-off", "I-on, MS-off", "I-off, MS-on", "I-on, MS-on"},
    {"Bound 4", "Bound 8", "Bound 12", "Bound 16"},
    {"Bound 4", "Bound 8", "Bound 12", "Bound 16"},
};
const Items kEmphasis = {"None", "50/15 us", "Reserved", "CCITT J.17"};

// The format must hold one conversion for an unsigned long, such as %lu or %02lx. Longer results
// are cut to 63 characters.
std::string Format(const char* format, unsigned long value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A successful QueryInterface adds a reference, which the page owns until OnDisconnect releases
// it.
template <typename T>
HRESULT Connect(IUnknown* object, T** settings)
{
    return object->QueryInterface(IID_IMPEG2SplitterSettings, reinterpret_cast<void**>(settings));
}

} // namespace

// ---------------------------------------------------------------- base

CSplitterPageBase::CSplitterPageBase(const char* name, IUnknown* outer, int dialogId, int titleId)
    : CBasePropertyPage(name, outer, DemuxaResourceModule(), dialogId, titleId)
{ }

// Clearing the pointer makes a second disconnect return E_UNEXPECTED instead of releasing twice,
// and makes a later apply fail cleanly.
HRESULT CSplitterPageBase::OnDisconnect()
{
    if (!m_settings) return E_UNEXPECTED;
    m_settings->Release();
    m_settings = nullptr;
    return S_OK;
}

INT_PTR CSplitterPageBase::OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // While this is set, SetText sends no EN_CHANGE, so filling the dialog is not taken for an
        // edit and does not mark the page dirty.
        m_initializing = true;
        OnInitDialog();
        m_initializing = false;
        return 1;
    }
    if (message == WM_COMMAND) {
        // The low word is the control id and the high word the notification: 0x030003ED is id 1005
        // (IDC_WIDTH) with EN_CHANGE.
        OnCommand(static_cast<int>(wParam & 0xFFFF), static_cast<int>((wParam >> 16) & 0xFFFF));
        return 1;
    }
    return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}

void CSplitterPageBase::SetText(int id, const std::string& text)
{
    // The text is stored before the message goes out because the EN_CHANGE handler reads it back
    // from m_controls.
    m_controls[id].text = text;
    if (!m_initializing) Dispatch(WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), 0);
}

void CSplitterPageBase::Fill(int id, const std::vector<std::string>& items)
{
    m_controls[id].items = items;
}

// Unlike SetText, this reports the change even while m_initializing is set.
void CSplitterPageBase::TypeText(int id, const std::string& text)
{
    m_controls[id].text = text;
    Dispatch(WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), 0);
}

// The item is stored unchecked; the OnCommand handlers ignore an index outside the range they
// accept.
void CSplitterPageBase::Select(int id, int item)
{
    m_controls[id].selection = item;
    Dispatch(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), 0);
}

void CSplitterPageBase::Click(int id)
{
    // The box flips here, while the handler flips its own bit rather than copying this state. The
    // two agree only because OnInitDialog sets the box from that bit.
    m_controls[id].checked = !m_controls[id].checked;
    Dispatch(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// ---------------------------------------------------------------- flags page

CSplitterFlagsPage::CSplitterFlagsPage(IUnknown* outer) : CSplitterPageBase("Demuxa Property Page", outer, 102, 1)
{ }

CUnknown* CSplitterFlagsPage::CreateInstance(IUnknown* outer, HRESULT*)
{
    // Yields null when memory runs out; the HRESULT argument is left untouched.
    return new (std::nothrow) CSplitterFlagsPage(outer);
}

HRESULT CSplitterFlagsPage::OnConnect(IUnknown* object)
{
    const HRESULT hr = Connect(object, &m_settings);
    if (FAILED(hr)) return hr;
    // Both values are snapshots, so the PIDs and modes shown do not follow the stream after
    // connection.
    m_settings->GetNotifyFlags(&m_flags);
    m_settings->GetStreamInfo(&m_info);
    return S_OK;
}

HRESULT CSplitterFlagsPage::OnApplyChanges()
{
    // The dirty mark goes before the write and whatever its result, which the caller gets as the
    // return value.
    m_bDirty = false;
    return m_settings ? m_settings->SetNotifyFlags(m_flags) : E_UNEXPECTED;
}

void CSplitterFlagsPage::OnInitDialog()
{
    for (const FlagBox& box : kFlagBoxes) SetCheck(box.id, (m_flags & box.bit) != 0);
    char pids[96];
    std::snprintf(pids, sizeof pids, "PMT: 0x%x\r\nVideo: 0x%x\r\nAudio: 0x%x", unsigned(m_info.pmtPid),
                  unsigned(m_info.videoPid), unsigned(m_info.audioPid));
    SetText(IDC_PIDS, pids);
    SetCheck(IDC_BROADCAST, m_info.broadcast != 0);
    SetCheck(IDC_SELFENC, m_info.selfEncoded != 0);
    // CTSStreamParser sets the TV system, play mode and recording mode only from the self-encoded
    // descriptor and does not clear them at a DIT, so without selfEncoded they may be stale and
    // are left blank.
    if (m_info.selfEncoded) {
        SetText(IDC_TVSYSTEM, m_info.pal ? "PAL" : "NTSC");
        const char* mode = m_info.playMode == 0 ? "Normal"
            : m_info.playMode == 5              ? "Slow"
            : m_info.playMode == 6              ? "Pause"
            : m_info.playMode == 7              ? "Search"
                                                : "Unknown";
        SetText(IDC_PLAYMODE, mode);
        SetText(IDC_RECMODE, m_info.lp ? "LP" : "SP");
    } else {
        SetText(IDC_TVSYSTEM, "");
        SetText(IDC_PLAYMODE, "");
        SetText(IDC_RECMODE, "");
    }
}

void CSplitterFlagsPage::OnCommand(int id, int code)
{
    // 1013 and 1042 are the lowest and highest ids in kFlagBoxes; widen the range when adding a
    // box outside it. The stream information boxes at 1046 and 1047 fall outside, so clicking them
    // changes no flag.
    if (code != BN_CLICKED || id < 1013 || id > 1042) return;
    for (const FlagBox& box : kFlagBoxes) {
        if (box.id != id) continue;
        m_flags ^= box.bit;
        SetDirty();
    }
}

// ---------------------------------------------------------------- video page

CSplitterVideoPage::CSplitterVideoPage(IUnknown* outer) : CSplitterPageBase("Video Property Page", outer, 105, 2)
{ }

CUnknown* CSplitterVideoPage::CreateInstance(IUnknown* outer, HRESULT*)
{
    return new (std::nothrow) CSplitterVideoPage(outer);
}

HRESULT CSplitterVideoPage::OnConnect(IUnknown* object)
{
    const HRESULT hr = Connect(object, &m_settings);
    if (FAILED(hr)) return hr;
    m_settings->GetVideoInfo(&m_info);
    return S_OK;
}

HRESULT CSplitterVideoPage::OnApplyChanges()
{
    m_bDirty = false;
    return m_settings ? m_settings->SetVideoInfo(&m_info) : E_UNEXPECTED;
}

// Writes 64 two-digit hex numbers with single spaces, 64 * 2 + 63 = 191 characters, which fits the
// 200 that OnCommand reads back. A matrix that is not loaded shows as empty text.
void CSplitterVideoPage::ShowMatrix(int edit, bool loaded, const std::uint8_t* matrix)
{
    std::string text;
    if (loaded) {
        for (int i = 0; i < 64; ++i) {
            if (i) text += ' ';
            text += Format("%02lx", matrix[i]);
        }
    }
    SetText(edit, text);
}

void CSplitterVideoPage::OnInitDialog()
{
    SetText(IDC_WIDTH, Format("%lu", m_info.width));
    SetText(IDC_HEIGHT, Format("%lu", m_info.height));
    SetText(IDC_BITRATE, Format("%lu", m_info.bitRate));
    SetText(IDC_VBV, Format("%lu", m_info.vbvSize));
    Fill(IDC_PROFILE, kProfiles);
    SetSelection(IDC_PROFILE, m_info.profile >= 1 && m_info.profile <= 5 ? m_info.profile - 1 : 5);
    Fill(IDC_LEVEL, kLevels);
    const int level = m_info.level == 4 ? 0
        : m_info.level == 6             ? 1
        : m_info.level == 8             ? 2
        : m_info.level == 10            ? 3
                                        : 4;
    SetSelection(IDC_LEVEL, level);
    Fill(IDC_ASPECT, kAspects);
    SetSelection(IDC_ASPECT, m_info.aspect & 0x0F);
    Fill(IDC_FRAMERATE, kFrameRates);
    SetSelection(IDC_FRAMERATE, m_info.frameRateCode & 0x0F);
    SetCheck(IDC_LIQM, m_info.loadIntra != 0);
    ShowMatrix(IDC_LIQM_EDIT, m_info.loadIntra != 0, m_info.intraMatrix);
    SetCheck(IDC_LNIQM, m_info.loadNonIntra != 0);
    ShowMatrix(IDC_LNIQM_EDIT, m_info.loadNonIntra != 0, m_info.nonIntraMatrix);
}

void CSplitterVideoPage::OnCommand(int id, int code)
{
    if (code == CBN_SELCHANGE) {
        const int i = m_controls[id].selection;
        bool changed = false;
        // Stores and reports only a real difference, so picking the current item again does not
        // mark the page dirty.
        auto set = [&](std::uint8_t& field, int value) {
            if (field != value) {
                field = static_cast<std::uint8_t>(value);
                changed = true;
            }
        };
        if (id == IDC_PROFILE && i >= 0 && i <= 4) set(m_info.profile, i + 1);
        if (id == IDC_LEVEL && i >= 0 && i <= 3) set(m_info.level, 2 * i + 4);
        if (id == IDC_ASPECT && i >= 0 && i <= 15) set(m_info.aspect, i);
        if (id == IDC_FRAMERATE && i >= 0 && i <= 15) set(m_info.frameRateCode, i);
        if (changed) SetDirty();
        return;
    }
    if (code == EN_CHANGE) {
        const std::string text = m_controls[id].text.substr(0, 100);
        // Reading stops at the first character that is not a digit, and empty text gives 0.
        const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
        // The comparison is made after narrowing to 16 bits: 66256 becomes 720, so typing it over
        // a stored 720 changes nothing.
        auto set16 = [&](std::uint16_t& field) {
            if (field != static_cast<std::uint16_t>(value)) {
                field = static_cast<std::uint16_t>(value);
                SetDirty();
            }
        };
        auto set32 = [&](std::uint32_t& field) {
            if (field != static_cast<std::uint32_t>(value)) {
                field = static_cast<std::uint32_t>(value);
                SetDirty();
            }
        };
        switch (id) {
        case IDC_WIDTH: set16(m_info.width); break;
        case IDC_HEIGHT: set16(m_info.height); break;
        case IDC_BITRATE: set32(m_info.bitRate); break;
        case IDC_VBV: set32(m_info.vbvSize); break;
        case IDC_LIQM_EDIT:
        case IDC_LNIQM_EDIT: {
            const std::string matrixText = m_controls[id].text.substr(0, 200);
            // Starts at zero, so when the text holds fewer than 64 numbers the remaining entries
            // become 0.
            std::uint8_t matrix[64] = {};
            const char* p = matrixText.c_str();
            for (int k = 0; k < 64; ++k) {
                char* end = nullptr;
                const long number = std::strtol(p, &end, 16);
                // An unmoved end pointer means no further hex number, either at the end of the
                // text or at a character that cannot start one.
                if (end == p) break;
                matrix[k] = static_cast<std::uint8_t>(number);
                p = end;
            }
            // Only the matrix bytes change here; the load flags belong to the two check boxes.
            std::uint8_t* target = id == IDC_LIQM_EDIT ? m_info.intraMatrix : m_info.nonIntraMatrix;
            if (std::memcmp(target, matrix, 64) != 0) {
                std::memcpy(target, matrix, 64);
                SetDirty();
            }
            break;
        }
        default: break;
        }
        return;
    }
    if (code == BN_CLICKED && (id == IDC_LIQM || id == IDC_LNIQM)) {
        std::uint8_t& flag = id == IDC_LIQM ? m_info.loadIntra : m_info.loadNonIntra;
        // ShowMatrix below also sends EN_CHANGE for the edit. Turning the flag off empties the
        // text, and reading that back sets the matrix to zeros; turning it on again then shows 64
        // times "00".
        flag = flag ? 0 : 1;
        SetCheck(id, flag != 0);
        if (id == IDC_LIQM)
            ShowMatrix(IDC_LIQM_EDIT, flag != 0, m_info.intraMatrix);
        else
            ShowMatrix(IDC_LNIQM_EDIT, flag != 0, m_info.nonIntraMatrix);
        SetDirty();
    }
}

// ---------------------------------------------------------------- audio page

namespace {

struct HeaderBit {
    int id;
    int byte;
    std::uint8_t mask;
};
// The boxes show the raw bits. For IDC_PROTECTION a set bit means that no CRC follows the header.
const HeaderBit kAudioBits[] = {
    {IDC_PROTECTION, 1, 0x01}, {IDC_PADDING, 2, 0x02},  {IDC_PRIVATE, 2, 0x01},
    {IDC_COPYRIGHT, 3, 0x08},  {IDC_ORIGINAL, 3, 0x04},
};

// Locates a list's value as (m_header[byte] >> shift) & mask. With byte 2 at 0x94 the bit rate
// index is 9 and the sampling index 1, "48 kHz". The mask is also the highest index that OnCommand
// accepts.
struct HeaderField {
    int id;
    int byte;
    int shift;
    std::uint8_t mask; // after the shift
};
const HeaderField kAudioFields[] = {
    {IDC_LAYER, 1, 1, 3}, {IDC_AUDIO_BITRATE, 2, 4, 15}, {IDC_SAMPLING, 2, 2, 3},
    {IDC_MODE, 3, 6, 3},  {IDC_MODE_EXT, 3, 4, 3},       {IDC_EMPHASIS, 3, 0, 3},
};

} // namespace

CSplitterAudioPage::CSplitterAudioPage(IUnknown* outer) : CSplitterPageBase("Audio Property Page", outer, 104, 3)
{ }

CUnknown* CSplitterAudioPage::CreateInstance(IUnknown* outer, HRESULT*)
{
    return new (std::nothrow) CSplitterAudioPage(outer);
}

HRESULT CSplitterAudioPage::OnConnect(IUnknown* object)
{
    const HRESULT hr = Connect(object, &m_settings);
    if (FAILED(hr)) return hr;
    std::uint32_t header = 0;
    m_settings->GetAudioHeader(&header);
    // Copied as bytes in memory order, so m_header[0] is the first header byte whatever the
    // machine's byte order. OnApplyChanges reverses it the same way.
    std::memcpy(m_header, &header, 4);
    return S_OK;
}

HRESULT CSplitterAudioPage::OnApplyChanges()
{
    m_bDirty = false;
    std::uint32_t header = 0;
    std::memcpy(&header, m_header, 4);
    return m_settings ? m_settings->SetAudioHeader(&header) : E_UNEXPECTED;
}

// Refills the two lists whose meaning depends on the layer but keeps their selections. Index 9
// thus changes from "160" to "128" when Layer II becomes Layer III, just as the unchanged header
// bits now mean.
void CSplitterAudioPage::FillLayerLists()
{
    const int layer = (m_header[1] >> 1) & 3;
    Fill(IDC_AUDIO_BITRATE, kBitRateLists[layer]);
    Fill(IDC_MODE_EXT, kModeExtensions[layer]);
}

void CSplitterAudioPage::OnInitDialog()
{
    for (const HeaderBit& bit : kAudioBits) SetCheck(bit.id, (m_header[bit.byte] & bit.mask) != 0);
    Fill(IDC_LAYER, kLayers);
    FillLayerLists();
    Fill(IDC_SAMPLING, kSampling);
    Fill(IDC_MODE, kModes);
    Fill(IDC_EMPHASIS, kEmphasis);
    for (const HeaderField& f : kAudioFields) SetSelection(f.id, (m_header[f.byte] >> f.shift) & f.mask);
}

void CSplitterAudioPage::OnCommand(int id, int code)
{
    // Bounds the ids in kAudioBits, from IDC_PROTECTION to IDC_PADDING.
    if (code == BN_CLICKED && id >= 1026 && id <= 1037) {
        for (const HeaderBit& bit : kAudioBits) {
            if (bit.id != id) continue;
            m_header[bit.byte] ^= bit.mask;
            SetDirty();
        }
        return;
    }
    if (code != CBN_SELCHANGE) return;
    for (const HeaderField& f : kAudioFields) {
        if (f.id != id) continue;
        const int i = m_controls[id].selection;
        if (i < 0 || i > f.mask) return;
        // Clears the field, then inserts the index. Choosing Layer II (index 2) with byte 1 at
        // 0xFF gives 0xF9, then 0xFD.
        m_header[f.byte] = static_cast<std::uint8_t>((m_header[f.byte] & ~(f.mask << f.shift)) | (i << f.shift));
        // Must follow the header update, since FillLayerLists reads the new layer bits from it.
        if (id == IDC_LAYER) FillLayerLists();
        SetDirty();
    }
}
