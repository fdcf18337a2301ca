#pragma once
// Symbols of the Taskry library that other modules use.
#define TASKRY_API __attribute__((visibility("default")))
