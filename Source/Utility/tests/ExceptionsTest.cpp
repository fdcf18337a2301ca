/*
 * Pins what the exception classes carry as text and which base classes catch them, including the
 * standard library's.
 */
#include <gtest/gtest.h>

#include "Utility/Exceptions.h"

using namespace Varnis;

TEST(Exceptions, TextAndHierarchy)
{
    try {
        throw FileWriteErrorException("LFile::CopyTo");
    } catch (const FileErrorException& e) {
        EXPECT_STREQ("LFile::CopyTo", e.what());
        FileErrorException copy(e);
        EXPECT_STREQ("LFile::CopyTo", copy.what());
    }

    // DiskFullException is an IOException but not a FileErrorException, so the inner handler must
    // let it pass to the outer one. Code that catches only FileErrorException will not see a full
    // disk.
    bool caughtAsFileError = false;
    try {
        try {
            throw DiskFullException("LFile::CopyTo");
        } catch (const FileErrorException&) {
            caughtAsFileError = true;
        }
    } catch (const IOException& e) {
        EXPECT_STREQ("LFile::CopyTo", e.what());
    }
    EXPECT_FALSE(caughtAsFileError);

    EXPECT_THROW(throw ArrayIndexOutOfBoundsException("x"), std::out_of_range);
    EXPECT_THROW(throw ArrayIndexOutOfBoundsException("x"), std::logic_error);
    EXPECT_THROW(throw IllegalArgumentException("x"), std::invalid_argument);
    EXPECT_THROW(throw SingletonHasDestroyedException("x"), std::runtime_error);
}
