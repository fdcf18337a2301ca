#pragma once
// Symbols of the DVDML generator that other modules use: the factory and
// the generator's interface.
#define TAGWRIGHT_API __attribute__((visibility("default")))
