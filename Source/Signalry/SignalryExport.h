#pragma once
// Symbols of the Signalry library that other modules use.
#define SIGNALRY_API __attribute__((visibility("default")))
