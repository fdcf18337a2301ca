#pragma once
// The driver's capture filter over one TapeDriver: output pin "Capture"
// (MEDIATYPE_Interleaved dvsd with 120000- or 144000-byte samples, or
// MEDIATYPE_Stream MPEG2_TRANSPORT in frame-period samples), input pin
// "Record" (the same type, frames written back to tape), IAMExtTransport,
// IAMTimecodeReader, IAMExtDevice and, on the output pin, IAMDroppedFrames.
//
// Frames flow while the filter runs. Under the real clock a frame not taken
// when due is dropped and counted (the allocator is asked without waiting);
// under the virtual clock delivery waits for a buffer, so the tape runs at
// the speed of its sink. A transport stream's periods are lent to the graph
// for their delivery (the sample points at the driver's bytes), not copied.
#include <memory>

#include "TapeDriver.h"

inline constexpr CLSID CLSID_TapeCaptureFilter = Discaro::Com::MakeGuid("6B1B5E61-7D2C-4F0E-9C43-2A8D0F51C7B3");

namespace Discaro::TapeDriver {

TAPEDRIVER_API HRESULT CreateTapeCaptureFilter(std::shared_ptr<TapeDriver> driver, IBaseFilter** out);

// A graph of the driver's capture filter ("Tape") whose output feeds the
// sink's pin "Input" ("Sink"): what tools and tests play tapes through.
TAPEDRIVER_API HRESULT BuildCaptureGraph(std::shared_ptr<TapeDriver> driver, IBaseFilter* sink, IGraphBuilder** out);

} // namespace Discaro::TapeDriver
