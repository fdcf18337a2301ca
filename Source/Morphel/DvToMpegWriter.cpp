// Morphel.ax: the DV to MPEG writer. A rendering sink that takes a DV
// stream and makes an MPEG-2 file through tervanedvm2's file-style calls,
// three frames at a time, each group preceded by its audio (decoded by
// tervanedvau). The file is completed when the writer is destroyed.
#include "IDvToMpeg.h"

#include "Base/Utf8.h"
#include "Base/WinError.h"
#include "Com/Com.h"
#include "DvCodec/DvCodecLoader.h"
#include "FileSystem/VolumeQuery.h"
#include "FilterModule/FilterModule.h"
#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/Uuids.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

using namespace Discaro::DvCodec;

namespace {

// Each m_group slot has this size, which is the larger of the two frame lengths TranscodeFrame
// accepts (120000 and 144000), so a frame of either system fits.
constexpr std::size_t FRAME_BUFFER = 144000;
// 3 frames * 1944 samples * 2 channels * 2 bytes = 23328.
constexpr std::size_t PCM_BUFFER = 23328; // three frames of at most 1944 stereo samples
constexpr std::uint64_t MIN_FREE_BYTES = 1024000;
constexpr std::size_t MAX_NAME = 260;

const void* ModuleAddress();

class DvToMpegWriter;

// The IBaseFilter face of the writer. The writer creates and deletes it, and passes its own
// GetOwner() as owner, so references taken on the filter count on the whole object. m_pin stays
// null until the writer's constructor sets it.
class DvToMpegFilter final : public CBaseFilter {
public:
    DvToMpegFilter(DvToMpegWriter* writer, IUnknown* owner, CCritSec* lock, HRESULT* phr);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    CBasePin* m_pin = nullptr;
};

class DvToMpegInputPin final : public CRenderedInputPin {
public:
    DvToMpegInputPin(DvToMpegWriter* writer, CBaseFilter* filter, CCritSec* lock, CCritSec* receiveLock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    DvToMpegWriter* m_writer;
    CCritSec* m_receiveLock;
    REFERENCE_TIME m_lastStart = 0, m_lastStop = 0;
};

// The COM object that ties filter, pin and encoder together. Samples reach the pin's Receive,
// which passes them to TranscodeFrame. That checks a private copy, decodes its sound into m_pcm
// and stores the picture in m_group; each third frame sends both to the encoder. Frames short of a
// full group stay in memory until FinishStream, run by the destructor, so the last reference must
// go before the file is whole.
class DvToMpegWriter final : public CUnknown, public IFileSinkFilter, public IDvToMpeg {
public:
    DvToMpegWriter(IUnknown* outer, HRESULT* phr);
    ~DvToMpegWriter() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // IFileSinkFilter
    HRESULT SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE* mt) override;
    HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) override;

    // IDvToMpeg
    HRESULT GetAudioMode(LONG* v) override { return Get(m_audioMode, v); }
    HRESULT GetVideoBitRate(LONG* v) override { return Get(m_videoBitRate, v); }
    HRESULT GetEncodeMode(LONG* v) override { return Get(m_encodeMode, v); }
    HRESULT GetReservedValue(LONG* v) override { return Get(m_reserved, v); }
    HRESULT GetAudioBitRate(LONG* v) override { return Get(m_audioBitRate, v); }
    HRESULT GetExtraOption(LONG* v) override { return Get(m_extraOption, v); }
    HRESULT SetAudioMode(LONG v) override { return Set(m_audioMode, v); }
    HRESULT SetVideoBitRate(LONG v) override { return Set(m_videoBitRate, v); }
    HRESULT SetEncodeMode(LONG v) override { return Set(m_encodeMode, v); }
    HRESULT SetReservedValue(LONG v) override { return Set(m_reserved, v); }
    HRESULT SetAudioBitRate(LONG v) override { return Set(m_audioBitRate, v); }
    HRESULT SetExtraOption(LONG v) override { return Set(m_extraOption, v); }
    HRESULT GetEncodePriority(LONG* v) override { return Get(m_priority, v); }
    // Refused while the open stream has frames, because ApplyPriority runs only while the count is
    // zero and a later value would have no effect. The value's range is not checked.
    HRESULT SetEncodePriority(LONG v) override
    {
        if (m_frames.load() > 0) return E_FAIL;
        m_priority = v;
        return S_OK;
    }

    HRESULT TranscodeFrame(const BYTE* frame, LONG length);
    bool Ready() const { return m_ready; }

private:
    static HRESULT Get(const std::atomic<LONG>& value, LONG* out)
    {
        if (!out) return E_POINTER;
        *out = value.load();
        return S_OK;
    }
    static HRESULT Set(std::atomic<LONG>& value, LONG v)
    {
        value = v;
        return S_OK;
    }
    bool DiskShort();
    bool CheckFrame(BYTE* frame, int system);
    bool DecodeFrameAudio(const BYTE* frame, int system);
    void CloseStream();
    void FinishStream();
    void ApplyPriority();
    void Abort(HRESULT reason);

    // Guards the file name and serves as the filter's and pin's own lock. TranscodeFrame takes it
    // while m_receiveLock is already held, so code that needs both must take m_receiveLock first.
    CCritSec m_filterLock;
    // Held for the whole of Receive, encoding included. It is separate from m_filterLock so that
    // naming the file or querying an interface need not wait for an encode.
    CCritSec m_receiveLock;
    DvToMpegFilter* m_filter = nullptr;
    DvToMpegInputPin* m_pin = nullptr;
    CPosPassThru* m_position = nullptr;
    bool m_ready = false;

    std::u16string m_fileName;
    bool m_named = false;
    // Frames accepted into the open stream. Atomic because SetEncodePriority reads it on the
    // caller's thread while the streaming thread counts.
    std::atomic<LONG> m_frames{0};
    // The system of the frame that opened the stream; frames of the other system are dropped,
    // since one file holds one picture format.
    int m_system = 0;
    void* m_handle = nullptr;
    // Set once a write has failed. Later frames are then swallowed with S_OK, so no second stream
    // is opened over the failed one.
    bool m_writeFailed = false;
    bool m_aborted = false;

    // Atomic because a host may call the setters while the streaming thread reads. Encode mode,
    // bit rates and the extra option are read when the stream is opened, so a later change does
    // not reach a file already in progress.
    std::atomic<LONG> m_encodeMode{1}, m_videoBitRate{8000000}, m_audioMode{2}, m_audioBitRate{256000}, m_reserved{0},
        m_extraOption{0}, m_priority{0};
    static constexpr LONG OPTION = 2;

    std::vector<std::uint8_t> m_group[3];
    std::vector<std::uint8_t> m_pcm;
    // Bytes, not samples, of decoded sound waiting in m_pcm.
    std::size_t m_pcmFill = 0;
    int m_pcmRate = 48000, m_pcmChannels = 2;

    Brimlet m_brimlet;
    DvMpeg2 m_mpeg2;
    DvAudio m_dvau;
};

// ---------------------------------------------------------------- filter and pin

DvToMpegFilter::DvToMpegFilter(DvToMpegWriter*, IUnknown* owner, CCritSec* lock, HRESULT* phr)
    : CBaseFilter("DvToMpegFilter", owner, lock, CLSID_DvToMpegWriter, phr)
{ }

DvToMpegInputPin::DvToMpegInputPin(DvToMpegWriter* writer, CBaseFilter* filter, CCritSec* lock, CCritSec* receiveLock,
                                   HRESULT* phr)
    : CRenderedInputPin("DvToMpegInputPin", filter, lock, phr, u"Input"), m_writer(writer), m_receiveLock(receiveLock)
{ }

// Accepts dvsd in two wrappings: interleaved sound and picture with a DvInfo format, or plain
// video with a VideoInfo format. Kept in step with kPinTypes, which registers the same two pairs.
HRESULT DvToMpegInputPin::CheckMediaType(const CMediaType* mt)
{
    if (mt->subtype != MEDIASUBTYPE_dvsd) return E_INVALIDARG;
    if (mt->majortype == MEDIATYPE_Interleaved && mt->formattype == FORMAT_DvInfo) return S_OK;
    if (mt->majortype == MEDIATYPE_Video && mt->formattype == FORMAT_VideoInfo) return S_OK;
    return E_INVALIDARG;
}

HRESULT DvToMpegInputPin::Receive(IMediaSample* sample)
{
    CAutoLock lock(m_receiveLock);
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Anything but S_OK ends here, S_FALSE included, which the base class returns while flushing;
    // such a sample must not be encoded.
    if (hr != S_OK) return hr;
    sample->GetTime(&m_lastStart, &m_lastStop);
    BYTE* data = nullptr;
    hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    return m_writer->TranscodeFrame(data, sample->GetActualDataLength());
}

HRESULT DvToMpegInputPin::EndOfStream()
{
    // Waits for a Receive in progress, so the end is not signalled while a frame is still being
    // encoded.
    CAutoLock lock(m_receiveLock);
    return CRenderedInputPin::EndOfStream();
}

// ---------------------------------------------------------------- writer

DvToMpegWriter::DvToMpegWriter(IUnknown* outer, HRESULT* phr) : CUnknown("DvToMpegWriter", outer, phr)
{
    // The codec libraries are loaded before the pin exists, so no sample can arrive ahead of them.
    m_brimlet.Load(ModuleAddress());
    m_mpeg2.Load(ModuleAddress());
    m_dvau.Load(ModuleAddress());
    m_dvau.AudioInit(1);
    m_filter = new (std::nothrow) DvToMpegFilter(this, GetOwner(), &m_filterLock, phr);
    if (m_filter) m_pin = new (std::nothrow) DvToMpegInputPin(this, m_filter, &m_filterLock, &m_receiveLock, phr);
    if (!m_filter || !m_pin) {
        if (phr) *phr = E_OUTOFMEMORY;
        return;
    }
    m_filter->m_pin = m_pin;
    for (auto& buffer : m_group) buffer.resize(FRAME_BUFFER);
    m_pcm.resize(PCM_BUFFER);
    // Reached only when filter, pin and buffers all exist; the out-of-memory return above leaves
    // it false.
    m_ready = true;
}

// The order matters: FinishStream still needs the encoder library, the pin refers to the filter
// and so goes first, and the libraries are released last.
DvToMpegWriter::~DvToMpegWriter()
{
    FinishStream();
    delete m_pin;
    delete m_filter;
    if (m_position) m_position->NonDelegatingRelease();
    m_brimlet.Release();
    m_mpeg2.Release();
    m_dvau.Release();
}

CUnknown* DvToMpegWriter::CreateInstance(IUnknown* outer, HRESULT* phr)
{
    return CreateCheckedInstance<DvToMpegWriter>(outer, phr);
}

// The filter interfaces come from the inner filter and the seeking ones from a pass-through on the
// input pin; both were given this object's owner, so the caller sees one COM identity.
HRESULT DvToMpegWriter::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    CAutoLock lock(&m_filterLock);
    if (iid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), out);
    if (iid == IID_IDvToMpeg) return GetInterface(static_cast<IDvToMpeg*>(this), out);
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
        return m_filter->NonDelegatingQueryInterface(iid, out);
    if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking)
        return QueryPositionPassThru(&m_position, "DvToMpegPosition", GetOwner(), m_pin, iid, out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// The limit counts UTF-16 units without the terminator: 260 pass, 261 are refused. The stored name
// is used to open a file only when a stream starts, so renaming later leaves an open file where it
// is.
HRESULT DvToMpegWriter::SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE*)
{
    if (!file) return E_POINTER;
    const std::u16string name(file);
    if (name.size() > MAX_NAME) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    CAutoLock lock(&m_filterLock);
    m_fileName = name;
    m_named = true;
    return S_OK;
}

// The caller owns the returned name and frees it with CoTaskMemFree. Without a name set the result
// is still S_OK, with a null pointer.
HRESULT DvToMpegWriter::GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt)
{
    if (!file) return E_POINTER;
    CAutoLock lock(&m_filterLock);
    *file = nullptr;
    if (m_named) {
        const std::size_t bytes = (m_fileName.size() + 1) * sizeof(OLECHAR);
        *file = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (*file) std::memcpy(*file, m_fileName.c_str(), bytes);
    }
    if (mt) {
        std::memset(mt, 0, sizeof *mt);
        mt->majortype = MEDIATYPE_Video;
        mt->subtype = MEDIASUBTYPE_dvsd;
    }
    return S_OK;
}

void DvToMpegWriter::ApplyPriority()
{
    // Only a lowering is honoured: a conversion must not take the machine
    // from the user, and raising needs privileges a user does not have.
    const LONG priority = m_priority.load();
    if (priority >= 0) return;
    // On Linux a thread id given to setpriority affects that thread alone, so this must run on the
    // thread that delivers the samples.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    // getpriority may return -1 as a valid nice value, so only errno tells a failure apart.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    // Each step down adds 5 to the nice value, up to 19: priority -2 on a thread at nice 0 gives 0
    // + 10 = 10.
    if (errno == 0) ::setpriority(PRIO_PROCESS, tid, std::min(19, nice - 5 * priority));
}

// Tells the graph at most once, however many frames fail afterwards.
void DvToMpegWriter::Abort(HRESULT reason)
{
    if (m_aborted) return;
    m_aborted = true;
    m_filter->NotifyEvent(EC_ERRORABORT, reason, 0);
}

// Answers false when the volume cannot be queried, so an unknown free space does not stop the
// conversion. A bare file name has no parent folder and is checked against the current directory.
bool DvToMpegWriter::DiskShort()
{
    const std::string path = Discaro::Text::Utf16ToUtf8(m_fileName, U'\uFFFD');
    const std::string folder = std::filesystem::path(path).parent_path().string();
    Discaro::FileSystem::VolumeSpace space;
    if (!Discaro::FileSystem::CurrentVolumeQuery().GetSpace(folder.empty() ? "." : folder, space)) return false;
    return space.availableBytes < MIN_FREE_BYTES;
}

// Reads the frame's system data and writes it back through the library, which needs a writable
// frame. A frame without a video source or video control pack is refused, and the caller then
// skips it.
bool DvToMpegWriter::CheckFrame(BYTE* frame, int system)
{
    const int status = m_brimlet.CheckID(frame, system, -1);
    if (status != 0 && status != 8) return false;
    DvSystemData data;
    int trackFormat = 1;
    if (m_brimlet.GetSystemData(frame, system, &data, &trackFormat) != 0) return false;
    if (data.videoSource == DV_NO_PACK || data.videoControl == DV_NO_PACK) return false;
    return m_brimlet.SetSystemData(frame, system, &data, &trackFormat) == 0;
}

// Appends one frame's sound to m_pcm and records its rate and channel count. On false, m_pcmFill
// is unchanged, so the caller can drop the frame without undoing anything.
bool DvToMpegWriter::DecodeFrameAudio(const BYTE* frame, int system)
{
    DvBlockInfo first{}, second{};
    if (m_dvau.AudioInfo(frame, &first, &second) != 0) return false;
    const bool silent = first.word[DvBlockInfo::AudioMode] == 15 && second.word[DvBlockInfo::AudioMode] == 15;
    const std::size_t room = m_pcm.size() - m_pcmFill;
    if (silent) {
        // A frame without sound gets silence of its own duration, so the sound keeps pace with the
        // picture. At 48000 Hz that is 1602 samples for 525/60 or 1920 for 625/50; at 4 bytes
        // each, 6408 or 7680 bytes.
        const std::size_t bytes = (system == DV_SYSTEM_525_60 ? 1602 : 1920) * 4;
        if (bytes > room) return false;
        std::memset(m_pcm.data() + m_pcmFill, 0, bytes);
        m_pcmFill += bytes;
        m_pcmRate = 48000;
        m_pcmChannels = 2;
        return true;
    }
    // AudioDec is not told how much room is left, so the largest frame, 1944 * 4 = 7776 bytes,
    // must fit before it is called.
    if (room < 1944 * 4) return false;
    DvBlockInfo info{};
    if (m_dvau.AudioDec(frame, reinterpret_cast<std::int16_t*>(m_pcm.data() + m_pcmFill), &info) != 0) return false;
    m_pcmFill += static_cast<std::size_t>(info.word[DvBlockInfo::Bytes]);
    static const int rates[3] = {48000, 44100, 32000};
    const int code = info.word[DvBlockInfo::Frequency];
    m_pcmRate = code >= 0 && code < 3 ? rates[code] : 48000;
    // Never zero, because the sample count passed to PutWave is divided by it.
    m_pcmChannels = info.word[DvBlockInfo::Channels] > 0 ? info.word[DvBlockInfo::Channels] : 2;
    return true;
}

// Closes without encoding the frames still waiting in m_group, unlike FinishStream, and resets the
// counters so that a later frame would start a new stream.
void DvToMpegWriter::CloseStream()
{
    if (m_handle) m_mpeg2.FileClose(m_handle);
    m_handle = nullptr;
    m_frames = 0;
    m_pcmFill = 0;
}

// Takes one DV frame. Most refusals return S_OK, so one unusable frame does not stop the graph;
// serious failures are reported through Abort instead.
HRESULT DvToMpegWriter::TranscodeFrame(const BYTE* data, LONG length)
{
    if (m_frames.load() == 0) ApplyPriority();
    int system;
    if (length == 120000)
        system = DV_SYSTEM_525_60;
    else if (length == 144000)
        system = DV_SYSTEM_625_50;
    else
        return S_OK;
    {
        CAutoLock lock(&m_filterLock);
        if (!m_named) return S_OK;
    }
    if (m_writeFailed) return S_OK;
    if (DiskShort()) {
        CloseStream();
        Abort(HRESULT_FROM_WIN32(ERROR_DISK_FULL));
        return S_OK;
    }
    // The pack rewrite works on our own copy: the sample is the upstream's.
    std::vector<std::uint8_t> frame(data, data + length);
    if (!CheckFrame(frame.data(), system)) return S_OK;
    const bool withAudio = m_audioMode.load() != DV_MPEG2_VIDEO_ONLY;
    // Sound is decoded before it is known whether the frame will be kept, since opening the stream
    // needs its rate. Each later refusal restores this value, or the sound would run ahead of the
    // picture.
    const std::size_t fillBefore = m_pcmFill;
    if (withAudio && !DecodeFrameAudio(frame.data(), system)) return S_OK;
    if (m_frames.load() == 0 && !m_handle) {
        m_system = system;
        DvMpeg2Params params{};
        params.encodeMode = m_encodeMode;
        params.videoBitRate = m_videoBitRate;
        params.audioMode = m_audioMode;
        if (withAudio) {
            params.audioBitRate = m_audioBitRate;
            // The order here is not that of the rates table in DecodeFrameAudio: 44100 is 0 here
            // and 1 there.
            params.rateCode = m_pcmRate == 44100 ? 0 : m_pcmRate == 48000 ? 1 : m_pcmRate == 32000 ? 2 : 0;
            params.option = OPTION;
        }
        params.extraOption = m_extraOption;
        std::string name;
        {
            CAutoLock lock(&m_filterLock);
            // An unconvertible character becomes a NUL here, which the check below refuses. Passed
            // on through c_str(), the name would end at that point and a different file would be
            // opened.
            name = Discaro::Text::Utf16ToUtf8(m_fileName, 0);
        }
        if (name.find('\0') != std::string::npos) {
            m_pcmFill = fillBefore;
            return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        }
        if (m_mpeg2.FileOpen(&m_handle, name.c_str(), frame.data(), &params) < 0) {
            m_handle = nullptr;
            m_pcmFill = fillBefore;
            return S_OK;
        }
    } else if (system != m_system || !m_handle) {
        m_pcmFill = fillBefore;
        return S_OK;
    }
    const LONG count = ++m_frames;
    // Counts 1, 2, 3 go to slots 0, 1, 2, and count 4 starts again at 0.
    std::memcpy(m_group[(count + 2) % 3].data(), frame.data(), frame.size());
    if (count % 3 != 0) return S_OK;
    if (withAudio) {
        // PutWave takes samples per channel: three silent 525/60 frames are 19224 bytes, / 2
        // channels / 2 bytes = 4806.
        m_mpeg2.PutWave(m_handle, reinterpret_cast<const std::int16_t*>(m_pcm.data()),
                        static_cast<int>(m_pcmFill / m_pcmChannels / 2), m_pcmRate, m_pcmChannels);
        m_pcmFill = 0;
    }
    m_mpeg2.PutVideo(m_handle, m_group[0].data(), m_group[1].data(), m_group[2].data());
    if (m_mpeg2.FileWrite(m_handle) < 0) {
        // The library has dropped the stream and its partial file.
        m_handle = nullptr;
        m_writeFailed = true;
        Abort(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
    }
    return S_OK;
}

// Writes what is left after the last full group. After 8 frames, 8 % 3 = 2, so slots 0 and 1 are
// passed and the third is null.
void DvToMpegWriter::FinishStream()
{
    if (!m_handle) return;
    if (m_audioMode.load() != DV_MPEG2_VIDEO_ONLY && m_pcmFill > 0) {
        m_mpeg2.PutWave(m_handle, reinterpret_cast<const std::int16_t*>(m_pcm.data()),
                        static_cast<int>(m_pcmFill / m_pcmChannels / 2), m_pcmRate, m_pcmChannels);
        m_pcmFill = 0;
    }
    const LONG left = m_frames.load() % 3;
    bool failed = false;
    if (left > 0) {
        m_mpeg2.PutVideo(m_handle, m_group[0].data(), left == 2 ? m_group[1].data() : nullptr, nullptr);
        failed = m_mpeg2.FileWrite(m_handle) < 0;
    }
    // Skipped after a failed write, because the library has then already dropped the handle.
    if (!failed) m_mpeg2.FileClose(m_handle);
    m_handle = nullptr;
    m_frames = 0;
}

// The address of a function in this module, which the constructor gives to the three codec
// loaders.
const void* ModuleAddress()
{
    return reinterpret_cast<const void*>(&DvToMpegWriter::CreateInstance);
}

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Interleaved, &MEDIASUBTYPE_dvsd},
                                           {&MEDIATYPE_Video, &MEDIASUBTYPE_dvsd}};
// The 2 is the length of kPinTypes and must change with it.
const AMOVIESETUP_PIN kPins[] = {{u"Input", TRUE, FALSE, FALSE, FALSE, nullptr, u"Output", 2, kPinTypes}};
// MERIT_DO_NOT_USE keeps the graph builder from choosing this filter by itself; a host has to add
// it by its CLSID.
const AMOVIESETUP_FILTER kSetup = {&CLSID_DvToMpegWriter, u"Tervane DV to MPEG Transcoder", MERIT_DO_NOT_USE, 1, kPins};
const CFactoryTemplate kTemplates[] = {
    {u"Tervane DV to MPEG Transcoder", &CLSID_DvToMpegWriter, DvToMpegWriter::CreateInstance, nullptr, &kSetup}};

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
