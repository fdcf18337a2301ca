/*
 * Follows an MPEG-2 transport stream sample by sample and stores it through the capture engine
 * while letting it pass to the next filter. A sample goes from the filter's Transform through the
 * writer's Transform to PacketPass, which learns the PIDs from the PAT and then the PMT and
 * decides for each packet whether bytes are appended, left out, or end a file. The host's calls
 * arrive separately from streaming, so they leave their wishes in atomics that PacketPass reads.
 * The writer owns both the engine and the filter, and events travel back from the engine through
 * the filter to the graph.
 */
#include "TsFileWriter.h"

#include "Com/Com.h"

#include <cstring>
#include <ctime>

namespace {

constexpr std::uint32_t kMaxPath = 260;

// The low nibble gives the ones, the high nibble the tens after highMask removes bits that belong
// to other fields. With mask 7, 0xD9 gives 9 + 5 * 10 = 59. Nibbles above 9 are not rejected.
int Bcd(std::uint8_t x, int highMask)
{
    return (x & 0x0F) + ((x >> 4) & highMask) * 10;
}

// True when a is earlier than b, by year, month, day, hour, minute, second.
bool Earlier(const RecordingDate& a, const RecordingDate& b)
{
    const int fa[] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
    const int fb[] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
    // The first field that differs decides, and equal dates are not earlier. An absent time is -1,
    // so a date without a time sorts before midnight of the same day.
    for (int i = 0; i < 6; ++i)
        if (fa[i] != fb[i]) return fa[i] < fb[i];
    return false;
}

} // namespace

void ReadAuxPacket(const TsPacketHeader& h, RecordingDate& date, int& flag)
{
    // Both results are reset first, so a packet that is refused below, or has neither pack,
    // reports an absent date and -1.
    date = RecordingDate{};
    flag = -1;
    // 181 bytes are the 6 skipped below plus 35 packs of 5, so the exact length is what keeps the
    // loop inside the private data: its last read is at 6 + 34 * 5 + 4 = 180.
    if (h.transportPrivateDataLength != 181 || !h.privateData || h.privateData[0] != 0xFF) return;
    const std::uint8_t* p = h.privateData + 6;
    for (int k = 0; k < 35; ++k, p += 5) {
        const std::uint8_t d0 = p[1], d1 = p[2], d2 = p[3], d3 = p[4];
        switch (p[0]) {
        case 0x11: flag = d0 & 7; break;
        case 0x12:
            date.ds = d0 >> 7;
            date.tm = (d0 >> 6) & 1;
            date.timeZone = Bcd(d0, 3);
            date.day = Bcd(d1, 3);
            // Month and weekday share this byte, hence the mask of 1 for the tens. 0x72 gives
            // month 2 + 1 * 10 = 12 and weekday 3.
            date.month = Bcd(d2, 1);
            date.weekday = d2 >> 5;
            date.year = 2000 + (d3 & 0x0F) + (d3 >> 4) * 10;
            break;
        case 0x13:
            // This pack alone does not make a date: HasDate looks only at the year, which comes
            // from pack 0x12.
            date.second = Bcd(d1, 7);
            date.minute = Bcd(d2, 7);
            date.hour = Bcd(d3, 3);
            date.frames = 0;
            break;
        default: break;
        }
    }
}

// ---------------------------------------------------------------- filter

CMPEG2TSTransformFilter::CMPEG2TSTransformFilter(CMPEG2TSFileWriter* writer, IUnknown* outer, HRESULT* phr)
    : CTransInPlaceFilter("CMPEG2TSTransformFilter", outer, CLSID_MPEG2TSFileWriter, phr, true), m_writer(writer)
{ }

HRESULT CMPEG2TSTransformFilter::CheckInputType(const CMediaType* mt)
{
    return mt->majortype == MEDIATYPE_Stream && mt->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT ? S_OK : E_INVALIDARG;
}

HRESULT CMPEG2TSTransformFilter::Transform(IMediaSample* sample)
{
    return m_writer->Transform(sample);
}

HRESULT CMPEG2TSTransformFilter::Stop()
{
    // The file is ended while the filter has not yet stopped. This is not StopWriting, so a
    // pending stop at a DIT stays set.
    m_writer->EndFile();
    return CTransInPlaceFilter::Stop();
}

// ---------------------------------------------------------------- writer object

CMPEG2TSFileWriter::CMPEG2TSFileWriter(IUnknown* outer, HRESULT* phr) : CUnknown("CMPEG2TSFileWriter", outer, phr)
{
    // The engine exists before the filter, so Notify has to cope with a null m_filter until the
    // next statement is done.
    m_engine =
        std::make_unique<TsCaptureEngine>([this](LONG code, LONG_PTR p1, LONG_PTR p2) { return Notify(code, p1, p2); });
    // The filter shares the writer's owner for its reference count, while its lifetime belongs to
    // m_filter.
    m_filter = std::make_unique<CMPEG2TSTransformFilter>(this, GetOwner(), phr);
}

CMPEG2TSFileWriter::~CMPEG2TSFileWriter()
{
    m_engine.reset(); // its thread may still raise events through the filter
    // The position object was made with the filter's pin, so it goes before the filter does.
    delete m_position;
    m_filter.reset();
}

CUnknown* CMPEG2TSFileWriter::CreateInstance(IUnknown* outer, HRESULT* phr)
{
    return new (std::nothrow) CMPEG2TSFileWriter(outer, phr);
}

HRESULT CMPEG2TSFileWriter::Notify(LONG code, LONG_PTR p1, LONG_PTR p2)
{
    return m_filter ? m_filter->NotifyEvent(code, p1, p2) : E_NOTIMPL;
}

HRESULT CMPEG2TSFileWriter::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    if (iid == IID_IFileSinkFilter) return ::GetInterface(static_cast<IFileSinkFilter*>(this), out);
    if (iid == IID_ITsFileWriterControl || iid == IID_ITsFileWriterControl2)
        return ::GetInterface(static_cast<ITsFileWriterControl*>(this), out);
    // The non-delegating call is needed: the filter's plain QueryInterface goes to the shared
    // owner, which would lead back here without end.
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
        return m_filter->NonDelegatingQueryInterface(iid, out);
    if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) {
        // The object is made on the first request, and the lock keeps two callers from each making
        // one. It then lives as long as the writer.
        CAutoLock lock(&m_positionLock);
        if (!m_position) {
            HRESULT hr = S_OK;
            m_position = new (std::nothrow) CPosPassThru("TS writer position", GetOwner(), &hr, m_filter->GetPin(0));
            if (!m_position) return E_OUTOFMEMORY;
        }
        return m_position->NonDelegatingQueryInterface(iid, out);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CMPEG2TSFileWriter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*)
{
    if (!name) return E_POINTER;
    return m_engine->SetTemplate(name);
}

HRESULT CMPEG2TSFileWriter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt)
{
    if (!name) return E_POINTER;
    *name = nullptr;
    // The answer is the name template, not the name of the file being written. With no template
    // set, the name stays null and the call still succeeds.
    const std::u16string t = m_engine->Template();
    if (!t.empty()) {
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc((t.size() + 1) * sizeof(OLECHAR)));
        if (!*name) return E_OUTOFMEMORY;
        std::memcpy(*name, t.c_str(), (t.size() + 1) * sizeof(OLECHAR));
    }
    if (mt) {
        std::memset(mt, 0, sizeof *mt);
        mt->majortype = MEDIATYPE_Stream;
        mt->subtype = MEDIASUBTYPE_MPEG2_TRANSPORT;
        mt->formattype = FORMAT_None;
    }
    return S_OK;
}

HRESULT CMPEG2TSFileWriter::StartWriting()
{
    const HRESULT hr = m_engine->StartWriting();
    // m_saved belongs to the streaming thread, so only a request is left here, and PacketPass
    // clears the date. Otherwise a tape recorded earlier than the previous one could fail the time
    // check at its first date.
    if (SUCCEEDED(hr)) m_clearSaved = true;
    return hr;
}

HRESULT CMPEG2TSFileWriter::StartWritingEx(std::uint32_t flags)
{
    // The wishes are stored before writing starts, so the first sample written already obeys them.
    // The 2 counts the DITs still to pass before data is kept.
    if (flags & 1) m_ditSkip = 2;
    if (flags & 2) m_stopAtDit = true;
    return StartWriting();
}

HRESULT CMPEG2TSFileWriter::StopWriting()
{
    const HRESULT hr = m_engine->StopWriting();
    // Cleared so that a later plain StartWriting is not ended by its first DIT.
    m_stopAtDit = false;
    return hr;
}

HRESULT CMPEG2TSFileWriter::SetFileIndex(std::uint32_t index)
{
    m_engine->SetFileIndex(index);
    return S_OK;
}

HRESULT CMPEG2TSFileWriter::SetSplitMode(std::uint32_t flags)
{
    m_splitMode = flags;
    return S_OK;
}

HRESULT CMPEG2TSFileWriter::GetLastVideoTick(std::uint32_t* tick)
{
    if (!tick) return E_POINTER;
    *tick = m_lastVideoTick;
    return S_OK;
}

HRESULT CMPEG2TSFileWriter::SetFreeSpaceFolder(const char16_t* folder)
{
    return m_engine->SetFreeSpaceFolder(folder);
}

HRESULT CMPEG2TSFileWriter::SetSplitSize(std::uint32_t low, std::uint32_t high)
{
    // The high half is widened before the shift, which would otherwise lose it: high 1 and low 0
    // give 4294967296.
    return m_engine->SetSplitSize((std::uint64_t(high) << 32) | low);
}

HRESULT CMPEG2TSFileWriter::SetFreeSpaceReserve(std::uint32_t low, std::uint32_t high)
{
    return m_engine->SetReserve((std::uint64_t(high) << 32) | low);
}

HRESULT CMPEG2TSFileWriter::SetHeaderValue(std::uint32_t value)
{
    m_engine->SetHeaderValue(value);
    return S_OK;
}

HRESULT CMPEG2TSFileWriter::SetOptions(std::uint32_t value)
{
    m_options = value;
    return S_OK;
}

// ---------------------------------------------------------------- streaming

HRESULT CMPEG2TSFileWriter::Transform(IMediaSample* sample)
{
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    // The old file is ended before the sample's bytes are looked at, so none of them land in it.
    // This comes before the length check, so an empty sample marked as a discontinuity ends the
    // file too.
    if (m_engine->Writing() && sample->IsDiscontinuity() == S_OK) m_engine->EndFile(false);
    const LONG length = sample->GetActualDataLength();
    if (length < 1) return S_OK;
    PacketPass(data, static_cast<std::uint32_t>(length));
    return S_OK;
}

void CMPEG2TSFileWriter::ResetTables()
{
    // Back to waiting for a PAT, then a PMT. A PID of 0 means not yet known, which works because
    // PID 0 is the PAT's own.
    m_waitPat = true;
    m_waitPmt = false;
    m_pmtPid = m_videoPid = m_auxPid = 0;
}

// Walks the packets with off while u marks the first byte not yet handed to the engine. Ordinary
// packets just widen the range from u to off, so long runs go out in one Append. Moving u without
// appending is how bytes are left out.
void CMPEG2TSFileWriter::PacketPass(const BYTE* data, std::uint32_t n)
{
    TsCaptureEngine& engine = *m_engine;
    if (m_firstSample) {
        m_firstSample = false;
        ResetTables();
    }
    if (m_clearSaved.exchange(false)) m_saved = RecordingDate{};
    // When the space check fails, the whole sample is skipped, tables and dates included.
    if (engine.Writing() && !engine.CheckFreeSpace(n)) return;
    std::uint32_t u = 0; // the unappended range starts here
    // The sample's video packets arrive together: the clock is read once for
    // them (a full-rate stream has some ten thousand a second).
    bool videoTicked = false;
    auto appendUpTo = [&](std::uint32_t end) {
        if (end > u) engine.Append(data + u, end - u);
        u = end;
    };
    for (std::uint32_t off = 0; off < n; off += kTsPacketSize) {
        const BYTE* p = data + off;
        if (p[0] != 0x47 || n - off < kTsPacketSize) {
            // A packet out of place (or cut short) ends the file; the rest of
            // the sample is not written.
            if (engine.Writing()) engine.EndFile(false);
            return;
        }
        // Most packets of a camcorder stream are null packets the writer
        // only passes on: the header is read for the PIDs that use it.
        auto header = [&]() -> const TsPacketHeader& {
            // The parsed header is a shared member that the next call overwrites, so use it before
            // moving to another packet.
            m_cursor.Set(p);
            ParsePacketHeader(m_header, m_cursor);
            return m_header;
        };
        // The PID is 13 bits: 0x41 and 0x00 give 0x0100, the upper three bits being flags.
        const std::uint32_t pid = ((std::uint32_t(p[1]) & 0x1F) << 8) | p[2];
        // Asked again for each packet, since an earlier one in the same sample may have ended the
        // writing.
        const bool writing = engine.Writing();
        if (pid == 0) {
            if (m_waitPat) {
                m_pat.Feed(header());
                if (m_pmtPid == 0) m_pmtPid = m_pat.FirstProgramPid();
                m_waitPat = false;
                m_waitPmt = true;
            }
            // The split is prepared at the first PAT within 2,000,000 bytes of the limit: for
            // 4,000,000,000, once more than 3,998,000,000 are written or waiting. The min keeps
            // the unsigned subtraction from wrapping when the limit is smaller than the margin.
            // The point is given as its distance from u, the end of what the engine already has.
            if (writing && !engine.SplitPending() && (m_splitMode & TSWRITER_SPLIT_BY_SIZE) &&
                engine.Written() + (off - u) >
                    engine.SplitSize() - std::min<std::uint64_t>(engine.SplitSize(), 2000000))
                engine.SetSplitPoint(off - u);
        } else if (pid == 0x1E) {
            const int skip = m_ditSkip;
            if (writing && ((m_splitMode & TSWRITER_SPLIT_AT_DIT) || m_stopAtDit || skip != 0)) {
                // A DIT first in its sample ends the file like any other.
                if (skip != 0) {
                    // Bytes before this DIT are dropped instead of appended. Starting at 2, the
                    // first DIT leaves 1 and the second leaves 0, after which data is kept.
                    m_ditSkip = skip - 1;
                    u = off;
                } else {
                    appendUpTo(off);
                }
                if (m_stopAtDit) {
                    // The rest of the sample is neither written nor read, so the tables are reset
                    // here to begin again at the next PAT.
                    StopWriting();
                    ResetTables();
                    return;
                }
                engine.EndFile(false);
                // Moves past the DIT packet, which therefore belongs to neither file.
                u = off + kTsPacketSize;
            } else if (writing) {
                // Only the DIT packet is left out of the file.
                appendUpTo(off);
                u = off + kTsPacketSize;
            }
            // Done at every DIT, writing or not, because the stream after it may use other PIDs.
            ResetTables();
        } else if (pid == kTsNullPid) {
            // nothing
        } else if (pid == m_pmtPid && m_waitPmt) {
            m_pmt.Feed(header());
            if (m_videoPid == 0) {
                // The null PID is the reader's answer for no match and is turned into 0, so null
                // packets are never taken for video.
                const std::uint32_t v = m_pmt.FirstPidOfTypes({1, 2});
                m_videoPid = v == kTsNullPid ? 0 : v;
            }
            if (m_auxPid == 0) {
                const std::uint32_t a = m_pmt.FirstPidOfTypes({0xA0});
                m_auxPid = a == kTsNullPid ? 0 : a;
            }
            // From here on, PATs and PMTs are not parsed again until ResetTables.
            m_waitPat = m_waitPmt = false;
        } else if (pid == m_videoPid && m_videoPid != 0) {
            if (!videoTicked) m_lastVideoTick = TsCaptureEngine::TickCount();
            videoTicked = true;
            if (writing && header().payload) {
                m_pes.Reset();
                m_pes.Take(m_header);
                // The increment stands last, so sequence headers count only once a split point is
                // set. The second one ends the file just before its own packet, which becomes the
                // start of the next range. Bytes up to it must be appended before EndFile to stay
                // in the old file.
                if (m_pes.headerInPacket && m_pes.sequenceHeader && engine.SplitPointSet() &&
                    ++m_sequenceHeaders == 2) {
                    appendUpTo(off);
                    engine.EndFile(true);
                    engine.QueueOverlap();
                    m_sequenceHeaders = 0;
                }
            }
        } else if (pid == m_auxPid && m_auxPid != 0) {
            RecordingDate date;
            int flag = -1;
            ReadAuxPacket(header(), date, flag);
            // Off by default, as 0x3F lacks this option bit. An equal date passes, but an earlier
            // one, or none after a dated packet, stops the writing before this packet.
            if (writing && !engine.StartingUp() && (m_options & TSWRITER_OPTION_TIME_CHECK) && m_saved.HasDate() &&
                (!date.HasDate() || Earlier(date, m_saved))) {
                Notify(EC_TSWRITER_ERROR, TSWRITER_E_TIME_BACKWARDS, 0);
                appendUpTo(off);
                StopWriting();
                return;
            }
            const std::uint32_t index = engine.FileIndex();
            // Only the first date seen for a file index is kept. The block is not freed here: it
            // goes to the engine, and its memory is CoTaskMem because the host frees it after the
            // file-done event.
            if (date.HasDate() && !engine.HasDate(index)) {
                auto* t = static_cast<struct tm*>(CoTaskMemAlloc(sizeof(struct tm)));
                if (t) {
                    std::memset(t, 0, sizeof *t);
                    // struct tm counts years from 1900 and months from 0, so December 2007 is
                    // stored as 107 and 11.
                    t->tm_year = date.year - 1900;
                    t->tm_mon = date.month - 1;
                    t->tm_mday = date.day;
                    t->tm_wday = date.weekday;
                    t->tm_hour = date.hour;
                    t->tm_min = date.minute;
                    t->tm_sec = date.second;
                    t->tm_yday = 0;
                    t->tm_isdst = date.ds;
                    // The weekday comes from three bits, so 7 is the one value out of range.
                    // mktime then works it out from the date and may also adjust the other fields.
                    if (t->tm_wday < 0 || t->tm_wday > 6) std::mktime(t);
                    engine.PutDate(index, t);
                }
            }
            // Stored even when absent, so after an undated packet the next one has nothing to be
            // compared with.
            m_saved = date;
            // Values 1 to 6 count as 1, while 7 and an absent pack are ignored. Only changes are
            // reported: 0, 0, 3, 5, 7, 0 raises events 0, 1, 0.
            if (flag >= 0 && flag != 7) {
                const int f = flag != 0 ? 1 : 0;
                if (f != m_lastFlag) {
                    Notify(EC_TSWRITER_AUX_FLAG, f, 0);
                    m_lastFlag = f;
                }
            }
        }
    }
    // While DITs are still to be skipped, the remaining bytes are dropped here, since u does not
    // outlive the sample.
    if (engine.Writing() && m_ditSkip == 0) appendUpTo(n);
}

// ---------------------------------------------------------------- setup data

namespace {

// The same pair of types that CheckInputType accepts, so keep the two in step.
const AMOVIESETUP_MEDIATYPE kTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, nullptr, u"Output", 1, kTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, nullptr, u"Input", 1, kTypes},
};

} // namespace

// The merit keeps automatic graph building from choosing this filter; a host has to add it by its
// class id. The 2 must match the number of entries in kPins.
const AMOVIESETUP_FILTER g_PackrelSetup = {&CLSID_MPEG2TSFileWriter, u"Tervane MPEG2-TS Transform and File Writer",
                                           MERIT_DO_NOT_USE, 2, kPins};
