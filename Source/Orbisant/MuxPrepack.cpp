// The clips of a cell handed to the prepacker: one object per path, its
// index files made or loaded, and the answers turned into what the
// scheduler and the pack writers use.
#include <fcntl.h>
#include <unistd.h>

#include "Base/Utf8.h"
#include "Com/Bstr.h"
#include "Com/Object.h"
#include "MirelStager/PrePackInterfaces.h"
#include "MuxPackContext.h"

namespace Orbisant {

namespace {

// Makes the index files when they are missing or fail the prepacker's
// checks, else loads them.
bool PrepackFile(IPREPACK* prepacker, const std::u16string& path, const CAudioElement* pcm)
{
    Discaro::Com::Bstr name(path);
    // The raw sound parameters are passed on only before indexes are made; indexes that pass the
    // check are loaded without them.
    if (FAILED(prepacker->IsPrePacked(name.Get()))) {
        if (pcm != nullptr)
            prepacker->SetLPCMParameters(static_cast<E_PrepackSampleRate>(pcm->sampleRateCode),
                                         static_cast<E_PrepackSampleQuantisation>(pcm->quantisation), pcm->channels);
        return SUCCEEDED(prepacker->PrePack(name.Get()));
    }
    return SUCCEEDED(prepacker->LoadPrePack(name.Get()));
}

// The result is empty when the object lacks the interface, so callers test it before use.
template <class I>
Discaro::Com::Ptr<I> Query(IPREPACK* object, REFIID iid)
{
    Discaro::Com::Ptr<I> p;
    object->QueryInterface(iid, p.OutVoid());
    return p;
}

} // namespace

bool CAudioElement::IsPcmFile() const
{
    return Audio_Name.HasExtension(u".pcm") == 0;
}

std::int32_t CAudioElement::HeaderSize() const
{
    if (audioType < 1 || audioType > 10) return 0;
    return CScrClock::HEADER_SIZES[static_cast<std::size_t>(audioType - 1)];
}

CAudioElement::~CAudioElement()
{
    if (prepacker != nullptr) prepacker->Release();
}

CVideoElement::~CVideoElement()
{
    if (prepacker != nullptr) prepacker->Release();
}

// Fills the element from the prepacker's answers and appends a record to the history of its angle
// and stream. Clips must come once each and in playing order, because a record builds on the one
// before. PrepackVideoClip moves context.angleIndex, so a cell's video goes first.
void CAudioElement::PrepackAudioClip(CPackContext& context)
{
    const std::u16string& path = Audio_Name.GetPath();
    if (prepacker != nullptr) prepacker->Release();
    prepacker = context.GetPrepacker(path);
    if (!PrepackFile(prepacker, path, IsPcmFile() ? this : nullptr))
        throw CMuxerException::WithText(u"PrePack of Audio File %s Failed", path.c_str());

    E_PrepackAudioType type = E_AUDIO_TYPE_UNSPECIFIED;
    if (FAILED(prepacker->GetAudioTypes(&type)))
        throw CMuxerException::WithText(u"Unable to retrieve Audio type of %s", path.c_str());
    switch (type) {
    case E_AUDIO_TYPE_MPEG: audioType = AUDIO_MPEG; break;
    case E_AUDIO_TYPE_AC3: audioType = AUDIO_AC3; break;
    case E_AUDIO_TYPE_MPEGEXT: audioType = AUDIO_MPEG_EXT; break;
    case E_AUDIO_TYPE_DTS: audioType = AUDIO_DTS; break;
    case E_AUDIO_TYPE_SDDS: audioType = AUDIO_SDDS; break;
    case E_AUDIO_TYPE_LPCM:
        audioType = AUDIO_PCM;
        // A sample size other than 16, 20 or 24, or one that cannot be asked for, leaves
        // AUDIO_PCM.
        if (!IsPcmFile()) {
            E_PrepackSampleQuantisation q = E_SAMPLE_QUANTISATION_NOT_SPECIFIED;
            if (auto audio = Query<IPREPACKAudio>(prepacker, IID_IPREPACKAudio)) audio->GetSampleQuantisation(&q);
            if (q == E_SAMPLE_QUANTISATION_16) audioType = AUDIO_LPCM16;
            if (q == E_SAMPLE_QUANTISATION_20) audioType = AUDIO_LPCM20;
            if (q == E_SAMPLE_QUANTISATION_24) audioType = AUDIO_LPCM24;
        }
        break;
    default:
        audioType = AUDIO_UNSUPPORTED;
        throw CMuxerException::WithText(u"Unsupported Audio type in %s", path.c_str());
    }

    // Zeroed before each question, so a failed call that writes nothing reads as 0 and not as the
    // previous answer; the check below then refuses a frame size or rate of 0.
    INT value = 0;
    prepacker->GetBytesPerFrame(&value);
    frameSize = value;
    value = 0;
    prepacker->GetPaddingSize(&value);
    paddingSize = value;
    value = 0;
    prepacker->GetSampleRateAsInt(&value);
    sampleRate = value;
    E_PrepackPackType pack = E_PACK_TYPE_UNSPECIFIED;
    prepacker->GetPackType(&pack);
    packType = pack == E_PACK_TYPE_FULLPACK ? 0 : 1;
    // Frame sizes and rates divide below; a clip without them cannot be cut.
    if (frameSize <= 0 || sampleRate <= 0)
        throw CMuxerException::WithText(u"Unsupported Audio type in %s", path.c_str());

    const std::int32_t in = Audio_In.GetFrames();
    const std::int32_t out = Audio_Out.GetFrames() - endAdjustment;
    const E_PrepackTVSystem tv = IsPal != 0 ? E_TV_SYSTEM_625_PAL : E_TV_SYSTEM_525_NTSC;
    LONGLONG bytesIn = 0, samplesIn = 0, bytesOut = 0, samplesOut = 0;
    INT framesIn = 0, framesOut = 0;
    prepacker->GetOffsetSize(tv, in, &bytesIn, &samplesIn, &framesIn);
    prepacker->GetOffsetSize(tv, out, &bytesOut, &samplesOut, &framesOut);
    // A cell's sound may be claimed to the end of its last video frame, a
    // little past the end of a file made as long as the music: the clip
    // takes the file's whole frames and no byte beyond them.
    LONGLONG fileBytes = 0;
    if (SUCCEEDED(prepacker->GetTotalRawSize(&fileBytes)) && fileBytes > 0) {
        // bytesOut counts frames without their padding while the file holds both, hence the change
        // of scale. With frames of 417 and padding of 1, 100000 bytes hold 239 whole frames, so
        // bytesOut stops at 99663. A limit below bytesIn is not applied, as it would make the
        // length negative.
        const LONGLONG wholeFrames = fileBytes / (frameSize + paddingSize) * frameSize;
        if (bytesOut > wholeFrames && wholeFrames >= bytesIn) bytesOut = wholeFrames;
    }
    const std::int64_t byteLength = bytesOut - bytesIn;
    const std::int64_t samples = samplesOut - samplesIn;
    const std::int32_t frames = framesOut - framesIn;

    const auto stream = static_cast<std::size_t>(Audio_Stream.GetHint());
    auto& history = context.audioHistory[static_cast<std::size_t>(context.angleIndex)][stream];
    // Points into the vector, so it must not be used after push_back, which may move the records.
    const AudioHistoryRecord* last = history.empty() ? nullptr : &history.back();
    AudioHistoryRecord record;
    record.path = path;
    record.inFrame = in;
    record.outFrame = out;
    record.stream = static_cast<std::int32_t>(stream);
    std::int64_t clipStart = 0;
    // outFrame was stored after endAdjustment, so a clip shortened from 250 to 249 is not
    // continued by one starting at 250.
    const bool continues = last != nullptr && last->path == path && last->outFrame == in;
    if (continues) {
        record.runStartOffset = last->runStartOffset;
        record.runFirstIn = last->runFirstIn;
        record.runLength = last->runLength + byteLength;
        record.count = last->count + 1;
        // The run's own byte count places the clip: a run from byte 1000 with 40000 bytes so far
        // continues at 41000.
        clipStart = last->runStartOffset + last->runLength;
    } else {
        record.runStartOffset = bytesIn;
        record.runFirstIn = in;
        record.runLength = byteLength;
        clipStart = bytesIn;
    }
    // A clip with no record before it starts at sample 0 of its own.
    if (last != nullptr && (continues || ptsOffset == 0)) {
        // Totals carry on over a change of file too while ptsOffset is 0: after 48000 samples, a
        // clip of 96000 gets firstSample 48000 and leaves 144000. A non-zero ptsOffset on a clip
        // that does not continue starts the count anew and becomes the startValue that following
        // clips can inherit.
        record.sampleTotal = last->sampleTotal + samples;
        record.frameTotal = last->frameTotal + frames;
        record.startValue = last->startValue;
        firstSample = last->sampleTotal;
        framesBefore = last->frameTotal;
        ptsOffset = last->startValue;
    } else {
        record.sampleTotal = samples;
        record.frameTotal = frames;
        record.startValue = ptsOffset;
        firstSample = 0;
        framesBefore = 0;
    }
    history.push_back(record);

    // Turns a byte count without padding into a place in the file, rounded down to a whole frame:
    // 8340 with frames of 417 and padding of 1 is 20 frames, so 8360.
    startOffset = clipStart / frameSize * (frameSize + paddingSize);
    INT packs = 0, size = 0, headers = 0, unit = 0, number = 0;
    prepacker->GetLastEsSize(byteLength, &packs, &size, &headers, &unit, &number);
    lastPack = packs;
    remainderSize = size;
    remainderValue = headers;
    lpcmA = unit;
    lpcmB = number;
    if (cutFlag != 0) {
        INT filePacks = 0;
        prepacker->GetNumberPacks(&filePacks);
        INT endPack = 0;
        // Only endPack is used from this call; the other results were copied above and may be
        // overwritten. Packs are numbered from 0: with endPack 101 and 100 packs in the file, 2
        // lie past its end and come off lastPack.
        prepacker->GetLastEsSize(clipStart + byteLength, &endPack, &size, &headers, &unit, &number);
        if (filePacks < endPack + 1) {
            lastPack -= endPack + 1 - filePacks;
            double total = 0;
            if (auto audio = Query<IPREPACKAudio>(prepacker, IID_IPREPACKAudio)) audio->GetNumberSamples(&total);
            const std::int64_t beyond = samplesOut - static_cast<std::int64_t>(total);
            // The record was already copied into the history, so the stored one is corrected; the
            // next clip that carries on the total then leaves out samples past the file's end.
            if (beyond > 0) history.back().sampleTotal -= beyond;
        }
    }
}

void CVideoElement::PrepackVideoClip(CPackContext& context)
{
    inFrame = Video_In.GetFrames();
    outFrame = Video_Out.GetFrames();
    const std::u16string& path = Video_Name.GetPath();

    std::uint8_t head[12] = {};
    const int fd = ::open(Discaro::Text::Utf16ToUtf8(path, 0xFFFD).c_str(), O_RDONLY | O_CLOEXEC);
    const bool read = fd >= 0 && ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
    if (fd >= 0) ::close(fd);
    // The bit after the bit-rate field is fixed at 1 in every sequence header.
    if (!read || head[0] != 0 || head[1] != 0 || head[2] != 1 || head[3] != 0xB3 || (head[10] & 0x20) == 0)
        throw CMuxerException::WithText(u"Unsupported Video file %s", path.c_str());

    // The cells of an angle block start at the same time, one after the other.
    if (startTime == context.lastVideoStartTime) {
        // Start times 5000, 5000, 9000 in turn give angles 0, 1, 0 when the first differs from the
        // one before it.
        ++context.angleIndex;
    } else {
        context.angleIndex = 0;
    }
    // Stored before startTime may be replaced by the run's start below, since the next angle is
    // compared with the cell's own time.
    context.lastVideoStartTime = startTime;
    if (context.angleIndex > 8) throw CMuxerException(Err::Undefined);

    auto& history = context.videoHistory[static_cast<std::size_t>(context.angleIndex)];
    VideoHistoryRecord record;
    record.path = path;
    record.inFrame = inFrame;
    record.outFrame = outFrame;
    record.runFirstIn = inFrame;
    record.startTime = startTime;
    if (!history.empty() && history.back().path == path && history.back().outFrame == inFrame) {
        // Clip 100 to 250 after clip 0 to 100 of the same path joins its run: runFirstIn 0, count
        // 1, the run's start time, and freshStart 0.
        record.runFirstIn = history.back().runFirstIn;
        record.startTime = history.back().startTime;
        record.count = history.back().count + 1;
        startTime = record.startTime;
    }
    freshStart = record.count == 0 ? 1 : 0;
    history.push_back(record);

    if (prepacker != nullptr) prepacker->Release();
    prepacker = context.GetPrepacker(path);
    if (!PrepackFile(prepacker, path, nullptr))
        throw CMuxerException::WithText(u"PrePack of File %s Failed", path.c_str());
    if (auto v = Query<IPREPACKVideo>(prepacker, IID_IPREPACKVideo)) {
        INT gops = 0, frames = 0;
        // Only the first GOP is looked at, and the offset check runs only when it has fewer than 2
        // frames; a failed call leaves sequenceEnd as it was.
        if (SUCCEEDED(v->GetNumberGop(&gops)) && SUCCEEDED(v->GetNumberFramesInGop(0, &frames)) && frames < 2) {
            Discaro::Com::Bstr name(path);
            LONG flag = 0;
            if (SUCCEEDED(v->GetSECOffsetCheck(name.Get(), &flag)) && flag != 0) sequenceEnd = 1;
        }
    }
}

} // namespace Orbisant
