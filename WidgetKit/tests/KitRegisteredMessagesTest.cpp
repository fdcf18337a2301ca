// The registered GUI messages: 126 distinct names in their fixed order, each
// registered once to a distinct number that every thread and a second
// registration by any case of the name find again.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "User/User.h"
#include "WidgetKit/RegisteredMessages.h"

namespace {

std::u16string Lower(std::u16string s)
{
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

TEST(KitRegisteredMessages, NamesAreDistinctAndInTheirOrder)
{
    ASSERT_EQ(Varnis::GuiMessageCount(), 126);
    const char16_t* const* names = Varnis::GuiMessageNames();
    std::set<std::u16string> caseBlind;
    for (int i = 0; i < 126; ++i) EXPECT_TRUE(caseBlind.insert(Lower(names[i])).second) << i;
    EXPECT_EQ(std::u16string(names[0]), u"WM_VARNIS_DUPLICATE_DIALOG_CHECK");
    EXPECT_EQ(std::u16string(names[108]), u"WM_VARNIS_WRITER_PREVIW_START");
    EXPECT_EQ(std::u16string(names[111]), u"WM_VARNIS_EJECTMEDIA");
    EXPECT_EQ(std::u16string(names[124]), u"WM_VARNIS_ACCEPT_ACCELARATOR");
    EXPECT_EQ(std::u16string(names[125]), u"WM_VARNIS_DENY_ACCELARATOR");
}

TEST(KitRegisteredMessages, EachNameHasOneStableNumberEverywhere)
{
    Varnis::RegisterGuiMessages(); // again: changes nothing
    const char16_t* const* names = Varnis::GuiMessageNames();
    UINT* const* ids = Varnis::GuiMessageIds();
    std::set<UINT> numbers;
    for (int i = 0; i < 126; ++i) {
        const UINT id = *ids[i];
        EXPECT_GE(id, 0xC000u);
        EXPECT_LE(id, 0xFFFFu);
        EXPECT_TRUE(numbers.insert(id).second) << i;
        // Another module registering the name, in any case, gets the same.
        EXPECT_EQ(RegisterWindowMessageW(names[i]), id);
        EXPECT_EQ(RegisterWindowMessageW(Lower(names[i]).c_str()), id);
    }
    EXPECT_EQ(*ids[125], WM_VARNIS_DENY_ACCELARATOR);
    UINT fromThread = 0;
    std::thread([&] { fromThread = RegisterWindowMessageW(u"WM_VARNIS_EJECTMEDIA"); }).join();
    EXPECT_EQ(fromThread, WM_VARNIS_EJECTMEDIA);
    // The spelling is part of the name.
    EXPECT_NE(RegisterWindowMessageW(u"WM_VARNIS_DENY_ACCELERATOR"), WM_VARNIS_DENY_ACCELARATOR);
    EXPECT_NE(RegisterWindowMessageW(u"WM_VARNIS_WRITER_PREVIEW_START"), WM_VARNIS_WRITER_PREVIW_START);
}

} // namespace
