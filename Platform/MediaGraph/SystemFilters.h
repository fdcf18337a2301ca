#pragma once
// The system filters the conversion graphs create by class id, registered as
// process classes while this library is loaded:
//   File Source (Async.)      CLSID_AsyncReader    a file as an IAsyncReader, typed by its first bytes
//   AVI Splitter              CLSID_AviSplitter    libavformat "avi"
//   MPEG-1 Splitter           CLSID_MPEG1Splitter  libavformat "mpeg", "mpegvideo", "mp3"
//   MPEG-2 Splitter           CLSID_MPEG2Splitter  libavformat "mpeg", "mpegts", "mpegvideo"
//   MPEG-2 Demultiplexer      CLSID_MPEG2Demultiplexer  as the MPEG-2 Splitter
//   WAVE Parser               CLSID_WAVEParser     our own RIFF reading
//   DV Splitter               CLSID_DVSplitter     our own DIF demux; audio through libdv
//   MPEG Audio Decoder        CLSID_MpegAudioDecoder  mp1/mp2/mp3 float decoders, DVD LPCM and AC-3
//                                                     to 16-bit PCM
//   MPEG Layer-3 Decoder      CLSID_MP3Decoder     the same for layer III only
//   Smart Tee                 CLSID_SmartTee       "Capture" gets every sample, "Preview" copies
//                                                     without times while it has a free buffer
// Splitters read through an IAsyncReader on their input and stream from a
// thread of their own that starts when the filter pauses; damaged input ends
// the stream with EC_ERRORABORT. Their output pins answer IMediaSeeking
// (duration, position of the last sample delivered, seeking).
#include "BaseClasses.h"
#include "MediaGraphExport.h"

// The splitters above (all but the DV Splitter) answer this: with stream
// threads on, each connected stream of a run reaches its consumer through a
// queue and a thread of its own rather than on the reading thread, in its
// own order, so that a
// slow consumer of one stream (a sound decoded and encoded again) does not
// hold up the others. Off unless asked: only a graph whose streams end in
// consumers independent of each other (files of their own) asks. Taken at
// the next start of the streaming.
inline constexpr IID IID_ISplitterStreamThreads = Discaro::Com::MakeGuid("93DD41A4-CD02-4E32-8E65-C214D5707914");
struct DISCARO_COM_INTERFACE ISplitterStreamThreads : IUnknown {
    virtual HRESULT SetStreamThreads(BOOL on) = 0;
};

// The MPEG splitters answer this too: with whole video on, a program
// stream's video reaches its consumer in the packets the file carries, not
// cut into pictures, with the times those packets carry; the bytes, in
// their order, are the same. The sound is still cut into frames. For a
// consumer that only keeps the video's bytes: finding every picture is
// most of the reading's cost. Off unless asked; other kinds of file ignore
// it. Taken at the next start of the streaming.
inline constexpr IID IID_ISplitterWholeVideo = Discaro::Com::MakeGuid("34EE0034-4BDD-4773-974A-732F70DB9332");
struct DISCARO_COM_INTERFACE ISplitterWholeVideo : IUnknown {
    virtual HRESULT SetWholeVideo(BOOL on) = 0;
};

// The File Source (Async.) answers this: every read of its file, whoever
// makes it, is shown to the watcher as it is made (on the reading thread,
// one at a time), so that a check of the file's bytes can ride on the
// reads of the splitter rather than read the file once more. A null watch
// ends the watching.
using FileReadWatch = void (*)(void* context, LONGLONG position, const BYTE* bytes, LONG length);
inline constexpr IID IID_IFileSourceReadWatch = Discaro::Com::MakeGuid("FAD56217-96B4-4945-9990-17463BC66982");
struct DISCARO_COM_INTERFACE IFileSourceReadWatch : IUnknown {
    virtual HRESULT SetReadWatch(FileReadWatch watch, void* context) = 0;
};

// Creates a system filter by class id (what CoCreateInstance does for them).
MEDIAGRAPH_API HRESULT CreateSystemFilter(REFCLSID clsid, IBaseFilter** out);

// The DVINFO block of a DV frame: the AAUX source and source-control packs of
// both audio halves and the VAUX source and source-control packs. False when
// the bytes are not a whole DV frame.
MEDIAGRAPH_API bool DvInfoFromFrame(const BYTE* frame, std::size_t size, DVINFO* info);

// A media type of the suite's DV streams: interleaved (for the DV Splitter's
// input) or video only, with the DVINFO of a frame as its format.
MEDIAGRAPH_API HRESULT MakeDvMediaType(const BYTE* frame, std::size_t size, bool interleaved, CMediaType* mt);
