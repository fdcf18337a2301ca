#pragma once
// Symbols of the Workara library that other modules use.
#define WORKARA_API __attribute__((visibility("default")))
