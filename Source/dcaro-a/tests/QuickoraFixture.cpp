#include "QuickoraFixture.h"
