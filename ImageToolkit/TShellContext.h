#pragma once
// Per-thread use count of the shell layer, kept for the callers' pairing of
// Enter and Leave; there is no COM to start. Shell items and shortcuts both
// enter it, each without the other.
class TShellContext {
public:
    // 1 on the thread's first entry, 0 afterwards.
    static int Enter();
    static void Leave();
    static int GetUseCount();
};
