#pragma once
// The class layer is one shared library per process; what it exports.
#define AFX_API __attribute__((visibility("default")))
