#pragma once
// Symbols of the Pictorin library that other modules use.
#define PICTORIN_API __attribute__((visibility("default")))
