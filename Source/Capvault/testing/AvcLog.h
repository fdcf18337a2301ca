#pragma once
// Test support: what a shared AV/C log of simulated decks says ("<pid>
// <opcode> begin|end" lines): the processes that wrote it, the commands and
// the lines that began while another command was still in flight.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

struct AvcLogCheck {
    std::set<std::string> pids;
    int commands = 0;
    std::vector<std::string> overlaps;
};

AvcLogCheck CheckAvcLog(const std::filesystem::path& log);
