#pragma once
// What discaro-tpxwrite does, as a function the tests call too: a transport
// stream file pushed (as a camcorder delivers it) through the TS transform
// and file writer, with writing switched on before the graph runs, into
// capture files named by a template.
#include "TsWriterControl.h"

#include "MediaGraph/BaseClasses.h"

#include <set>
#include <string>
#include <vector>

struct TpxWriteOptions {
    std::string fileTemplate; // e.g. "/folder/cap%03d.tpx"
    std::uint64_t splitSize = 0; // 0: the writer's default
    std::uint32_t splitMode = 3;
    std::uint32_t startFlags = 0; // StartWritingEx flags; 0: StartWriting
    std::uint32_t fileIndex = 0;
    std::uint32_t options = 0x3F;
    std::uint32_t headerValue = 0;
    LONG sampleBytes = 188 * 100;
    REFERENCE_TIME sampleDuration = 0; // > 0: samples pushed in real time, one per duration
    // Each sample waits while the writer thread still owes the overlap of a
    // split, as it would not at a camcorder's pace on a disk that keeps up:
    // where the next split point falls then follows from the stream alone.
    bool writerKeepsUp = false;
    std::set<LONGLONG> discontinuities; // sample numbers pushed as discontinuous
    DWORD timeoutMs = INFINITE;
    bool write = true; // false: the stream only passes through
};

struct TpxWriteEvent {
    LONG code;
    LONG_PTR param1, param2;
    std::string name; // of EC_TSWRITER_FILE_DONE
    std::uint32_t fileIndex = 0;
    bool hasDate = false;
    struct tm date { };
};

struct TpxWriteResult {
    HRESULT hr = S_OK;
    HRESULT startHr = S_OK;
    std::vector<TpxWriteEvent> events; // the writer's events, in order
    std::vector<std::string> files; // kept files, in order
    std::uint32_t lastVideoTick = 0;
};

TpxWriteResult RunTpxWrite(const std::string& input, const TpxWriteOptions& options);
