#pragma once
// The generator's test doubles of the structure model (DiscFixture and the
// fakes it builds on), for the test programs of other deliverables that
// need a DVDML document of a model they describe (target
// TagwrightTestSupport).
#include "../tests/DiscFixture.h"
