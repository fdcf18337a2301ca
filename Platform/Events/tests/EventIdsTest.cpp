/*
 * Checks the two-way mapping between event handles and number ids: a handle keeps one id, null
 * pairs with 0, and an id released or never given out finds no event.
 */
#include "Events/EventIds.h"

#include <gtest/gtest.h>

namespace {

TEST(EventIds, NumbersNameOnlyRegisteredEvents)
{
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const LONG ia = EventToId(a);
    const LONG ib = EventToId(b);
    EXPECT_NE(0, ia);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(ia, EventToId(a));
    EXPECT_EQ(a, EventFromId(ia));
    EXPECT_EQ(b, EventFromId(ib));
    EXPECT_EQ(0, EventToId(nullptr));
    EXPECT_EQ(nullptr, EventFromId(0));
    EXPECT_EQ(nullptr, EventFromId(ib + 1000));
    // The handle itself is still open, so the null that follows comes from the release alone.
    ReleaseEventId(ia);
    EXPECT_EQ(nullptr, EventFromId(ia));
    EXPECT_EQ(b, EventFromId(ib));
    ReleaseEventId(ib);
    CloseHandle(a);
    CloseHandle(b);
}

} // namespace
