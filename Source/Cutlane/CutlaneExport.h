#pragma once
// Symbols of the Cutlane library that other modules use.
#define CUTLANE_API __attribute__((visibility("default")))
