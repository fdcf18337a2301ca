#pragma once
// Stand-ins for the outside objects of a build, registered in this process
// at the class ids the build asks for: the stream checker, the DVDML
// verifier and its documents, the DVD build server (replaying a transcript
// of back-end lines) and the multiplexer. What each does is set through
// FakeConfig before a build starts.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Com/Object.h"
#include "MirelStager/MirelCall.h"
#include "Ovenry/OutsideObjects.h"

namespace BuildFakes {

struct Line {
    enum class Kind { Print, Progress, SetStop, WaitForStop, Throw };
    Kind kind;
    std::u16string text;
    int value = 0;
};

struct FakeConfig {
    // Checker: its lines go through the callback; it writes "#EsChecker.XML"
    // (holding verdict) into the folder; checkResult is its answer.
    HRESULT checkResult = S_OK;
    std::string verdict = "<EsChecker/>";
    // Verifier.
    bool reportErrors = false;
    bool ifomlErrors = false;
    std::string ifoml = "<DVD/>";
    HRESULT mergeResult = S_OK;
    // Build server: the lines it sends during advice, then its answer, and
    // files it writes into the folder ("name" or "VMG/name").
    std::vector<Line> transcript;
    HRESULT adviceResult = S_OK;
    std::vector<std::string> serverFiles;
    int waitMs = 10000; // the longest WaitForStop waits
    int busyAnswers = 0; // advice calls turned away as by a busy server
    bool serverRefuses = false; // its object cannot be made (a server that did not start)
    // The checker waits (a few seconds at most) for a build server object
    // to be held, and notes whether one came ("check found the server").
    bool checkWaitsForServer = false;
    // Calls seen.
    std::vector<std::string> calls;
};

FakeConfig& Config();

// The build server objects made, and those still held.
struct ServerCounts {
    std::atomic<int> made{0};
    std::atomic<int> live{0};
};
ServerCounts& Servers();

// Registers the fakes (the build server also under its ProgID) for the
// life of the object; each flag leaves one out.
class Registration {
public:
    Registration(bool checker = true, bool verifier = true, bool server = true, bool muxer = true);
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    std::vector<DWORD> m_cookies;
};

// The multiplexer fake's lines ("MuxDVD folder", ...).
std::vector<std::string>& MuxerCalls();

} // namespace BuildFakes
