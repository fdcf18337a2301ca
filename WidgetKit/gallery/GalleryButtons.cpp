// The hover, recessed, colour, step and skinned buttons in their faces: a
// face is shown by putting the button into its state (hovered through the
// hover flag, pressed through the button's pushed state, disabled).
#include <memory>

#include "KitGallery.h"
#include "WidgetKit/Colleague.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/KubomiButtons.h"
#include "WidgetKit/SkinButton.h"

namespace {

// Registers gallery entries that each build one owner-drawn button in a given face. The callbacks
// make the button in a shared_ptr, and Place creates its window and applies the State, except for
// the ColorButton entries, which create theirs directly. Setters such as SetRecessed or
// SetHighlighted run once the window exists. The enumerators count from 0 in the order of
// kStateNames, because the loop over the faces casts its index to State and takes the name from
// the same index.
enum class State { Normal, Disabled, Pressed, Hover };
const char* const kStateNames[] = {"normal", "disabled", "pressed", "hover"};

// Lets the gallery set the hover flag the pointer would set.
template <class Button>
struct Shown : Button {
    using Button::Button;
    // this-> is required: m_hover comes from a base that depends on the template parameter, and an
    // unqualified name would not be looked up there.
    void Hover() { this->m_hover = 1; }
};

template <class Button>
void Place(Button& button, CWnd& host, const char16_t* text, const CRect& rect, State state)
{
    button.Create(u"Button", text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rect, &host, 1000);
    button.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    if (state == State::Disabled) button.EnableWindow(FALSE);
    // Pressed also sets the hover flag, as a pointer pressing the button would be over it.
    // BM_SETSTATE then sets the pushed state without a click being reported.
    if (state == State::Hover || state == State::Pressed) button.Hover();
    if (state == State::Pressed) button.SendMessage(BM_SETSTATE, TRUE);
}

template <class Button, class... Args>
void Entry(const std::string& name, int width, int height, const char16_t* text, State state, Args... args)
{
    // Everything is captured by value, so the callback does not depend on Entry's arguments still
    // being there; text is kept as a bare pointer and has to be a literal or live as long.
    KitGalleryWindow(name, width, height, "buttons", [=](CWnd& host) -> std::shared_ptr<void> {
        auto button = std::make_shared<Shown<Button>>(args...);
        Place(*button, host, text, CRect(0, 0, width, height), state);
        return button;
    });
}

} // namespace

KIT_GALLERY_AREA(Buttons)
{
    for (int s = 0; s < 4; ++s) {
        const State state = static_cast<State>(s);
        const std::string suffix = kStateNames[s];
        Entry<RoundButton>("roundbutton-" + suffix, 80, 24, u"", state);
        Entry<RectButton>("rectbutton-" + suffix, 90, 30, u"Capture", state);
        Entry<DefaultButton>("defaultbutton-" + suffix, 80, 24, u"OK", state);
    }
    Entry<RoundButton>("roundbutton-caption", 80, 24, u"Cancel", State::Normal);
    // The digit in the name is the constructor flag: style 0 makes kubomi-recessed-1 with true,
    // style 1 makes kubomi-recessed-0 with false.
    for (int style = 0; style < 2; ++style)
        KitGalleryWindow("kubomi-recessed-" + std::to_string(1 - style), 80, 24, "buttons",
                         [style](CWnd& host) -> std::shared_ptr<void> {
                             auto button = std::make_shared<Shown<KubomiButton>>(style == 0);
                             Place(*button, host, u"", CRect(0, 0, 80, 24), State::Normal);
                             button->SetRecessed(true);
                             return button;
                         });
    KitGalleryWindow("colleague-kubomi-recessed", 100, 32, "buttons", [](CWnd& host) -> std::shared_ptr<void> {
        auto button = std::make_shared<Shown<ColleagueKubomiButton>>(true);
        Place(*button, host, u"Title", CRect(0, 0, 100, 32), State::Normal);
        button->SetRecessed(true);
        return button;
    });
    Entry<ColleagueKubomiButton>("colleague-kubomi-hover", 100, 32, u"Title", State::Hover, false);
    Entry<KubomiFontButton>("kubomifont-disabled", 80, 24, u"Bold", State::Disabled);
    KitGalleryWindow("colorbutton-disabled-red", 30, 20, "buttons", [](CWnd& host) -> std::shared_ptr<void> {
        auto button = std::make_shared<ColorButton>();
        button->Create(u"Button", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 30, 20), &host, 1000);
        button->EnableWindow(FALSE);
        // COLORREF holds red in the low byte, so 0x0000FF is pure red.
        button->SetColor(0x0000FF);
        return button;
    });
    KitGalleryWindow("colorbutton-blue", 30, 20, "buttons", [](CWnd& host) -> std::shared_ptr<void> {
        auto button = std::make_shared<ColorButton>();
        button->Create(u"Button", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 30, 20), &host, 1000);
        // Blue 192, green 80 and red 32, read from the high byte down.
        button->SetColor(0xC05020);
        return button;
    });
    KitGalleryWindow("navi1-highlighted", 120, 38, "buttons", [](CWnd& host) -> std::shared_ptr<void> {
        auto button = std::make_shared<Shown<NaviButton1>>();
        Place(*button, host, u"Start", CRect(0, 0, 120, 38), State::Normal);
        button->SetHighlighted(true);
        return button;
    });
    const struct {
        const char* name;
        bool upper, active;
        int height;
    } navi[] = {{"navi2-upper-active", true, true, 38}, {"navi2-lower-inactive", false, false, 10}};
    // n is copied into the callback, because the navi array ends with this function.
    for (const auto& n : navi)
        KitGalleryWindow(n.name, 185, n.height, "buttons", [n](CWnd& host) -> std::shared_ptr<void> {
            auto button = std::make_shared<Shown<NaviButton2>>(n.upper);
            Place(*button, host, u"", CRect(0, 0, 185, n.height), State::Normal);
            button->SetActive(n.active);
            button->SetHighlighted(true);
            return button;
        });
    KitGalleryWindow("iconbutton-hover", 120, 34, "buttons", [](CWnd& host) -> std::shared_ptr<void> {
        // The four ids sit nine places apart, and the roundButton table needs at least 32 entries
        // for the last. The table is read when the callback runs, not at registration.
        const auto& r = KitIds().roundButton;
        auto button = std::make_shared<Shown<IconButton>>(r[4], r[13], r[22], r[31], 0xF7F5F5);
        Place(*button, host, u"Help", CRect(0, 0, 120, 34), State::Hover);
        return button;
    });
}
