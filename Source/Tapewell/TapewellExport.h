#pragma once
// Symbols of the Tapewell library that other modules use.
#define TAPEWELL_API __attribute__((visibility("default")))
