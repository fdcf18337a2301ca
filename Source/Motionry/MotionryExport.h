/*
 * Marks what the library exports, even when built with hidden symbols.
 */
#pragma once
#define MOTIONRY_API __attribute__((visibility("default")))
