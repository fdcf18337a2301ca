#pragma once
// Symbols of the Authorly library that other modules use.
#define AUTHORLY_API __attribute__((visibility("default")))
