// main of the home-network test programs: the private network first, while
// the process has no other thread, then the tests (which skip their network
// cases when no namespace could be made).
#include "PrivateNetwork.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    std::string reason;
    if (!TervaneuppcTesting::EnterPrivateNetwork(&reason)) std::fprintf(stderr, "network tests skip: %s\n", reason.c_str());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
