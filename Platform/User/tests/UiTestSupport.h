#pragma once
// A window class that records what it is sent, for the tests of this layer.
#include <functional>
#include <string>
#include <vector>

#include "User/testing/Headless.h"

namespace uitest {

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Every message reaching a "Recorder" window, in order.
std::vector<Seen>& Log();
// Messages of the given kinds only, as (window, message) pairs.
std::vector<std::pair<HWND, UINT>> LogOf(std::initializer_list<UINT> kinds);
// A per-test answer: returns true when it handled the message (result set).
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)>;
void SetHandler(Handler handler);
// Registers the classes once: "Recorder" (CS_DBLCLKS, white background) and
// "Plain" (no double clicks, no background).
void RegisterClasses();
HWND MakeTop(int x, int y, int width, int height, DWORD style = WS_POPUP | WS_VISIBLE, DWORD exStyle = 0);
HWND MakeChild(HWND parent, int id, int x, int y, int width, int height, DWORD style = WS_CHILD | WS_VISIBLE);
// Runs the loop until the script is used up and the queue is empty.
void Pump();

class UiTest : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace uitest
