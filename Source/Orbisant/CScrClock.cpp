/*
 * Steps a clock reference by one pack at a time, models how full each stream's decoder buffer is,
 * and works out the delay before playback starts. The clock lives in m_base and m_extension, and
 * m_bytes is its encoded copy, refreshed by Encode. MoveFrom hands the state of one clock to the
 * next.
 */
#include "CScrClock.h"

#include <utility>

#include "Base/DvdNumbers.h"
#include "PackAssembly.h"
#include "cMuxerException.h"

namespace Orbisant {

namespace {
// One 2048-byte pack at 10.08 Mbit/s lasts 43886 periods of 27 MHz.
constexpr std::int32_t PACK_BASE_TICKS = 146;
constexpr std::int32_t PACK_EXTENSION_TICKS = 86;
constexpr std::int32_t MAX_BASE = 0x3FFFFFFF;
constexpr std::int32_t MAX_EXTENSION = 511;
constexpr std::int32_t EXT = static_cast<std::int32_t>(Discaro::Dvd::SCR_EXTENSION_MODULUS);

// The extension counts the fraction of a base tick, so reaching EXT carries one into the base. A
// start below EXT needs at most one carry, because a step adds only 86.
void Advance(std::int32_t& base, std::int32_t& extension)
{
    base += PACK_BASE_TICKS;
    extension += PACK_EXTENSION_TICKS;
    if (extension >= EXT) {
        extension -= EXT;
        base += 1;
    }
}
} // namespace

// Entries should arrive in time order, because FreeAt stops at the first one that is still in the
// future.
void CScrPendingEntry::Add(std::int32_t time, std::int32_t bytes)
{
    times.push_back(time);
    sizes.push_back(bytes);
    value += bytes;
}

std::int32_t CScrPendingEntry::FreeAt(std::int32_t time)
{
    const auto count = static_cast<std::int32_t>(times.size());
    while (last < count && times[static_cast<std::size_t>(last)] <= time) {
        value -= sizes[static_cast<std::size_t>(last)];
        ++last;
    }
    // Drained entries are never read again: once they are most of the list
    // they go, so a VOB set's models stay as small as the buffer's content.
    if (last >= 4096 && last * 2 >= count) {
        times.erase(times.begin(), times.begin() + last);
        sizes.erase(sizes.begin(), sizes.begin() + last);
        last = 0;
    }
    return bufferSize - value;
}

// Changes only the numbers; Bytes() shows the new clock after the next Encode, AdvancePack or
// Write.
void CScrClock::SetScr(std::int32_t base, std::int32_t extension)
{
    if (base < 0 || base > MAX_BASE || extension < 0 || extension > MAX_EXTENSION)
        throw CMuxerException(Err::ScrMaximum);
    m_base = base;
    m_extension = extension;
}

void CScrClock::GetScr(std::int32_t& base, std::int32_t& extension) const
{
    base = m_base;
    extension = m_extension;
}

void CScrClock::AdvancePack()
{
    Advance(m_base, m_extension);
    Encode();
}

void CScrClock::Encode()
{
    std::uint8_t field[Packs::SCR_FIELD_SIZE];
    Packs::EncodeScr(field, static_cast<std::uint32_t>(m_base), static_cast<std::uint32_t>(m_extension));
    for (int i = 0; i < static_cast<int>(Packs::SCR_FIELD_SIZE); ++i) m_bytes.SetByteAt(i, field[i]);
}

void CScrClock::Write(std::uint8_t*& cursor)
{
    Encode();
    m_bytes.CopyOut(cursor);
}

std::int32_t CScrClock::GetStartDelay()
{
    // Asked again while it is 0: the records may not exist yet at the first
    // question.
    if (m_startDelay != 0 || timing.empty()) return m_startDelay;
    const CScrTimingRecord& first = timing[0];
    m_startTime = first.time;
    const std::int32_t k = first.count;
    if (k < 0 || static_cast<std::size_t>(k) >= timing.size()) return m_startDelay;
    const CScrTimingRecord& next = timing[static_cast<std::size_t>(k)];
    std::int32_t dBase = next.scrBase - first.scrBase;
    std::int32_t dExt = next.scrExtension - first.scrExtension;
    if (dExt < 0) {
        dExt += EXT;
        dBase -= 1;
    }
    // With first.bytes = 35068, p is 202500 / 2025 = 100, so 50 pack steps are added to the clock
    // distance between the first unit and the next. A leftover extension rounds the delay up by
    // one tick.
    const std::int32_t p = (VIDEO_BUFFER_BYTES - first.bytes) / 2025;
    std::int32_t sBase = 0, sExt = 0;
    for (std::int32_t i = 0; i < p / 2; ++i) Advance(sBase, sExt);
    dBase += sBase;
    dExt += sExt;
    if (dExt > EXT - 1) {
        dExt -= EXT;
        dBase += 1;
    }
    m_startDelay = dBase - first.time + (dExt != 0 ? 1 : 0);
    return m_startDelay;
}

void CScrClock::MoveFrom(CScrClock& source)
{
    m_bytes.CopyFrom(source.m_bytes);
    m_base = source.m_base;
    m_extension = source.m_extension;
    // Must run before m_startTime is read below, since this call also fills it in the source.
    const std::int32_t delay = source.GetStartDelay();
    if (m_startDelay == 0) {
        m_startDelay = delay;
        m_startTime = source.m_startTime;
    }
    // An empty source entry leaves the target's own content alone. Moving copies the plain
    // counters, so the source's are reset by hand.
    auto take = [](CScrPendingEntry& to, CScrPendingEntry& from) {
        if (from.times.empty()) return;
        to = std::move(from);
        from.times.clear();
        from.sizes.clear();
        from.value = 0;
        from.last = 0;
    };
    for (std::size_t i = 0; i < audio.size(); ++i) take(audio[i], source.audio[i]);
    take(subpicture, source.subpicture);
    take(video, source.video);
    if (source.carried.valid != 0) carried = source.carried;
}

} // namespace Orbisant
