#pragma once
// The automatic screen's control panel: the source (camcorder or analog
// input, which input, how many minutes), the DVD title, the menu theme with
// its live preview and sample music, the mute switch, and the settings,
// help, About and exit buttons. It decides nothing itself: it posts the
// screen's registered messages to its parent and reaches the theme manager
// through the screen's facade.
#include <cstdint>

#include "Mfc/AfxDialog.h"
#include "Mfc/AfxGdi.h"
#include "QuickoraPreview.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/VarnisEdit.h"
#include "WidgetKit/VarnisRadioCheck.h"

namespace Varnis {

class AbstractQuickoraRectBuilder;
class AbstractQuickoraVisitor;
class ILDvdTheme;
class QuickoraFacade;

// What the screen learnt of the sources: whether analog capture is
// possible and which of the TV software's inputs are there.
struct QuickoraSourceFlags {
    bool analogPossible = false;
    bool inputA = false;
    bool inputB = false;
    bool inputC = false;
};

class QuickoraThemeDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplate = 131;
    static constexpr std::uint32_t kMinMinutes = 1;
    static constexpr std::uint32_t kMaxMinutes = 120;

    explicit QuickoraThemeDialog(QuickoraFacade* facade);
    ~QuickoraThemeDialog() override;

    void Accept(AbstractQuickoraVisitor& visitor);
    void SetRectBuilder(const AbstractQuickoraRectBuilder* builder) { m_builder = builder; }
    void SetCaptureSources(const QuickoraSourceFlags& flags);
    const QuickoraSourceFlags& GetSourceFlags() const { return m_sources; }
    std::uint32_t GetCaptureMinutes() const { return m_minutes; }
    // Ends an open theme selection with IDCANCEL.
    void CloseThemeSelection();
    // The active theme into the preview, its name under it, its music.
    void RefreshTheme();
    void ApplyPreviewMute();

    Quickora::ThemePreviewMonitor& GetPreview() { return m_preview; }
    VarnisCheckBox& GetMuteBox() { return m_mute; }
    VarnisCheckBox& GetCheckBox() { return m_check; }
    VarnisEdit& GetTitleEdit() { return m_title; }
    VarnisEdit& GetMinutesEdit() { return m_minutesEdit; }
    VarnisRadioButton& GetCamcorderRadio() { return m_camcorderRadio; }
    VarnisRadioButton& GetAnalogRadio() { return m_analogRadio; }
    VarnisRadioButton& GetInput1Radio() { return m_input1; }
    VarnisRadioButton& GetInput2Radio() { return m_input2; }
    IconButton& GetIconButton(int index) { return *m_iconButtons[index]; }
    // A control of the template by id (null before the window exists).
    CWnd* Control(UINT id);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;

protected:
    void OnOK() override { }
    void OnCancel() override { }
    void OnClose();
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    void OnCamcorder();
    void OnAnalog();
    void OnInput1();
    void OnInput2();
    void OnStart();
    void OnSettings();
    void OnHelp();
    void OnAbout();
    void OnExit();
    void OnTheme();
    void OnMute() { ApplyPreviewMute(); }
    void OnIncrement() { StepMinutes(+1); }
    void OnDecrement() { StepMinutes(-1); }

private:
    void Post(UINT message, WPARAM first);
    void StepMinutes(int step);
    // The minutes from the edit, checked to lie in 1 to 120; false (and
    // nothing kept) for anything else.
    bool ReadMinutes(std::uint32_t& minutes);
    const ILDvdTheme* ActiveTheme();

    VarnisEdit m_minutesEdit;
    HotIcon m_decrement;
    HotIcon m_increment;
    VarnisRadioButton m_input1;
    VarnisRadioButton m_input2;
    VarnisRadioButton m_analogRadio;
    VarnisRadioButton m_camcorderRadio;
    GroupBox m_inputGroup;
    GroupBox m_minutesGroup;
    VarnisEdit m_title;
    VarnisCheckBox m_mute;
    VarnisCheckBox m_check;
    DefaultButton m_start;
    RectButton m_themeButton;
    IconButton m_about;
    IconButton m_help;
    IconButton m_settings;
    IconButton m_exit;
    IconButton* m_iconButtons[4];
    Quickora::ThemePreviewMonitor m_preview;

    QuickoraFacade* m_facade;
    const AbstractQuickoraRectBuilder* m_builder = nullptr;
    QuickoraSourceFlags m_sources;
    std::uint32_t m_minutes = 60;
    CDialog* m_themeSelection = nullptr;
    CBitmap* m_background[9];
    CBitmap* m_frameTop[3];
    CBitmap* m_frameBody[3];
    CBitmap* m_bandLeft;
    CBitmap* m_bandRight;
    CBitmap* m_bandTop;
    CBitmap* m_bandBottom;
    CBitmap* m_separator;
    CBrush m_panelBrush;
    CBrush m_barBrush;
};

} // namespace Varnis
