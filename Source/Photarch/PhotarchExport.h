#pragma once
// Symbols of the Photarch library that other modules use.
#define PHOTARCH_API __attribute__((visibility("default")))
