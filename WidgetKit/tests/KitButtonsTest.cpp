// The owner-drawn buttons with the probe bundle: which face each family
// shows through hover, press, leave, focus and disable sequences, where
// captions and glyphs go, the colleague wiring, and the probe renders of
// the gallery.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KitPixels.h"
#include "KitTestSupport.h"
#include "WidgetKit/Colleague.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/KubomiButtons.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;
using KitTesting::Rgb;

using KitTesting::ToRgb;

// Gives each test a visible popup parent at (100, 100), because an owner-drawn button gets its
// WM_DRAWITEM requests through its parent. The buttons are locals of the test bodies, so they are
// gone before TearDown destroys the parent.
class KitButtons : public KitTesting::KitProbeTest {
protected:
    void SetUp() override
    {
        KitProbeTest::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without a parent. TearDown is still called.
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 100, 100, 300, 120, nullptr, nullptr));
    }
    void TearDown() override
    {
        parent.DestroyWindow();
        KitProbeTest::TearDown();
    }

    // Puts the button at the parent's top left corner with BS_OWNERDRAW. The position is the same
    // for every button, so two placed in one test overlap. The pixel coordinates in the tests are
    // relative to the button and depend on the width and height passed here.
    void Place(CButton& button, const char16_t* text = u"", int width = 80, int height = 24)
    {
        ASSERT_TRUE(button.Create(u"Button", text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, width, height),
                                  &parent, 1000));
        // The caption measurements depend on the font, so it is set explicitly. A stock font is
        // shared by the system and needs no deletion; FALSE asks for no redraw.
        button.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    }

    std::uint32_t Pixel(CWnd& button, int x, int y) { return KitTesting::WindowPixel(button, x, y); }
    // Gives the bounding box of the pixels in one colour, which is how the tests find a caption.
    // The colour is a COLORREF, so 0x402B27 means red 0x27, green 0x2B, blue 0x40.
    CRect Box(CWnd& button, COLORREF colour) { return CRect(KitTesting::BoxOfColour(button, colour, 24)); }

    CWnd parent;
};

// The inputs a test can feed to a button. CursorOut differs from Leave: it moves the real cursor
// without telling the button, while Leave sends the message and leaves the cursor where it is.
enum class Step { Move, Leave, Press, Release, Focus, CursorOut, Disable, Enable, Recess };

// Performs one step by sending messages, not posting them, so the button has handled the step when
// this returns and no message loop is needed.
void Apply(CButton& button, Step step)
{
    RECT r{};
    button.GetWindowRect(&r);
    switch (step) {
    case Step::Move:
        ::SetCursorPos(r.left + 5, r.top + 5);
        // The cursor is already at the matching screen point, so a button that asks for the real
        // cursor position and one that trusts the message coordinates agree that the pointer is
        // inside.
        button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        break;
    case Step::Leave: button.SendMessage(WM_MOUSELEAVE); break;
    // BM_SETSTATE changes only the pushed state. Unlike a real mouse press it takes no capture and
    // sends no click notification to the parent.
    case Step::Press: button.SendMessage(BM_SETSTATE, TRUE); break;
    case Step::Release: button.SendMessage(BM_SETSTATE, FALSE); break;
    case Step::Focus: button.SetFocus(); break;
    case Step::CursorOut: ::SetCursorPos(r.right + 20, r.bottom + 20); break;
    case Step::Disable: button.EnableWindow(FALSE); break;
    case Step::Enable: button.EnableWindow(TRUE); break;
    case Step::Recess: break;
    }
}

// Faces by their first bitmap: normal, disabled, pressed, hover.
enum Face { N, D, P, H };

// One kind of button together with the pictures it should show. The factory makes a new object for
// every sequence, so hover or pressed state cannot carry over from one sequence to the next.
struct Family {
    const char* name;
    std::function<std::unique_ptr<CButton>()> make;
    // Indexed with Face, so the order must stay normal, disabled, pressed, hover. A pressed
    // RoundButton, for example, looks up ids[P], the third entry, round[18].
    std::array<unsigned, 4> ids; // the bitmap at (0, 0) per face
};

std::vector<Family> Families()
{
    // The round and rect sets hold nine ids per face, so the first bitmaps of the four faces stand
    // at 0, 9, 18 and 27.
    const auto& round = EditingKitResourceIds().roundButton;
    const auto& rect = EditingKitResourceIds().rectButton;
    const auto& arrow = EditingKitResourceIds().defaultButton; // any twelve distinct ids
    // Static, because the ArrowButton factory below names the array without capturing it and runs
    // after this function has returned. It takes three ids from each group of nine, so its faces
    // start at 0, 3, 6 and 9.
    static const UINT arrowIds[12] = {arrow[0],  arrow[1],  arrow[2],  arrow[9],  arrow[10], arrow[11],
                                      arrow[18], arrow[19], arrow[20], arrow[27], arrow[28], arrow[29]};
    return {
        {"RoundButton", [] { return std::make_unique<RoundButton>(); }, {round[0], round[9], round[18], round[27]}},
        {"RectButton", [] { return std::make_unique<RectButton>(); }, {rect[0], rect[9], rect[18], rect[27]}},
        {"ColleagueHotButton",
         [] { return std::make_unique<ColleagueHotButton>(EditingKitResourceIds().roundButton.data()); },
         {round[0], round[9], round[18], round[27]}},
        {"HotIcon", [] { return std::make_unique<HotIcon>(415, 388, 397, 406); }, {415, 388, 397, 406}},
        {"ColleagueHotIcon",
         [] { return std::make_unique<ColleagueHotIcon>(415, 388, 397, 406); },
         {415, 388, 397, 406}},
        {"IconButton", [] { return std::make_unique<IconButton>(415, 388, 397, 406, 0xF7F5F5); }, {415, 388, 397, 406}},
        {"ColleagueIconButton",
         [] { return std::make_unique<ColleagueIconButton>(415, 388, 397, 406); },
         {415, 388, 397, 406}},
        {"ArrowButton",
         [] { return std::make_unique<ArrowButton>(arrowIds, 0); },
         {arrowIds[0], arrowIds[3], arrowIds[6], arrowIds[9]}},
        {"KubomiButton", [] { return std::make_unique<KubomiButton>(true); }, {rect[0], rect[9], rect[18], rect[27]}},
        {"ColleagueKubomiButton",
         [] { return std::make_unique<ColleagueKubomiButton>(true); },
         {rect[0], rect[9], rect[18], rect[27]}},
    };
}

// A named list of steps for a newly placed button and the face expected at the end. The faces in
// between are not checked.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
    Face face;
};

// The face after each sequence, the same for every hover family.
const Sequence kSequences[] = {
    {"untouched", {}, N},
    {"pointer over", {Step::Move}, H},
    {"pointer over and gone", {Step::Move, Step::Leave}, N},
    {"pressed", {Step::Move, Step::Press}, P},
    {"pressed and released", {Step::Move, Step::Press, Step::Release}, H},
    {"focused, pointer inside", {Step::Focus, Step::Move}, H},
    {"focused, pointer left unannounced", {Step::Focus, Step::Move, Step::CursorOut}, N},
    {"unfocused, pointer left unannounced", {Step::Move, Step::CursorOut}, H},
    {"disabled", {Step::Disable}, D},
    {"disabled while hovered", {Step::Move, Step::Disable}, H},
    {"disabled, then left", {Step::Move, Step::Disable, Step::Leave}, D},
    {"enabled again", {Step::Disable, Step::Enable}, N},
};

} // namespace

// Runs every family through every sequence. The less obvious expectations are that hover wins over
// disabled until WM_MOUSELEAVE arrives, and that a cursor gone without a message is noticed by a
// focused button only.
TEST_F(KitButtons, EveryHoverFamilyShowsTheFaceOfItsState)
{
    for (const Family& family : Families())
        for (const Sequence& sequence : kSequences) {
            // The cursor is not put back between sequences, so it may already lie over the new
            // button. The untouched case still expects the normal face: the button counts as
            // hovered only after a mouse move message.
            std::unique_ptr<CButton> button = family.make();
            Place(*button);
            for (Step step : sequence.steps) Apply(*button, step);
            EXPECT_EQ(Pixel(*button, 0, 0), ProbePixel(family.ids[sequence.face]))
                << family.name << ", " << sequence.name;
            // Destroyed while the object is still whole. Once the base destructors run, virtual
            // calls no longer reach the derived class.
            button->DestroyWindow();
        }
}

TEST_F(KitButtons, CaptionMovesOnlyItsLeftAndTopEdgesWhilePressed)
{
    // A centred caption shifts by half the two pixels; the IconButton's
    // left-aligned one by the full two.
    const struct {
        const char* name;
        std::function<std::unique_ptr<CButton>()> make;
        // Expected shift of the caption. Moving only the left edge of a 120 pixel wide area by two
        // moves its centre from 60 to 61, hence 1. In the same way the middle of 34 rows goes from
        // 17 to 18, also for the IconButtons, whose text is centred vertically.
        int dx, dy;
    } cases[] = {
        {"RoundButton", [] { return std::make_unique<RoundButton>(); }, 1, 1},
        {"ColleagueHotButton",
         [] { return std::make_unique<ColleagueHotButton>(EditingKitResourceIds().roundButton.data()); }, 1, 1},
        {"IconButton", [] { return std::make_unique<IconButton>(415, 388, 397, 406, 0xF7F5F5); }, 2, 1},
        {"ColleagueIconButton", [] { return std::make_unique<ColleagueIconButton>(415, 388, 397, 406); }, 2, 1},
    };
    for (const auto& c : cases) {
        auto button = c.make();
        Place(*button, u"Wg", 120, 34);
        Apply(*button, Step::Move);
        // Measured with the pointer already over the button, so the press is the only change
        // between the two boxes.
        const CRect before = Box(*button, 0x402B27);
        Apply(*button, Step::Press);
        const CRect after = Box(*button, 0x402B27);
        // An empty box would mean no caption was found, and comparing its edges would say nothing
        // about movement.
        ASSERT_FALSE(before.IsRectEmpty()) << c.name;
        EXPECT_EQ(after.left - before.left, c.dx) << c.name;
        EXPECT_EQ(after.top - before.top, c.dy) << c.name;
        button->DestroyWindow();
    }
}

// Checks both sides of the icon's edge: the last pixel inside the square is still picture, and the
// next one to the right or below is background. For size 30 these are (29, 29), (30, 5) and (5,
// 30).
TEST_F(KitButtons, IconButtonsKeepTheirIconSquareAndCaptionColumn)
{
    const struct {
        const char* name;
        std::function<std::unique_ptr<CButton>()> make;
        int iconSize, captionLeft;
        // The first case passes its own colour, 0x00FF00, to show that the constructor argument is
        // used. The colleague takes none and is expected to fill with 245, 245, 247, which is
        // 0xF7F5F5 as a COLORREF.
        std::uint32_t background;
    } cases[] = {
        {"IconButton", [] { return std::make_unique<IconButton>(415, 388, 397, 406, 0x00FF00); }, 30, 32,
         Rgb(0, 255, 0)},
        {"ColleagueIconButton", [] { return std::make_unique<ColleagueIconButton>(415, 388, 397, 406); }, 29, 31,
         Rgb(245, 245, 247)},
    };
    for (const auto& c : cases) {
        auto button = c.make();
        Place(*button, u"Wg", 120, 34);
        EXPECT_EQ(Pixel(*button, c.iconSize - 1, c.iconSize - 1), ProbePixel(415)) << c.name;
        EXPECT_EQ(Pixel(*button, c.iconSize, 5), c.background) << c.name;
        EXPECT_EQ(Pixel(*button, 5, c.iconSize), c.background) << c.name;
        const CRect text = Box(*button, 0x402B27);
        EXPECT_GE(text.left, c.captionLeft) << c.name;
        // The box starts at the first coloured pixel and not at the text rectangle, so up to two
        // pixels are allowed for the space before the W.
        EXPECT_LE(text.left, c.captionLeft + 2) << c.name;
        button->DestroyWindow();
    }
}

// Face and caption follow different rules here: the face stays hovered because no leave message
// was sent, while the caption colour follows the enabled state at once.
TEST_F(KitButtons, DisabledCaptionsTurnGreyEvenWhileTheFaceStaysHovered)
{
    RoundButton button;
    Place(button, u"OK");
    Apply(button, Step::Move);
    Apply(button, Step::Disable);
    EXPECT_EQ(Pixel(button, 0, 0), ProbePixel(410)); // still the hover face
    // The normal caption colour must be gone altogether, so that the grey text has replaced it and
    // was not drawn over it.
    EXPECT_TRUE(Box(button, 0x402B27).IsRectEmpty());
    EXPECT_FALSE(Box(button, 0xC0C0C0).IsRectEmpty());
}

// The recessed state outranks hover, press and disable for both styles. Each step list starts from
// a new button that is recessed before the first step.
TEST_F(KitButtons, RecessedButtonsKeepTheirRecessedFace)
{
    const auto& ids = EditingKitResourceIds();
    for (bool style : {true, false}) {
        const unsigned corner = style ? ids.kubomiRecessedStyle[0] : ids.kubomiRecessedPlain[0];
        for (const auto& steps :
             std::vector<std::vector<Step>>{{}, {Step::Move}, {Step::Move, Step::Press}, {Step::Disable}}) {
            KubomiButton button(style);
            Place(button, u"Wg");
            button.SetRecessed(true);
            for (Step s : steps) Apply(button, s);
            EXPECT_EQ(Pixel(button, 0, 0), ProbePixel(corner)) << style << " " << steps.size();
            button.DestroyWindow();
        }
    }
}

// Covers the colleague's glyph, which changes with the face: 881 normal, 883 hovered, 880
// recessed. Recessing also moves the probed point from (7, 8) to (12, 13), five pixels right and
// down.
TEST_F(KitButtons, RecessedColleagueMovesItsGlyphAndKeepsItsCaptionStill)
{
    ColleagueKubomiButton button(true);
    Place(button, u"Wg", 120, 34);
    EXPECT_EQ(Pixel(button, 7, 8), ProbePixel(881));
    Apply(button, Step::Move);
    EXPECT_EQ(Pixel(button, 7, 8), ProbePixel(883));
    button.SetRecessed(true);
    EXPECT_EQ(Pixel(button, 12, 13), ProbePixel(880));
    // Together with (12, 13) this spans the glyph's area, 16 by 11 pixels with both ends counted.
    EXPECT_EQ(Pixel(button, 27, 23), ProbePixel(880));
    EXPECT_EQ(Pixel(button, 11, 12), ProbePixel(248)); // the recessed centre around it
    const CRect still = Box(button, 0x402B27);
    Apply(button, Step::Press);
    // Compares all four edges, so the caption may neither move nor change size. The other button
    // kinds shift theirs when pressed.
    EXPECT_EQ(Box(button, 0x402B27), still);
}

// Watches the update region to tell whether a setter asked for a repaint. No messages are
// dispatched between the setter and the check, so a requested WM_PAINT stays pending and can be
// seen.
TEST_F(KitButtons, SettingTheCurrentValueDoesNotRepaint)
{
    KubomiButton kubomi(false);
    Place(kubomi);
    NaviButton2 navi(true);
    Place(navi);
    struct Case {
        const char* name;
        CWnd* button;
        // The same setter passes the value a new button starts with: not recessed, active, not
        // highlighted. A changed default would have to be followed here.
        std::function<void()> same, changed;
    } cases[] = {
        {"SetRecessed", &kubomi, [&] { kubomi.SetRecessed(false); }, [&] { kubomi.SetRecessed(true); }},
        {"SetActive", &navi, [&] { navi.SetActive(true); }, [&] { navi.SetActive(false); }},
        {"SetHighlighted", &navi, [&] { navi.SetHighlighted(false); }, [&] { navi.SetHighlighted(true); }},
    };
    for (Case& c : cases) {
        ::ValidateRect(*c.button, nullptr);
        // The region was emptied just before, which matters for navi: the SetActive case leaves it
        // invalid, and the SetHighlighted case would otherwise fail at once.
        c.same();
        RECT update{};
        EXPECT_FALSE(::GetUpdateRect(*c.button, &update, FALSE)) << c.name;
        c.changed();
        EXPECT_TRUE(::GetUpdateRect(*c.button, &update, FALSE)) << c.name;
    }
}

// Checks the fill and the frame of a swatch in both states. Disabling turns the black outer edge
// to 192 grey and puts white inside it.
TEST_F(KitButtons, ColourSwatchesGreyTheirColourWhenDisabled)
{
    const struct {
        COLORREF colour;
        // The values here all equal (red + green + blue + 256) / 4, rounded down. Pure red gives
        // 511 / 4 = 127, 0x010203 gives 262 / 4 = 65, black gives 64 and white 255.
        int grey;
    } cases[] = {{0x0000FF, 127}, {0x000000, 64}, {0xFFFFFF, 255}, {0x010203, 65}, {0x808080, 160}};
    for (const auto& c : cases) {
        ColorButton button;
        Place(button, u"", 30, 20);
        EXPECT_EQ(button.SetColor(c.colour), 1);
        EXPECT_EQ(Pixel(button, 15, 10), ToRgb(c.colour));
        EXPECT_EQ(Pixel(button, 0, 0), Rgb(0, 0, 0));
        button.EnableWindow(FALSE);
        EXPECT_EQ(Pixel(button, 15, 10), Rgb(c.grey, c.grey, c.grey)) << std::hex << c.colour;
        EXPECT_EQ(Pixel(button, 0, 0), Rgb(192, 192, 192));
        EXPECT_EQ(Pixel(button, 2, 2), Rgb(255, 255, 255));
        EXPECT_EQ(button.SetSelected(1), 1);
        EXPECT_EQ(Pixel(button, 15, 10), Rgb(c.grey, c.grey, c.grey)); // the selection does not show
        button.DestroyWindow();
    }
}

TEST_F(KitButtons, SelectButtonShowsItsPictureAndAlwaysRedraws)
{
    // The first id is the unselected picture and the second the selected one. Hover and press
    // change neither, as the steps below show.
    SelectButton button(415, 406);
    Place(button);
    EXPECT_EQ(Pixel(button, 40, 12), ProbePixel(415));
    EXPECT_EQ(button.SetSelected(true), 1);
    EXPECT_EQ(Pixel(button, 40, 12), ProbePixel(406));
    Apply(button, Step::Move);
    Apply(button, Step::Press);
    EXPECT_EQ(Pixel(button, 40, 12), ProbePixel(406));
    ::ValidateRect(button, nullptr);
    EXPECT_EQ(button.SetSelected(true), 1); // the same value still repaints (at once)
}

// The step button's ids come in groups of three: active at 0, active and hovered at 3, inactive at
// 6, inactive and hovered at 9. The corner pixel shows the first id of the chosen group.
TEST_F(KitButtons, StepButtonsChooseTheirHighlightSet)
{
    const auto& ids = EditingKitResourceIds();
    const struct {
        bool upper, active, hovered;
        unsigned left;
    } cases[] = {
        {true, true, false, ids.naviUpper[0]},  {true, true, true, ids.naviUpper[3]},
        {true, false, false, ids.naviUpper[6]}, {true, false, true, ids.naviUpper[9]},
        {false, true, false, ids.naviLower[0]}, {false, false, true, ids.naviLower[9]},
    };
    for (const auto& c : cases) {
        NaviButton2 button(c.upper);
        Place(button, u"", 185, 38);
        button.SetActive(c.active);
        // On in every case, so the choice between the groups depends only on the active and
        // hovered flags.
        button.SetHighlighted(true);
        if (c.hovered) Apply(button, Step::Move);
        EXPECT_EQ(Pixel(button, 0, 0), ProbePixel(c.left)) << c.upper << c.active << c.hovered;
        button.DestroyWindow();
    }
    // NaviButton1 has one highlight set that wins over both hover and press.
    NaviButton1 start;
    Place(start, u"", 120, 38);
    start.SetHighlighted(true);
    Apply(start, Step::Move);
    Apply(start, Step::Press);
    EXPECT_EQ(Pixel(start, 0, 0), ProbePixel(ids.naviHighlight[0])); // the highlight even while pressed
}

// ---- Colleagues ----

namespace {

// Keeps the colleagues that reported a change, in order of arrival. It does not own them, so they
// must outlive any use of the list.
struct RecordingMediator : AbstractMediator {
    std::vector<AbstractColleague*> changed;
    void ColleagueChanged(AbstractColleague* colleague) override { changed.push_back(colleague); }
    // The tests build and connect their colleagues themselves.
    void CreateColleagues() override { }
};

} // namespace

// Calls Enable at three stages of a button's life: before its window exists, while it exists, and
// after it is destroyed. The first and last must do nothing.
TEST_F(KitButtons, ColleagueButtonsEnableTheirWindowOnlyWhenTheyHaveOne)
{
    std::vector<std::unique_ptr<ColleagueButton>> colleagues;
    colleagues.push_back(std::make_unique<ColleagueButton>());
    colleagues.push_back(std::make_unique<ColleagueHotButton>(EditingKitResourceIds().roundButton.data()));
    colleagues.push_back(std::make_unique<ColleagueHotIcon>(415, 388, 397, 406));
    colleagues.push_back(std::make_unique<ColleagueIconButton>(415, 388, 397, 406));
    colleagues.push_back(std::make_unique<ColleagueKubomiButton>(false));
    for (auto& colleague : colleagues) {
        colleague->Enable(false); // no window yet: nothing happens
        Place(*colleague);
        // Going through the abstract part checks the call as a mediator would make it, knowing
        // only the AbstractColleague interface.
        AbstractColleague& part = *colleague;
        part.Enable(false);
        EXPECT_FALSE(colleague->IsWindowEnabled());
        part.Enable(true);
        EXPECT_TRUE(colleague->IsWindowEnabled());
        colleague->DestroyWindow();
        // The object outlives its window, so the check for a window has to be made on each call
        // and not just once.
        part.Enable(false);
    }
    // A disabled hot colleague that is not hovered shows its disabled face.
    ColleagueHotButton hot(EditingKitResourceIds().roundButton.data());
    Place(hot);
    static_cast<AbstractColleague&>(hot).Enable(false);
    // 392 is the corner of the disabled round face. No mouse move was sent, so hover does not hide
    // it.
    EXPECT_EQ(Pixel(hot, 0, 0), ProbePixel(392));
}

// Enable means something else for these two: the check box is hidden or shown while its window
// stays enabled, and the radio button ignores the call.
TEST_F(KitButtons, CheckBoxColleaguesShowOrHideAndRadioColleaguesStayAsTheyAre)
{
    ColleagueVarnisCheckBox check(false, 0xF7F5F5);
    ColleagueVarnisRadioButton radio;
    static_cast<AbstractColleague&>(check).Enable(false); // no window yet
    ASSERT_TRUE(check.Create(u"Button", u"", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(0, 0, 80, 20), &parent, 1));
    ASSERT_TRUE(
        radio.Create(u"Button", u"", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(0, 30, 80, 50), &parent, 2));
    AbstractColleague& checkPart = check;
    AbstractColleague& radioPart = radio;
    checkPart.Enable(false);
    // IsWindowVisible also needs a visible parent, which the fixture provides, so the result here
    // reflects the check box alone.
    EXPECT_FALSE(check.IsWindowVisible());
    EXPECT_TRUE(check.IsWindowEnabled());
    checkPart.Enable(true);
    EXPECT_TRUE(check.IsWindowVisible());
    radioPart.Enable(false);
    EXPECT_TRUE(radio.IsWindowVisible());
    EXPECT_TRUE(radio.IsWindowEnabled());
}

// A colleague has one mediator at a time: setting the second replaces the first, which then hears
// nothing.
TEST_F(KitButtons, ChangedReachesTheMediatorSetLastAndNothingBeforeOne)
{
    ColleagueButton button;
    AbstractColleague& colleague = button;
    colleague.Changed(); // no mediator: ignored
    RecordingMediator first, second;
    colleague.SetMediator(&first);
    colleague.SetMediator(&second);
    colleague.Changed();
    EXPECT_TRUE(first.changed.empty());
    ASSERT_EQ(second.changed.size(), 1u);
    EXPECT_EQ(second.changed[0], &colleague);
    // Compared as void pointers because a typed comparison would convert the button's address to
    // its colleague part and find them equal. The raw addresses differ, so a button must not be
    // cast to a colleague by way of void.
    EXPECT_NE(static_cast<void*>(second.changed[0]), static_cast<void*>(&button)); // the colleague part
}

// ---- The gallery's probe renders ----

TEST(KitButtonsProbe, RoundButtonFacesAndRecessedSets)
{
    // Each face has nine consecutive ids with the centre four below the corner: the corners are
    // 392, 401, 410 and 419, nine apart.
    const struct {
        const char* face;
        unsigned corner, centre;
    } faces[] = {{"normal", 419, 415}, {"disabled", 392, 388}, {"pressed", 401, 397}, {"hover", 410, 406}};
    for (const auto& f : faces)
        ExpectProbePixels(std::string("roundbutton-") + f.face,
                          {{0, 0, ProbePixel(f.corner)}, {40, 12, ProbePixel(f.centre)}});
    ExpectProbePixels("kubomi-recessed-1", {{0, 0, ProbePixel(242)}});
    ExpectProbePixels("kubomi-recessed-0", {{0, 0, ProbePixel(472)}});
}

// Uses no fixture, since the renders are looked up by name and no button window is made here.
TEST(KitButtonsProbe, ColourAndStepButtons)
{
    // Agrees with the live swatch test: the disabled red centre is (255 + 256) / 4 = 127.
    ExpectProbePixels("colorbutton-disabled-red",
                      {{0, 0, Rgb(192, 192, 192)}, {1, 1, Rgb(255, 255, 255)}, {15, 10, Rgb(127, 127, 127)}});
    // Probes the corner and the middle, so that a wrong piece at either place shows up.
    ExpectProbePixels("navi2-upper-active", {{0, 0, ProbePixel(555)}, {90, 19, ProbePixel(551)}});
    ExpectProbePixels("navi2-lower-inactive", {{0, 0, ProbePixel(572)}, {90, 5, ProbePixel(568)}});
}
