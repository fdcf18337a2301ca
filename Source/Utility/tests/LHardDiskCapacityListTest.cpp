/*
 * Checks that a list of disk capacity records keeps their order and fields, refuses indexes
 * outside its count and copies by value. Records go in as objects or by pointer and are read back
 * by index, with the shortage type also available through a call of its own.
 */
#include <gtest/gtest.h>

#include "Utility/LHardDiskCapacityList.h"

using namespace Varnis;

// With a count of 0 no index is valid, so both accessors have to throw for 0.
TEST(LHardDiskCapacityList, EmptyListRefusesIndexZero)
{
    LHardDiskCapacityList list;
    EXPECT_EQ(0u, list.GetListCount());
    try {
        list.GetHardDiskCapacity(0);
        FAIL();
    } catch (const ArrayIndexOutOfBoundsException& e) {
        EXPECT_STREQ("LHardDiskCapacityList::GetHardDiskCapacity", e.what());
    }
    EXPECT_THROW(list.GetShortageType(0), ArrayIndexOutOfBoundsException);
}

TEST(LHardDiskCapacityList, KeepsOrderAndFields)
{
    LHardDiskCapacityList list;
    list.AddHardDiskCapacity(LHardDiskCapacity{u"/cap", 1100, SHORTAGE_CAPTURE_FOLDER});
    // Added by pointer, between two records passed as objects; both forms append to the same
    // sequence.
    list.AddHardDiskCapacity(new LHardDiskCapacity{u"/work", 9626, SHORTAGE_WORK_FOLDER});
    list.AddHardDiskCapacity(LHardDiskCapacity{u"/both", 4941, SHORTAGE_SAME_DRIVE});
    ASSERT_EQ(3u, list.GetListCount());
    EXPECT_EQ(SHORTAGE_CAPTURE_FOLDER, list.GetShortageType(0));
    EXPECT_EQ(SHORTAGE_WORK_FOLDER, list.GetShortageType(1));
    EXPECT_EQ(SHORTAGE_SAME_DRIVE, list.GetShortageType(2));
    EXPECT_TRUE(list.GetHardDiskCapacity(1).folderPath == u"/work");
    EXPECT_EQ(9626u, list.GetHardDiskCapacity(1).requiredMegabytes);
    EXPECT_THROW(list.GetHardDiskCapacity(3), ArrayIndexOutOfBoundsException);
}

TEST(LHardDiskCapacityList, AssignmentCopiesDeeply)
{
    LHardDiskCapacityList a;
    LHardDiskCapacityList b;
    // The assignment has to replace this record, not append to it, or a would hold 3.
    a.AddHardDiskCapacity(LHardDiskCapacity{u"/old", 1, SHORTAGE_SAME_DRIVE});
    LHardDiskCapacity mine{u"/x", 7, SHORTAGE_WORK_FOLDER};
    b.AddHardDiskCapacity(mine);
    b.AddHardDiskCapacity(LHardDiskCapacity{u"/y", 8, SHORTAGE_CAPTURE_FOLDER});

    a = b;
    // Added to b after the assignment, so a must still hold 2.
    b.AddHardDiskCapacity(LHardDiskCapacity{u"/z", 9, SHORTAGE_SAME_DRIVE});
    mine.requiredMegabytes = 70; // the caller's record stays the caller's

    ASSERT_EQ(2u, a.GetListCount());
    EXPECT_TRUE(a.GetHardDiskCapacity(0).folderPath == u"/x");
    EXPECT_EQ(7u, a.GetHardDiskCapacity(0).requiredMegabytes);
    EXPECT_TRUE(a.GetHardDiskCapacity(1).folderPath == u"/y");
    // Equal fields alone would also fit a shared record; different addresses show that each list
    // has its own.
    EXPECT_NE(&a.GetHardDiskCapacity(0), &b.GetHardDiskCapacity(0));
    EXPECT_EQ(7u, b.GetHardDiskCapacity(0).requiredMegabytes);

    const LHardDiskCapacityList& self = a;
    // Self-assignment has to keep both records; clearing the target before copying would leave
    // none.
    a = self;
    EXPECT_EQ(2u, a.GetListCount());
}
