// A media graph's events posted to the window its owner names.
#include <gtest/gtest.h>

#include "Com/Com.h"
#include "MediaGraph/FilterGraph.h"
#include "UiMfcTestWindows.h"

namespace {

template <class T> struct Held {
    T* p = nullptr;
    ~Held()
    {
        if (p) p->Release();
    }
};

TEST(UiMfcMediaNotify, EveryEventPostsTheMessageWithTheInstanceData)
{
    uimfc::UseHeadless();
    Held<IMediaEventEx> events;
    ASSERT_EQ(CreateFilterGraph(nullptr, IID_IMediaEventEx, reinterpret_cast<void**>(&events.p)), S_OK);
    Held<IMediaEventSink> sink;
    ASSERT_EQ(events.p->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink.p)), S_OK);
    std::vector<LPARAM> received;
    const UINT message = 0x8000 + 5;
    HWND window = uimfc::MakeRecordingWindow(message, &received);
    ASSERT_NE(window, nullptr);

    // An event waiting before the window is named is announced at once.
    ASSERT_EQ(sink.p->Notify(EC_USER + 1, 0, 0), S_OK);
    ASSERT_EQ(events.p->SetNotifyWindow(reinterpret_cast<OAHWND>(window), message, 42), S_OK);
    ASSERT_EQ(sink.p->Notify(EC_USER + 2, 0, 0), S_OK);
    EXPECT_EQ(uimfc::DispatchQueued(), 2);
    EXPECT_EQ(received, (std::vector<LPARAM>{42, 42}));

    // AM_MEDIAEVENT_NONOTIFY and a null window both stop the posts.
    ASSERT_EQ(events.p->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY), S_OK);
    ASSERT_EQ(sink.p->Notify(EC_USER + 3, 0, 0), S_OK);
    ASSERT_EQ(events.p->SetNotifyFlags(0), S_OK);
    ASSERT_EQ(events.p->SetNotifyWindow(0, 0, 0), S_OK);
    ASSERT_EQ(sink.p->Notify(EC_USER + 4, 0, 0), S_OK);
    EXPECT_EQ(uimfc::DispatchQueued(), 0);
    EXPECT_EQ(received.size(), 2u);
    uimfc::DestroyTestWindow(window);
}

} // namespace
