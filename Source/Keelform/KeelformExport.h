#pragma once
// Symbols of the Keelform library that other modules use. Interfaces and the
// glyph base classes carry it so that their type information is shared and
// run-time checked casts work across module boundaries.
#define KEELFORM_API __attribute__((visibility("default")))
