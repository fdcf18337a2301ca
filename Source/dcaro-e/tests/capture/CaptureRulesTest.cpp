#include <gtest/gtest.h>
#include "dcaro-e/TapewellRules.h"
TEST(CaptureScreenRules, Placeholder) { EXPECT_EQ(Varnis::Tapewell::TransportPicture(1), 535u); }
