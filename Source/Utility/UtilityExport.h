#pragma once
// Symbols of the Utility library that other modules use.
#define UTILITY_API __attribute__((visibility("default")))
