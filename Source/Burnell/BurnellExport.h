#pragma once
// Symbols of the Burnell library that other modules use.
#define BURNELL_API __attribute__((visibility("default")))
