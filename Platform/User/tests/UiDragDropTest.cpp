// In-process drag and drop between two windows.
#include <cstring>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "User/DragDrop.h"

using namespace uitest;
using namespace Discaro::User;

namespace {

class UiControlDragDrop : public UiTest { };

// Counts references as the layer expects; never deleted through them.
template <class Interface>
class Counted : public Interface {
public:
    // Offers no further interfaces, and clears the out pointer as COM asks of a failed query.
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    // The first reference stands for the test's own object, so 2 means that the layer holds one
    // and 1 that it holds none.
    ULONG references = 1;
};

class Source final : public Counted<IDropSource> {
public:
    // Escape is looked at first, so it cancels even while the button is down. Otherwise the drag
    // goes on as long as the left button is held, and its release is the drop.
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override
    {
        if (escape) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// Writes down the calls it gets, so a test can compare their order, and keeps the bytes that were
// dropped.
class Target final : public Counted<IDropTarget> {
public:
    explicit Target(UINT format) : format_(format) { }
    HRESULT DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override
    {
        FORMATETC wanted{static_cast<CLIPFORMAT>(format_), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        // Compared with S_OK because S_FALSE, a refusal, also counts as success in COM. The answer
        // is kept for DragOver, which is not given the data object.
        accepts_ = data->QueryGetData(&wanted) == S_OK;
        events.push_back(accepts_ ? "enter" : "enter refused");
        *effect = accepts_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINTL, DWORD* effect) override
    {
        // Repeated calls are recorded once, so the expected list does not depend on how many moves
        // the layer reports. DragEnter has always added an entry before this, so back() is valid.
        if (events.back() != "over") events.push_back("over");
        *effect = accepts_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT DragLeave() override
    {
        events.push_back("leave");
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override
    {
        FORMATETC wanted{static_cast<CLIPFORMAT>(format_), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (data->GetData(&wanted, &medium) == S_OK) {
            // The block has no closing NUL, so its length comes from GlobalSize.
            dropped.assign(static_cast<const char*>(GlobalLock(medium.hGlobal)), GlobalSize(medium.hGlobal));
            GlobalUnlock(medium.hGlobal);
            // The receiver must release the medium that GetData filled in.
            ReleaseStgMedium(&medium);
        }
        events.push_back("drop");
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    std::vector<std::string> events;
    std::string dropped;

private:
    UINT format_;
    bool accepts_ = false;
};

} // namespace

TEST_F(UiControlDragDrop, DragBetweenWindowsDropsItsFormat)
{
    const UINT format = RegisterClipboardFormatW(u"Discaro Chapter");
    // Format names ignore case, so both spellings must give the same number.
    EXPECT_EQ(format, RegisterClipboardFormatW(u"discaro chapter"));
    HWND from = MakeTop(0, 0, 200, 200);
    HWND to = MakeTop(300, 0, 200, 200);
    HWND inner = MakeChild(to, 5, 20, 20, 100, 100); // its registered ancestor takes the drop
    Target target(format);
    ASSERT_EQ(RegisterDragDrop(to, &target), S_OK);
    // The refused second registration must not take a reference either, which the count of 2 below
    // confirms.
    EXPECT_EQ(RegisterDragDrop(to, &target), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(target.references, 2u);

    struct Case {
        const char* name;
        bool escape;
        HRESULT result;
        DWORD effect;
        std::vector<std::string> events;
    } cases[] = {
        {"released over the target", false, DRAGDROP_S_DROP, DROPEFFECT_COPY, {"enter", "over", "drop"}},
        {"Escape on the way", true, DRAGDROP_S_CANCEL, DROPEFFECT_NONE, {"enter", "over", "leave"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.events.clear();
        target.dropped.clear();
        IDataObject* data = CreateDataObject();
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 5);
        std::memcpy(GlobalLock(block), "ch-07", 5);
        FORMATETC etc{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{TYMED_HGLOBAL, block, nullptr};
        // TRUE hands the block over to the data object, so the test does not free it.
        ASSERT_EQ(data->SetData(&etc, &medium, TRUE), S_OK);
        Source source;
        // Starts as a failure, so a drag that never began cannot pass for a result.
        HRESULT result = E_FAIL;
        DWORD effect = 0;
        // The drag starts inside the button-down message, and DoDragDrop then runs until the drop
        // or cancel, so the remaining script steps are played within it. The second case presses
        // at the same point and may arrive as a double click.
        SetHandler([&](HWND w, UINT m, WPARAM, LPARAM, LRESULT&) {
            if (w == from && (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK))
                result = DoDragDrop(data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
            return false;
        });
        ScriptButtonDown(50, 50);
        ScriptMouseMove(250, 60); // nobody's
        // The inner child covers 320 to 420 across and 20 to 120 down, so this point and the next
        // are both over it. They give one enter and then over.
        ScriptMouseMove(350, 60); // the child of the target
        ScriptMouseMove(360, 70);
        if (c.escape) ScriptKey(VK_ESCAPE);
        ScriptButtonUp(360, 70);
        Pump();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(effect, c.effect);
        EXPECT_EQ(target.events, c.events);
        EXPECT_EQ(target.dropped, c.escape ? "" : "ch-07");
        // The capture taken for the drag must be given back after a cancel as well as after a
        // drop.
        EXPECT_EQ(GetCapture(), nullptr);
        // The handler refers to locals of this pass, so it is removed before they go away.
        SetHandler(nullptr);
        data->Release();
        (void)inner;
    }
    EXPECT_EQ(target.references, 2u); // the layer gave back what it took during the drags
    EXPECT_EQ(RevokeDragDrop(to), S_OK);
    EXPECT_EQ(RevokeDragDrop(to), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(target.references, 1u);
}
