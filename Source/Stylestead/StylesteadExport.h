#pragma once
// Symbols of the theme package that other modules use. Interfaces and
// exception-free records cross the module boundary; everything else stays
// inside.
#define STYLESTEAD_API __attribute__((visibility("default")))
