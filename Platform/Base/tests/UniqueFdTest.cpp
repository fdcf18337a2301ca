#include "Base/UniqueFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using Discaro::UniqueFd;

namespace {

bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

} // namespace

// Ownership moves with the object and ends in exactly one close.
TEST(UniqueFd, ClosesOnceWhereverOwnershipEnds)
{
    int raw = -1;
    {
        UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = first.get();
        ASSERT_TRUE(first.valid());
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), raw);
        UniqueFd third;
        third = std::move(second);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));

    UniqueFd kept(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = kept.release();
    EXPECT_FALSE(kept.valid());
    EXPECT_TRUE(IsOpen(raw));
    ::close(raw);
}

// A failure's errno survives the clean-up that follows it; an explicit
// close reports its own result.
TEST(UniqueFd, ResetKeepsErrnoAndCloseReports)
{
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    errno = ENOSPC;
    fd.reset();
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(fd.close()); // nothing held: nothing to fail

    UniqueFd other(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int raw = other.get();
    EXPECT_TRUE(other.close());
    EXPECT_FALSE(other.valid());
    EXPECT_FALSE(IsOpen(raw));
}
