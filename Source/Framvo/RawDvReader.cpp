/*
 * Reads raw DV files as fixed-size frames, 120000 bytes in 525/60 and 144000 in 625/50, and evens
 * out their audio sample counts. RawDvReader probes the first frame to learn the system, on which
 * frame size and frame count depend. ImproveRawDvReader serves ReadFrame from a window of about
 * one second; a frame outside it makes fillBuffer load a new window and RelockAudio correct the
 * audio in place. The bounds m_first and m_last say which frames the window holds.
 */
#include "RawDvReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

using namespace Discaro::DvCodec;

namespace Framvo {

namespace {

// Any address inside this module, for the loader to find our folder.
const void* ModuleAddress()
{
    return reinterpret_cast<const void*>(&LockedSamples);
}

// One entry per frame of a 30-frame cycle, since 525/60 has no whole number of samples per frame.
// The entries add up to 48048, the total RelockAudio expects for 48 kHz.
constexpr short k48[30] = {1602, 1602, 1601, 1602, 1601, 1602, 1601, 1602, 1601, 1602, 1601, 1602, 1602, 1602, 1601,
                           1602, 1601, 1602, 1601, 1602, 1601, 1602, 1601, 1602, 1602, 1602, 1601, 1602, 1601, 1602};
// Adds up to 44144 samples, while 30 frames last 44144.1; RelockAudio makes up the missing tenth.
constexpr short k44[30] = {1472, 1471, 1471, 1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471,
                           1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471, 1471};
// Adds up to 32032 samples, the 32 kHz total in RelockAudio.
constexpr short k32[30] = {1068, 1067, 1068, 1068, 1067, 1068, 1068, 1068, 1067, 1068, 1068, 1068, 1067, 1068, 1068,
                           1068, 1067, 1068, 1068, 1068, 1067, 1068, 1068, 1068, 1067, 1068, 1068, 1067, 1068, 1068};

} // namespace

int LockedSamples(bool is525, int rateCode, int position)
{
    // At 25 frames a second the counts are whole: 25 times 1920 is 48000, 25 times 1764 is 44100
    // and 25 times 1280 is 32000.
    if (!is525) return rateCode == 1 ? 1764 : rateCode == 2 ? 1280 : 1920;
    const short* table = rateCode == 1 ? k44 : rateCode == 2 ? k32 : k48;
    return table[position % 30];
}

// ---------------------------------------------------------------- FileReader

FileReader::~FileReader()
{
    if (m_fd >= 0) ::close(m_fd);
}

bool FileReader::OpenFile(const std::string& path)
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) return false;
    struct stat st { };
    // Only regular files are accepted, as the frame count needs a size and window loading needs
    // seeking.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

bool FileReader::Read(void* buffer, std::size_t n)
{
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    // A read may return fewer bytes than asked, so it is repeated until n bytes are in. An
    // interrupted call is retried; end of file before n bytes counts as failure.
    while (done < n) {
        const ssize_t got = ::read(m_fd, p + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool FileReader::Seek(std::int64_t position)
{
    return ::lseek(m_fd, position, SEEK_SET) >= 0;
}

std::int64_t FileReader::GetSize()
{
    struct stat st { };
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? st.st_size : 0;
}

// ---------------------------------------------------------------- RawDvReader

RawDvReader::RawDvReader(const std::string& path)
{
    if (!m_file.OpenFile(path) || m_brimlet.Load(ModuleAddress()) != LOAD_OK)
        throw std::runtime_error("RawDvReader::Init");
    // The order matters little to the result, because Probe also checks the system flag in the
    // frame itself.
    if (!Probe(DV_SYSTEM_525_60) && !Probe(DV_SYSTEM_625_50)) throw std::runtime_error("RawDvReader::Init");
    // The division drops an incomplete frame at the end: 300000 bytes in 525/60 give 2 frames.
    m_frames = m_file.GetSize() / static_cast<std::int64_t>(m_system == DV_SYSTEM_525_60 ? 120000 : 144000);
}

RawDvReader::~RawDvReader()
{
    m_brimlet.Release();
}

bool RawDvReader::Probe(int system)
{
    std::vector<std::uint8_t> frame(system == DV_SYSTEM_525_60 ? 120000 : 144000);
    if (!m_file.Seek(0) || !m_file.Read(frame.data(), frame.size())) return false;
    DvSystemData data;
    int trackFormat = 1;
    if (m_brimlet.GetSystemData(frame.data(), system, &data, &trackFormat) != 0) return false;
    DvWaveInfo wave{};
    if (m_brimlet.GetWaveInfo(&data, &wave) == 0) {
        m_channels = wave.channels;
        m_rate = static_cast<int>(wave.samplesPerSecond);
        m_bits = wave.bitsPerSample;
    }
    m_dvInfo = DVINFO{};
    m_dvInfo.dwDVAAuxSrc = data.audioSource1;
    m_dvInfo.dwDVAAuxSrc1 = data.audioSource2;
    m_dvInfo.dwDVVAuxSrc = data.videoSource;
    m_dvInfo.dwDVVAuxCtl = data.videoControl;
    // Bit 0x20 of the video source pack marks a 50-field system. It must agree with the system
    // being tried, and a frame without the pack is refused.
    const bool fiftyBit = data.videoSource != DV_NO_PACK && (PackByte(data.videoSource, 3) & 0x20);
    if (data.videoSource == DV_NO_PACK || fiftyBit != (system == DV_SYSTEM_625_50)) return false;
    // Stored only once the checks have passed, so m_system comes from the successful probe.
    m_system = system;
    return true;
}

// ---------------------------------------------------------------- ImproveRawDvReader

ImproveRawDvReader::ImproveRawDvReader(const std::string& path)
    : RawDvReader(path), m_frameSize(Is525() ? 120000 : 144000), m_window(Is525() ? 30 : 25)
{
    if (m_dvau.Load(ModuleAddress()) != LOAD_OK) throw std::runtime_error("TervaneDVAU_InitInstance");
    m_dvau.AudioInit(1);
    // Both systems need the same room: 30 times 120000 and 25 times 144000 are each 3600000 bytes.
    m_pDvBuffer.resize(static_cast<std::size_t>(m_window) * m_frameSize);
    m_pAudioBuffer.resize(AUDIO_BUFFER_BYTES);
    if (!fillBuffer(0)) {
        // A constructor that throws does not get its own destructor run, so the library is
        // released here; the base class still cleans up after itself.
        m_dvau.Release();
        throw std::runtime_error("ImproveRawDvReader::fillBuffer");
    }
}

ImproveRawDvReader::~ImproveRawDvReader()
{
    m_dvau.Release();
}

bool ImproveRawDvReader::ReadFrame(std::uint8_t* buffer, std::int64_t index)
{
    if (index < 0 || index >= m_frames) return false;
    // The new window starts at the requested frame. Reading forwards refills once per window,
    // while stepping back from its first frame refills at each step.
    if (index < m_first || index > m_last) {
        if (!fillBuffer(index)) return false;
    }
    std::memcpy(buffer, m_pDvBuffer.data() + static_cast<std::size_t>(index - m_first) * m_frameSize, m_frameSize);
    return true;
}

bool ImproveRawDvReader::fillBuffer(std::int64_t start)
{
    if (start >= m_frames) return false;
    // The window is marked empty before the buffer is overwritten. If seek or read fails, any
    // valid index lies above -1 and the next ReadFrame loads again.
    m_first = m_last = -1;
    if (!m_file.Seek(start * static_cast<std::int64_t>(m_frameSize))) return false;
    // The last window may be short: with 40 frames in 525/60, a start of 30 gives last 39 and n
    // 10.
    const std::int64_t last = std::min<std::int64_t>(start + m_window - 1, m_frames - 1);
    const int n = static_cast<int>(last - start + 1);
    if (!m_file.Read(m_pDvBuffer.data(), static_cast<std::size_t>(n) * m_frameSize)) return false;
    m_first = start;
    m_last = last;
    RelockAudio(n);
    return true;
}

void ImproveRawDvReader::RelockAudio(int frames)
{
    // Zeros are silence: if the decoded audio is shorter than the new total, the last frames are
    // filled up with it.
    std::memset(m_pAudioBuffer.data(), 0, m_pAudioBuffer.size());
    DvBlockInfo first{}, second{};
    m_dvau.AudioInfo(m_pDvBuffer.data(), &first, &second);
    const int mode1 = first.word[DvBlockInfo::AudioMode], mode2 = second.word[DvBlockInfo::AudioMode];
    if ((mode1 == 15 && mode2 == 15) || (mode1 == 14 && mode2 == 14)) return;

    // The decoder writes at most one frame of 16-bit stereo at a time.
    const std::size_t frameRoom = 1944 * 4;
    std::size_t offset = 0;
    long sum = 0;
    int rateCode = 0;
    for (int i = 0; i < frames && offset + frameRoom <= m_pAudioBuffer.size(); ++i) {
        DvBlockInfo info{};
        auto* pcm = reinterpret_cast<std::int16_t*>(m_pAudioBuffer.data() + offset);
        if (m_dvau.AudioDec(m_pDvBuffer.data() + static_cast<std::size_t>(i) * m_frameSize, pcm, &info) != 0) continue;
        sum += info.word[DvBlockInfo::Samples];
        // Decoded audio is packed end to end, so the second pass can cut it at different frame
        // boundaries.
        offset += static_cast<std::size_t>(info.word[DvBlockInfo::Bytes]);
        rateCode = info.word[DvBlockInfo::Frequency];
    }
    long second1 = 0;
    if (!Is525())
        second1 = rateCode == 1 ? 44100 : rateCode == 2 ? 32000 : 48000;
    else if (rateCode == 0)
        second1 = 48048;
    else if (rateCode == 2)
        second1 = 32032;
    else
        second1 = -1; // 44.1 kHz in 525/60 is re-encoded every time
    // A window that already has the exact total is left untouched. A short one at the end of the
    // file normally misses it and is encoded again.
    if (sum == second1) return;

    // Ten windows of 44144 samples make 441440, but ten times 30 frames last 441441, so each tenth
    // such window gets one sample more, in its 30th frame.
    const bool addOne = Is525() && rateCode == 1 && ++m_windowCounter == 10;
    if (addOne) m_windowCounter = 0;
    offset = 0;
    for (int i = 0; i < frames; ++i) {
        std::uint8_t* frame = m_pDvBuffer.data() + static_cast<std::size_t>(i) * m_frameSize;
        DvBlockInfo info{}, unused{};
        // The frame's own audio settings are read first, so that only the sample and byte counts
        // change for the encoder.
        m_dvau.AudioInfo(frame, &info, &unused);
        int samples = LockedSamples(Is525(), info.word[DvBlockInfo::Frequency], i);
        if (addOne && i == 29) ++samples;
        // Four bytes per stereo sample: 1602 samples take 6408 bytes.
        const int bytes = 16 * 2 * samples / 8;
        if (offset + static_cast<std::size_t>(bytes) > m_pAudioBuffer.size()) break;
        info.word[DvBlockInfo::Samples] = samples;
        info.word[DvBlockInfo::Bytes] = bytes;
        m_dvau.AudioEnc(frame, reinterpret_cast<const std::int16_t*>(m_pAudioBuffer.data() + offset), &info);
        offset += static_cast<std::size_t>(bytes);
    }
}

} // namespace Framvo
