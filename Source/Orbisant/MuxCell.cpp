// A cell of a preview VOB: its clips prepared, its VOBUs scheduled one per
// call, the packs of each handed to the stream pack writers in the order
// the decoder takes them, and the cell closed.
#include <algorithm>
#include <cstring>

#include "Base/DvdNumbers.h"
#include "MirelStager/PrePackInterfaces.h"
#include "MuxPackContext.h"

namespace Orbisant {

namespace {

// Length given to a VOBU that has no frame count of its own: one past the end of the video file,
// or one whose GOP is a single still frame. It comes to about 0.4 seconds, 10 x 3600 or 12 x 3003
// clock ticks.
std::int32_t VobuFrames(const CCell& cell)
{
    return cell.IsPal != 0 ? 10 : 12;
}

// One second of video, the longest GOP that PrepareClips accepts; a longer one throws 149.
std::int32_t MaxGopFrames(const CCell& cell)
{
    return cell.IsPal != 0 ? 25 : 30;
}

std::int32_t GopFrames(IPREPACK* p, int gop)
{
    INT frames = 0;
    if (FAILED(p->GetNumberFramesInGop(gop, &frames))) throw CMuxerException(Err::Undefined);
    return frames;
}

std::int32_t VideoQuery(HRESULT (IPREPACK::*method)(INT, INT*), IPREPACK* p, int gop)
{
    INT value = 0;
    if (FAILED((p->*method)(gop, &value))) throw CMuxerException(Err::Undefined);
    return value;
}

// The pack's presentation time: seconds and samples of its start, on the
// clip's first sample, in 64 bits until the end.
bool PackTime(CAudioElement& a, std::int32_t pack, std::int64_t extraSamples, std::int32_t& time)
{
    INT seconds = 0, samples = 0;
    if (FAILED(a.prepacker->GetPackStartTime(pack, &seconds, &samples))) return false;
    const std::int64_t q = static_cast<std::int64_t>(a.ptsOffset) + static_cast<std::int64_t>(seconds) * Discaro::Dvd::PTS_CLOCK_HZ +
        (a.firstSample + samples + extraSamples) * Discaro::Dvd::PTS_CLOCK_HZ / a.sampleRate;
    time = static_cast<std::int32_t>(q);
    return true;
}

// Holds the clock back until the buffer has room for `need` bytes and the
// data arrives less than a second before its time. A need the buffer
// could never hold would wait for ever: it is refused.
void Pace(CScrClock& clock, CScrPendingEntry& buffer, std::int32_t time, std::int32_t need)
{
    if (need > buffer.bufferSize)
        throw CMuxerException::WithText(u"Error - A pack of %d bytes can never fit its %d-byte buffer", need,
                                        buffer.bufferSize);
    // Presentation times run behind the clock by the start delay: it is taken off the clock to ask
    // the buffer, and added to the time to measure the lead. Both loops move the clock forward in
    // whole packs.
    const std::int32_t delay = clock.GetStartDelay();
    while (buffer.FreeAt(clock.GetBase() - delay) < need) clock.AdvancePack();
    while (static_cast<std::int64_t>(time) + delay - clock.GetBase() >= Discaro::Dvd::PTS_CLOCK_HZ) clock.AdvancePack();
}

// The room a pack of the clip asks of its stream's buffer: its frames and
// header, and for linear PCM one frame more. A need above the buffer's size
// would hold the clock back for ever.
std::int32_t AudioNeed(CAudioElement& a, std::int32_t pack)
{
    INT frames = 0;
    if (pack == a.lastPack)
        frames = a.remainderValue;
    else
        a.prepacker->GetNumberFramesInPack(pack, &frames);
    const std::int32_t header = a.HeaderSize();
    return a.frameSize * frames + header + (header == 7 ? a.frameSize : 0);
}

// Tests the packs up to the clip's last one during the counting pass, so that an impossible clip
// is refused by name before Pace meets it in the second pass. A clip without packs passes, as the
// loop does not run.
void RefuseUnplaceableAudio(CAudioElement& a)
{
    INT packs = 0;
    a.prepacker->GetNumberPacks(&packs);
    const std::int32_t last = std::min<std::int32_t>(packs - 1, a.lastPack);
    for (std::int32_t x = 0; x <= last; ++x)
        if (AudioNeed(a, x) > CScrClock::AUDIO_BUFFER_BYTES)
            throw CMuxerException::WithText(u"Error - Audio packs of %s can never fit the %d-byte audio buffer",
                                            a.Audio_Name.GetPath().c_str(), CScrClock::AUDIO_BUFFER_BYTES);
}

} // namespace

// Both passes check the content and reset the running state. Pass 1 alone prepacks the clips,
// finds the GOP range and loads the sub-picture indexes, and pass 2 relies on what it left, so
// pass 1 must come first. The caller sets FirstSector, StartTime, StartClock and IsPal beforehand.
void CCell::PrepareClips(CPackContext& context, int pass, int cellNumber)
{
    const std::int32_t videos = video.GetCount();
    if (videos != 1)
        throw CMuxerException::WithText(
            u"Error - Multiple (%d) Video Clips in Stream within same Cell (%d) Not Suported", videos, cellNumber);
    // The scheduler keeps first-pack flags for 8 audio and 32 sub-picture
    // elements; more cannot be scheduled.
    if (audio.GetCount() > 8)
        throw CMuxerException::WithText(u"Error - Too Many (%d) Audio Clips in Cell (%d)", audio.GetCount(),
                                        cellNumber);
    if (subpicture.GetCount() > 32)
        throw CMuxerException::WithText(u"Error - Too Many (%d) Subpicture Units in Cell (%d)", subpicture.GetCount(),
                                        cellNumber);
    // Counts streams, not clips: two clips on stream 0 and one on stream 1 give 2. The range check
    // comes first because the stream number indexes this array.
    bool seen[8] = {};
    AudioStreamCount = 0;
    for (int i = 0; i < audio.GetCount(); ++i) {
        const std::int32_t s = audio.GetAt(i).Audio_Stream.GetHint();
        if (s < 0 || s > 7) throw CMuxerException::WithText(u"Error - Audio Stream Pysical ID (%d) out of range", s);
        if (!seen[s]) ++AudioStreamCount;
        seen[s] = true;
    }
    for (int i = 0; i < subpicture.GetCount(); ++i) {
        const std::int32_t s = subpicture.GetAt(i).SP_Stream.GetHint();
        if (s < 0 || s > 31) throw CMuxerException::WithText(u"Error - Subpicture Stream (%d) out of range", s);
    }

    Clock.MoveFrom(StartClock);
    // Highlight and mask stay in force from one VOBU to the next until replaced, so they are
    // cleared here to keep them from running on into another pass over the cell.
    std::memset(HliBuffer, 0, sizeof HliBuffer);
    UopMask = 0;
    FrameCount = 0;

    CVideoElement& v = video.GetAt(0);
    const std::int32_t L = VobuFrames(*this);
    if (pass == 1) {
        v.IsPal = IsPal;
        v.startTime = StartTime;
        v.SetOwner(GetOwner());
        v.SetParent(this);
        v.clipIndex = -1;
        v.PrepackVideoClip(context);
        AngleIndex = context.angleIndex;

        // Frames of audio given to each stream so far, compared with the video length when the
        // stream's last clip is reached.
        std::int32_t running[8] = {};
        const std::int32_t videoLength = v.outFrame - v.inFrame;
        for (int i = 0; i < audio.GetCount(); ++i) {
            CAudioElement& a = audio.GetAt(i);
            const std::int32_t s = a.Audio_Stream.GetHint();
            const std::int32_t in = a.Audio_In.GetFrames();
            const std::int32_t out = a.Audio_Out.GetFrames();
            a.IsPal = IsPal;
            running[s] += out - in;
            a.firstFlag = 1;
            for (int j = 0; j < i; ++j)
                if (audio.GetAt(j).Audio_Stream.GetHint() == s) a.firstFlag = 0;
            a.cutFlag = 0;
            a.endAdjustment = 0;
            int next = -1;
            for (int j = i + 1; j < audio.GetCount() && next < 0; ++j)
                if (audio.GetAt(j).Audio_Stream.GetHint() == s) next = j;
            if (next >= 0) {
                CAudioElement& n = audio.GetAt(next);
                // The next clip on the stream goes on seamlessly if it reads the same file from
                // exactly the frame where this one stops; otherwise this clip is marked as cut.
                if (n.Audio_Name.GetPath() != a.Audio_Name.GetPath() || n.Audio_In.GetFrames() != out) a.cutFlag = 1;
            } else if (running[s] >= videoLength + 1) {
                a.cutFlag = 1;
                a.endAdjustment = running[s] - videoLength;
            }
            // The cell's start time is added just to a clip that opens its stream in a cell whose
            // video starts fresh; other clips get an offset of 0.
            a.ptsOffset = v.freshStart != 0 && a.firstFlag != 0 ? StartTime : 0;
            a.clipIndex = -1;
            a.PrepackAudioClip(context);
            RefuseUnplaceableAudio(a);
        }

        INT gops = 0;
        if (FAILED(v.prepacker->GetNumberGop(&gops))) throw CMuxerException(Err::Undefined);
        std::int32_t total = 0;
        std::int32_t first = -1, end = -1;
        // In and out points must fall on GOP starts, as a VOBU holds a whole GOP. With GOPs of 12
        // frames, in 24 and out 48 give first 2 and end 4, while an in point of 30 is never met
        // and throws 152.
        for (int g = 0; g < gops && end < 0; ++g) {
            if (first < 0 && total == v.inFrame) first = g;
            if (end < 0 && total == v.outFrame) {
                end = g;
                break;
            }
            std::int32_t frames = GopFrames(v.prepacker, g);
            // A single still frame stands for a full VOBU, the same length ScheduleVobu gives it;
            // the two must agree.
            if (frames == 1 && (g == first || gops == 1)) frames = L;
            if (frames > MaxGopFrames(*this)) throw CMuxerException(149);
            total += frames;
        }
        if (end < 0 && total == v.outFrame) end = gops;
        if (first < 0) throw CMuxerException(152);
        // An out point inside the file but off a GOP start throws 153. One beyond the file is
        // filled with VOBUs that have no video: in PAL, 100 frames in the file and out point 135
        // add 35 / 10 = 3, and ScheduleVobu makes them 10, 10 and 15 frames long.
        if (end < 0) {
            if (v.outFrame <= total) throw CMuxerException(153);
            end = gops + (v.outFrame - total) / L;
        }
        if (end == first) throw CMuxerException(154);
        FirstGop = first;
        EndGop = end;
        // One VOBU for each GOP of the range, those beyond the file included; ScheduleVobu indexes
        // them by CurrentGop - FirstGop.
        vobus.SetArrayLength(EndGop - FirstGop);
        VobuCount = EndGop - FirstGop;
    }

    // Sector, time and pack positions go back to the start, so that pass 2 walks the same packs as
    // pass 1.
    NextSector = static_cast<std::int32_t>(FirstSector.GetLong());
    FrameIndex = 0;
    CurrentTime = StartTime;
    PlaybackTime.SetTime(0, 0, 0, 0, IsPal != 0 ? 0 : 1);
    CurrentGop = FirstGop;
    for (int i = 0; i < audio.GetCount(); ++i) audio.GetAt(i).nextPack = 0;

    if (pass != 1) return;
    const std::int32_t P = FramePeriod();
    SpCutTime = 0;
    SpCutFrames = 0;
    bool cut = false;
    if (subpicture.GetCount() > 0) {
        // The longest display a stop time can express, as computed below: in PAL 65534 x 64 / 225
        // rounds to 18641, and one frame is added.
        const std::int32_t limit = (IsPal != 0 ? 18641 : 22346) + 1;
        INT gops = 0;
        v.prepacker->GetNumberGop(&gops);
        std::int32_t sum = 0;
        for (int g = FirstGop; g < EndGop; ++g) {
            const std::int32_t frames = g < gops ? GopFrames(v.prepacker, g) : L;
            sum += frames;
            if (sum > limit) {
                // The GOP that crosses the limit is taken out again, so the cut falls on a VOBU
                // boundary.
                sum -= frames;
                cut = true;
                break;
            }
        }
        if (sum != 0) {
            SpCutFrames = sum;
            SpCutTime = StartTime + sum * P;
        }
    }
    bool highlights = false;
    for (int i = 0; i < navigation.GetCount(); ++i)
        if (navigation.GetAt(i).hli.GetCount() > 0) highlights = true;
    const std::int32_t timeLimit = IsPal != 0 ? 65534 : 65532;
    for (int i = 0; i < subpicture.GetCount(); ++i) {
        CSubpictureElement& e = subpicture.GetAt(i);
        int stop = -1;
        e.SPU.GetStopTime(&stop);
        if (stop > 0) {
            // Stop times count 1024 ticks of the 90 kHz clock, and a PAL frame is 3600 / 1024 =
            // 225 / 64 of them. The division rounds to the nearest frame: a stop of 352 gives 100,
            // and with the extra frame 101.
            const std::int64_t num = static_cast<std::int64_t>(stop) * (IsPal != 0 ? 64 : 1024);
            const std::int64_t den = IsPal != 0 ? 225 : 3003;
            e.displayLength = static_cast<std::int32_t>((2 * num + den) / (2 * den)) + 1;
        } else {
            e.displayLength = 0;
        }
        // The display is shortened to the cut when the cell is too long, the unit runs to the
        // limit and there are highlights. One unit that fails this clears SpCutTime for the whole
        // cell, so it survives only if they all meet it.
        if (cut && stop == timeLimit && highlights)
            e.SPU.SetStopTime(IsPal != 0 ? SpCutFrames * 225 / 64 : SpCutFrames * 3003 / 1024);
        else
            SpCutTime = 0;
        // The sequence number is handed to the unit before its files are built and taken back
        // afterwards, so numbering runs on from unit to unit. A changed stop time must also be set
        // before LoadSpuIndex builds the files.
        e.SPU.sequence = SpuSequence;
        e.LoadSpuIndex();
        SpuSequence = e.SPU.sequence;
    }
    if (!cut) SpCutTime = 0;
}

// To be called after the last VOBU: NextSector then points one past the cell, and the clock and
// time reached are kept as the cell's end.
void CCell::Finish()
{
    LastSector.SetLong(static_cast<std::uint32_t>(NextSector - 1));
    EndClock.MoveFrom(Clock);
    EndTime = CurrentTime;
}

// Pass 1 counts packs, which fixes the VOBU's sectors and its audio and sub-picture sync values.
// Pass 2 goes over the same packs with buffer pacing and puts those values into the navigation
// pack, so a change that alters the pack count must affect both passes alike. The call that
// handles the last VOBU already returns 1.
int CCell::ScheduleVobu(CPackContext& context, int pass, int vobIdn, int cellIdn, std::uint8_t isInterleaved,
                        std::uint8_t unitStart, std::uint8_t unitEnd, std::int32_t ilvuEnd, std::int32_t nextIlvuStart,
                        std::uint16_t nextIlvuSize, const std::int32_t (&angleStart)[9],
                        const std::uint16_t (&angleSize)[9], std::int32_t preUnitTime)
{
    if (CurrentGop >= EndGop) return 1;
    const std::int32_t v = CurrentGop - FirstGop;
    CVobu& vobu = vobus.GetAt(v);
    CVideoElement& ve = video.GetAt(0);
    IPREPACK* pp = ve.prepacker;
    INT gopsValue = 0;
    if (FAILED(pp->GetNumberGop(&gopsValue))) throw CMuxerException(Err::Undefined);
    const std::int32_t gops = gopsValue;
    const std::int32_t P = FramePeriod();
    const std::int32_t L = VobuFrames(*this);
    const bool hasGop = CurrentGop < gops;
    const std::int32_t gop = CurrentGop;

    std::int32_t gopFrames = 0;
    std::int32_t F = L;
    if (hasGop) {
        gopFrames = GopFrames(pp, gop);
        F = gopFrames == 1 ? L : gopFrames;
    } else {
        // The last VOBU beyond the file takes what is left of the cell.
        const std::int32_t cellFrames = ve.outFrame - ve.inFrame;
        if (FrameCount + L + L > cellFrames) F = cellFrames - FrameCount;
        if (F < 1) F = 1;
        Trace(u"Warning - Creating Imaginary Video to Fill VOBU in VOB %d CELL %d", vobIdn, cellIdn);
    }
    // Joins both numbers into one key: VOB 2, cell 3 gives 131075.
    context.NoteVobuStart(vobIdn * 65536 + cellIdn, AngleIndex, hasGop);

    // Taken before F is added: the audio sync needs the frames ahead of this VOBU as well as those
    // up to its end.
    const std::int32_t prior = FrameCount;
    FrameCount += F;
    const std::int32_t vobuStart = CurrentTime;
    const std::int32_t vobuEnd = CurrentTime + F * P;

    NavPackValues nav;
    nav.interleave.isInterleaved = isInterleaved;
    nav.interleave.unitStart = unitStart;
    nav.interleave.unitEnd = unitEnd;
    nav.interleave.ilvuEnd = ilvuEnd;
    nav.interleave.nextIlvuStart = nextIlvuStart;
    nav.interleave.nextIlvuSize = nextIlvuSize;
    std::copy(std::begin(angleStart), std::end(angleStart), nav.interleave.angleStart);
    std::copy(std::begin(angleSize), std::end(angleSize), nav.interleave.angleSize);
    // Applies to VOBUs that end after preUnitTime; a negative time turns it off. The VOBU
    // containing that time starts the unit, and the one ending exactly 38 PAL frames later (45
    // otherwise) ends it: from 360000, that is 496800.
    if (pass == 2 && preUnitTime >= 0 && vobuEnd > preUnitTime) {
        nav.preUnit = 1;
        if (vobuStart <= preUnitTime) nav.interleave.unitStart = 1;
        if (preUnitTime == vobuEnd - (IsPal != 0 ? 38 : 45) * P) nav.interleave.unitEnd = 1;
    }
    if (pass == 2) {
        nav.vobuLastSector = static_cast<std::int32_t>(vobu.LastSector.GetLong());
        std::int32_t base = 0, ext = 0;
        Clock.GetScr(base, ext);
        // The navigation pack takes one pack time, except when the clock still stands at 0, where
        // the first pack keeps time 0.
        if (base != 0 || ext != 0) Clock.AdvancePack();
        for (int n = 0; n < navigation.GetCount(); ++n) {
            CNavigationElement& ne = navigation.GetAt(n);
            for (int h = 0; h < ne.hli.GetCount(); ++h) {
                CHLI& hli = ne.hli.GetAt(h);
                // Start times count from the cell's start here, so dividing gives a frame: 72000 /
                // 3600 = 20 falls in the VOBU of frames 20 to 29. This must be read before
                // ApplyTimeOffset shifts the times. If two highlights start in one VOBU, the later
                // one overwrites the buffer.
                const std::int32_t t = hli.HL_GI.HLI_S_PTM.GetTime() / P;
                if (t >= FrameIndex && t < FrameIndex + F) {
                    hli.ApplyTimeOffset(StartTime + Clock.GetStartDelay(), SpCutTime);
                    const std::vector<std::uint8_t> image = WriteImage(hli);
                    std::memcpy(HliBuffer, image.data(), std::min(image.size(), sizeof HliBuffer));
                }
            }
            for (int u = 0; u < ne.uop.GetCount(); ++u) {
                CVobuUopElement& uop = ne.uop.GetAt(u);
                const std::int32_t t = uop.startTime.GetFrames();
                if (t >= FrameIndex && t < FrameIndex + F) UopMask = uop.VOBU_UOP_CTL.GetLong();
            }
        }
        nav.stillEnd = ve.sequenceEnd != 0 && CurrentGop == gops - 1 ? 1 : 0;
        if (hasGop)
            for (int r = 0; r < 3; ++r) {
                UINT address = 0;
                if (FAILED(pp->GetGopReferenceEndAddress(gop, r + 1, &address))) throw CMuxerException(Err::Undefined);
                nav.references[r] = address;
            }
    }
    nav.vobStartTime = VobStartTime;
    nav.vobEndTime = VobEndTime;
    nav.vobuStartTime = vobuStart;
    nav.vobuEndTime = vobuEnd;
    nav.vobIdn = vobIdn;
    nav.cellIdn = cellIdn;
    std::uint8_t* playback = nav.playbackTime;
    // Copied before AddFrames, so the pack carries the time played up to the start of this VOBU.
    PlaybackTime.Bytes().CopyOut(playback);
    nav.audioStreamCount = AudioStreamCount;
    // Filled by the loops below in pass 1, after the navigation pack of that pass; the values are
    // complete when pass 2 writes it.
    nav.synci = &vobu.SYNCI();
    nav.firstVobuOfCell = CurrentGop == FirstGop ? 1 : 0;
    nav.hli = HliBuffer;
    nav.uopMask = UopMask;
    context.WriteNavigationPack(pass, Clock, nav);
    PlaybackTime.AddFrames(F);

    // Packs of this VOBU so far, the navigation pack being the first. Before a pack is written, C
    // is thus its distance from the navigation pack, the form in which the audio sync stores it.
    std::int32_t C = 1;
    bool audioFirst[8];
    bool spFirst[32];
    std::fill(std::begin(audioFirst), std::end(audioFirst), true);
    std::fill(std::begin(spFirst), std::end(spFirst), true);

    // The GOP's pack layout, asked once per VOBU.
    std::int32_t startIndex = 0, gopPacks = 0, reference = 0, dummy = 0;
    std::vector<std::int32_t> frameOffsets;
    if (hasGop) {
        startIndex = VideoQuery(&IPREPACK::GetPVFStartIndexInGop, pp, gop);
        gopPacks = VideoQuery(&IPREPACK::GetPVFPacksInGop, pp, gop);
        reference = VideoQuery(&IPREPACK::GetIpictureTemporalReference, pp, gop);
        if (CurrentGop == FirstGop) dummy = VideoQuery(&IPREPACK::GetExistDummyPVF, pp, gop);
        for (int k = 0; k < gopFrames; ++k) {
            INT offset = 0;
            if (FAILED(pp->GetPVFOffsetInFrame(gop, k, &offset))) throw CMuxerException(Err::Undefined);
            frameOffsets.push_back(offset);
        }
    }
    const std::int32_t B = StartTime + prior * P;
    const std::int32_t B2 = StartTime + FrameCount * P;

    for (std::int32_t k = 0; k < F; ++k) {
        const std::int32_t pts = vobuStart + k * P;
        if (hasGop && k < gopFrames) {
            // A frame's packs run up to the next frame's offset, the last frame's to the end of
            // the GOP. With start 500, offsets 0, 40 and 52 and 60 packs, frame 1 takes packs 540
            // to 551.
            const std::int32_t first = startIndex + frameOffsets[static_cast<std::size_t>(k)];
            const std::int32_t end =
                k + 1 < gopFrames ? startIndex + frameOffsets[static_cast<std::size_t>(k + 1)] : startIndex + gopPacks;
            for (std::int32_t p = first; p < end; ++p) {
                const bool extra = k == F - 1 && p == end - 1 && CurrentGop == FirstGop && dummy != 0;
                Clock.AdvancePack();
                if (pass == 2) {
                    const std::int32_t payload = p == first ? (CurrentGop == FirstGop ? 2012 : 2015) : 2025;
                    // Video must be in the buffer one frame before its slot, hence pts - P. Pace
                    // comes before Add, since it waits for the room that Add then takes.
                    Pace(Clock, Clock.video, pts - P, payload);
                    Clock.video.Add(pts - P, payload);
                }
                // Just the GOP's first pack is stamped. In PAL, with a temporal reference of 2,
                // its two times lie 7200 after and 3600 before the start of the VOBU.
                const bool stamped = k == 0 && p == first;
                C += context.WriteVideoPack(pass, Clock, ve, p, FirstGop, stamped, pts + reference * P, pts - P,
                                            stamped ? gopPacks : 0, cellIdn, extra);
            }
        }

        for (int i = 0; i < subpicture.GetCount(); ++i) {
            CSubpictureElement& e = subpicture.GetAt(i);
            const std::int32_t stream = e.SP_Stream.GetHint();
            for (const CSubpictureElement::IndexEntry& record : e.index) {
                if (pass == 1 && e.displayLength != 0 && record.frame + e.displayLength == FrameIndex)
                    vobu.SYNCI().SP_SYNCA[stream].SetRelative(1);
                if (record.frame != FrameIndex) continue;
                if (pass == 1 && spFirst[i]) {
                    vobu.SYNCI().SP_SYNCA[stream].SetRelative(0x7FFFFFFF);
                    spFirst[i] = false;
                }
                // The first pack holds up to 2016 bytes, later ones 2024, and the last the rest:
                // 5000 bytes make 2016 + 2024 + 960.
                const auto size = static_cast<std::int32_t>(e.SPU.SPU_SZ.GetValue());
                for (std::int32_t j = 0; j < record.packs; ++j) {
                    Clock.AdvancePack();
                    if (pass == 2) {
                        std::int32_t payload = 2024;
                        if (j == 0)
                            payload = std::min(size, 2016);
                        else if (size < j * 2024 + 2016)
                            payload = size - ((j - 1) * 2024 + 2016);
                        Pace(Clock, Clock.subpicture, pts, payload);
                        Clock.subpicture.Add(pts, payload);
                    }
                    context.WriteSubpicturePack(pass, stream, Clock, pts, e.baseName, record.firstPack + j);
                    C += 1;
                }
            }
        }

        const std::int32_t frameEnd = StartTime + (FrameIndex + 1) * P;
        for (int i = 0; i < audio.GetCount(); ++i) {
            CAudioElement& a = audio.GetAt(i);
            const std::int32_t stream = a.Audio_Stream.GetHint();
            INT packsValue = 0;
            a.prepacker->GetNumberPacks(&packsValue);
            const std::int32_t N = packsValue;
            std::int32_t x = a.nextPack;
            // A clip that is used up gets the pack count as its position, which skips the loop in
            // the frames and VOBUs that follow.
            if (x > a.lastPack) x = N;
            // Set when the last pack holds leftover bytes but no frame to count; the clip then
            // ends one pack earlier, with lastPack 99 after pack 98.
            const std::int32_t rf = a.remainderValue == 0 && a.remainderSize != 0 ? 1 : 0;
            bool firstInFrame = true;
            while (x < N) {
                std::int32_t q = 0;
                PackTime(a, x, 0, q);
                std::int32_t qNext = q;
                if (!PackTime(a, x + 1, 0, qNext)) qNext = q;
                if (q >= frameEnd) break;
                if (pass == 1) {
                    CSynci::AudioSync& sync = vobu.SYNCI().audio[stream];
                    if (audioFirst[i]) {
                        // State 0 means that audio is already running at the VOBU's start, and
                        // firstPack moves on while later packs still start before it. State 1
                        // means that the audio sets in later. The pack whose successor reaches the
                        // VOBU's end, or the clip's last, becomes lastPack.
                        if (q <= B) {
                            sync.state = 0;
                            sync.firstPack = C;
                        } else {
                            sync.state = 1;
                        }
                        audioFirst[i] = false;
                    } else if (sync.state == 0 && q < B) {
                        sync.firstPack = C;
                    }
                    if (x + 1 > a.lastPack - rf || B2 <= qNext) sync.lastPack = C;
                }
                Clock.AdvancePack();
                if (pass == 2 && firstInFrame) {
                    INT inPack = 0;
                    if (x == a.lastPack)
                        inPack = a.remainderValue;
                    else
                        a.prepacker->GetNumberFramesInPack(x, &inPack);
                    const std::int32_t header = a.HeaderSize();
                    Pace(Clock, Clock.audio[static_cast<std::size_t>(stream)], q, AudioNeed(a, x));
                    INT perFrame = 0;
                    a.prepacker->GetSamplesPerFrame(&perFrame);
                    // Each audio frame is booked under its own time, so the buffer drains frame by
                    // frame: 1536 samples at 48000 Hz put them 2880 ticks apart. The header is
                    // charged to the first.
                    for (INT f = 0; f < inPack; ++f) {
                        std::int32_t t = q;
                        PackTime(a, x, static_cast<std::int64_t>(f) * perFrame, t);
                        Clock.audio[static_cast<std::size_t>(stream)].Add(t, a.frameSize + (f == 0 ? header : 0));
                    }
                }
                firstInFrame = false;
                INT record = x;
                a.prepacker->GetFirstPVFIndexInPack(x, &record);
                C += context.WriteAudioPack(pass, stream, Clock, a, q, record, x, cellIdn);
                x += 1;
                a.nextPack = x;
                if (x > a.lastPack - rf) {
                    x = N;
                    a.nextPack = x;
                }
            }
        }
        // Counts on through the whole cell and is not reset per VOBU; sub-picture, highlight and
        // mask times are compared with it.
        FrameIndex += 1;
    }

    CurrentTime = vobuEnd;
    vobu.StartTime = vobuStart;
    vobu.EndTime = vobuEnd;
    vobu.FirstSector.SetLong(static_cast<std::uint32_t>(NextSector));
    // The last sector belongs to the VOBU: starting at 1000 with C at 50 it ends at 1049, and the
    // next begins at 1050.
    NextSector += C - 1;
    vobu.LastSector.SetLong(static_cast<std::uint32_t>(NextSector));
    NextSector += 1;
    CurrentGop += 1;
    return CurrentGop == EndGop ? 1 : 0;
}

} // namespace Orbisant
