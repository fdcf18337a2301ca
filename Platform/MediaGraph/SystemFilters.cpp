// The system filters: File Source (Async.), the splitters, the DV Splitter and
// the MPEG audio decoders.
#include "SystemFilters.h"

#include "AsyncReader.h"
#include "AvioBridge.h"
#include "CodecBackEnds.h"
#include "OutputQueue.h"
#include "Transform.h"

#include "Com/Com.h"
#include "Com/Object.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace Discaro::Media;

namespace {

using Discaro::Com::Ptr;

// Wave format tags map to subtypes by taking the place of the first 32 bits of the PCM GUID: tag
// 0x0055 gives 00000055-0000-0010-8000-00AA00389B71. VideoTypeFor uses the same base for
// four-character codes.
GUID WaveSubtype(WORD tag)
{
    GUID g = MEDIASUBTYPE_PCM;
    g.Data1 = tag;
    return g;
}

// Builds the one sound format the decoders here give out, 16-bit interleaved PCM. For 48000 Hz
// stereo the block align is 4 and the byte rate 192000.
CMediaType PcmType(int rate, int channels)
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = static_cast<WORD>(channels);
    wfx.nSamplesPerSec = static_cast<DWORD>(rate);
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = static_cast<WORD>(2 * channels);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
    // One sample frame across all channels is the unit, so a consumer can tell where a buffer may
    // be cut.
    mt.SetSampleSize(wfx.nBlockAlign);
    return mt;
}

// Returns null for a type that has no usable wave format. The size test allows 16 bytes, the older
// layout without cbSize. The pointer leads into the type's own format block and lives only as long
// as that block.
const WAVEFORMATEX* WaveFormatOf(const CMediaType* mt)
{
    if (mt->formattype != FORMAT_WaveFormatEx || mt->cbFormat < sizeof(WAVEFORMATEX) - 2 || !mt->pbFormat)
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
}

// ---------------------------------------------------------------- packets

struct StreamDesc {
    // The exact type the output pin offers and accepts; SplitterOutput keeps a copy of the whole
    // description.
    CMediaType mt;
    std::u16string name;
    // These defaults stand for the sound streams of libavformat; video, interleaved DV and WAVE
    // sources set their own. A packet larger than the buffer is spread over several samples.
    LONG bufferBytes = 64 * 1024;
    LONG buffers = 8;
};

struct Packet {
    // Index into the source's Streams(), which is also the index of the output pin in the
    // Splitter.
    int stream = 0;
    std::vector<BYTE> data;
    // In 100 ns units from the start of the file, with -1 for unknown. A stop is set only where
    // the start is known.
    REFERENCE_TIME start = -1;
    REFERENCE_TIME stop = -1;
    bool sync = false;
};

// What a splitter reads its packets from.
class PacketSource {
public:
    virtual ~PacketSource() = default;
    virtual const std::vector<StreamDesc>& Streams() const = 0;
    // 1: a packet; 0: the end; negative: damaged data or a failed read.
    virtual int Read(Packet& packet) = 0;
    // Moves the next Read to the given time, in 100 ns units. The Splitter calls it only while its
    // reading thread is stopped.
    virtual bool Seek(REFERENCE_TIME position) = 0;
    virtual REFERENCE_TIME Duration() const = 0;
    // Makes a Read that waits on another thread come back; Resume makes the source readable again.
    // StopStreaming uses the pair, and only for sources that say they are Live.
    virtual void Abort() = 0;
    virtual void Resume() { }
    virtual bool Live() const { return false; }
    // ISplitterWholeVideo: from the start position on, video packets as the
    // file carries them. Ignored by sources it does not apply to.
    virtual void SetWholeVideo(bool, REFERENCE_TIME) { }
    // The bytes of a packet that went out, which the source may take back
    // to fill again rather than allocate anew (the caller's are then empty).
    virtual void Recycle(std::vector<BYTE>&) { }
};

// The upstream reader as the bytes libavformat and our parsers read.
class ReaderBytes final : public ByteSource {
public:
    // Keeps its own reference, so the reader outlives the local pointer that OpenSource drops
    // after opening.
    explicit ReaderBytes(IAsyncReader* reader) : m_reader(reader) { m_reader->AddRef(); }
    ~ReaderBytes() override { m_reader->Release(); }
    std::int64_t Length() override
    {
        LONGLONG total = 0, available = 0;
        return SUCCEEDED(m_reader->Length(&total, &available)) ? total : -1;
    }
    // Cuts a read at the end of the file and returns the count: with a length of 100, 20 bytes
    // asked at 90 give 10, and a read at 100 gives 0. A failure, or a length that can't be told,
    // gives -1. The length is asked again at each call, so one that changes is followed.
    int Read(std::int64_t position, std::uint8_t* buffer, int size) override
    {
        const std::int64_t length = Length();
        if (position < 0 || size < 0 || length < 0) return -1;
        if (position >= length) return 0;
        const int n = static_cast<int>(std::min<std::int64_t>(size, length - position));
        return SUCCEEDED(m_reader->SyncRead(position, n, buffer)) ? n : -1;
    }

private:
    IAsyncReader* m_reader;
};

// Describes a compressed video stream by its codec. DV and MPEG-1 get fixed subtypes in a
// VIDEOINFOHEADER, MPEG-2 gets a format block of its own, and other codecs carry their tag as the
// subtype.
CMediaType VideoTypeFor(const AVCodecParameters* p, const AVStream* s)
{
    CMediaType mt(&MEDIATYPE_Video);
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = p->width;
    vih.bmiHeader.biHeight = p->height;
    vih.bmiHeader.biPlanes = 1;
    vih.rcSource = {0, 0, p->width, p->height};
    vih.rcTarget = vih.rcSource;
    // The bit rate is 64 bits wide in libavformat and 32 here, so it is capped before the cast,
    // which would otherwise wrap.
    vih.dwBitRate = static_cast<DWORD>(std::min<int64_t>(p->bit_rate, UINT32_MAX));
    // A rate with a zero part is unknown and leaves the frame time 0. Otherwise 25/1 gives 400,000
    // and 30000/1001 gives 333,667, rounded to the nearest unit.
    if (s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0)
        vih.AvgTimePerFrame = av_rescale(UNITS, s->avg_frame_rate.den, s->avg_frame_rate.num);
    switch (p->codec_id) {
    case AV_CODEC_ID_DVVIDEO:
        mt.SetSubtype(&MEDIASUBTYPE_dvsd);
        vih.bmiHeader.biCompression = FOURCC_dvsd;
        vih.bmiHeader.biBitCount = 24;
        break;
    case AV_CODEC_ID_MPEG2VIDEO: {
        mt.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
        mt.SetFormatType(&FORMAT_MPEG2Video);
        const ULONG header = p->extradata_size > 0 ? static_cast<ULONG>(p->extradata_size) : 0;
        // The block is the fixed header followed by the stream's sequence header, as long as the
        // codec's extra data, so its size is known only here. That is why this case fills the type
        // by itself and returns early.
        BYTE* block = mt.AllocFormatBuffer(MPEG2VIDEOINFO_HEADER_SIZE + header);
        if (block) {
            std::memset(block, 0, MPEG2VIDEOINFO_HEADER_SIZE + header);
            auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
            info->hdr.rcSource = vih.rcSource;
            info->hdr.rcTarget = vih.rcTarget;
            info->hdr.AvgTimePerFrame = vih.AvgTimePerFrame;
            info->hdr.dwBitRate = vih.dwBitRate;
            info->hdr.bmiHeader = vih.bmiHeader;
            info->cbSequenceHeader = header;
            // libavcodec marks an unknown profile or level with a negative number, which is turned
            // to 0 rather than cast to a huge unsigned value.
            info->dwProfile = p->profile > 0 ? static_cast<DWORD>(p->profile) : 0;
            info->dwLevel = p->level > 0 ? static_cast<DWORD>(p->level) : 0;
            if (header) std::memcpy(block + MPEG2VIDEOINFO_HEADER_SIZE, p->extradata, header);
        }
        mt.SetTemporalCompression(TRUE);
        mt.SetVariableSize();
        return mt;
    }
    case AV_CODEC_ID_MPEG1VIDEO: mt.SetSubtype(&MEDIASUBTYPE_MPEG1Payload); break;
    default: {
        GUID sub = WaveSubtype(0);
        // The 32-bit codec tag replaces Data1, which gives the subtype of a four-character code.
        sub.Data1 = p->codec_tag;
        mt.SetSubtype(&sub);
    }
    }
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
    // DV frames are each coded alone; in the other cases a frame may need the ones before it.
    mt.SetTemporalCompression(p->codec_id != AV_CODEC_ID_DVVIDEO);
    mt.SetVariableSize();
    return mt;
}

// Describes a sound stream by its codec. 16-bit PCM takes the plain type of PcmType, and the rest
// a wave format whose extra part depends on the codec; CodecOf in MpegAudioDecoder reads these
// types back.
CMediaType AudioTypeFor(const AVCodecParameters* p)
{
    // An unknown channel count is taken as stereo, since the decoder's input check refuses a
    // format with 0 channels.
    const int channels = p->ch_layout.nb_channels > 0 ? p->ch_layout.nb_channels : 2;
    if (p->codec_id == AV_CODEC_ID_PCM_S16LE) return PcmType(p->sample_rate, channels);
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    MPEG1WAVEFORMAT mwf{};
    // A reference to the first member of the larger MPEG struct: the common fields are filled
    // once, and each case then passes on either the wave part alone or the whole block.
    WAVEFORMATEX& wfx = mwf.wfx;
    wfx.nChannels = static_cast<WORD>(channels);
    wfx.nSamplesPerSec = static_cast<DWORD>(p->sample_rate);
    // Bits to bytes: 192,000 bits per second become 24,000 bytes.
    wfx.nAvgBytesPerSec = static_cast<DWORD>(p->bit_rate / 8);
    // Compressed sound has no fixed sample frame, so its smallest unit is one byte.
    wfx.nBlockAlign = 1;
    switch (p->codec_id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
        wfx.wFormatTag = p->codec_id == AV_CODEC_ID_MP3 ? WAVE_FORMAT_MPEGLAYER3 : WAVE_FORMAT_MPEG;
        wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
        // MP1 and MP2 share one tag and one subtype, so this field is what lets CodecOf tell them
        // apart later.
        mwf.fwHeadLayer = p->codec_id == AV_CODEC_ID_MP1 ? ACM_MPEG_LAYER1
            : p->codec_id == AV_CODEC_ID_MP2             ? ACM_MPEG_LAYER2
                                                         : ACM_MPEG_LAYER3;
        mwf.dwHeadBitrate = static_cast<DWORD>(p->bit_rate);
        mwf.fwHeadMode = channels == 1 ? ACM_MPEG_SINGLECHANNEL : ACM_MPEG_STEREO;
        mt.SetSubtype(p->codec_id == AV_CODEC_ID_MP3 ? &MEDIASUBTYPE_MP3 : &MEDIASUBTYPE_MPEG1Payload);
        mt.SetFormat(reinterpret_cast<const BYTE*>(&mwf), sizeof mwf);
        break;
    case AV_CODEC_ID_AC3:
        wfx.wFormatTag = WAVE_FORMAT_DOLBY_AC3;
        mt.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
        mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
        break;
    case AV_CODEC_ID_PCM_DVD:
        // Each packet keeps the stream's own LPCM header, as a DVD's.
        wfx.wFormatTag = WAVE_FORMAT_PCM;
        wfx.wBitsPerSample = static_cast<WORD>(p->bits_per_coded_sample);
        mt.SetSubtype(&MEDIASUBTYPE_DVD_LPCM_AUDIO);
        mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
        break;
    default: {
        wfx.wFormatTag = static_cast<WORD>(p->codec_tag);
        GUID sub = WaveSubtype(static_cast<WORD>(p->codec_tag));
        mt.SetSubtype(&sub);
        mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
    }
    }
    mt.SetVariableSize();
    return mt;
}

// Packets of a file libavformat reads through the upstream reader.
class AvPacketSource final : public PacketSource {
public:
    // Builds the stream list and the map from libavformat's stream numbers to it. Returns null
    // when the demuxer can't open the bytes or no sound or video stream is found, which OpenSource
    // turns into VFW_E_UNSUPPORTED_STREAM.
    static std::unique_ptr<AvPacketSource> Open(IAsyncReader* reader, const char* formats)
    {
        auto source = std::unique_ptr<AvPacketSource>(new AvPacketSource(reader));
        source->m_demuxer = Demuxer::Open(*source->m_bytes, formats);
        if (!source->m_demuxer) return nullptr;
        AVFormatContext* ctx = source->m_demuxer->Context();
        DVINFO dvInfo{};
        const bool interleavedDv = std::strcmp(formats, AVI_FORMATS) == 0 && source->FindInterleavedDv(&dvInfo);
        // AV_TIME_BASE counts microseconds, so a start of 500,000 becomes 5,000,000. It is taken
        // off every stream's times, which moves them to zero together and keeps sound and picture
        // aligned.
        source->m_startTime = ctx->start_time != AV_NOPTS_VALUE ? av_rescale(ctx->start_time, UNITS, AV_TIME_BASE) : 0;
        int videos = 0, audios = 0;
        for (int i = 0; i < source->m_demuxer->StreamCount(); ++i) {
            const AVStream* s = source->m_demuxer->Stream(i);
            const AVCodecParameters* p = s->codecpar;
            StreamDesc d;
            if (interleavedDv) {
                // A type-1 DV AVI: its one stream holds whole DV frames, given
                // out as they are on one interleaved pin; the audio that
                // libavformat splits from them is the DV Splitter's business.
                if (p->codec_id != AV_CODEC_ID_DVVIDEO || videos++) {
                    // Dropped streams get an entry too: m_map is indexed by libavformat's stream
                    // number, and skipping one would shift those after it.
                    source->m_map.push_back(-1);
                    continue;
                }
                d.mt.SetType(&MEDIATYPE_Interleaved);
                d.mt.SetSubtype(&MEDIASUBTYPE_dvsd);
                d.mt.SetFormatType(&FORMAT_DvInfo);
                d.mt.SetFormat(reinterpret_cast<const BYTE*>(&dvInfo), sizeof dvInfo);
                d.mt.SetSampleSize(p->height == 576 ? DV_FRAME_BYTES_625 : DV_FRAME_BYTES_525);
                d.name = u"DVSD Stream";
                // The larger of the two frame sizes, so one pool serves both systems.
                d.bufferBytes = static_cast<LONG>(DV_FRAME_BYTES_625);
                d.buffers = 4;
            } else if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
                d.mt = VideoTypeFor(p, s);
                // The counter is raised in the condition, before the digit is formed: the first
                // stream is plain "Video", the second "Video 2".
                d.name = videos++ ? u"Video " + std::u16string(1, u'0' + videos) : u"Video";
                // Room for a whole coded frame with at least 1 MB: 720 by 576 gives 1,244,160
                // bytes, 320 by 240 stays at 1,048,576.
                d.bufferBytes = std::max(1 << 20, p->width * p->height * 3);
                d.buffers = 4;
            } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
                d.mt = AudioTypeFor(p);
                d.name = audios++ ? u"Audio " + std::u16string(1, u'0' + audios) : u"Audio";
            } else {
                source->m_map.push_back(-1);
                continue;
            }
            source->m_map.push_back(static_cast<int>(source->m_streams.size()));
            source->m_streams.push_back(std::move(d));
        }
        if (source->m_streams.empty()) return nullptr;
        return source;
    }

    const std::vector<StreamDesc>& Streams() const override { return m_streams; }

    // Gives framed packets that are waiting first, then a stored end, and only then asks the
    // demuxer. Without whole video a packet goes out as the demuxer cut it; with it, video and
    // sound pass through Gather and Frame, which may take several packets before one is ready.
    int Read(Packet& out) override
    {
        AVPacket* packet = m_packet.get();
        // The packet is allocated with the object, so a failed allocation shows here, at the first
        // read.
        if (!packet) return AVERROR(ENOMEM);
        for (;;) {
            if (!m_framed.empty()) {
                out = std::move(m_framed.front());
                m_framed.pop_front();
                return 1;
            }
            // Reached only once the queue is empty, so what the framers held at the end goes out
            // before the end or the error is told. The stored value also keeps later calls from
            // reading on.
            if (m_whole && m_end <= 0) return m_end;
            int r = m_demuxer->ReadPacket(packet);
            if (r <= 0) {
                if (!m_whole) return r;
                // As libavformat does at the end: what each framer holds
                // goes out, stream by stream, before the end is told.
                for (auto& [index, framer] : m_framers) {
                    // A null packet makes Frame flush its parser and close it, so a second pass
                    // could not flush it again.
                    if (framer->parser) Frame(index, *framer, nullptr);
                    if (!framer->gathered.data.empty()) m_framed.push_back(std::move(framer->gathered));
                }
                m_end = r;
                continue;
            }
            const int index = packet->stream_index;
            // Streams without a pin are dropped here, and so is one that appeared after Open,
            // whose index is past the end of the map.
            if (index < 0 || index >= static_cast<int>(m_map.size()) || m_map[index] < 0) {
                av_packet_unref(packet);
                continue;
            }
            if (m_whole) {
                Framer* framer = FramerOf(index);
                if (!framer) {
                    av_packet_unref(packet);
                    return AVERROR(ENOMEM);
                }
                // A framer with neither parser nor gathering means that the packet needs no
                // cutting; it falls through to the plain path below.
                if (framer->parser || framer->gather) {
                    if (framer->parser)
                        Frame(index, *framer, packet);
                    else
                        Gather(index, *framer, packet);
                    av_packet_unref(packet);
                    continue;
                }
            }
            const AVStream* s = m_demuxer->Stream(index);
            out.stream = m_map[index];
            out.data.assign(packet->data, packet->data + packet->size);
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            out.start = ts != AV_NOPTS_VALUE ? StreamTimeTo100ns(s, ts) - m_startTime : -1;
            out.stop = out.start >= 0 && packet->duration > 0 ? out.start + StreamTimeTo100ns(s, packet->duration) : -1;
            out.sync = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            av_packet_unref(packet);
            return 1;
        }
    }

    bool Seek(REFERENCE_TIME position) override
    {
        // Framers and waiting packets hold bytes from the old place, which would be joined to
        // those of the new one.
        ResetFraming();
        // Back to the start is back to the first byte, as when whole video
        // was turned on: no leading payload is left out.
        if (m_whole && position <= 0) return m_demuxer->SetParsing(false);
        return m_demuxer->Seek(position);
    }

    // Only a program stream: its demuxer cuts every stream with a parser,
    // which this source then does for the sound alone, with the same
    // parsers fed the same payloads, so each stream's bytes and the sound's
    // frames stay what they were.
    void SetWholeVideo(bool on, REFERENCE_TIME from) override
    {
        if (on == m_whole) return;
        // "mpeg" is the name of libavformat's program stream demuxer; for other formats the
        // request changes nothing.
        if (on && std::strcmp(m_demuxer->Context()->iformat->name, "mpeg") != 0) return;
        m_whole = on;
        ResetFraming();
        // Changing the parsing takes the reading back to the first byte, so the line after it has
        // to find the start position again.
        m_demuxer->SetParsing(!on);
        if (from > 0) m_demuxer->Seek(from);
    }
    REFERENCE_TIME Duration() const override { return m_demuxer->Duration(); }
    void Abort() override { m_demuxer->Abort(); }
    void Resume() override { m_demuxer->Resume(); }
    bool Live() const override { return m_demuxer->Live(); }

private:
    explicit AvPacketSource(IAsyncReader* reader) : m_bytes(std::make_unique<ReaderBytes>(reader)) { }

    // A stream's parser while the demuxer's are off: none for the video,
    // whose payloads are gathered, nor for a sound the demuxer has none for
    // either (DVD LPCM, each packet with a header of its own), whose
    // packets go as they come.
    struct Framer {
        // Both pointers are owned and freed in the destructor. Frame sets the parser to null after
        // closing it at the end, so that it isn't closed twice.
        AVCodecParserContext* parser = nullptr;
        AVCodecContext* codec = nullptr;
        bool gather = false;
        Packet gathered; // the video's payloads joined up to kGatherBytes
        ~Framer()
        {
            if (parser) av_parser_close(parser);
            avcodec_free_context(&codec);
        }
    };

    Framer* FramerOf(int index)
    {
        // Looking up the index makes an empty slot, which is filled below or erased when setup
        // fails, so that a later call can't find a half-made framer. Null tells Read that memory
        // or codec setup failed.
        auto& framer = m_framers[index];
        if (framer) return framer.get();
        auto made = std::make_unique<Framer>();
        const AVStream* s = m_demuxer->Stream(index);
        made->gather = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            // Null when libavcodec has no parser for the codec; the packets then go out as they
            // come.
            made->parser = av_parser_init(s->codecpar->codec_id);
            if (made->parser) {
                made->codec = avcodec_alloc_context3(nullptr);
                if (!made->codec || avcodec_parameters_to_context(made->codec, s->codecpar) < 0) {
                    m_framers.erase(index);
                    return nullptr;
                }
            }
        }
        framer = std::move(made);
        return framer.get();
    }

    // Feeds a packet (null: the end) through the stream's parser, as the
    // demuxer does, keeping the frames it gives.
    void Frame(int index, Framer& framer, const AVPacket* in)
    {
        // One packet may hold several frames or only part of one. The parser keeps the remainder
        // between calls, so frames that come out may have begun in an earlier packet.
        const AVStream* s = m_demuxer->Stream(index);
        const std::uint8_t* data = in ? in->data : nullptr;
        int size = in ? in->size : 0;
        std::int64_t pts = in ? in->pts : AV_NOPTS_VALUE, dts = in ? in->dts : AV_NOPTS_VALUE;
        std::int64_t pos = in ? in->pos : -1;
        const bool flush = !in;
        bool got = flush;
        // With a packet the loop runs until its bytes are used up. On a flush there are no bytes,
        // so it goes on for as long as the parser still gives a frame.
        while (size > 0 || (flush && got)) {
            std::uint8_t* frame = nullptr;
            int frameSize = 0;
            const int used =
                av_parser_parse2(framer.parser, framer.codec, &frame, &frameSize, data, size, pts, dts, pos);
            if (used < 0) break;
            // The times and the file position belong to the packet's first byte. The parser has
            // taken note of them, and passing them again would date later frames of the same
            // packet alike.
            pts = dts = AV_NOPTS_VALUE;
            pos = -1;
            data = used ? data + used : data;
            size -= used;
            got = frameSize != 0;
            if (!got) continue;
            Packet out;
            out.stream = m_map[index];
            // Copied at once, since the parser's output stays valid only until its next call.
            out.data.assign(frame, frame + frameSize);
            const std::int64_t at = framer.parser->pts != AV_NOPTS_VALUE ? framer.parser->pts : framer.parser->dts;
            out.start = at != AV_NOPTS_VALUE ? StreamTimeTo100ns(s, at) - m_startTime : -1;
            const int rate = s->codecpar->sample_rate;
            // The duration counts samples: 1,152 at 48000 Hz make 240,000 units, or 24 ms.
            out.stop = out.start >= 0 && framer.parser->duration > 0 && rate > 0
                ? out.start + av_rescale(framer.parser->duration, UNITS, rate)
                : -1;
            out.sync = true;
            m_framed.push_back(std::move(out));
        }
        if (flush) {
            av_parser_close(framer.parser);
            framer.parser = nullptr;
        }
    }

    // A program stream's payloads are about 2 KB each: delivered one by one,
    // each would cost its consumer a sample (and a queue a handover). Joined,
    // a sample holds a run of them; the first timed one dates its start.
    void Gather(int index, Framer& framer, const AVPacket* in)
    {
        Packet& out = framer.gathered;
        if (out.data.empty()) {
            out.stream = m_map[index];
            out.start = out.stop = -1;
            out.sync = false;
            // A run ends once it reaches 256 KB, so it can overshoot by part of its last payload.
            // The extra 4096 bytes hold that for payloads of about 2 KB, and the buffer needn't
            // grow in mid-run.
            if (m_spare.capacity() >= kGatherBytes + 4096) {
                out.data.swap(m_spare);
                out.data.clear();
            } else {
                out.data.reserve(kGatherBytes + 4096);
            }
        }
        out.data.insert(out.data.end(), in->data, in->data + in->size);
        const int64_t ts = in->pts != AV_NOPTS_VALUE ? in->pts : in->dts;
        if (ts != AV_NOPTS_VALUE) {
            // Its stop, the latest time it holds: how far the stream is read.
            const REFERENCE_TIME at = StreamTimeTo100ns(m_demuxer->Stream(index), ts) - m_startTime;
            // Coded video isn't in display order: payloads timed 40, 160 and 80 ms give a start of
            // 40 and a stop of 160.
            if (out.start < 0)
                out.start = at;
            else if (at > out.start && at > out.stop)
                out.stop = at;
        }
        // One key payload marks the whole run.
        out.sync = out.sync || (in->flags & AV_PKT_FLAG_KEY) != 0;
        if (out.data.size() >= kGatherBytes) {
            m_framed.push_back(std::move(out));
            // The next run starts from the defaults, since a moved-from packet keeps its old times
            // and flag.
            out = Packet();
        }
    }

    // A run of video bytes that went out is the next run's buffer: a fresh
    // quarter megabyte for each cost its allocation and the heap's merging
    // of the small blocks the demuxer's packets left.
    void Recycle(std::vector<BYTE>& data) override
    {
        // Only one spare is kept, and only a buffer large enough for a full run; others stay with
        // the caller and are reused or freed there.
        if (m_whole && m_spare.capacity() == 0 && data.capacity() >= kGatherBytes + 4096) m_spare.swap(data);
    }

    void ResetFraming()
    {
        m_framers.clear();
        m_framed.clear();
        // 1 stands for "the end has not come", as Read returns a stored end only when it is 0 or
        // less.
        m_end = 1;
    }

    // An AVI whose stream header is of type 'iavs' (interleaved DV), with the
    // DVINFO of its stream format.
    bool FindInterleavedDv(DVINFO* info)
    {
        // Looks through the first 16 KB only, as an AVI has its stream headers at the front. A
        // file without the mark there is treated as an ordinary AVI.
        std::vector<std::uint8_t> head(16384);
        const int got = m_bytes->Read(0, head.data(), static_cast<int>(head.size()));
        if (got <= 0) return false;
        head.resize(static_cast<std::size_t>(got));
        for (std::size_t i = 0; i + 12 <= head.size(); ++i) {
            // In a stream header chunk the type follows the four letters and the 4-byte size,
            // hence the offset of 8.
            if (std::memcmp(&head[i], "strh", 4) != 0 || std::memcmp(&head[i + 8], "iavs", 4) != 0) continue;
            const std::size_t size =
                head[i + 4] | head[i + 5] << 8 | head[i + 6] << 16 | std::size_t(head[i + 7]) << 24;
            // Chunks are padded to an even length, and the format chunk follows the header
            // directly: with a header body of 56 bytes it starts at i + 64. The next line checks
            // that all of the DVINFO lies within the bytes read.
            const std::size_t strf = i + 8 + size + (size & 1);
            if (strf + 8 + sizeof(DVINFO) > head.size() || std::memcmp(&head[strf], "strf", 4) != 0) return false;
            std::memcpy(info, &head[strf + 8], sizeof *info);
            return true;
        }
        return false;
    }
    // Declared before the demuxer, which reads through it: members go in reverse order, so the
    // demuxer is gone before its bytes are.
    std::unique_ptr<ReaderBytes> m_bytes;
    std::unique_ptr<Demuxer> m_demuxer;
    std::vector<StreamDesc> m_streams;
    // By libavformat's stream number: the index in m_streams, or -1 for a dropped stream.
    std::vector<int> m_map;
    REFERENCE_TIME m_startTime = 0;
    PacketPtr m_packet = AllocPacket();
    static constexpr std::size_t kGatherBytes = 256 * 1024;
    std::vector<BYTE> m_spare; // see Recycle
    // With whole video: the sound's framers by stream, the frames they gave
    // not yet read, and the demuxer's end once it came (1: not yet).
    bool m_whole = false;
    std::map<int, std::unique_ptr<Framer>> m_framers;
    std::deque<Packet> m_framed;
    int m_end = 1;
};

// A RIFF WAVE file: the "fmt " chunk gives the type, the "data" chunk the
// samples, delivered in blocks of about half a second.
class WavePacketSource final : public PacketSource {
public:
    static std::unique_ptr<WavePacketSource> Open(IAsyncReader* reader)
    {
        auto source = std::unique_ptr<WavePacketSource>(new WavePacketSource(reader));
        return source->Parse() ? std::move(source) : nullptr;
    }

    const std::vector<StreamDesc>& Streams() const override { return m_streams; }

    int Read(Packet& out) override
    {
        if (m_aborted) return -1;
        if (m_next >= m_dataSize) return 0;
        // The last block is whatever remains of the data.
        const LONGLONG length = std::min<LONGLONG>(m_block, m_dataSize - m_next);
        out.stream = 0;
        out.data.resize(static_cast<std::size_t>(length));
        const int got = m_bytes.Read(m_dataOffset + m_next, out.data.data(), static_cast<int>(length));
        if (got < 0) return -1;
        if (got == 0) return 0; // the data chunk claims more than the file holds
        // Fewer bytes than asked may come when the file ends early; the packet is cut to them, so
        // its stop time is right as well.
        out.data.resize(static_cast<std::size_t>(got));
        // Times are worked out from the byte position and not added up, so rounding doesn't build
        // up. At 192000 bytes per second, byte 96,000 is at 5,000,000, or half a second.
        out.start = m_next * UNITS / m_bytesPerSecond;
        m_next += got;
        out.stop = m_next * UNITS / m_bytesPerSecond;
        out.sync = true;
        return 1;
    }

    bool Seek(REFERENCE_TIME position) override
    {
        LONGLONG byte = position * m_bytesPerSecond / UNITS;
        // Rounds down to a whole sample frame, as a start in mid-frame would swap channels or
        // bytes. With 176400 bytes per second and frames of 4, time 10,000,100 gives byte 176,401,
        // which becomes 176,400.
        byte -= byte % m_align;
        m_next = std::clamp<LONGLONG>(byte, 0, m_dataSize);
        return true;
    }

    REFERENCE_TIME Duration() const override { return m_dataSize * UNITS / m_bytesPerSecond; }
    void Abort() override { m_aborted = true; }

private:
    explicit WavePacketSource(IAsyncReader* reader) : m_bytes(reader) { }

    static DWORD Le32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

    // Walks the chunks up to "data", skipping those it doesn't know, then sets the positions and
    // describes the single stream. False refuses the file.
    bool Parse()
    {
        BYTE head[12];
        if (m_bytes.Read(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
            std::memcmp(head + 8, "WAVE", 4) != 0)
            return false;
        const LONGLONG length = m_bytes.Length();
        LONGLONG at = 12;
        bool haveFormat = false;
        WAVEFORMATEX wfx{};
        std::vector<BYTE> format;
        while (at + 8 <= length) {
            BYTE chunk[8];
            if (m_bytes.Read(at, chunk, 8) != 8) return false;
            const LONGLONG size = Le32(chunk + 4);
            const LONGLONG body = at + 8;
            if (std::memcmp(chunk, "fmt ", 4) == 0) {
                // 16 bytes is the smallest wave format; the upper limit keeps a damaged size from
                // asking for a huge buffer.
                if (size < 16 || size > 4096) return false;
                format.resize(static_cast<std::size_t>(size));
                if (m_bytes.Read(body, format.data(), static_cast<int>(size)) != size) return false;
                std::memcpy(&wfx, format.data(), std::min<std::size_t>(sizeof wfx, format.size()));
                // A block this short ends before cbSize, or inside it, so the field is set to 0
                // and no extra bytes are claimed.
                if (size < 18) wfx.cbSize = 0;
                haveFormat = true;
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                // The format has to come before the samples; a file with the two the other way
                // round is refused.
                if (!haveFormat) return false;
                m_dataOffset = body;
                // A size past the end of the file (a recording cut short) is cut to it.
                m_dataSize = std::min<LONGLONG>(size, length - body);
                break;
            }
            // A chunk of odd size is followed by a padding byte that its size doesn't count: 5
            // bytes of body take up 6.
            at = body + size + (size & 1);
        }
        // The byte rate and the block align are divisors in Read, Seek and the block size below,
        // so zeros are turned away here.
        if (!haveFormat || m_dataOffset == 0 || wfx.nAvgBytesPerSec == 0 || wfx.nBlockAlign == 0 || wfx.nChannels == 0)
            return false;
        m_bytesPerSecond = wfx.nAvgBytesPerSec;
        m_align = wfx.nBlockAlign;
        // Half a second in whole sample frames: 176400 bytes per second with frames of 4 give
        // 88,200. A very low rate still gets one frame.
        m_block = std::max<LONGLONG>(m_align, (m_bytesPerSecond / 2) / m_align * m_align);
        StreamDesc d;
        d.mt.SetType(&MEDIATYPE_Audio);
        GUID sub = WaveSubtype(wfx.wFormatTag);
        d.mt.SetSubtype(&sub);
        d.mt.SetFormatType(&FORMAT_WaveFormatEx);
        // The format block as the file has it, extra bytes and all.
        const std::size_t formatBytes = std::max<std::size_t>(
            sizeof(WAVEFORMATEX), std::min<std::size_t>(format.size(), sizeof(WAVEFORMATEX) + wfx.cbSize));
        // At least the full 18-byte header, even where the file had 16, and no more extra bytes
        // than both cbSize and the chunk allow.
        format.resize(formatBytes, 0);
        std::memcpy(format.data(), &wfx, sizeof wfx);
        d.mt.SetFormat(format.data(), static_cast<ULONG>(formatBytes));
        d.mt.SetSampleSize(m_align);
        d.name = u"output";
        d.bufferBytes = static_cast<LONG>(m_block);
        d.buffers = 4;
        m_streams.push_back(std::move(d));
        return true;
    }

    ReaderBytes m_bytes;
    std::vector<StreamDesc> m_streams;
    LONGLONG m_dataOffset = 0;
    LONGLONG m_dataSize = 0;
    LONGLONG m_next = 0;
    LONGLONG m_bytesPerSecond = 1;
    LONGLONG m_align = 1;
    LONGLONG m_block = 1;
    std::atomic<bool> m_aborted{false};
};

// ---------------------------------------------------------------- splitter

class Splitter;

// The input only decides what may connect. The pin's connection opens the file and creates the
// output pins, and breaking it removes them.
class SplitterInput final : public CBaseInputPin {
public:
    SplitterInput(Splitter* filter, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CheckConnect(IPin* pin) override;

private:
    Splitter* m_splitter;
};

// One stream of the file. It carries the packets its filter reads to the next pin, directly on the
// reading thread or through a queue, and passes seek requests back to the filter, where the
// position is kept for all pins together.
class SplitterOutput final : public CBaseOutputPin, public IMediaSeeking {
public:
    SplitterOutput(Splitter* filter, CCritSec* lock, HRESULT* phr, const StreamDesc& desc, int index);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
        return CBaseOutputPin::NonDelegatingQueryInterface(iid, out);
    }
    // Only the exact type found in the file is accepted, since nothing is converted here.
    HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == m_desc.mt ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *mt = m_desc.mt;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        // A larger request from downstream stands; these are minimums.
        props->cBuffers = std::max(props->cBuffers, m_desc.buffers);
        props->cbBuffer = std::max(props->cbBuffer, m_desc.bufferBytes);
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(props, &actual);
        if (FAILED(hr)) return hr;
        // A smaller buffer than asked will do, as DeliverPacket cuts packets to what it gets.
        return actual.cbBuffer > 0 ? S_OK : E_FAIL;
    }

    // Delivers one packet, split over several samples when it is larger than a buffer.
    HRESULT DeliverPacket(const Packet& packet);

    // With stream threads (ISplitterStreamThreads) this stream reaches its
    // consumer through a queue: its samples, segments, flushes and end keep
    // their order. Made before the reading thread starts, dropped after it
    // ends.
    void StartQueue()
    {
        // Without a queue the Deliver calls below use the base class on the reading thread, so a
        // queue that can't be made costs only the separate thread.
        if (m_queue || !IsConnected()) return;
        HRESULT hr = S_OK;
        auto queue = std::make_unique<COutputQueue>(GetConnected(), &hr, FALSE, TRUE);
        if (FAILED(hr)) return;
        // Each stream goes to a consumer of its own (a file's writer) that
        // keeps no sample past its Receive: half the pool waits before the
        // consumer is woken, rather than every sound frame waking it.
        ALLOCATOR_PROPERTIES pool{};
        if (m_pAllocator && SUCCEEDED(m_pAllocator->GetProperties(&pool))) queue->SetWakeBatch(pool.cBuffers / 2);
        m_queue = std::move(queue);
    }
    void StopQueue() { m_queue.reset(); }
    HRESULT Deliver(IMediaSample* sample) override
    {
        if (!m_queue) return CBaseOutputPin::Deliver(sample);
        sample->AddRef(); // the queue takes a reference of its own
        return m_queue->Receive(sample);
    }
    HRESULT DeliverEndOfStream() override
    {
        if (!m_queue) return CBaseOutputPin::DeliverEndOfStream();
        m_queue->EOS();
        return S_OK;
    }
    HRESULT DeliverBeginFlush() override
    {
        if (!m_queue) return CBaseOutputPin::DeliverBeginFlush();
        m_queue->BeginFlush();
        return S_OK;
    }
    HRESULT DeliverEndFlush() override
    {
        if (!m_queue) return CBaseOutputPin::DeliverEndFlush();
        m_queue->EndFlush();
        return S_OK;
    }
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override
    {
        if (!m_queue) return CBaseOutputPin::DeliverNewSegment(start, stop, rate);
        m_queue->NewSegment(start, stop, rate);
        return S_OK;
    }
    // Called before the reading thread starts. The position counts as unknown again, and the next
    // sample is marked as a break with what went before.
    void Reset()
    {
        std::lock_guard<std::mutex> guard(m_posLock);
        m_position = -1;
        m_discontinuity = true;
    }

    // IMediaSeeking, answered by the filter.
    HRESULT GetCapabilities(DWORD* caps) override;
    HRESULT CheckCapabilities(DWORD* caps) override;
    HRESULT IsFormatSupported(const GUID* f) override { return f && *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE; }
    HRESULT QueryPreferredFormat(GUID* f) override { return f ? (*f = TIME_FORMAT_MEDIA_TIME, S_OK) : E_POINTER; }
    HRESULT GetTimeFormat(GUID* f) override { return QueryPreferredFormat(f); }
    HRESULT IsUsingTimeFormat(const GUID* f) override { return IsFormatSupported(f); }
    HRESULT SetTimeFormat(const GUID* f) override { return f && *f == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG; }
    HRESULT GetDuration(LONGLONG* d) override;
    HRESULT GetStopPosition(LONGLONG* s) override;
    HRESULT GetCurrentPosition(LONGLONG* c) override;
    HRESULT ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) override
    {
        if (!t) return E_POINTER;
        // A null format stands for the current one. Media time is the only format, so a conversion
        // is either a copy or an error.
        if ((tf && *tf != TIME_FORMAT_MEDIA_TIME) || (sf && *sf != TIME_FORMAT_MEDIA_TIME)) return E_INVALIDARG;
        *t = s;
        return S_OK;
    }
    HRESULT SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) override;
    HRESULT GetPositions(LONGLONG* c, LONGLONG* s) override
    {
        if (c) GetCurrentPosition(c);
        if (s) GetStopPosition(s);
        return S_OK;
    }
    // The whole file counts as available, from 0 to its duration.
    HRESULT GetAvailable(LONGLONG* e, LONGLONG* l) override
    {
        if (e) *e = 0;
        return l ? GetDuration(l) : S_OK;
    }
    HRESULT SetRate(double r) override { return r == 1.0 ? S_OK : E_INVALIDARG; }
    HRESULT GetRate(double* r) override { return r ? (*r = 1.0, S_OK) : E_POINTER; }
    HRESULT GetPreroll(LONGLONG* p) override { return p ? (*p = 0, S_OK) : E_POINTER; }

    int Index() const { return m_index; }

private:
    Splitter* m_splitter;
    StreamDesc m_desc;
    int m_index;
    // Guards the two fields below, which the reading thread changes while GetCurrentPosition asks
    // from another thread.
    std::mutex m_posLock;
    REFERENCE_TIME m_position = -1;
    bool m_discontinuity = true;
    std::unique_ptr<COutputQueue> m_queue;
};

enum class SplitterKind { Av, Wave };

// Connecting the input opens a packet source and makes an output pin for each of its streams.
// Pause starts one thread that reads packets and hands them to the connected outputs until the
// end, a stop position, an error or a stop. Stop and Seek end that thread before they move the
// source, so source and output list aren't changed under it. With stream threads on and more than
// one output connected, each of those has a queue in between.
class Splitter final : public CBaseFilter, public CAMThread, public ISplitterStreamThreads, public ISplitterWholeVideo {
public:
    Splitter(IUnknown* outer, HRESULT* phr, REFCLSID clsid, SplitterKind kind, const char* formats)
        : CBaseFilter("Splitter", outer, &m_lock, clsid, phr),
          m_kind(kind),
          m_formats(formats),
          m_input(this, &m_lock, phr)
    { }

    ~Splitter() override
    {
        // The thread uses the queues and the pins, so it ends first, and the pins go last.
        StopStreaming();
        StopQueues();
        DropOutputs();
    }

    // Several base classes bring IUnknown's methods with them; these forwards lead all of them to
    // the one count and the one table of CBaseFilter.
    HRESULT QueryInterface(REFIID iid, void** out) override { return CBaseFilter::QueryInterface(iid, out); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_ISplitterStreamThreads) return GetInterface(static_cast<ISplitterStreamThreads*>(this), out);
        if (iid == IID_ISplitterWholeVideo) return GetInterface(static_cast<ISplitterWholeVideo*>(this), out);
        return CBaseFilter::NonDelegatingQueryInterface(iid, out);
    }

    HRESULT SetStreamThreads(BOOL on) override
    {
        // Only noted here and read by StartStreaming, so a change takes effect when reading next
        // starts.
        m_streamThreads = on != FALSE;
        return S_OK;
    }
    HRESULT SetWholeVideo(BOOL on) override
    {
        m_wholeVideo = on != FALSE;
        return S_OK;
    }

    // The input is pin 0 and the outputs follow from 1, so the count grows once a file is open.
    int GetPinCount() override
    {
        CAutoLock lock(&m_lock);
        return 1 + static_cast<int>(m_outputs.size());
    }
    CBasePin* GetPin(int n) override
    {
        CAutoLock lock(&m_lock);
        if (n == 0) return &m_input;
        if (n > 0 && n <= static_cast<int>(m_outputs.size())) return m_outputs[n - 1];
        return nullptr;
    }

    // Reading starts when the filter pauses.
    HRESULT Pause() override
    {
        CAutoLock lock(&m_lock);
        // Taken before the base class changes the state: a pause from running finds the thread
        // already at work and must not start another.
        const bool wasStopped = m_State == State_Stopped;
        HRESULT hr = CBaseFilter::Pause();
        if (FAILED(hr)) return hr;
        if (wasStopped && m_source) StartStreaming();
        return S_OK;
    }

    HRESULT Stop() override
    {
        CAutoLock lock(&m_lock);
        // Set before the pins decommit: the thread that wakes with a failed delivery looks at this
        // flag to tell a stop from an ordinary refusal.
        m_stopping = true;
        // Pins decommit first: a thread waiting for a buffer gives up.
        HRESULT hr = CBaseFilter::Stop();
        StopStreaming();
        StopQueues();
        // The next run reads from the start (or the last seek position) again.
        if (m_source) m_source->Seek(m_seekStart);
        return hr;
    }

    HRESULT OpenSource(IPin* upstream)
    {
        std::unique_ptr<PacketSource> source;
        {
            Ptr<IAsyncReader> reader;
            // The splitter pulls its bytes, so the pin upstream has to offer the reader interface.
            if (FAILED(upstream->QueryInterface(IID_IAsyncReader, reader.OutVoid()))) return E_NOINTERFACE;
            if (m_kind == SplitterKind::Wave)
                source = WavePacketSource::Open(reader.Get());
            else
                source = AvPacketSource::Open(reader.Get(), m_formats);
        }
        // A null source means the bytes weren't of the expected format; the error makes the
        // connection fail.
        if (!source) return VFW_E_UNSUPPORTED_STREAM;
        HRESULT hr = S_OK;
        const auto& streams = source->Streams();
        // Pins are made in stream order, so that Packet::stream indexes m_outputs directly.
        for (std::size_t i = 0; i < streams.size(); ++i)
            m_outputs.push_back(new SplitterOutput(this, &m_lock, &hr, streams[i], static_cast<int>(i)));
        m_duration = source->Duration();
        // A stop equal to the duration means no stop: ThreadProc cuts only when the stop lies
        // before the end.
        m_stop = m_duration;
        m_source = std::move(source);
        // Enumerators already handed out learn from the new version that the pin list has changed.
        IncrementPinVersion();
        return S_OK;
    }

    void CloseSource()
    {
        // The thread reads from the source and delivers to the pins, so it has to end before
        // either goes.
        StopStreaming();
        StopQueues();
        DropOutputs();
        m_source.reset();
    }

    REFERENCE_TIME Duration() const { return m_duration; }
    REFERENCE_TIME StopPosition() const { return m_stop; }

    // Only the first connected pin moves the stream; the others follow it.
    HRESULT Seek(SplitterOutput* pin, LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
    {
        // An application's seek can reach the filter once per stream, by way of each renderer.
        // Acting on one pin alone keeps the later calls from flushing and restarting the stream
        // again; the others get S_OK, as the move has been made for them.
        CAutoLock lock(&m_lock);
        SplitterOutput* master = nullptr;
        for (SplitterOutput* o : m_outputs)
            if (o->IsConnected()) {
                master = o;
                break;
            }
        if (pin != master) return S_OK;
        // Only absolute positions count; relative and incremental moves leave the position as it
        // is.
        const bool newStop = (stopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning && stop;
        const bool newStart =
            (currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning && current;
        if (!newStart) {
            // The thread looks at the stop with every packet, so a new one works without a
            // restart.
            if (newStop) m_stop = std::min<REFERENCE_TIME>(*stop, m_duration);
            return S_OK;
        }
        const bool streaming = ThreadExists();
        if (streaming) {
            // BeginFlush comes first, as it frees a thread that is blocked in a delivery; then the
            // thread can end. EndFlush waits until the thread is gone, so no old sample can follow
            // it downstream.
            for (SplitterOutput* o : m_outputs)
                if (o->IsConnected()) o->DeliverBeginFlush();
            StopStreaming();
            for (SplitterOutput* o : m_outputs)
                if (o->IsConnected()) o->DeliverEndFlush();
        }
        if (newStop) m_stop = std::min<REFERENCE_TIME>(*stop, m_duration);
        m_seekStart = std::clamp<LONGLONG>(*current, 0, m_duration);
        if (!m_source || !m_source->Seek(m_seekStart)) return E_FAIL;
        // A filter that wasn't streaming only keeps the new position; the next Pause reads from
        // there.
        if (streaming) StartStreaming();
        return S_OK;
    }

private:
    void StartStreaming()
    {
        // The flag, the pins' state, the queues and the source's mode are all set before the
        // thread exists, as the thread uses them from its first packet on.
        m_stopping = false;
        for (SplitterOutput* o : m_outputs) o->Reset();
        const auto connected =
            std::count_if(m_outputs.begin(), m_outputs.end(), [](SplitterOutput* o) { return o->IsConnected(); });
        // With a single output there is nothing to run side by side, so it gets no queue.
        if (m_streamThreads && connected > 1)
            for (SplitterOutput* o : m_outputs) o->StartQueue();
        if (m_source) m_source->SetWholeVideo(m_wholeVideo, m_seekStart);
        // The call waits for the thread's reply, so when it returns the thread is running.
        if (Create()) CallWorker(0);
    }

    // Only once the reading thread has ended: its deliveries go to the queues.
    void StopQueues()
    {
        // Returns the outputs to direct delivery; an output without a queue isn't affected.
        for (SplitterOutput* o : m_outputs) o->StopQueue();
    }

    void StopStreaming()
    {
        // May be called when nothing runs, as CloseSource and the destructor do without asking.
        if (!ThreadExists()) return;
        m_stopping = true;
        // A live stream's reader may be waiting for bytes that no longer
        // come (the stream has ended, or filler stands in for them).
        const bool live = m_source && m_source->Live();
        if (live) m_source->Abort();
        // Waits until the thread has ended. The abort before it wakes a read that hangs, and
        // Resume after it lets a later run read again.
        Close();
        if (live) m_source->Resume();
    }

    DWORD ThreadProc() override
    {
        GetRequest();
        Reply(S_OK);
        // The segment goes out ahead of the first sample, whose times are counted from its start.
        for (SplitterOutput* o : m_outputs)
            if (o->IsConnected()) o->DeliverNewSegment(m_seekStart, m_stop, 1.0);
        Packet packet;
        HRESULT error = S_OK;
        for (;;) {
            if (m_stopping) return 0;
            // The buffer of the packet just delivered goes back to the source, which may swap it
            // away; Read fills the packet anew in either case.
            m_source->Recycle(packet.data);
            const int r = m_source->Read(packet);
            if (r == 0) break;
            if (r < 0) {
                // Every read error is reported by this one code; the source's own number is not
                // passed on.
                error = VFW_E_INVALIDMEDIATYPE;
                break;
            }
            // A stop position short of the end ends the stream there.
            if (packet.start >= 0 && packet.start >= m_stop && m_stop < m_duration) break;
            SplitterOutput* out =
                packet.stream < static_cast<int>(m_outputs.size()) ? m_outputs[packet.stream] : nullptr;
            if (!out || !out->IsConnected()) continue;
            // Times run from the segment's start.
            if (packet.start >= 0) {
                // With a seek to 50,000,000, a packet at 50,400,000 goes out at 400,000. Unknown
                // times stay at -1.
                packet.start -= m_seekStart;
                if (packet.stop >= 0) packet.stop -= m_seekStart;
            }
            HRESULT hr = out->DeliverPacket(packet);
            // A refusal outside a stop is passed over, so one consumer that has had enough doesn't
            // end the streams of the others.
            if (hr != S_OK && m_stopping) return 0;
        }
        if (m_stopping) return 0;
        // The event goes to the graph first; the outputs still get their end of stream below, so
        // that consumers can finish what they have.
        if (FAILED(error)) NotifyEvent(EC_ERRORABORT, error, 0);
        for (SplitterOutput* o : m_outputs)
            if (o->IsConnected()) o->DeliverEndOfStream();
        return 0;
    }

    // Pins that leave the filter stay allocated until the filter goes: a
    // caller may still hold one (its count is the filter's).
    void DropOutputs()
    {
        for (SplitterOutput* o : m_outputs) {
            // Both sides have to be told, as each pin keeps its own record of the connection.
            IPin* peer = o->GetConnected();
            if (peer) {
                peer->Disconnect();
                o->Disconnect();
            }
            m_retired.push_back(std::unique_ptr<SplitterOutput>(o));
        }
        m_outputs.clear();
        IncrementPinVersion();
    }

    CCritSec m_lock;
    SplitterKind m_kind;
    // The pointer is kept and not the text, so the caller's string has to outlive the filter.
    const char* m_formats;
    SplitterInput m_input;
    // Plain pointers to pins made by OpenSource; DropOutputs moves them into m_retired, which owns
    // them from then on.
    std::vector<SplitterOutput*> m_outputs;
    std::vector<std::unique_ptr<SplitterOutput>> m_retired;
    std::unique_ptr<PacketSource> m_source;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_streamThreads{false};
    std::atomic<bool> m_wholeVideo{false};
    REFERENCE_TIME m_duration = 0;
    // Read by the streaming thread, moved by seeks from the application's.
    std::atomic<REFERENCE_TIME> m_stop{0};
    std::atomic<REFERENCE_TIME> m_seekStart{0};
};

SplitterInput::SplitterInput(Splitter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("SplitterInput", filter, lock, phr, u"Input"), m_splitter(filter)
{ }

HRESULT SplitterInput::CheckMediaType(const CMediaType* mt)
{
    // Accepts a byte stream of whatever subtype; OpenSource finds out whether the content can be
    // read.
    return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

HRESULT SplitterInput::CheckConnect(IPin* pin)
{
    // The base class checks the direction and the like first; a pin that can only push samples is
    // then refused, before types are tried.
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    Ptr<IAsyncReader> reader;
    if (FAILED(pin->QueryInterface(IID_IAsyncReader, reader.OutVoid()))) return E_NOINTERFACE;
    return S_OK;
}

HRESULT SplitterInput::CompleteConnect(IPin* pin)
{
    return m_splitter->OpenSource(pin);
}

HRESULT SplitterInput::BreakConnect()
{
    // The outputs go while the input still has its connection, and with them the source that reads
    // through it.
    m_splitter->CloseSource();
    return CBaseInputPin::BreakConnect();
}

SplitterOutput::SplitterOutput(Splitter* filter, CCritSec* lock, HRESULT* phr, const StreamDesc& desc, int index)
    : CBaseOutputPin("SplitterOutput", filter, lock, phr, desc.name.c_str()),
      m_splitter(filter),
      m_desc(desc),
      m_index(index)
{ }

HRESULT SplitterOutput::DeliverPacket(const Packet& packet)
{
    std::size_t at = 0;
    bool first = true;
    // A packet of 150,000 bytes in buffers of 65,536 goes out as 65,536, 65,536 and 18,928. The
    // second condition lets an empty packet through once, as an empty sample.
    while (at < packet.data.size() || (first && packet.data.empty())) {
        IMediaSample* sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const std::size_t n =
            std::min<std::size_t>(packet.data.size() - at, static_cast<std::size_t>(sample->GetSize()));
        if (n) std::memcpy(data, packet.data.data() + at, n);
        sample->SetActualDataLength(static_cast<LONG>(n));
        // Only the first piece carries the time and the key mark; the rest continue it and have no
        // time of their own.
        if (first && packet.start >= 0) {
            REFERENCE_TIME start = packet.start, stop = packet.stop >= 0 ? packet.stop : packet.start + 1;
            // A packet without a stop passes null, so the sample says that its stop isn't known.
            sample->SetTime(&start, packet.stop >= 0 ? &stop : nullptr);
            std::lock_guard<std::mutex> guard(m_posLock);
            m_position = packet.stop >= 0 ? packet.stop : packet.start;
        }
        sample->SetSyncPoint(first && packet.sync);
        {
            std::lock_guard<std::mutex> guard(m_posLock);
            // Only the first sample after a start or a seek is marked, so a decoder drops what it
            // kept from before.
            if (m_discontinuity) {
                sample->SetDiscontinuity(TRUE);
                m_discontinuity = false;
            }
        }
        hr = Deliver(sample);
        sample->Release();
        // S_FALSE ends the packet too: a consumer that wants no more shouldn't get the remaining
        // pieces.
        if (hr != S_OK) return hr;
        at += n;
        first = false;
    }
    return S_OK;
}

HRESULT SplitterOutput::GetCapabilities(DWORD* caps)
{
    if (!caps) return E_POINTER;
    *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
        AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
}

HRESULT SplitterOutput::CheckCapabilities(DWORD* caps)
{
    if (!caps) return E_POINTER;
    DWORD have;
    GetCapabilities(&have);
    const DWORD asked = *caps;
    *caps &= have;
    // Asking for 0x21 gives S_OK. Asking for 0x41 leaves 0x01 and gives S_FALSE, as playing
    // backwards isn't offered, and 0x40 alone leaves nothing and fails.
    return *caps == asked ? S_OK : (*caps ? S_FALSE : E_FAIL);
}

HRESULT SplitterOutput::GetDuration(LONGLONG* d)
{
    if (!d) return E_POINTER;
    *d = m_splitter->Duration();
    return S_OK;
}

HRESULT SplitterOutput::GetStopPosition(LONGLONG* s)
{
    if (!s) return E_POINTER;
    *s = m_splitter->StopPosition();
    return S_OK;
}

HRESULT SplitterOutput::GetCurrentPosition(LONGLONG* c)
{
    if (!c) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_posLock);
    *c = std::max<REFERENCE_TIME>(0, m_position);
    return S_OK;
}

HRESULT SplitterOutput::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf)
{
    return m_splitter->Seek(this, c, cf, s, sf);
}

// ---------------------------------------------------------------- DV Splitter

class DvSplitter;

// Receives whole DV frames and passes each stream call on to the splitter behind it. The input's
// type decides which outputs exist, so they come with its connection and go with it.
class DvInput final : public CBaseInputPin {
public:
    DvInput(DvSplitter* filter, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override
    {
        return (mt->majortype == MEDIATYPE_Interleaved || mt->majortype == MEDIATYPE_Video) &&
                mt->subtype == MEDIASUBTYPE_dvsd
            ? S_OK
            : S_FALSE;
    }
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    DvSplitter* m_dv;
};

// An output of the DV Splitter, for the frames or for one stereo pair of sound. It keeps no
// position: seek requests are passed through the input pin to the filter upstream.
class DvOutput final : public CBaseOutputPin {
public:
    DvOutput(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, const CMediaType& mt, LONG bytes,
             IPin* upstreamOf)
        : CBaseOutputPin("DvOutput", filter, lock, phr, name), m_type(mt), m_bytes(bytes), m_inputPin(upstreamOf)
    { }
    ~DvOutput() override
    {
        // Matches the reference taken when the helper was made. The ordinary Release would go to
        // the owner's count, not to the helper's.
        if (m_position) m_position->NonDelegatingRelease();
    }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IMediaSeeking || iid == IID_IMediaPosition) {
            // Made when seeking is first asked for and then kept, so that later queries reach the
            // same object.
            if (!m_position) {
                HRESULT hr = S_OK;
                m_position = new (std::nothrow) CPosPassThru("DvPosition", GetOwner(), &hr, m_inputPin);
                if (!m_position) return E_OUTOFMEMORY;
                m_position->NonDelegatingAddRef();
            }
            return m_position->NonDelegatingQueryInterface(iid, out);
        }
        return CBaseOutputPin::NonDelegatingQueryInterface(iid, out);
    }
    HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == m_type ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *mt = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        props->cBuffers = std::max<LONG>(props->cBuffers, 4);
        props->cbBuffer = std::max(props->cbBuffer, m_bytes);
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(props, &actual);
        // The buffer has to take a full frame or sound block, since Send puts one into a single
        // sample and doesn't divide it.
        return FAILED(hr) ? hr : (actual.cbBuffer >= m_bytes ? S_OK : E_FAIL);
    }
    // Copies data into a sample of this pin's allocator and takes the times and the discontinuity
    // from the sample it came in. An output nobody is connected to counts as served.
    HRESULT Send(const BYTE* data, LONG length, IMediaSample* timing)
    {
        if (!IsConnected()) return S_OK;
        IMediaSample* sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* target = nullptr;
        sample->GetPointer(&target);
        length = std::min(length, sample->GetSize());
        std::memcpy(target, data, static_cast<std::size_t>(length));
        sample->SetActualDataLength(length);
        REFERENCE_TIME start, stop;
        if (SUCCEEDED(timing->GetTime(&start, &stop))) sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(timing->IsDiscontinuity() == S_OK);
        hr = Deliver(sample);
        sample->Release();
        return hr;
    }

private:
    CMediaType m_type;
    LONG m_bytes;
    IPin* m_inputPin;
    CPosPassThru* m_position = nullptr;
};

// Each frame that arrives goes on whole through the video output, and the sound inside it is
// decoded and sent as PCM through one or two stereo outputs. All of it runs on the thread that
// calls Receive; there is no thread of its own.
class DvSplitter final : public CBaseFilter {
public:
    DvSplitter(IUnknown* outer, HRESULT* phr)
        : CBaseFilter("DV Splitter", outer, &m_lock, CLSID_DVSplitter, phr), m_input(this, &m_lock, phr)
    {
        m_audio = DvAudioDecoder::Create();
        // Without a sound decoder the filter reports failure from its constructor, through phr.
        if (!m_audio && phr) *phr = E_FAIL;
    }
    ~DvSplitter() override { DropOutputs(); }

    int GetPinCount() override
    {
        CAutoLock lock(&m_lock);
        return 1 + static_cast<int>(m_outputs.size());
    }
    CBasePin* GetPin(int n) override
    {
        CAutoLock lock(&m_lock);
        // The input is pin 0, then the video, then the sound pairs.
        if (n == 0) return &m_input;
        return n > 0 && n <= static_cast<int>(m_outputs.size()) ? m_outputs[n - 1] : nullptr;
    }

    // The outputs follow the input's DV format: video always, one stereo
    // pin per audio pair the format names.
    HRESULT MakeOutputs(const CMediaType& in)
    {
        HRESULT hr = S_OK;
        DVINFO info{};
        // A type without a DVINFO, such as plain DV video, is taken as 525 lines with one pair at
        // 48000 Hz. Where the block is there, the first byte after a pack's identifier lies lowest
        // in the DWORD, so PC3 is bits 16 to 23 and PC4 bits 24 to 31.
        const bool haveInfo = in.formattype == FORMAT_DvInfo && in.cbFormat >= sizeof(DVINFO);
        if (haveInfo) std::memcpy(&info, in.pbFormat, sizeof info);
        // VAUX source pack, PC3 bit 5: 50 fields.
        const bool pal = haveInfo ? ((info.dwDVVAuxSrc >> 16) & 0x20) != 0 : false;
        CMediaType video(&MEDIATYPE_Video);
        video.SetSubtype(&MEDIASUBTYPE_dvsd);
        VIDEOINFOHEADER vih{};
        vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih.bmiHeader.biWidth = 720;
        vih.bmiHeader.biHeight = pal ? 576 : 480;
        vih.bmiHeader.biCompression = FOURCC_dvsd;
        vih.bmiHeader.biBitCount = 24;
        vih.bmiHeader.biPlanes = 1;
        // One 25th of a second, or 1001/30000 of one, in 100 ns units.
        vih.AvgTimePerFrame = pal ? 400000 : 333667;
        vih.rcSource = vih.rcTarget = {0, 0, 720, vih.bmiHeader.biHeight};
        video.SetFormatType(&FORMAT_VideoInfo);
        video.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
        video.SetSampleSize(pal ? DV_FRAME_BYTES_625 : DV_FRAME_BYTES_525);
        m_outputs.push_back(
            new DvOutput(this, &m_lock, &hr, u"DVVidOut0", video, static_cast<LONG>(DV_FRAME_BYTES_625), &m_input));
        // The sampling code is bits 27 to 29 of the pack: 0x10000000 gives 2 and so 32000 Hz.
        // Codes other than 1 and 2 count as 48000.
        auto rateOf = [](DWORD src) {
            switch ((src >> 27) & 7) { // PC4 bits 3..5
            case 1: return 44100;
            case 2: return 32000;
            default: return 48000;
            }
        };
        const int rate = haveInfo ? rateOf(info.dwDVAAuxSrc) : 48000;
        // 4 bytes for each stereo sample of 16 bits, with room for the longest sound block of a
        // 625-line frame.
        m_outputs.push_back(
            new DvOutput(this, &m_lock, &hr, u"AudOut00", PcmType(rate, 2), DV_MAX_SAMPLES_625 * 4, &m_input));
        // A second pair: 12-bit recordings whose second half carries audio
        // (its source pack present, audio mode not "none").
        const bool second = haveInfo && (info.dwDVAAuxSrc1 & 0xFF) != 0xFF &&
            ((info.dwDVAAuxSrc1 >> 8) & 0x0F) != 0x0F && ((info.dwDVAAuxSrc >> 24) & 7) == 1;
        // All three tests are needed: an absent pack reads as 0xFF in its low byte, a mode of 0x0F
        // says that the half is silent, and only the 12-bit mode, 1 in the first pack, leaves room
        // for a second pair.
        if (second)
            m_outputs.push_back(new DvOutput(this, &m_lock, &hr, u"AudOut01", PcmType(rateOf(info.dwDVAAuxSrc1), 2),
                                             DV_MAX_SAMPLES_625 * 4, &m_input));
        IncrementPinVersion();
        return hr;
    }

    void DropOutputs()
    {
        for (DvOutput* o : m_outputs) {
            if (IPin* peer = o->GetConnected()) {
                peer->Disconnect();
                o->Disconnect();
            }
            // Kept until the filter itself goes, since callers may still hold a pin whose count is
            // the filter's.
            m_retired.push_back(std::unique_ptr<DvOutput>(o));
        }
        m_outputs.clear();
        IncrementPinVersion();
    }

    // The video is the whole frame as it came: it goes on in the same
    // sample, uncopied.
    HRESULT PassVideo(IMediaSample* sample, const BYTE* data, LONG length)
    {
        // The video pin is made first in MakeOutputs, so index 0 is the picture.
        DvOutput* video = m_outputs[0];
        if (!video->IsConnected()) return S_OK;
        AM_MEDIA_TYPE* type = nullptr;
        // A type attached to the sample describes the upstream pin's format. The copy made by Send
        // carries none, so the video output's own type stays in force downstream.
        const bool newType = sample->GetMediaType(&type) == S_OK && type;
        if (type) DeleteMediaType(type);
        // Every DV frame is a key frame: one not marked so goes marked in a copy.
        if (newType || sample->IsSyncPoint() != S_OK) return video->Send(data, length, sample);
        return video->Deliver(sample);
    }

    HRESULT OnFrame(IMediaSample* sample)
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG length = sample->GetActualDataLength();
        // The picture goes first, so a frame whose sound can't be decoded is still shown. A
        // refusal or a flush ends the frame here.
        HRESULT hr = PassVideo(sample, data, length);
        if (hr != S_OK) return hr;
        // Nobody listening: the sound is not worth decoding.
        if (!std::any_of(m_outputs.begin() + 1, m_outputs.end(), [](DvOutput* o) { return o->IsConnected(); }))
            return S_OK;
        // Emptied but not freed, so that the buffers are reused from frame to frame.
        m_pair0.clear();
        m_pair1.clear();
        DvAudioInfo info;
        if (!m_audio->Decode(data, static_cast<std::size_t>(length), info, m_pair0, &m_pair1))
            return S_OK; // a frame without usable audio: the video goes on
        // The vectors count 16-bit values, hence twice as many bytes; both pairs take their times
        // from the incoming frame.
        hr = m_outputs[1]->Send(reinterpret_cast<const BYTE*>(m_pair0.data()), static_cast<LONG>(m_pair0.size() * 2),
                                sample);
        if (hr == S_OK && m_outputs.size() > 2 && !m_pair1.empty())
            hr = m_outputs[2]->Send(reinterpret_cast<const BYTE*>(m_pair1.data()),
                                    static_cast<LONG>(m_pair1.size() * 2), sample);
        return hr;
    }

    // Calls f for each connected output even after one has failed, so a flush or the end reaches
    // them all; the first failure is what it returns.
    template <class F>
    HRESULT ForOutputs(F&& f)
    {
        HRESULT result = S_OK;
        for (DvOutput* o : m_outputs)
            if (o->IsConnected()) {
                HRESULT hr = f(o);
                if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            }
        return result;
    }

private:
    CCritSec m_lock;
    DvInput m_input;
    std::vector<DvOutput*> m_outputs;
    std::vector<std::unique_ptr<DvOutput>> m_retired;
    std::unique_ptr<DvAudioDecoder> m_audio;
    std::vector<std::int16_t> m_pair0, m_pair1;
};

DvInput::DvInput(DvSplitter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("DvInput", filter, lock, phr, u"Input"), m_dv(filter)
{ }

HRESULT DvInput::CompleteConnect(IPin*)
{
    // By now m_mt holds the agreed type, from which the outputs are made.
    return m_dv->MakeOutputs(m_mt);
}

HRESULT DvInput::BreakConnect()
{
    m_dv->DropOutputs();
    return CBaseInputPin::BreakConnect();
}

HRESULT DvInput::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    // The base class answers with something other than S_OK while flushing or stopped; that goes
    // back upstream and the frame is dropped.
    if (hr != S_OK) return hr;
    return m_dv->OnFrame(sample);
}

HRESULT DvInput::EndOfStream()
{
    // An end that arrives while the pin is flushing or stopped isn't passed on.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_dv->ForOutputs([](DvOutput* o) { return o->DeliverEndOfStream(); });
}

HRESULT DvInput::BeginFlush()
{
    // The input closes first, so that no new frame enters while the outputs are being flushed.
    CBaseInputPin::BeginFlush();
    return m_dv->ForOutputs([](DvOutput* o) { return o->DeliverBeginFlush(); });
}

HRESULT DvInput::EndFlush()
{
    // The reverse order of BeginFlush: the outputs are ready again before the input lets frames
    // in.
    m_dv->ForOutputs([](DvOutput* o) { return o->DeliverEndFlush(); });
    return CBaseInputPin::EndFlush();
}

HRESULT DvInput::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // The base pin notes the values for itself; the frames' times are passed on unchanged, so the
    // same segment holds downstream.
    CBasePin::NewSegment(start, stop, rate);
    return m_dv->ForOutputs([&](DvOutput* o) { return o->DeliverNewSegment(start, stop, rate); });
}

// ---------------------------------------------------------------- MPEG audio decoders

class MpegAudioDecoder final : public CTransformFilter {
public:
    // Decodes compressed or DVD sound to 16-bit PCM of the same rate and channel count, one sample
    // in and at most one out. One class serves two class ids: with layer3Only set it accepts MP3
    // alone.
    MpegAudioDecoder(IUnknown* outer, REFCLSID clsid, bool layer3Only)
        : CTransformFilter("MPEG audio decoder", outer, clsid), m_layer3Only(layer3Only)
    { }

    HRESULT CheckInputType(const CMediaType* mt) override
    {
        if (mt->majortype != MEDIATYPE_Audio) return S_FALSE;
        const WAVEFORMATEX* wfx = WaveFormatOf(mt);
        // GetMediaType and StartStreaming build on these two numbers, so a type without them is
        // refused at the connection.
        if (!wfx || wfx->nChannels == 0 || wfx->nSamplesPerSec == 0) return S_FALSE;
        const AVCodecID id = CodecOf(mt, wfx);
        if (id == AV_CODEC_ID_NONE || (m_layer3Only && id != AV_CODEC_ID_MP3)) return S_FALSE;
        return S_OK;
    }

    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override
    {
        if (CheckInputType(in) != S_OK) return S_FALSE;
        const WAVEFORMATEX* a = WaveFormatOf(in);
        const WAVEFORMATEX* b = WaveFormatOf(out);
        if (out->majortype != MEDIATYPE_Audio || out->subtype != MEDIASUBTYPE_PCM || !b) return S_FALSE;
        // The filter only decodes, so the rate and the channels have to be the input's own.
        return b->wFormatTag == WAVE_FORMAT_PCM && b->wBitsPerSample == 16 && b->nChannels == a->nChannels &&
                b->nSamplesPerSec == a->nSamplesPerSec
            ? S_OK
            : S_FALSE;
    }

    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        const WAVEFORMATEX* wfx = WaveFormatOf(&m_pInput->MediaType());
        if (!wfx) return E_UNEXPECTED;
        *mt = PcmType(static_cast<int>(wfx->nSamplesPerSec), wfx->nChannels);
        return S_OK;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        props->cBuffers = std::max<LONG>(props->cBuffers, 8);
        // Several frames of up to 1,536 samples (AC-3), up to 8 channels.
        props->cbBuffer = std::max<LONG>(props->cbBuffer, 1536 * 8 * 2 * 6);
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(props, &actual);
        return FAILED(hr) ? hr : S_OK;
    }

    HRESULT StartStreaming() override
    {
        const CMediaType& in = m_pInput->MediaType();
        const WAVEFORMATEX* wfx = WaveFormatOf(&in);
        // The decoder is made from the connected type alone, as the stream itself isn't at hand
        // here.
        AVCodecParameters* p = avcodec_parameters_alloc();
        if (!p) return E_OUTOFMEMORY;
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = CodecOf(&in, wfx);
        p->sample_rate = static_cast<int>(wfx->nSamplesPerSec);
        av_channel_layout_default(&p->ch_layout, wfx->nChannels);
        m_decoder = AudioDecoder::Create(p);
        // Freed whether or not the decoder could be made.
        avcodec_parameters_free(&p);
        if (!m_decoder) return E_FAIL;
        // The output type's channel count holds for the whole stream.
        m_decoder->SetOutputChannels(wfx->nChannels);
        return S_OK;
    }

    HRESULT StopStreaming() override
    {
        // Cleared with the decoder, so a run after a stop begins afresh even if the last one
        // failed.
        m_failed = false;
        m_decoder.reset();
        return S_OK;
    }

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override
    {
        BYTE* data = nullptr;
        in->GetPointer(&data);
        PacketPtr packet = AllocPacket();
        const LONG length = in->GetActualDataLength();
        // The data is copied because libavcodec's decoders may read past the end of a packet;
        // av_new_packet adds the zeroed padding they need, which a media sample's buffer doesn't
        // promise.
        if (!packet || av_new_packet(packet.get(), length) < 0) return E_OUTOFMEMORY;
        std::memcpy(packet->data, data, static_cast<std::size_t>(length));
        // After a failure the rest of the stream is refused, so the event and the end of stream go
        // out once.
        if (m_failed) return VFW_E_RUNTIME_ERROR;
        m_pcm.clear();
        if (!m_decoder->Decode(packet.get(), m_pcm)) {
            // Data the codec refuses ends this stream: the host hears of it
            // and the sink downstream sees the end.
            m_failed = true;
            NotifyEvent(EC_ERRORABORT, VFW_E_INVALIDMEDIATYPE, 0);
            m_pOutput->DeliverEndOfStream();
            return VFW_E_RUNTIME_ERROR;
        }
        return Fill(out);
    }

    HRESULT EndOfStream() override
    {
        if (m_failed) return S_OK; // the end went out with the failure
        // What the decoder still holds goes out before the end.
        if (m_decoder) {
            m_pcm.clear();
            // A null packet drains the decoder; without this the last frames of sound would be
            // lost.
            m_decoder->Decode(nullptr, m_pcm);
            if (!m_pcm.empty()) {
                Ptr<IMediaSample> out;
                if (SUCCEEDED(m_pOutput->GetDeliveryBuffer(out.Out(), nullptr, nullptr, 0)) && Fill(out.Get()) == S_OK)
                    m_pOutput->Deliver(out.Get());
            }
        }
        return CTransformFilter::EndOfStream();
    }

private:
    static AVCodecID CodecOf(const CMediaType* mt, const WAVEFORMATEX* wfx)
    {
        // A program stream's LPCM and AC-3 sound becomes PCM here too: the
        // cut conversion of a linear-PCM project takes every movie's sound
        // through this decoder.
        if (mt->subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO) return AV_CODEC_ID_PCM_DVD;
        // Subtype or format tag alone is enough, as types come from sources that fill in only one
        // of them properly.
        if (mt->subtype == MEDIASUBTYPE_DOLBY_AC3 || (wfx && wfx->wFormatTag == WAVE_FORMAT_DOLBY_AC3))
            return AV_CODEC_ID_AC3;
        if (mt->subtype == MEDIASUBTYPE_MP3 || (wfx && wfx->wFormatTag == WAVE_FORMAT_MPEGLAYER3))
            return AV_CODEC_ID_MP3;
        if (mt->subtype == MEDIASUBTYPE_MPEG1Payload || mt->subtype == MEDIASUBTYPE_MPEG1Packet ||
            mt->subtype == MEDIASUBTYPE_MPEG1Audio || mt->subtype == MEDIASUBTYPE_MPEG2_AUDIO ||
            (wfx && wfx->wFormatTag == WAVE_FORMAT_MPEG)) {
            // The layer is read only when the tag, cbSize and cbFormat all say that the longer
            // MPEG block is there. A tag without it means layer 2.
            if (wfx && wfx->wFormatTag == WAVE_FORMAT_MPEG &&
                wfx->cbSize >= sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX) &&
                mt->cbFormat >= sizeof(MPEG1WAVEFORMAT)) {
                const auto* m = reinterpret_cast<const MPEG1WAVEFORMAT*>(mt->pbFormat);
                if (m->fwHeadLayer == ACM_MPEG_LAYER3) return AV_CODEC_ID_MP3;
                if (m->fwHeadLayer == ACM_MPEG_LAYER1) return AV_CODEC_ID_MP1;
            }
            return AV_CODEC_ID_MP2;
        }
        return AV_CODEC_ID_NONE;
    }

    HRESULT Fill(IMediaSample* out)
    {
        // S_FALSE says that there is nothing to deliver yet, as when a decoder needs more input
        // before its first frame.
        if (m_pcm.empty()) return S_FALSE;
        const std::size_t bytes = m_pcm.size() * 2;
        // Checked before the copy: sound that doesn't fit is reported and not cut.
        if (bytes > static_cast<std::size_t>(out->GetSize())) return VFW_E_BUFFER_OVERFLOW;
        BYTE* target = nullptr;
        out->GetPointer(&target);
        std::memcpy(target, m_pcm.data(), bytes);
        out->SetActualDataLength(static_cast<LONG>(bytes));
        return S_OK;
    }

    bool m_layer3Only;
    // Set by a decoding error and cleared by StopStreaming; until then Transform refuses data and
    // EndOfStream stays silent.
    bool m_failed = false;
    std::unique_ptr<AudioDecoder> m_decoder;
    std::vector<std::int16_t> m_pcm;
};

// ---------------------------------------------------------------- creation

template <class T, class... A>
HRESULT Finish(T* filter, HRESULT hr, REFIID iid, void** out)
{
    // A fresh filter is given a reference for the length of the query. If the query succeeds the
    // caller's reference remains after the release; if it fails, the release is the last one and
    // destroys the filter.
    if (!filter) return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(iid, out);
    filter->NonDelegatingRelease();
    return hr;
}

HRESULT Make(REFCLSID clsid, IUnknown* outer, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // Under aggregation only the inner IUnknown may be asked for at creation, since the other
    // interfaces count their references on the outer object.
    if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
    HRESULT hr = S_OK;
    if (clsid == CLSID_AsyncReader) return CreateFileSourceAsync(outer, iid, out);
    if (clsid == CLSID_AviSplitter)
        return Finish(new (std::nothrow) Splitter(outer, &hr, clsid, SplitterKind::Av, AVI_FORMATS), hr, iid, out);
    if (clsid == CLSID_MPEG1Splitter)
        return Finish(new (std::nothrow) Splitter(outer, &hr, clsid, SplitterKind::Av, MPEG1_FORMATS), hr, iid, out);
    // Two class ids share one splitter and one list of formats.
    if (clsid == CLSID_MPEG2Splitter || clsid == CLSID_MPEG2Demultiplexer)
        return Finish(new (std::nothrow) Splitter(outer, &hr, clsid, SplitterKind::Av, MPEG2_FORMATS), hr, iid, out);
    if (clsid == CLSID_WAVEParser)
        return Finish(new (std::nothrow) Splitter(outer, &hr, clsid, SplitterKind::Wave, WAVE_FORMATS), hr, iid, out);
    if (clsid == CLSID_DVSplitter) return Finish(new (std::nothrow) DvSplitter(outer, &hr), hr, iid, out);
    if (clsid == CLSID_MpegAudioDecoder)
        return Finish(new (std::nothrow) MpegAudioDecoder(outer, clsid, false), hr, iid, out);
    if (clsid == CLSID_MP3Decoder) return Finish(new (std::nothrow) MpegAudioDecoder(outer, clsid, true), hr, iid, out);
    return E_NOINTERFACE;
}

// Each use defines a creation function with the usual signature and a constant object that pairs
// it with its class id. The objects are built before the program's main code runs.
#define MG_CLASS(name, clsid)                                                                                          \
    HRESULT Create##name(IUnknown* outer, REFIID iid, void** out)                                                      \
    {                                                                                                                  \
        return Make(clsid, outer, iid, out);                                                                           \
    }                                                                                                                  \
    const Discaro::Com::ProcessClass g_class##name(clsid, &Create##name)

MG_CLASS(AsyncReader, CLSID_AsyncReader);
MG_CLASS(AviSplitter, CLSID_AviSplitter);
MG_CLASS(Mpeg1Splitter, CLSID_MPEG1Splitter);
MG_CLASS(Mpeg2Splitter, CLSID_MPEG2Splitter);
MG_CLASS(Mpeg2Demultiplexer, CLSID_MPEG2Demultiplexer);
MG_CLASS(WaveParser, CLSID_WAVEParser);
MG_CLASS(DvSplitter, CLSID_DVSplitter);
MG_CLASS(MpegAudioDecoder, CLSID_MpegAudioDecoder);
MG_CLASS(Mp3Decoder, CLSID_MP3Decoder);
#undef MG_CLASS

} // namespace

// The filter comes back with one reference, which the caller releases.
HRESULT CreateSystemFilter(REFCLSID clsid, IBaseFilter** out)
{
    return Make(clsid, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(out));
}

// Collects the six source and control packs a DVINFO holds from fixed places in a raw frame. It
// checks the size first, so the offsets below stay inside the frame.
bool DvInfoFromFrame(const BYTE* frame, std::size_t size, DVINFO* info)
{
    const std::size_t bytes = DvFrameBytes(frame, size);
    if (!bytes || size < bytes || !info) return false;
    const std::size_t sequence = 150 * 80;
    // A sequence is 150 blocks of 80 bytes, or 12,000. A frame of 120,000 bytes has 10, so its
    // second half starts at 60,000; one of 144,000 has 12 and starts it at 72,000.
    const std::size_t half = (bytes / sequence / 2) * sequence;
    // A pack is an identifier and four bytes, joined lowest first: 01 02 03 04 gives 0x04030201.
    // Another identifier at that place gives all ones, which MakeOutputs reads as an absent pack.
    auto pack = [&](std::size_t offset, BYTE id) -> DWORD {
        const BYTE* p = frame + offset;
        if (p[0] != id) return 0xFFFFFFFF;
        return DWORD(p[1]) | DWORD(p[2]) << 8 | DWORD(p[3]) << 16 | DWORD(p[4]) << 24;
    };
    // The AAUX source pack sits in audio block 3 of a sequence, the control pack
    // in block 4; the VAUX packs in the third VAUX block.
    const std::size_t aauxSrc = 80 * 6 + 80 * 16 * 3 + 3;
    // 6 blocks of header, subcode and VAUX come first, then groups of 16 with the audio block in
    // front, and 3 bytes of block identifier. The source pack is thus at byte 4,323 and the
    // control pack at 5,603.
    const std::size_t aauxCtl = 80 * 6 + 80 * 16 * 4 + 3;
    std::memset(info, 0, sizeof *info);
    info->dwDVAAuxSrc = pack(aauxSrc, 0x50);
    info->dwDVAAuxCtl = pack(aauxCtl, 0x51);
    // The second half of the frame holds the second sound channel's packs at the same offsets.
    info->dwDVAAuxSrc1 = pack(half + aauxSrc, 0x50);
    info->dwDVAAuxCtl1 = pack(half + aauxCtl, 0x51);
    // 5 blocks stand before the third VAUX block. In it, 48 bytes are the identifier and nine
    // packs of 5, so these are packs 10 and 11, counted from 0, at bytes 453 and 458.
    info->dwDVVAuxSrc = pack(80 * 5 + 48 + 5, 0x60);
    info->dwDVVAuxCtl = pack(80 * 5 + 48 + 10, 0x61);
    return true;
}

// Makes the type for a stream from one of its frames: the packs become the DVINFO, and the frame's
// own size becomes the fixed sample size. Data that isn't a full DV frame gives E_INVALIDARG and
// leaves the type as it was.
HRESULT MakeDvMediaType(const BYTE* frame, std::size_t size, bool interleaved, CMediaType* mt)
{
    if (!mt) return E_POINTER;
    DVINFO info;
    if (!DvInfoFromFrame(frame, size, &info)) return E_INVALIDARG;
    // Clears what the type held before, so no old field or format block stays behind.
    mt->InitMediaType();
    mt->SetType(interleaved ? &MEDIATYPE_Interleaved : &MEDIATYPE_Video);
    mt->SetSubtype(&MEDIASUBTYPE_dvsd);
    mt->SetFormatType(&FORMAT_DvInfo);
    if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info)) return E_OUTOFMEMORY;
    mt->SetSampleSize(static_cast<ULONG>(DvFrameBytes(frame, size)));
    return S_OK;
}
