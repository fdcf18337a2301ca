/*
 * Marks functions and classes as visible outside their shared library.
 */
#pragma once
#define PLATFORM_FS_API __attribute__((visibility("default")))
