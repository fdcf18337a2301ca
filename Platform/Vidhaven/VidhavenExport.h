#pragma once
// Symbols of the Vidhaven library that its clients and the store use.
#define VIDHAVEN_API __attribute__((visibility("default")))
