#pragma once
// Symbols of the Viewick library that other modules use.
#define VIEWICK_API __attribute__((visibility("default")))
