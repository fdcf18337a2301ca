#pragma once
// What the shared library PlatformIpc exports; every public header of the
// folder marks its declarations so, without including another for it.
#define DISCARO_IPC_API __attribute__((visibility("default")))
