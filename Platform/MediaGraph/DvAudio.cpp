/*
 * Extracts the sound of DV frames as interleaved 16-bit samples with libdv. A decoder is created
 * under a process-wide lock and then reused from frame to frame. Each frame is first checked by
 * its header block and by what its audio packs announce; only then does libdv write one plane per
 * channel into the object's own buffers, from which pairs are interleaved onto the caller's
 * vectors. Those buffers are shared by successive calls, so one object must not decode on two
 * threads at once.
 */
#include "CodecBackEnds.h"

#include <array>
#include <mutex>

extern "C" {
#include <libdv/dv.h>
}

namespace Discaro::Media {

namespace {

// libdv builds shared tables on the first decoder it makes, unguarded.
std::mutex& DvInitLock()
{
    static std::mutex lock;
    return lock;
}

struct DvDecoderDeleter {
    void operator()(dv_decoder_t* d) const { dv_decoder_free(d); }
};

} // namespace

struct DvAudioDecoder::Impl {
    std::unique_ptr<dv_decoder_t, DvDecoderDeleter> dv;
    // One plane per channel: the first pair lands in 0 and 1, the second in 2 and 3. All four
    // exist even for stereo, because libdv is handed four pointers.
    std::array<std::array<std::int16_t, 2 * DV_AUDIO_MAX_SAMPLES>, 4> channels{};
};

DvAudioDecoder::DvAudioDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{ }
DvAudioDecoder::~DvAudioDecoder() = default;

std::unique_ptr<DvAudioDecoder> DvAudioDecoder::Create(std::string* error)
{
    auto impl = std::make_unique<Impl>();
    {
        std::lock_guard<std::mutex> guard(DvInitLock());
        impl->dv.reset(dv_decoder_new(0, 0, 0));
    }
    if (!impl->dv) {
        if (error) *error = "could not create the DV decoder";
        return nullptr;
    }
    // Samples come out as recorded: error samples are the host's concern.
    dv_set_audio_correction(impl->dv.get(), DV_AUDIO_CORRECT_NONE);
    return std::unique_ptr<DvAudioDecoder>(new DvAudioDecoder(std::move(impl)));
}

bool DvAudioDecoder::Decode(const std::uint8_t* frame, std::size_t size, DvAudioInfo& info,
                            std::vector<std::int16_t>& pair0, std::vector<std::int16_t>* pair1)
{
    // Cleared first and filled only after decoding succeeds, so a false return leaves zeros here
    // and the caller's vectors untouched.
    info = DvAudioInfo{};
    const std::size_t expected = DvFrameBytes(frame, size);
    if (expected == 0 || size < expected) return false;
    dv_decoder_t* dv = impl_->dv.get();
    if (dv_parse_header(dv, frame) < 0 || dv->frame_size != expected) return false;
    dv_audio_t* audio = dv->audio;
    const int maxSamples = expected == DV_FRAME_BYTES_625 ? DV_MAX_SAMPLES_625 : DV_MAX_SAMPLES_525;
    const int channels = audio->num_channels;
    const int samples = audio->samples_this_frame;
    // These values come from the frame itself, so they are bounded before libdv writes by them: at
    // most 1944 samples per channel for 625/50 and 1620 for 525/60.
    if ((channels != 2 && channels != 4) || samples <= 0 || samples > maxSamples ||
        (audio->quantization != 16 && audio->quantization != 12) ||
        (audio->frequency != 48000 && audio->frequency != 44100 && audio->frequency != 32000))
        return false;
    // libdv places samples by the system the audio pack names, not by the
    // frame's own size: a pack that disagrees would send it past its tables.
    const bool pal = expected == DV_FRAME_BYTES_625;
    if ((audio->aaux_as.pc3.system != 0) != pal || (channels == 4 && (audio->aaux_as1.pc3.system != 0) != pal))
        return false;
    std::int16_t* out[4];
    for (int i = 0; i < 4; ++i) out[i] = impl_->channels[i].data();
    if (!dv_decode_full_audio(dv, frame, out)) return false;
    info.sampleRate = audio->frequency;
    info.channels = channels;
    info.samples = samples;
    info.quantization = audio->quantization;
    auto interleave = [&](std::vector<std::int16_t>& dst, int first) {
        const std::size_t start = dst.size();
        // Two values per sample instant: 1602 samples add 3204 entries after whatever the vector
        // already held.
        dst.resize(start + 2 * static_cast<std::size_t>(samples));
        for (int s = 0; s < samples; ++s) {
            dst[start + 2 * s] = out[first][s];
            dst[start + 2 * s + 1] = out[first + 1][s];
        }
    };
    interleave(pair0, 0);
    if (channels == 4 && pair1) interleave(*pair1, 2);
    return true;
}

} // namespace Discaro::Media
