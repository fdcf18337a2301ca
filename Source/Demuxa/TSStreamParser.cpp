/*
 * Splits an MPEG transport stream into video and audio payloads and hands them, with start times,
 * to output sinks. Packets pass from Parse or Init into Demux, which follows the PAT to the PMT
 * and from there to the two elementary PIDs. Their payloads serve first to discover the formats
 * and then, once sinks exist, are delivered by PES stream id. A DIT saves the current state,
 * restarts the table search and has the new formats compared with the saved ones. Format records
 * also travel the other way: edited settings are built into a sequence header and parsed like one
 * from the stream.
 */
#include "TSStreamParser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/DvdNumbers.h"

namespace {

constexpr HRESULT kUnknownFileType = static_cast<HRESULT>(0x80040240L); // VFW_E_UNKNOWN_FILE_TYPE
// With kMaxChunks this limits the search in Init to 40 * 262144 = 10485760 bytes.
constexpr std::uint32_t kChunk = 262144;
constexpr int kMaxChunks = 40;
// PTS values have 33 bits and start again from 0 after 2^33 - 1.
constexpr std::int64_t kPtsWrap = std::int64_t(1) << 33;

// In units of 100 ns by frame rate code: code 3, 25 frames per second, lasts 400000.
const REFERENCE_TIME kFrameDuration[9] = {0, 417083, 416666, 400000, 333667, 333333, 200000, 166833, 166666};
const float kFrameRate[9] = {0, 23.976f, 24, 25, 29.97f, 30, 50, 59.94f, 60};
// 393700 times the pel aspect ratio, by aspect code 1..15.
const std::int32_t kPelAspect[16] = {0,      393700, 265156, 276810, 299802, 317125, 332164, 351770,
                                     369093, 386416, 403739, 421062, 442912, 455707, 473030, 0};
// kbit/s by layer code (3 Layer I, 2 Layer II, 1 Layer III) and index.
const std::uint32_t kBitRates[4][16] = {
    {},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
};

// Rounds to nearest, with halves away from zero, for a positive c. The product a * b must fit in
// 64 bits.
std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c)
{
    const std::int64_t p = a * b;
    return (p >= 0 ? p + c / 2 : p - c / 2) / c;
}

} // namespace

CTSStreamParser::CTSStreamParser(ISplitterParserSite* site) : m_site(site)
{
    std::memset(m_hold, 0, sizeof m_hold);
}

HRESULT CTSStreamParser::GetAllocatorRequirements(LONG* bufferSize, LONG* count)
{
    if (bufferSize) *bufferSize = 65536;
    if (count) *count = 8;
    return S_OK;
}

HRESULT CTSStreamParser::Reset()
{
    // Forgets the held tail and time base and waits for a new PAT, but keeps the sinks, formats
    // and PIDs, so existing pins go on serving the stream after a restart.
    m_videoAcquired = m_audioAcquired = false;
    m_waitPat = true;
    m_waitPmt = false;
    m_waitSit = true;
    m_timeBaseSet = false;
    m_held = 0;
    return S_OK;
}

void CTSStreamParser::Notify(std::uint32_t flag, LONG subCode, LONG_PTR param)
{
    // Flag 0 marks events that no setting can switch off: sub-code 1 when the streams are found
    // and 2 when OnStop has made the pins.
    if (flag == 0 || (m_notifyFlags & flag)) m_site->NotifyEvent(EC_SPLITTER_NOTIFY, subCode, param);
}

// ---------------------------------------------------------------- byte stream

HRESULT CTSStreamParser::Parse(const BYTE* data, LONG length, LONG* consumed)
{
    // The whole buffer counts as consumed, because an incomplete tail is copied to m_hold and the
    // caller need not offer it again.
    if (consumed) *consumed = length;
    if (!data || length <= 0) return S_OK;
    const std::uint32_t n = static_cast<std::uint32_t>(length);
    std::uint32_t pos = 0;
    if (m_held) {
        // The held tail and the start of this buffer are scanned as one
        // stream, so a buffer that ends inside a packet or inside the 4-byte
        // prefix of a 192-byte packet loses nothing.
        const std::uint32_t take = std::min<std::uint32_t>(n, sizeof m_hold - m_held);
        std::memcpy(m_hold + m_held, data, take);
        const std::uint32_t total = m_held + take;
        std::uint32_t p = 0;
        // Handles just the packets that begin in the held bytes; those that begin in the new data
        // are left to the loop below.
        while (p < m_held && total - p >= kTsPacketSize) {
            if (m_hold[p] == 0x47) {
                HandlePacket(m_hold + p);
                p += kTsPacketSize;
            } else {
                // A step of 4 passes the prefix of a 192-byte packet at once and lands on its sync
                // byte.
                p += 4;
            }
        }
        if (p < m_held) {
            // This buffer was too short to complete the packet: all of it is held.
            std::memmove(m_hold, m_hold + p, total - p);
            m_held = total - p;
            return S_OK;
        }
        // Turns the position in m_hold into one in this buffer. With 100 bytes held, a 188-byte
        // packet from the start ends at 188, so scanning resumes at 88.
        pos = p - m_held;
        m_held = 0;
    }
    // The unsigned difference cannot wrap, because pos advances only while a whole packet still
    // fits.
    while (n - pos >= kTsPacketSize) {
        if (data[pos] == 0x47) {
            HandlePacket(data + pos);
            pos += kTsPacketSize;
        } else {
            pos += 4;
        }
    }
    // What is left is shorter than one packet, and m_hold must have room for it.
    m_held = n - pos;
    if (m_held) std::memcpy(m_hold, data + pos, m_held);
    return S_OK;
}

void CTSStreamParser::HandlePacket(const BYTE* packet)
{
    Yield y;
    if (!Demux(packet, y)) return;
    if (m_pinsMade || m_streamsAnnounced) {
        // After a DIT the formats are checked again while delivery goes on, so both steps see the
        // same payload.
        if (m_checkAfterDit) Discover(y.streamId);
        // Also guards the index s - 0xBC into m_sinks: ids 0xBC to 0xFF give slots 0 to 67.
        if (y.streamId >= 0xBC && y.streamId <= 0xFF) RemapAndDeliver(y);
    } else {
        Discover(y.streamId);
    }
}

bool CTSStreamParser::Demux(const BYTE* p, Yield& y)
{
    // The top bit is the transport error indicator; such a packet is dropped before its PID is
    // used.
    if (p[1] & 0x80) return false;
    // The PID has 13 bits: bytes 0x41 and 0x00 give 0x100, as the three flag bits are masked off.
    const std::uint32_t pid = ((std::uint32_t(p[1]) & 0x1F) << 8) | p[2];
    switch (pid) {
    case 0:
        // One PAT packet is taken per wait, until Reset, Init or a DIT sets the wait again. Only
        // then is the PMT accepted, so the tables are read in order.
        if (m_waitPat) {
            m_cursor.Set(p);
            ParsePacketHeader(m_header, m_cursor);
            m_pat.Feed(m_header);
            if (m_pmtPid == 0) m_pmtPid = m_pat.FirstProgramPid();
            m_waitPat = false;
            m_waitPmt = true;
        }
        return false;
    case 1: return false;
    case 0x1E:
        // Byte 5 is the table id when the payload starts at byte 4 with a zero pointer field; 0x7E
        // is the DIT and, below, 0x7F the SIT.
        if (p[5] == 0x7E) DitReaction();
        return false;
    case 0x1F:
        if (m_waitSit && p[5] == 0x7F) SitReaction(p);
        return false;
    case kTsNullPid: return false;
    default: break;
    }
    if (m_pat.EntryCount() < 2) return false;
    if (pid == m_pmtPid) {
        if (m_waitPmt) {
            m_cursor.Set(p);
            ParsePacketHeader(m_header, m_cursor);
            m_pmt.Feed(m_header);
            PmtReaction();
        }
        return false;
    }
    // PID 0 means that none is known yet. If both PIDs are equal, the packet counts as video.
    const bool video = pid == m_videoPid && m_videoPid != 0;
    const bool audio = !video && pid == m_audioPid && m_audioPid != 0;
    if (!video && !audio) return false;
    m_cursor.Set(p);
    ParsePacketHeader(m_header, m_cursor);
    // A packet may carry nothing but an adaptation field.
    if (m_header.payloadLength == 0 || !m_header.payload) return false;
    return TakeElementary(video ? m_videoPes : m_audioPes, video, y);
}

bool CTSStreamParser::TakeElementary(PesState& pes, bool video, Yield& y)
{
    // The state must take every payload packet, even those rejected below, since the checks that
    // follow read what it extracts.
    pes.Take(m_header);
    bool& acquired = video ? m_videoAcquired : m_audioAcquired;
    std::uint32_t& lastId = video ? m_lastVideoId : m_lastAudioId;
    const bool timed = (pes.ptsDtsFlags & 2) != 0 && pes.HasPts();
    if (pes.headerInPacket) {
        if (!acquired) {
            // Output begins at a clean entry point: video at a PES with a sequence header, audio
            // at one with a PTS. Anything earlier is dropped.
            if (video ? pes.sequenceHeader != 0 : timed)
                acquired = true;
            else
                return false;
        }
        // Later packets of a PES carry no stream id, so the last one seen is remembered for them.
        lastId = pes.streamId;
        if (timed) {
            y.hasTime = true;
            y.pts = pes.Pts();
            if (!m_timeBaseSet) {
                // Whichever stream is timed first sets the base for both. Video gets a lead of
                // 45045 ticks, 0.5005 s at 90 kHz, so its first picture starts at 5005000 rather
                // than 0. The subtraction is signed since the PTS may be smaller than the lead.
                m_basePts = m_lastPts = static_cast<std::int64_t>(y.pts) - (video ? 45045 : 0);
                m_timeBaseSet = true;
            }
        }
    } else if (!acquired) {
        return false;
    }
    if (!pes.data || pes.dataLength == 0) return false;
    y.streamId = lastId;
    y.data = pes.data;
    y.length = pes.dataLength;
    return true;
}

// ---------------------------------------------------------------- tables

void CTSStreamParser::DitReaction()
{
    Notify(SPLITTER_NOTIFY_DIT, 0, 0);
    // The old values must be saved before they are cleared below; PmtReaction and Discover compare
    // against them to decide which changes to report.
    m_saved.broadcast = m_broadcast;
    m_saved.selfEncoded = m_selfEncoded;
    m_saved.pal = m_pal;
    m_saved.lp = m_lp;
    m_saved.playMode = m_playMode;
    m_saved.width = m_video.width;
    m_saved.height = m_video.height;
    m_saved.aspect = m_video.header[7] >> 4;
    m_saved.audioMode = m_audioHeader[3] >> 6;
    m_saved.audioRate = (m_audioHeader[2] >> 2) & 3;
    m_checkAfterDit = true;
    m_waitPat = true;
    m_waitPmt = false;
    m_waitSit = true;
    // Zero ids make Discover inspect the streams again, and zero PIDs let the next PMT choose new
    // ones.
    m_foundVideoId = m_foundAudioId = 0;
    m_videoPid = m_audioPid = 0;
    m_selfEncoded = m_broadcast = 0;
    // Sinks in use are told that the next data does not continue the last.
    for (std::uint32_t id : {m_lastVideoId, m_lastAudioId})
        if (id >= 0xBC && id <= 0xFF && m_sinks[id - 0xBC]) m_sinks[id - 0xBC]->SetDiscontinuity(true);
}

void CTSStreamParser::SitReaction(const BYTE* p)
{
    const std::uint32_t loop = ((std::uint32_t(p[13]) & 0x0F) << 8) | p[14];
    if (loop > 1) {
        std::uint32_t pos = 0;
        // Descriptors from p[15], bounded by the loop and by the packet.
        while (pos + 1 < loop && 15 + pos + 1 < kTsPacketSize) {
            const BYTE tag = p[15 + pos];
            if (tag == 0xC2) {
                // Tag 0xC2 is what marks a broadcast recording here, and the first one ends the
                // search. The event is sent only after a DIT, not for the first SIT of a stream.
                m_broadcast = 1;
                if (m_checkAfterDit) Notify(SPLITTER_NOTIFY_BROADCAST, 9, 0);
                break;
            }
            // A descriptor is a tag, a length and that many bytes, so length 3 moves on by 5.
            pos += 2 + p[15 + pos + 1];
        }
    }
    // Cleared whether or not the tag was found, so one SIT is examined per wait.
    m_waitSit = false;
}

void CTSStreamParser::PmtReaction()
{
    const BYTE* d = m_pmt.FindProgramDescriptor(5);
    // Tag 5 is the registration descriptor; its length is checked before the four identifier bytes
    // are compared.
    if (d && d[1] >= 4 && std::memcmp(d + 2, "TSPX", 4) == 0) {
        m_selfEncoded = 1;
        // The flag byte after the identifier is optional and counts as 0 when absent.
        const BYTE flags = d[1] >= 5 ? d[6] : 0;
        // The bits stay in place: 0xD1 gives m_pal 0x80, m_playMode 0x50 and m_lp 1. Events carry
        // these raw values; GetStreamInfo reduces them to 1, 5 and 1.
        m_pal = flags & 0x80;
        m_playMode = flags & 0x70;
        m_lp = flags & 1;
        if (m_checkAfterDit) {
            if (m_saved.selfEncoded != 1) Notify(SPLITTER_NOTIFY_SELFENC, 3, 1);
            if (m_pal != m_saved.pal) Notify(SPLITTER_NOTIFY_PAL, 4, m_pal);
            if (m_lp != m_saved.lp) Notify(SPLITTER_NOTIFY_LP, 5, m_lp);
            if (m_playMode != m_saved.playMode) Notify(SPLITTER_NOTIFY_PLAYMODE, 6, m_playMode);
        }
    }
    // A PID is chosen only while it is 0, so a known one stays until it is cleared. kTsNullPid
    // here means that no stream of these types was found.
    if (m_videoPid == 0) {
        const std::uint32_t pid = m_pmt.FirstPidOfTypes({1, 2});
        if (pid != kTsNullPid) m_videoPid = pid;
    }
    if (m_audioPid == 0) {
        const std::uint32_t pid = m_pmt.FirstPidOfTypes({3, 4, 15});
        if (pid != kTsNullPid) m_audioPid = pid;
    }
    m_waitPmt = false;
}

// ---------------------------------------------------------------- discovery

// The PES start is looked at only on the packet that carries it: on later
// packets of the PES the start lies in a buffer that is gone.
bool CTSStreamParser::InspectVideo(std::uint32_t streamId)
{
    if (!m_videoPes.headerInPacket) return false;
    PesStartInfo info;
    // The PES length field counts from after the first 6 bytes, hence the + 6.
    if (InspectPesStart(m_videoPes.pesStart, m_videoPes.pesAvailable, m_videoPes.pesPacketLength + 6, info) <= 4)
        return false;
    if (info.dataOffset >= m_videoPes.pesAvailable) return false;
    if (FAILED(ParseVideoHeader(m_videoPes.pesStart + info.dataOffset, m_videoPes.pesAvailable - info.dataOffset)))
        return false;
    // Set only after the header parsed, so a failed attempt leaves 0 and the next PES is tried.
    m_foundVideoId = streamId;
    return true;
}

bool CTSStreamParser::InspectAudio(std::uint32_t streamId)
{
    if (!m_audioPes.headerInPacket) return false;
    PesStartInfo info;
    const std::uint32_t total =
        InspectPesStart(m_audioPes.pesStart, m_audioPes.pesAvailable, m_audioPes.pesPacketLength + 6, info);
    if (total <= 4) return false;
    // The search stays within both the PES and the bytes in this packet.
    const std::uint32_t end = std::min(total, m_audioPes.pesAvailable);
    if (info.dataOffset >= end) return false;
    if (FAILED(FindAudioHeader(m_audioPes.pesStart + info.dataOffset, end - info.dataOffset))) return false;
    m_foundAudioId = streamId;
    return true;
}

bool CTSStreamParser::DiscoveryComplete() const
{
    const std::uint32_t entries = m_pmt.EntryCount();
    // No entries means that no PMT has been read. With one entry either stream is enough; with two
    // or more, both video and audio must be found.
    if (entries == 0) return false;
    if (entries == 1) return m_foundVideoId != 0 || m_foundAudioId != 0;
    return m_foundVideoId != 0 && m_foundAudioId != 0;
}

void CTSStreamParser::Discover(std::uint32_t s)
{
    // Stream ids 0xE0 to 0xEF are video, and 0xC0 to 0xDF below are audio.
    if ((s & 0xF0) == 0xE0 && m_foundVideoId == 0) InspectVideo(s);
    if ((s & 0xE0) == 0xC0 && m_foundAudioId == 0) InspectAudio(s);
    if (!DiscoveryComplete()) return;
    m_streamsAnnounced = true;
    Notify(0, 1, 0);
    if (m_checkAfterDit) {
        m_checkAfterDit = false;
        if (m_video.width != m_saved.width || m_video.height != m_saved.height) Notify(SPLITTER_NOTIFY_VIDEO, 8, 0);
        if ((m_audioHeader[3] >> 6) != m_saved.audioMode || ((m_audioHeader[2] >> 2) & 3) != m_saved.audioRate)
            Notify(SPLITTER_NOTIFY_AUDIO, 7, 0);
        m_aspect = m_video.header[7] >> 4;
        if (m_aspect != m_saved.aspect) Notify(SPLITTER_NOTIFY_ASPECT, 11, m_aspect);
    } else {
        // On first discovery the PIDs are dropped, so Demux yields nothing more until the tables
        // are read again after Reset or a DIT. In the DIT case they stay, and delivery continues.
        m_videoPid = m_audioPid = 0;
    }
}

// ---------------------------------------------------------------- delivery

void CTSStreamParser::RemapAndDeliver(const Yield& y)
{
    const std::uint32_t s = y.streamId;
    ISplitterStreamSink*& slot = m_sinks[s - 0xBC];
    // Pins made from configured formats sit at 0xE0 and 0xC0. When the stream uses another id,
    // such as 0xE1, the sink moves to that slot, which then serves it directly.
    if (s >= 0xE1 && s <= 0xEF && m_sinks[0xE0 - 0xBC] && !slot) {
        slot = m_sinks[0xE0 - 0xBC];
        m_sinks[0xE0 - 0xBC] = nullptr;
        m_foundVideoId = s;
    } else if (s >= 0xC1 && s <= 0xDF && m_sinks[0xC0 - 0xBC] && !slot) {
        slot = m_sinks[0xC0 - 0xBC];
        m_sinks[0xC0 - 0xBC] = nullptr;
        m_foundAudioId = s;
    }
    if (!slot) return;
    REFERENCE_TIME start = 0;
    if (y.hasTime) {
        std::int64_t pts = static_cast<std::int64_t>(y.pts);
        // A PTS below the base is taken to have wrapped: with base 8589934000, a PTS of 100
        // becomes 8589934692, which is 692 ticks on.
        if (pts < m_basePts) pts += kPtsWrap;
        REFERENCE_TIME now = 0;
        m_site->StreamTime(&now);
        // A stream time above 1000 s is treated as 0.
        if (now > 10000000000LL) now = 0;
        // The base stays while both the stream time and the PTS are within one second of the last
        // timed payload. Otherwise it moves so that this payload starts at the current stream
        // time. Both streams share the base, which keeps them in step.
        const bool keep = std::llabs(now - m_lastStreamTime) <= 10000000 && std::llabs(pts - m_lastPts) <= Discaro::Dvd::PTS_CLOCK_HZ;
        if (!keep) m_basePts = pts - now * Discaro::Dvd::PTS_CLOCK_HZ / 10000000;
        m_lastStreamTime = now;
        m_lastPts = pts;
        // Converts ticks to 100 ns units: 90000 ticks become 10000000.
        start = (pts - m_basePts) * 10000000 / Discaro::Dvd::PTS_CLOCK_HZ;
    }
    slot->Deliver(y.data, static_cast<LONG>(y.length), start, y.hasTime);
}

// ---------------------------------------------------------------- pins

HRESULT CTSStreamParser::RegisterSink(std::uint32_t s, const char16_t* name, const CMediaType& type)
{
    // S_FALSE is not a failure to callers testing FAILED, so asking again for a slot already
    // filled keeps the existing pin.
    if (s < 0xBC || s > 0xFF || m_sinks[s - 0xBC]) return S_FALSE;
    ISplitterStreamSink* sink = nullptr;
    const HRESULT hr = m_site->CreateOutputPin(name, &sink);
    if (FAILED(hr)) return hr;
    if (!sink) return E_FAIL;
    m_sinks[s - 0xBC] = sink;
    return sink->AddMediaType(type);
}

HRESULT CTSStreamParser::CreateVideoPin(std::uint32_t s)
{
    CMediaType mt;
    const HRESULT hr = VideoMediaType(&mt);
    return FAILED(hr) ? hr : RegisterSink(s, u"Video", mt);
}

HRESULT CTSStreamParser::CreateAudioPin(std::uint32_t s)
{
    CMediaType mt;
    const HRESULT hr = AudioMediaType(&mt);
    return FAILED(hr) ? hr : RegisterSink(s, u"Audio", mt);
}

HRESULT CTSStreamParser::VideoMediaType(CMediaType* mt) const
{
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    mt->SetFormatType(&FORMAT_MPEG2Video);
    // The block is the fixed part followed by the raw sequence header with its extension, whose
    // length cbSequenceHeader repeats.
    const ULONG size = MPEG2VIDEOINFO_HEADER_SIZE + m_video.headerLength;
    BYTE* block = mt->AllocFormatBuffer(size);
    if (!block) return E_OUTOFMEMORY;
    std::memset(block, 0, size);
    MPEG2VIDEOINFO info{};
    info.hdr.rcSource = RECT{0, 0, static_cast<LONG>(m_video.width), static_cast<LONG>(m_video.height)};
    info.hdr.dwBitRate = m_video.bitRate;
    info.hdr.AvgTimePerFrame = m_video.frameDuration;
    info.hdr.dwInterlaceFlags = AMINTERLACE_IsInterlaced;
    // The camcorder's pictures are shown 4:3 whatever the stream says.
    info.hdr.dwPictAspectRatioX = 4;
    info.hdr.dwPictAspectRatioY = 3;
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = static_cast<LONG>(m_video.width);
    info.hdr.bmiHeader.biHeight = static_cast<LONG>(m_video.height);
    info.hdr.bmiHeader.biXPelsPerMeter = m_video.xPelsPerMeter;
    info.hdr.bmiHeader.biYPelsPerMeter = m_video.yPelsPerMeter;
    info.dwStartTimeCode = 0;
    info.cbSequenceHeader = m_video.headerLength;
    info.dwProfile = m_video.profile;
    info.dwLevel = m_video.level;
    std::memcpy(block, &info, MPEG2VIDEOINFO_HEADER_SIZE);
    std::memcpy(block + MPEG2VIDEOINFO_HEADER_SIZE, m_video.header, m_video.headerLength);
    return S_OK;
}

HRESULT CTSStreamParser::AudioMediaType(CMediaType* mt) const
{
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&MEDIASUBTYPE_MPEG1AudioPayloadTag);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    // Publishes what FindAudioHeader last stored, so that must have accepted a header first.
    return mt->SetFormat(reinterpret_cast<const BYTE*>(&m_audioFormat), sizeof m_audioFormat) ? S_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------- headers

HRESULT CTSStreamParser::ParseVideoHeader(const BYTE* b, std::uint32_t available)
{
    // Filled aside and taken over only when the whole header is good, so a
    // corrupt header after a good one changes nothing.
    if (!b || available < 150) return kUnknownFileType;
    // The minimum of 150 bytes covers the longest case, 12 bytes plus two 64-byte matrices plus a
    // 10-byte extension, so the reads below need no further checks.
    if (b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0xB3) return kUnknownFileType;
    if (!(b[10] & 0x20)) return kUnknownFileType;
    VideoFormatRecord v;
    // Two 12-bit sizes share b[5]: bytes 2D 02 40 give 0x2D0 = 720 by 0x240 = 576.
    v.width = (std::uint32_t(b[4]) << 4) | (b[5] >> 4);
    v.height = ((std::uint32_t(b[5]) & 0x0F) << 8) | b[6];
    const std::uint32_t aspect = b[7] >> 4;
    std::uint32_t rate = b[7] & 0x0F;
    // Codes 9 to 15 lose their top bit, so 12 is treated as 4, 29.97 frames per second. This also
    // keeps the table index within 8.
    if (rate > 8) rate &= ~8u;
    if (aspect == 0 || rate == 0) return kUnknownFileType;
    v.frameDuration = kFrameDuration[rate];
    v.frameRate = kFrameRate[rate];
    // From 100 ns units to 90 kHz ticks: 333667 gives 3003.
    v.frameTicks = static_cast<std::uint32_t>(MulDiv(v.frameDuration, 9, 1000));
    // The 18-bit rate counts units of 400 bit/s, so 37500 is 15000000. All ones means a variable
    // rate and is stored as 0.
    const std::uint32_t rateValue = (std::uint32_t(b[8]) << 10) | (std::uint32_t(b[9]) << 2) | (b[10] >> 6);
    v.bitRate = rateValue == 0x3FFFF ? 0 : rateValue * 400;
    v.xPelsPerMeter = 2000;
    // Scales the fixed horizontal 2000 by the pel aspect ratio: aspect code 8 gives 70354.
    v.yPelsPerMeter = static_cast<std::int32_t>(MulDiv(2000, kPelAspect[aspect], 10000));
    v.vbvSize = (((std::uint32_t(b[10]) & 0x1F) << 5) | (b[11] >> 3)) * Discaro::Dvd::VBV_BUFFER_UNIT_BYTES;
    // The constrained flag caps the buffer at 40960, and a size below 20000 is then replaced by
    // 40960.
    if ((b[11] & 0x04) && v.vbvSize > 40960) v.vbvSize = 40960;
    if (v.vbvSize < 20000) v.vbvSize = 40960;
    // Finds where the extension starts. An intra matrix follows its flag bit, so it ends one bit
    // short of byte 75, whose lowest bit is the non-intra flag. Hence 12 bytes with no matrix, 76
    // with one and 140 with both.
    std::uint32_t length = 12;
    if (b[11] & 0x02)
        length = (b[75] & 1) ? 140 : 76;
    else if (b[11] & 0x01)
        length = 76;
    const BYTE* e = b + length;
    if (available - length <= 9) return kUnknownFileType;
    // The sequence extension must follow at once, so a plain MPEG-1 header is refused.
    if (e[0] != 0 || e[1] != 0 || e[2] != 1 || e[3] != 0xB5 || (e[4] >> 4) != 1) return kUnknownFileType;
    v.profile = e[4] & 7;
    v.level = e[5] >> 4;
    // The extension carries bits 12 and 13 of the size, so a value of 1 adds 4096.
    v.width += (((std::uint32_t(e[5]) & 1) << 1) | (e[6] >> 7)) << 12;
    v.height += ((std::uint32_t(e[6]) >> 5) & 3) << 12;
    const std::uint32_t rateExtension = ((std::uint32_t(e[6]) & 0x1F) << 7) | (e[7] >> 1);
    // Adds the rate bits above the low 18; an extension of 1 adds 104857600 bit/s.
    v.bitRate += 400 * (rateExtension << 18);
    std::memcpy(v.header, b, length + 10);
    v.headerLength = length + 10;
    m_video = v;
    m_site->InfoChanged();
    return S_OK;
}

bool CTSStreamParser::IsAudioHeader(const BYTE* b)
{
    // Accepts MPEG-1 audio sync and refuses the reserved layer and sampling codes and bit rate
    // index 15. FindAudioHeader relies on this to index its tables. One header is enough; no
    // following frame is checked.
    return b[0] == 0xFF && (b[1] & 0xF8) == 0xF8 && ((b[1] >> 1) & 3) != 0 && ((b[2] >> 2) & 3) != 3 &&
        (b[2] >> 4) != 0x0F;
}

HRESULT CTSStreamParser::FindAudioHeader(const BYTE* bytes, std::uint32_t length)
{
    if (!bytes) return kUnknownFileType;
    // Written as i + 4 <= length so that a length under 4 runs no pass instead of wrapping.
    for (std::uint32_t i = 0; i + 4 <= length; ++i) {
        const BYTE* b = bytes + i;
        if (!IsAudioHeader(b)) continue;
        MPEG1WAVEFORMAT f{};
        f.wfx.wFormatTag = WAVE_FORMAT_MPEG;
        const std::uint32_t mode = b[3] >> 6;
        // The format wants one bit per mode, so mode 1, joint stereo, becomes 2.
        f.fwHeadMode = static_cast<WORD>(1u << mode);
        f.wfx.nChannels = mode == 3 ? 1 : 2;
        f.fwHeadModeExt = static_cast<WORD>(1u << ((b[3] >> 4) & 3));
        f.wHeadEmphasis = static_cast<WORD>((b[3] & 3) + 1);
        f.fwHeadFlags = static_cast<WORD>(((b[2] & 1) ? 0x01 : 0) | ((b[3] & 0x08) ? 0x02 : 0) |
                                          ((b[3] & 0x04) ? 0x04 : 0) | ((b[1] & 0x01) ? 0x08 : 0) | 0x10);
        const std::uint32_t layer = (b[1] >> 1) & 3;
        f.fwHeadLayer = layer == 3 ? ACM_MPEG_LAYER1 : layer == 2 ? ACM_MPEG_LAYER2 : ACM_MPEG_LAYER3;
        static const DWORD rates[3] = {44100, 48000, 32000};
        f.wfx.nSamplesPerSec = rates[(b[2] >> 2) & 3];
        // Index 0, free format, gives 0 here and so a byte rate of 0 too.
        const std::uint32_t kbps = kBitRates[layer][b[2] >> 4];
        f.dwHeadBitrate = kbps * 1000;
        f.wfx.nAvgBytesPerSec = kbps * 125;
        // At 44.1 kHz frame lengths vary, so the alignment is 1. Otherwise it is the frame size:
        // Layer II at 256 kbit/s and 48 kHz gives 144 * 256000 / 48000 = 768 bytes.
        if (f.wfx.nSamplesPerSec == 44100)
            f.wfx.nBlockAlign = 1;
        else if (layer == 3)
            f.wfx.nBlockAlign = static_cast<WORD>((12 * f.dwHeadBitrate / f.wfx.nSamplesPerSec) * 4);
        else if (layer == 1 && kbps == 0)
            f.wfx.nBlockAlign = 1;
        else
            f.wfx.nBlockAlign = static_cast<WORD>(144 * f.dwHeadBitrate / f.wfx.nSamplesPerSec);
        f.wfx.wBitsPerSample = 0;
        // The bytes that MPEG1WAVEFORMAT adds after its WAVEFORMATEX part.
        f.wfx.cbSize = 22;
        m_audioFormat = f;
        std::memcpy(m_audioHeader, b, 4);
        m_site->InfoChanged();
        return S_OK;
    }
    return kUnknownFileType;
}

void CTSStreamParser::BuildVideoHeader(const SplitterVideoInfo& in, BYTE out[150])
{
    // A header without matrices is shorter than 150 bytes; the zeros after it satisfy the length
    // check in ParseVideoHeader.
    std::memset(out, 0, 150);
    std::size_t at = 0;
    auto put = [&](BYTE v) { out[at++] = v; };
    put(0);
    put(0);
    put(1);
    put(0xB3);
    const std::uint32_t w = in.width, h = in.height;
    put(static_cast<BYTE>((w >> 4) & 0xFF));
    put(static_cast<BYTE>(((w & 0x0F) << 4) | ((h >> 8) & 0x0F)));
    put(static_cast<BYTE>(h & 0xFF));
    put(static_cast<BYTE>((in.aspect << 4) | (in.frameRateCode & 0x0F)));
    // A rate that is not a multiple of 400 is rounded down. The low 18 bits go here and the rest
    // into the extension.
    const std::uint32_t rate400 = in.bitRate / 400;
    const std::uint32_t rateValue = rate400 & 0x3FFFF;
    const std::uint32_t vbv = in.vbvSize / Discaro::Dvd::VBV_BUFFER_UNIT_BYTES;
    const std::uint32_t vbvValue = vbv & 0x3FF;
    put(static_cast<BYTE>(rateValue >> 10));
    put(static_cast<BYTE>(rateValue >> 2));
    // 0x20 is the marker bit that ParseVideoHeader insists on.
    put(static_cast<BYTE>(((rateValue & 3) << 6) | 0x20 | (vbvValue >> 5)));
    // vbv low 5 bits, constrained 0, then the matrices shifted by their flag bits.
    std::uint32_t bits = (vbvValue & 0x1F) << 3;
    // The intra matrix starts one bit before a byte boundary, so this part is gathered bit by bit.
    // It comes to 8, 520 or 1032 bits, always whole bytes, which gives the lengths 12, 76 and 140
    // used when parsing.
    std::vector<bool> stream;
    auto pushBits = [&](std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) stream.push_back(((value >> i) & 1) != 0);
    };
    pushBits(bits >> 3, 5);
    pushBits(0, 1);
    pushBits(in.loadIntra ? 1 : 0, 1);
    if (in.loadIntra)
        for (BYTE m : in.intraMatrix) pushBits(m, 8);
    pushBits(in.loadNonIntra ? 1 : 0, 1);
    if (in.loadNonIntra)
        for (BYTE m : in.nonIntraMatrix) pushBits(m, 8);
    for (std::size_t i = 0; i < stream.size(); i += 8) {
        BYTE v = 0;
        for (std::size_t k = 0; k < 8; ++k) v = static_cast<BYTE>((v << 1) | (i + k < stream.size() && stream[i + k]));
        put(v);
    }
    put(0);
    put(0);
    put(1);
    put(0xB5);
    put(static_cast<BYTE>(0x10 | (in.profile & 0x0F)));
    // Level, then chroma format 1 (4:2:0), then bit 13 of the width; bit 12 leads the next byte.
    put(static_cast<BYTE>((in.level << 4) | (1 << 1) | ((w >> 13) & 1)));
    put(static_cast<BYTE>((((w >> 12) & 1) << 7) | (((h >> 12) & 3) << 5) | ((rate400 >> 25) & 0x1F)));
    put(static_cast<BYTE>((((rate400 >> 18) & 0x7F) << 1) | 1));
    put(static_cast<BYTE>((vbv >> 10) & 0xFF));
    put(0);
}

HRESULT CTSStreamParser::SetVideoInfo(const SplitterVideoInfo& info)
{
    BYTE buffer[150];
    // Going through the parser applies the same checks and roundings as for a stream header. An
    // aspect or frame rate code of 0 is refused, and m_video then stays as it was.
    BuildVideoHeader(info, buffer);
    return ParseVideoHeader(buffer, sizeof buffer);
}

void CTSStreamParser::GetVideoInfo(SplitterVideoInfo* out) const
{
    SplitterVideoInfo i{};
    const BYTE* h = m_video.header;
    i.profile = static_cast<std::uint8_t>(m_video.profile);
    i.level = static_cast<std::uint8_t>(m_video.level);
    i.aspect = h[7] >> 4;
    i.frameRateCode = h[7] & 0x0F;
    i.width = static_cast<std::uint16_t>(m_video.width);
    i.height = static_cast<std::uint16_t>(m_video.height);
    i.bitRate = m_video.bitRate;
    i.vbvSize = m_video.vbvSize;
    if (m_video.headerLength >= 12) {
        i.loadIntra = (h[11] >> 1) & 1;
        std::size_t nonIntraFlagAt = 11;
        if (i.loadIntra) {
            // Undoes the one-bit shift: an entry is the lowest bit of one byte and the upper seven
            // of the next, so 0x10 after a byte ending in 0 reads as 8.
            for (int k = 0; k < 64; ++k) i.intraMatrix[k] = static_cast<BYTE>((h[11 + k] << 7) | (h[12 + k] >> 1));
            nonIntraFlagAt = 75;
        }
        i.loadNonIntra = h[nonIntraFlagAt] & 1;
        // After the intra matrix and two flag bits the data is byte-aligned again, so this matrix
        // can be copied directly.
        if (i.loadNonIntra) std::memcpy(i.nonIntraMatrix, h + nonIntraFlagAt + 1, 64);
    }
    *out = i;
}

HRESULT CTSStreamParser::SetAudioHeader(const BYTE header[4])
{
    // The bytes are kept even if no valid header is found in them; m_audioFormat then keeps its
    // earlier contents.
    std::memcpy(m_audioHeader, header, 4);
    return FindAudioHeader(header, 4);
}

void CTSStreamParser::GetAudioHeader(BYTE header[4]) const
{
    std::memcpy(header, m_audioHeader, 4);
}

void CTSStreamParser::GetStreamInfo(SplitterStreamInfo* info) const
{
    SplitterStreamInfo s{};
    s.pmtPid = static_cast<std::uint16_t>(m_pmtPid);
    s.videoPid = static_cast<std::uint16_t>(m_videoPid);
    s.audioPid = static_cast<std::uint16_t>(m_audioPid);
    s.broadcast = static_cast<std::uint8_t>(m_broadcast);
    s.selfEncoded = static_cast<std::uint8_t>(m_selfEncoded);
    s.lp = static_cast<std::uint8_t>(m_lp);
    s.playMode = static_cast<std::uint8_t>(m_playMode >> 4);
    s.pal = m_pal ? 1 : 0;
    *info = s;
}

// ---------------------------------------------------------------- start and stop

bool CTSStreamParser::ScanFound(const Yield& y)
{
    const std::uint32_t s = y.streamId;
    if ((s & 0xF0) == 0xE0 && m_foundVideoId == 0 && InspectVideo(s)) {
        // If the pin cannot be made, the id goes back to 0, so discovery is not complete and a
        // later PES gets another try.
        if (FAILED(CreateVideoPin(s))) m_foundVideoId = 0;
    }
    if ((s & 0xE0) == 0xC0 && m_foundAudioId == 0 && InspectAudio(s)) {
        if (FAILED(CreateAudioPin(s))) m_foundAudioId = 0;
    }
    return DiscoveryComplete();
}

HRESULT CTSStreamParser::Init(ISplitterReader* reader)
{
    if (reader) {
        // The extra packet size holds the incomplete tail carried over in front of the next chunk.
        std::vector<BYTE> buffer(kChunk + kTsPacketSize);
        std::uint32_t left = 0;
        bool complete = false;
        for (int chunk = 0; chunk < kMaxChunks && !complete; ++chunk) {
            const HRESULT hr = reader->Read(buffer.data() + left, kChunk);
            // Anything but S_OK ends the search, including success codes such as S_FALSE.
            if (hr != S_OK) return hr;
            const std::uint32_t total = left + kChunk;
            std::uint32_t pos = 0;
            while (total - pos >= kTsPacketSize && !complete) {
                if (buffer[pos] != 0x47) {
                    pos += 4;
                    continue;
                }
                Yield y;
                if (Demux(buffer.data() + pos, y)) complete = ScanFound(y);
                pos += kTsPacketSize;
            }
            left = total - pos;
            std::memmove(buffer.data(), buffer.data() + pos, left);
        }
    } else if (m_notifyFlags & SPLITTER_PARSE_INPUT) {
        // No pins are made yet: Discover learns the formats while data flows, and OnStop then
        // makes the pins.
        m_videoPid = m_audioPid = 0;
        m_selfEncoded = m_broadcast = 0;
        return S_OK;
    } else {
        // Uses the configured formats without looking at data. The ids are placeholders that
        // RemapAndDeliver replaces by the ones in the stream.
        m_foundVideoId = 0xE0;
        HRESULT hr = CreateVideoPin(0xE0);
        if (FAILED(hr)) return hr;
        BYTE configured[4];
        // Copied aside because FindAudioHeader writes its result to m_audioHeader, which must not
        // overlap its input.
        std::memcpy(configured, m_audioHeader, 4);
        FindAudioHeader(configured, 4);
        m_foundAudioId = 0xC0;
        hr = CreateAudioPin(0xC0);
        if (FAILED(hr)) return hr;
    }
    // The search used up the tables, so streaming starts by reading PAT and PMT afresh.
    m_videoPid = m_audioPid = 0;
    if (m_foundVideoId == 0 && m_foundAudioId == 0) return VFW_E_TYPE_NOT_ACCEPTED;
    m_waitPat = true;
    m_waitSit = true;
    m_waitPmt = false;
    m_pinsMade = true;
    return S_OK;
}

HRESULT CTSStreamParser::OnStop()
{
    // Acts once, and only when the streams were discovered during streaming. If a pin fails,
    // m_pinsMade stays false and the next stop tries again; a slot already filled is left alone by
    // RegisterSink.
    if (m_pinsMade || !m_streamsAnnounced) return S_OK;
    if (m_foundVideoId) {
        const HRESULT hr = CreateVideoPin(m_foundVideoId);
        if (FAILED(hr)) return hr;
    }
    if (m_foundAudioId) {
        const HRESULT hr = CreateAudioPin(m_foundAudioId);
        if (FAILED(hr)) return hr;
    }
    m_pinsMade = true;
    Notify(0, 2, 0);
    return S_OK;
}
