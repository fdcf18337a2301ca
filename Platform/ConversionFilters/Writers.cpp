// The three writer filters. Each module compiles this file with one of
// DISCARO_WRITER_PCM, DISCARO_WRITER_AC3 or DISCARO_WRITER_DUMP.
#include "ConversionFilterIds.h"
#include "FileWriterBase.h"

#include "FilterModule/FilterModule.h"
#include "MediaGraph/CodecBackEnds.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/Uuids.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

using Discaro::ConversionFilters::FileWriterFilter;
namespace Media = Discaro::Media;

#if !defined(DISCARO_WRITER_DUMP)
// 16-bit PCM of any rate and channel count, as the splitters and decoders
// deliver it.
HRESULT CheckPcmInput(const CMediaType* mt)
{
    // The 16 bytes asked for reach to the end of wBitsPerSample, so a plain PCM format block
    // without the trailing cbSize field still passes.
    if (mt->majortype != MEDIATYPE_Audio || mt->formattype != FORMAT_WaveFormatEx || !mt->pbFormat || mt->cbFormat < 16)
        return S_FALSE;
    WAVEFORMATEX wfx{};
    // The copy is bounded at both ends: a 16-byte block leaves cbSize at zero, and a longer block
    // gives only the fields that WAVEFORMATEX has.
    std::memcpy(&wfx, mt->pbFormat, std::min<std::size_t>(mt->cbFormat, sizeof wfx));
    const bool pcm = wfx.wFormatTag == WAVE_FORMAT_PCM || wfx.wFormatTag == 0xFFFE;
    // The channel count must not be zero, since To48kStereo divides by a frame size made from it.
    return pcm && wfx.wBitsPerSample == 16 && wfx.nChannels >= 1 && wfx.nChannels <= 8 && wfx.nSamplesPerSec > 0
        ? S_OK
        : S_FALSE;
}

// Interleaved 16-bit samples of the input format as 48 kHz stereo.
class To48kStereo {
public:
    // Expects a type that CheckPcmInput has accepted, as the format block is read here without a
    // check. Called for each run, so it also drops the resampler and the carried bytes of the run
    // before. Input that is already 48 kHz stereo gets no resampler and passes through unchanged.
    bool Open(const CMediaType& mt)
    {
        WAVEFORMATEX wfx{};
        std::memcpy(&wfx, mt.pbFormat, std::min<std::size_t>(mt.cbFormat, sizeof wfx));
        m_channels = wfx.nChannels;
        m_resampler.reset();
        if (wfx.nSamplesPerSec != 48000 || wfx.nChannels != 2) {
            m_resampler = Media::Resampler::Create(static_cast<int>(wfx.nSamplesPerSec), wfx.nChannels,
                                                   AV_SAMPLE_FMT_S16, 48000, 2, AV_SAMPLE_FMT_S16);
            if (!m_resampler) return false;
        }
        m_carry.clear();
        return true;
    }
    // Appends to out; a null input drains.
    bool Convert(const BYTE* data, LONG length, std::vector<std::int16_t>& out)
    {
        // A block may end in the middle of a frame. Only whole frames are converted, and the rest
        // waits in m_carry to go in front of the next block. With stereo input a frame is 4 bytes:
        // a block of 10 gives 8 now and carries 2, and a following block of 6 then makes 8.
        const std::size_t frameBytes = 2u * static_cast<std::size_t>(m_channels);
        std::vector<std::uint8_t> bytes(m_carry);
        if (data) bytes.insert(bytes.end(), data, data + length);
        const std::size_t whole = bytes.size() / frameBytes * frameBytes;
        m_carry.assign(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end());
        if (!m_resampler) {
            const std::size_t at = out.size();
            // out counts 16-bit samples while whole counts bytes, so 8 bytes add 4 entries.
            out.resize(at + whole / 2);
            if (whole) std::memcpy(out.data() + at, bytes.data(), whole);
            return true;
        }
        std::vector<std::uint8_t> converted;
        const std::uint8_t* in = bytes.data();
        const int samples = static_cast<int>(whole / frameBytes);
        // In a drain the carry alone is shorter than a frame, so there are no whole frames to pass
        // and the null input only asks the resampler for what it still holds. An incomplete last
        // frame gives no output.
        if (data ? !m_resampler->Convert(&in, samples, converted) : !m_resampler->Convert(nullptr, 0, converted))
            return false;
        // A drain of a converter that holds nothing back gives nothing: no copy
        // (an empty vector's data may be null).
        const std::size_t copied = converted.size() / 2 * 2;
        if (copied == 0) return true;
        const std::size_t at = out.size();
        out.resize(at + copied / 2);
        std::memcpy(out.data() + at, converted.data(), copied);
        return true;
    }

private:
    // Null when the input is already 48 kHz stereo.
    std::unique_ptr<Media::Resampler> m_resampler;
    int m_channels = 2;
    // Bytes of a frame still incomplete after the last block; shorter than one frame.
    std::vector<std::uint8_t> m_carry;
};

#endif

#if defined(DISCARO_WRITER_PCM)

// Writes the sound as big-endian 48 kHz stereo. Conversion and write both happen inside Consume,
// on the caller's thread, so a failure is answered for the very block that met it.
class PcmWriter final : public FileWriterFilter {
public:
    PcmWriter(IUnknown* outer, HRESULT* phr) : FileWriterFilter("PcmWriter", outer, CLSID_TervanePcmWriter, phr) { }
    HRESULT CheckInputType(const CMediaType* mt) override { return CheckPcmInput(mt); }
    bool Begin(const CMediaType& mt) override { return m_audio.Open(mt); }
    bool Consume(const BYTE* data, LONG length) override { return Write(data, length); }
    bool Finish() override { return Write(nullptr, 0); }

private:
    // Serves both the blocks and the final drain, for which data is null. False means that the
    // conversion or the write failed.
    bool Write(const BYTE* data, LONG length)
    {
        std::vector<std::int16_t> samples;
        if (!m_audio.Convert(data, length, samples)) return false;
        std::vector<std::uint8_t> bytes(samples.size() * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The sample is taken as unsigned so that the shift moves plain bits: 0x1234 is
            // written as 12 34, and -2, which is 0xFFFE, as FF FE.
            const auto v = static_cast<std::uint16_t>(samples[i]);
            bytes[2 * i] = static_cast<std::uint8_t>(v >> 8);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(v);
        }
        return WriteBytes(bytes.data(), bytes.size());
    }
    To48kStereo m_audio;
};
using Writer = PcmWriter;
// Each of the three branches defines Writer, kClass, kName and kTypes; the factory and the
// registration tables at the end of the file are built from these names.
constexpr const CLSID* kClass = &CLSID_TervanePcmWriter;
constexpr const char16_t* kName = u"Tervane PCM Writer";
const AMOVIESETUP_MEDIATYPE kTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

#elif defined(DISCARO_WRITER_AC3)

// Encodes the sound as AC-3 on a second thread. Consume hands a block to m_line, whose thread runs
// Encode: convert to 48 kHz stereo, encode, write the packets. Begin and Finish touch the
// converter and the encoder from the caller's thread, and may do so only because each closes the
// line first.
class Ac3Writer final : public FileWriterFilter, public IAc3EncoderSettings {
public:
    Ac3Writer(IUnknown* outer, HRESULT* phr)
        : FileWriterFilter("Ac3Writer", outer, CLSID_TervaneAc3Writer, phr),
          m_line([this](const BYTE* data, LONG length) { return Encode(data, length); })
    { }
    // Both bases bring in the IUnknown methods; sending them all to the filter base keeps one
    // identity and one reference count for the object.
    HRESULT QueryInterface(REFIID iid, void** out) override { return FileWriterFilter::QueryInterface(iid, out); }
    ULONG AddRef() override { return FileWriterFilter::AddRef(); }
    ULONG Release() override { return FileWriterFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IAc3EncoderSettings) return GetInterface(static_cast<IAc3EncoderSettings*>(this), out);
        return FileWriterFilter::NonDelegatingQueryInterface(iid, out);
    }

    HRESULT GetBitRateIndex(LONG* index) override
    {
        if (!index) return E_POINTER;
        *index = m_index;
        return S_OK;
    }
    // The table holds kilobits and the answer is in bits per second: index 8 gives 128 * 1000 =
    // 128000.
    HRESULT GetBitRate(LONG* rate) override
    {
        if (!rate) return E_POINTER;
        *rate = AC3_RATES_KBPS[m_index] * 1000;
        return S_OK;
    }
    // Fixed, whatever the input rate, because To48kStereo converts everything before it is
    // encoded.
    HRESULT GetSampleRate(LONG* rate) override
    {
        if (!rate) return E_POINTER;
        *rate = 48000;
        return S_OK;
    }
    // Takes effect at the next Begin, where the encoder is made; an encoder already running keeps
    // its rate, though GetBitRate answers the new one at once.
    HRESULT SetBitRateIndex(LONG index) override
    {
        // The index is used on AC3_RATES_KBPS without a further check, so the range is enforced
        // here.
        if (index < 0 || index > 15) return E_INVALIDARG;
        m_index = index;
        return S_OK;
    }

    // The thread must end before any member goes: m_encoder and m_audio are declared after m_line
    // and so are destroyed before it, while a block still waiting would use both.
    ~Ac3Writer() override { m_line.Close(); }

    HRESULT CheckInputType(const CMediaType* mt) override { return CheckPcmInput(mt); }
    bool Begin(const CMediaType& mt) override
    {
        m_line.Close(); // a line left by a run that failed is done with the old encoder first
        Media::AudioEncoderConfig config;
        config.codec = Media::AudioCodec::Ac3;
        config.bitRate = AC3_RATES_KBPS[m_index] * 1000;
        // The sound of a long movie is the longest part of its conversion
        // when one encoder does it all.
        config.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        m_encoder = Media::AudioEncoder::Create(config);
        return m_encoder && m_audio.Open(mt);
    }
    // The encoding runs on the line's thread, so that the decoder upstream
    // works on the next sound while this is encoded; the blocks keep their
    // order and the encoder is the same one, so the bytes are those of an
    // encoding on the caller's thread. A failed write shows at the next block
    // (or at the end).
    bool Consume(const BYTE* data, LONG length) override
    {
        return m_line.Push(data, length);
    }
    bool Finish() override
    {
        // Waits until the blocks handed over are encoded, so that the tail drained below comes
        // after them and no other thread uses the encoder. If one of them failed, nothing more is
        // written.
        if (!m_line.Close()) return false;
        std::vector<std::int16_t> samples;
        std::vector<Media::PacketPtr> packets;
        // The order matters: the resampler's last samples go to the encoder before it is flushed.
        // The encoder counts stereo frames, hence the half of samples.size().
        return m_audio.Convert(nullptr, 0, samples) && m_encoder->Encode(samples.data(), samples.size() / 2, packets) &&
            m_encoder->Flush(packets) && Write(packets);
    }

private:
    bool Encode(const BYTE* data, LONG length)
    {
        // Convert appends, so without this the samples of the block before would be encoded again.
        // The vectors are members so that their storage can serve the next block.
        m_samples.clear();
        m_packets.clear();
        return m_audio.Convert(data, length, m_samples) &&
            m_encoder->Encode(m_samples.data(), m_samples.size() / 2, m_packets) && Write(m_packets);
    }
    bool Write(const std::vector<Media::PacketPtr>& packets)
    {
        for (const auto& packet : packets)
            if (!WriteBytes(packet->data, static_cast<std::size_t>(packet->size))) return false;
        return true;
    }
    // Used by the line's thread alone while it runs.
    std::vector<std::int16_t> m_samples;
    std::vector<Media::PacketPtr> m_packets;
    Discaro::ConversionFilters::WorkLine m_line;
    // Atomic because the settings interface may be called on one thread while another reads the
    // index.
    std::atomic<LONG> m_index{AC3_DEFAULT_INDEX};
    std::unique_ptr<Media::AudioEncoder> m_encoder;
    To48kStereo m_audio;
};
using Writer = Ac3Writer;
constexpr const CLSID* kClass = &CLSID_TervaneAc3Writer;
constexpr const char16_t* kName = u"Tervane AC3 Encoder";
const AMOVIESETUP_MEDIATYPE kTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

#elif defined(DISCARO_WRITER_DUMP)

// Writes the payload of each sample just as it arrives, with no parsing and no headers added, so
// the file is the stream that the pin upstream delivers.
class VideoDump final : public FileWriterFilter {
public:
    VideoDump(IUnknown* outer, HRESULT* phr) : FileWriterFilter("VideoDump", outer, CLSID_TervaneVideoDump, phr) { }
    HRESULT CheckInputType(const CMediaType* mt) override { return mt->majortype == MEDIATYPE_Video ? S_OK : S_FALSE; }
    bool Begin(const CMediaType&) override { return true; }
    bool Consume(const BYTE* data, LONG length) override { return WriteBytes(data, static_cast<std::size_t>(length)); }
    bool Finish() override { return true; }
};
using Writer = VideoDump;
constexpr const CLSID* kClass = &CLSID_TervaneVideoDump;
constexpr const char16_t* kName = u"Tervane Video Dump";
const AMOVIESETUP_MEDIATYPE kTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};

#else
#error "one writer per module"
#endif

CUnknown* CreateWriter(IUnknown* outer, HRESULT* phr)
{
    HRESULT hr = S_OK;
    auto* writer = new (std::nothrow) Writer(outer, &hr);
    if (!writer) hr = E_OUTOFMEMORY;
    // The constructor reports failure through hr. The object is deleted then, so the caller gets
    // either a usable writer or null with a failing code.
    if (writer && FAILED(hr)) {
        delete writer;
        writer = nullptr;
    }
    if (phr) *phr = hr;
    return writer;
}

// The flags say that the pin is rendered, is an input, and exists exactly once.
const AMOVIESETUP_PIN kPins[] = {{u"Input", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kTypes}};
// This merit keeps automatic graph building from choosing the filter; a graph has to add it by its
// class id.
const AMOVIESETUP_FILTER kSetup = {kClass, kName, MERIT_DO_NOT_USE, 1, kPins};
const CFactoryTemplate kTemplates[] = {{kName, kClass, CreateWriter, nullptr, &kSetup}};

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
