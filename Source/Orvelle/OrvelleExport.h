#pragma once
// Symbols of the Orvelle library that other modules use: the interfaces, the
// result and the header test keep one copy of their type information.
#define ORVELLE_API __attribute__((visibility("default")))
