/*
 * Decodes MPEG-1 and MPEG-2 video in a DirectShow transform filter and sends uncompressed pictures
 * downstream. CheckInputType takes picture size, frame duration and sequence header from the input
 * type, and the output types are built and checked against them. Receive feeds bytes and time
 * stamps to the core, then calls DeliverOnePicture to decode, time and deliver; EndOfStream drains
 * the rest. Streaming state, input buffer and thumbnail stores belong to the receive lock, while
 * settings and rate scaling have small locks of their own, so a caller need not wait for a decode
 * to change them.
 */
#include "MpegVideoDecoder.h"

#include "CpuFeatures.h"

#include "Com/Com.h"
#include "Com/Object.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/Uuids.h"
#include "Registry/Registry.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace Nodratn2 {

namespace {

// SettingField subtracts this id to get an array index, so it must stay the id of the first array
// entry.
constexpr LONG kFirstSetting = 1007;

struct OutputChoice {
    const GUID* subtype;
    OutputSubtype kind;
    WORD bits;
    // A four-character code for the YUV kinds. BI_BITFIELDS makes GetMediaType append three colour
    // masks to the format block.
    DWORD compression;
};

// The row order is the order in which GetMediaType offers the types. Greyscale mode picks row 6,
// RGB8, by its index, so a row added or moved before it needs that index changed too.
const OutputChoice kOutputs[8] = {
    {&MEDIASUBTYPE_Y41P, OutputSubtype::Y41p, 12, MakeFourCC('Y', '4', '1', 'P')},
    {&MEDIASUBTYPE_YUY2, OutputSubtype::Yuy2, 16, MakeFourCC('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_UYVY, OutputSubtype::Uyvy, 16, MakeFourCC('U', 'Y', 'V', 'Y')},
    {&MEDIASUBTYPE_RGB24, OutputSubtype::Rgb24, 24, BI_RGB},
    {&MEDIASUBTYPE_RGB565, OutputSubtype::Rgb565, 16, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB555, OutputSubtype::Rgb555, 16, BI_RGB},
    {&MEDIASUBTYPE_RGB8, OutputSubtype::Rgb8, 8, BI_RGB},
    {&MEDIASUBTYPE_RGB32, OutputSubtype::Rgb32, 32, BI_RGB},
};

const OutputChoice* ChoiceOf(const GUID& subtype)
{
    for (const OutputChoice& c : kOutputs)
        if (*c.subtype == subtype) return &c;
    return nullptr;
}

// The result points into the media type's own format block, so it must not be used after that type
// is changed or freed. Null means another format, or a block too short to read.
const VIDEOINFOHEADER* VideoInfo(const CMediaType* mt)
{
    if (mt->formattype != FORMAT_VideoInfo || mt->FormatLength() < sizeof(VIDEOINFOHEADER) || !mt->Format())
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format());
}

} // namespace

// ---------------------------------------------------------------- output pin

CMpegOutputPin::CMpegOutputPin(CTransformFilter* filter, HRESULT* phr)
    : CTransformOutputPin("MPEG output pin", filter, phr, u"XForm Out")
{}

HRESULT CMpegOutputPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt)
{
    if (!receivePin) return E_POINTER;
    PIN_INFO info{};
    // Stands in when the pin cannot be queried; such a pin is not refused but goes on to the
    // normal connection.
    std::u16string name = u"Bad Pin";
    if (SUCCEEDED(receivePin->QueryPinInfo(&info))) {
        // QueryPinInfo hands out a counted reference to the filter; without this release that
        // filter would never be freed.
        if (info.pFilter) info.pFilter->Release();
        name = info.achName;
    }
    if (name == u"MPEG-TS In") return VFW_E_NO_ACCEPTABLE_TYPES;
    return CTransformOutputPin::Connect(receivePin, mt);
}

HRESULT CMpegOutputPin::QueryId(LPWSTR* id)
{
    if (!id) return E_POINTER;
    // The size of the array includes the closing zero, so four characters, 8 bytes, are copied.
    // The caller owns the memory and frees it with CoTaskMemFree.
    static constexpr char16_t kId[] = u"Out";
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kId));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, kId, sizeof kId);
    return S_OK;
}

// ---------------------------------------------------------------- filter

CUnknown* CMpegVideoDecoder::CreateInstance(IUnknown* outer, HRESULT* phr)
{
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) CMpegVideoDecoder(outer, &hr);
    if (!filter) hr = E_OUTOFMEMORY;
    if (phr) *phr = hr;
    return filter;
}

// A feature word of 0 means that the processor is asked; any other value is taken as given.
CMpegVideoDecoder::CMpegVideoDecoder(IUnknown* outer, HRESULT*, std::uint32_t features)
    : CTransformFilter("MPEG Video codec filter", outer, CLSID_MpegVideoDecoder),
      core_(features ? features : CpuFeatures())
{
    mmx_ = core_.mmx ? 1 : 0;
    // The converters follow the kernel choice, an injected feature word too.
    const std::uint32_t word = features ? features : CpuFeatures();
    // The picture output and the two thumbnail stores each get a converter of their own, all made
    // from the same word so that they agree.
    output_.converter = MakeColourConverter(word);
    output_.scenes.converter = MakeColourConverter(word);
    output_.recent.converter = MakeColourConverter(word);
    // From here on the core writes its pictures through output_, which must therefore live as long
    // as the context uses it.
    if (core_.context) core_.context->output = &output_;
    record_.decodeMask = 7;
    const auto grey =
        Discaro::Registry::Store(Discaro::Registry::Hive::CurrentUser).GetValue(u"win.ini\\Quartz", u"GreyScale");
    // Only a DWORD of exactly four bytes counts. With a missing value or one of another type
    // greyscale_ keeps its initial value.
    if (grey && grey->type == Discaro::Registry::REG_DWORD && grey->data.size() == 4) {
        std::uint32_t v = 0;
        std::memcpy(&v, grey->data.data(), 4);
        greyscale_ = v != 0;
    }
    Reset();
}

CMpegVideoDecoder::~CMpegVideoDecoder()
{
    WriteSettings();
}

// Called from the destructor, so failures are not reported: if the key cannot be created, nothing
// is stored.
void CMpegVideoDecoder::WriteSettings() const
{
    static constexpr std::u16string_view kKey = u"Software\\Tervane\\Nodra";
    const Discaro::Registry::Store machine(Discaro::Registry::Hive::LocalMachine);
    if (!machine.CreateKey(kKey)) return;
    const std::pair<const char16_t*, std::int32_t> values[] = {
        {u"MPEGpostSwitch", record_.mpegPostSwitch}, {u"MPEGpostSwitch2", record_.mpegPostSwitch2},
        {u"IIRMode", record_.iirMode},               {u"DBmode", record_.dbMode},
        {u"StrongDiv", record_.strongDiv},           {u"MediumDiv", record_.mediumDiv},
        {u"WeakDiv", record_.weakDiv},               {u"EdgeThr", record_.edgeThr},
        {u"CorrThr", record_.corrThr},               {u"VerticalDeblock", record_.verticalDeblock},
        {u"HorizontalDeblock", record_.horizontalDeblock}, {u"TemporalIIR", record_.temporalIir},
        {u"DeInterlace", record_.deInterlace},       {u"DisableMPEG1", disableMpeg1_},
        {u"DisableMPEG2", disableMpeg2_},
    };
    machine.Transact([&] {
        for (const auto& [name, value] : values) {
            // Negative settings are stored as their 32-bit pattern, so -1 becomes 0xFFFFFFFF.
            const auto v = static_cast<std::uint32_t>(value);
            // The first value that cannot be set ends the loop, and the false result tells
            // Transact about it.
            if (!machine.SetValue(kKey, name, Discaro::Registry::REG_DWORD, &v, sizeof v)) return false;
        }
        return true;
    });
}

HRESULT CMpegVideoDecoder::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    // The cast selects the right base class part of the object; a plain this would hand out the
    // wrong vtable for all but one interface.
    if (iid == IID_IDecoderSettings) return GetInterface(static_cast<IDecoderSettings*>(this), out);
    if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), out);
    if (iid == IID_IRateScaling) return GetInterface(static_cast<IRateScaling*>(this), out);
    if (iid == IID_ISceneThumbnails) return GetInterface(static_cast<ISceneThumbnails*>(this), out);
    return CTransformFilter::NonDelegatingQueryInterface(iid, out);
}

// The settings fields of the record in id order 1007-1018, then 1025.
static std::int32_t* SettingField(DecodeRecord& r, LONG id)
{
    // The position in this array is the id minus 1007, so the order is part of the interface: id
    // 1012 gives index 5, strongDiv.
    std::int32_t* fields[] = {&r.mpegPostSwitch, &r.mpegPostSwitch2, &r.verticalDeblock, &r.horizontalDeblock,
                              &r.temporalIir,    &r.strongDiv,       &r.mediumDiv,       &r.weakDiv,
                              &r.edgeThr,        &r.corrThr,         &r.iirMode,         &r.dbMode};
    if (id >= kFirstSetting && id <= 1018) return fields[id - kFirstSetting];
    if (id == 1025) return &r.deInterlace;
    return nullptr;
}

// An unknown id also returns S_OK and leaves *value as it was, so a caller should set it
// beforehand to notice the difference.
HRESULT CMpegVideoDecoder::GetValue(LONG id, LONG* value)
{
    std::lock_guard lock(settingsLock_);
    if (!value) return S_OK;
    if (std::int32_t* f = SettingField(record_, id)) *value = *f;
    else if (id == 1026) *value = mmx_;
    else if (id == 1027) *value = mpeg2_;
    else if (id == 1028) *value = disableMpeg1_;
    else if (id == 1029) *value = disableMpeg2_;
    return S_OK;
}

// Ids 1026 to 1029 can be read but not set; writing them is ignored with S_OK. Id 1030 can be set
// but not read, and keeps only the low three bits, so 13 is stored as 5.
HRESULT CMpegVideoDecoder::SetValue(LONG id, LONG value)
{
    std::lock_guard lock(settingsLock_);
    if (std::int32_t* f = SettingField(record_, id)) *f = value;
    else if (id == 1030) typeMask_ = value & 7;
    return S_OK;
}

HRESULT CMpegVideoDecoder::GetPages(CAUUID* pages)
{
    if (!pages) return E_POINTER;
    pages->cElems = 2;
    // The array passes to the caller, who frees it with CoTaskMemFree. On failure the count goes
    // back to 0, so nobody walks a null array.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->pElems[0] = CLSID_MpegPropertiesPage;
    pages->pElems[1] = CLSID_PostPropertiesPage;
    return S_OK;
}

HRESULT CMpegVideoDecoder::SetRateScaling(LONG value)
{
    std::lock_guard lock(rateLock_);
    rateScaling_ = value;
    return S_OK;
}

HRESULT CMpegVideoDecoder::GetRateScaling(LONG* value)
{
    std::lock_guard lock(rateLock_);
    if (value) *value = rateScaling_;
    return S_OK;
}

HRESULT CMpegVideoDecoder::SetThumbnailFormat(LONG divisor, LONG capacity)
{
    CAutoLock lock(&m_csReceive);
    // A capacity of 0 is accepted. Both stores get the same format, which is why the size of the
    // scenes store can answer for either of them.
    if ((divisor != 2 && divisor != 4 && divisor != 8) || capacity < 0 || capacity > ThumbnailStore::kSlots)
        return DV_E_FORMATETC;
    output_.scenes.SetFormat(divisor, capacity);
    output_.recent.SetFormat(divisor, capacity);
    return S_OK;
}

HRESULT CMpegVideoDecoder::GetThumbnailSize(LONG* size)
{
    CAutoLock lock(&m_csReceive);
    if (!size) return E_POINTER;
    *size = static_cast<LONG>(output_.scenes.DibSize());
    return S_OK;
}

// A take with a buffer of *size bytes: refused without writing when the
// DIB does not fit (*size then tells the size needed).
HRESULT CMpegVideoDecoder::TakeThumbnail(ThumbnailStore& store, int index, BYTE* buffer, LONG* size)
{
    const LONG needed = static_cast<LONG>(store.DibSize());
    // A null buffer is a pure size query. It is answered before the index is looked at, so it
    // succeeds even when no thumbnail is held.
    if (!buffer) {
        *size = static_cast<LONG>(output_.scenes.DibSize());
        return S_OK;
    }
    if (*size < 0) return DV_E_FORMATETC;
    // No such thumbnail, or no format set yet. The error code is the same as for a buffer that is
    // too small; only the size of 0 tells the two apart.
    if (index < 0 || needed == 0) {
        *size = 0;
        return DV_E_DVTARGETDEVICE;
    }
    if (*size < needed) {
        *size = needed;
        return DV_E_DVTARGETDEVICE;
    }
    store.Take(index, buffer);
    *size = needed;
    return S_OK;
}

HRESULT CMpegVideoDecoder::GetSceneThumbnail(LONG sceneNumber, BYTE* buffer, LONG* size, LONG* reserved)
{
    CAutoLock lock(&m_csReceive);
    if (!size) return E_POINTER;
    // A negative index from Find needs no test here, as TakeThumbnail answers it with an error and
    // size 0.
    const HRESULT hr = TakeThumbnail(output_.scenes, output_.scenes.Find(static_cast<std::uint32_t>(sceneNumber)),
                                     buffer, size);
    // Written only after a real copy, not after a size query.
    if (hr == S_OK && buffer && reserved) *reserved = 0;
    return hr;
}

HRESULT CMpegVideoDecoder::GetRecentThumbnail(LONG sceneNumber, BYTE* buffer, LONG* size, LONG* reserved)
{
    CAutoLock lock(&m_csReceive);
    if (!size) return E_POINTER;
    const HRESULT hr = TakeThumbnail(output_.recent, output_.recent.Find(static_cast<std::uint32_t>(sceneNumber)),
                                     buffer, size);
    if (hr == S_OK && buffer && reserved) *reserved = 0;
    return hr;
}

static HRESULT TakeFirst(ThumbnailStore& store, LONG* identifierHigh, LONG* flags,
                         const std::function<HRESULT(int)>& take)
{
    const int index = store.count > 0 ? 0 : -1;
    // The identifier is read before take runs, so the flags below do not depend on what the take
    // does to the store.
    const std::int64_t id = index == 0 ? store.identifiers[0] : -1;
    // Bits 16 to 31 of the identifier, so 0x02150007 gives 0x0215. This is written even if the
    // take then fails for lack of room.
    if (index == 0 && identifierHigh) *identifierHigh = static_cast<LONG>(static_cast<std::uint32_t>(id) >> 16);
    const HRESULT hr = take(index);
    // Keeps bits 24 and 25 in their place: 0x02150007 gives 0x02000000. Unlike the high part, it
    // is written only on success.
    if (hr == S_OK && index == 0 && flags) *flags = static_cast<LONG>(static_cast<std::uint32_t>(id) & 0x03000000u);
    return hr;
}

HRESULT CMpegVideoDecoder::GetFirstSceneThumbnail(LONG* identifierHigh, BYTE* buffer, LONG* size, LONG* flags)
{
    CAutoLock lock(&m_csReceive);
    if (!size) return E_POINTER;
    // The size query goes around TakeFirst, so identifierHigh and flags stay untouched.
    if (!buffer) return TakeThumbnail(output_.scenes, -1, nullptr, size);
    return TakeFirst(output_.scenes, identifierHigh, flags,
                     [&](int k) { return TakeThumbnail(output_.scenes, k, buffer, size); });
}

HRESULT CMpegVideoDecoder::GetFirstRecentThumbnail(LONG* identifierHigh, BYTE* buffer, LONG* size, LONG* flags)
{
    CAutoLock lock(&m_csReceive);
    if (!size) return E_POINTER;
    if (!buffer) return TakeThumbnail(output_.recent, -1, nullptr, size);
    return TakeFirst(output_.recent, identifierHigh, flags,
                     [&](int k) { return TakeThumbnail(output_.recent, k, buffer, size); });
}

HRESULT CMpegVideoDecoder::ClearSceneThumbnails()
{
    CAutoLock lock(&m_csReceive);
    // Only the scenes store is emptied; the recent thumbnails stay.
    output_.scenes.Clear();
    return S_OK;
}

// The pins are made on first use and always as a pair, so a set m_pInput implies a set m_pOutput.
CBasePin* CMpegVideoDecoder::GetPin(int n)
{
    HRESULT hr = S_OK;
    if (!m_pInput) {
        m_pInput = new (std::nothrow) CTransformInputPin("Transform input pin", this, &hr, u"XForm In");
        if (!m_pInput) return nullptr;
        m_pOutput = new (std::nothrow) CMpegOutputPin(this, &hr);
        if (!m_pOutput) {
            // The input pin goes too when the output pin cannot be made. Otherwise the next call
            // would take the pair for complete.
            delete m_pInput;
            m_pInput = nullptr;
            return nullptr;
        }
    }
    return n == 0 ? static_cast<CBasePin*>(m_pInput) : n == 1 ? static_cast<CBasePin*>(m_pOutput) : nullptr;
}

// More than a check: an accepted type with a readable header also sets the picture size, frame
// duration and stored header, and reallocates the input buffer. A later accepted type replaces
// what an earlier one left.
HRESULT CMpegVideoDecoder::CheckInputType(const CMediaType* mt)
{
    const bool stream = mt->majortype == MEDIATYPE_Stream &&
                        (mt->subtype == MEDIASUBTYPE_MPEG2_VIDEO || mt->subtype == MEDIASUBTYPE_MPEG1Video);
    if (stream && (!mt->Format() || mt->FormatLength() == 0)) {
        // No header to size the buffer from: the largest main-level one.
        CAutoLock lock(&m_csReceive);
        // A buffer that is already there is kept, whatever its size.
        if (!core_.buffer.allocation) core_.buffer.Allocate(kDefaultInputBuffer);
        return S_OK;
    }
    if (!stream) {
        if ((mt->formattype != FORMAT_MPEGVideo && mt->formattype != FORMAT_MPEG2Video) ||
            mt->majortype != MEDIATYPE_Video || !mmx_)
            return E_INVALIDARG;
        if (mt->subtype == MEDIASUBTYPE_MPEG1Payload) {
            if (disableMpeg1_) return E_INVALIDARG;
        } else if (disableMpeg2_ || mt->subtype != MEDIASUBTYPE_MPEG2_VIDEO) {
            return E_INVALIDARG;
        }
    }
    // Stays empty if neither subtype branch below applies; picture size and buffer are then left
    // as they are.
    std::optional<SequenceFacts> facts;
    const BYTE* f = mt->Format();
    const ULONG n = mt->FormatLength();
    if (mt->subtype == MEDIASUBTYPE_MPEG1Payload) {
        // This test must come before the subtraction below, which is unsigned and would wrap to a
        // huge length for a short block.
        if (n < MPEG1VIDEOINFO_HEADER_SIZE) return E_INVALIDARG;
        const auto* info = reinterpret_cast<const MPEG1VIDEOINFO*>(f);
        // The header length named in the block is cut to the bytes really there: 140 claimed with
        // 100 left gives 100.
        const ULONG length = std::min<ULONG>(info->cbSequenceHeader, n - MPEG1VIDEOINFO_HEADER_SIZE);
        facts = ParseConnectionHeader(f + MPEG1VIDEOINFO_HEADER_SIZE, length);
        if (!facts) return E_INVALIDARG;
        mpeg2_ = 0;
    } else if (mt->subtype == MEDIASUBTYPE_MPEG2_VIDEO) {
        if (n < MPEG2VIDEOINFO_HEADER_SIZE) return E_INVALIDARG;
        const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(f);
        const ULONG length = std::min<ULONG>(info->cbSequenceHeader, n - MPEG2VIDEOINFO_HEADER_SIZE);
        facts = ParseConnectionHeader(f + MPEG2VIDEOINFO_HEADER_SIZE, length);
        if (!facts) return E_INVALIDARG;
        mpeg2_ = 1;
    }
    CAutoLock lock(&m_csReceive);
    if (facts) {
        width_ = facts->width;
        height_ = facts->height;
        frameDuration_ = facts->frameDuration;
        // Kept beyond this call, because Receive puts it in front of samples that bring no
        // sequence header of their own.
        sequenceHeader_ = facts->header;
        if (core_.buffer.Allocate(RoundedInputBuffer(facts->inputBufferSize)) == 0) return E_OUTOFMEMORY;
        // The header goes in first, so that the core has it before any data from the stream.
        core_.buffer.Append(sequenceHeader_.data(), static_cast<std::uint32_t>(sequenceHeader_.size()));
    }
    return S_OK;
}

HRESULT CMpegVideoDecoder::CheckTransform(const CMediaType*, const CMediaType* out)
{
    const VIDEOINFOHEADER* vih = VideoInfo(out);
    if (out->majortype != MEDIATYPE_Video || !vih) return VFW_E_TYPE_NOT_ACCEPTED;
    const GUID& s = out->subtype;
    if (s != MEDIASUBTYPE_YUY2 && s != MEDIASUBTYPE_RGB32 && s != MEDIASUBTYPE_RGB24 && s != MEDIASUBTYPE_RGB565 &&
        s != MEDIASUBTYPE_RGB555)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A negative height marks a top-down bitmap; both directions are accepted, and SetOutputFormat
    // passes the sign on.
    const LONG h = vih->bmiHeader.biHeight;
    // The bitmap may be wider than the picture, which leaves padding at the end of each row, but
    // the height must match exactly. A picture 720 wide fits a bitmap of 768, not one of 704.
    if (vih->bmiHeader.biWidth < width_ || (h < 0 ? -h : h) != height_) return VFW_E_TYPE_NOT_ACCEPTED;
    // YUY2 is accepted only for whole macroblocks across: 720 passes, 360 does not.
    if (s == MEDIASUBTYPE_YUY2 && width_ % 16 != 0) return VFW_E_TYPE_NOT_ACCEPTED;
    const RECT& t = vih->rcTarget;
    // An empty target rectangle means the whole bitmap, so there is nothing more to compare.
    if (t.right <= t.left || t.bottom <= t.top) return S_OK;
    const RECT& src = vih->rcSource;
    // The source must be the full picture and the target the same size, as the filter neither
    // crops nor scales. The target may still lie away from the corner; SetOutputFormat turns that
    // into an offset.
    if (src.left != 0 || src.top != 0 || src.right != width_ || src.bottom != height_) return E_FAIL;
    if (t.right - t.left != width_ || t.bottom - t.top != height_) return E_FAIL;
    return S_OK;
}

HRESULT CMpegVideoDecoder::GetMediaType(int position, CMediaType* mt)
{
    if (position < 0) return E_INVALIDARG;
    // Greyscale mode offers a single type, otherwise all eight rows of the table are offered.
    if (greyscale_ ? position > 0 : position > 7) return VFW_S_NO_MORE_ITEMS;
    const OutputChoice& choice = kOutputs[greyscale_ ? 6 : position];
    const CMediaType& in = m_pInput->MediaType();
    VIDEOINFOHEADER base{};
    // The fields before bmiHeader, the two rectangles, the rates and the frame time, lie at the
    // same place in the MPEG-1 and MPEG-2 format blocks, so one copy serves both.
    if (in.majortype == MEDIATYPE_Video && in.Format() && in.FormatLength() >= offsetof(VIDEOINFOHEADER, bmiHeader)) {
        std::memcpy(&base, in.Format(), offsetof(VIDEOINFOHEADER, bmiHeader));
    } else {
        base.rcSource = base.rcTarget = RECT{0, 0, width_, height_};
        base.AvgTimePerFrame = frameDuration_;
    }
    const bool palette = choice.kind == OutputSubtype::Rgb8;
    const bool masks = choice.compression == BI_BITFIELDS;
    // RGB8 needs 1024 more bytes for its palette and RGB565 needs 12 for its masks.
    const ULONG size = sizeof(VIDEOINFOHEADER) + (palette ? 256 * 4 : masks ? 3 * 4 : 0);
    *mt = CMediaType();
    BYTE* block = mt->AllocFormatBuffer(size);
    if (!block) return E_OUTOFMEMORY;
    std::memset(block, 0, size);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
    std::memcpy(vih, &base, offsetof(VIDEOINFOHEADER, bmiHeader));
    BITMAPINFOHEADER& b = vih->bmiHeader;
    b.biSize = 40;
    b.biWidth = width_;
    b.biHeight = height_;
    b.biPlanes = 1;
    b.biBitCount = choice.bits;
    b.biCompression = choice.compression;
    b.biSizeImage = GetBitmapSize(b);
    DWORD* extra = reinterpret_cast<DWORD*>(block + sizeof(VIDEOINFOHEADER));
    // Five bits of red, six of green and five of blue, from the top down.
    if (masks) extra[0] = 0xF800, extra[1] = 0x07E0, extra[2] = 0x001F;
    if (palette) {
        b.biClrUsed = 256;
        for (int i = 0; i < 256; ++i) {
            int r = i, g = i, bl = i;
            // Entries 16 to 231 are the 216 colours; those outside, and all of them in greyscale
            // mode, stay grey with r = g = b = i.
            if (!greyscale_ && i >= 16 && i < 232) {
                // 24 luminance steps, each with a 3 x 3 grid of colour differences.
                const int k = i - 16, y = 16 + (k / 9) * 9, u = (k % 3) - 1, v = ((k / 3) % 3) - 1;
                // Entry 100 has k = 84, so y = 97, u = -1 and v = 0, which gives red 97, green 111
                // and blue 47.
                r = std::clamp(y + 40 * v, 0, 255), g = std::clamp(y - 14 * u - 20 * v, 0, 255),
                bl = std::clamp(y + 50 * u, 0, 255);
            }
            // Blue is the lowest byte, as a bitmap palette stores its entries.
            extra[i] = static_cast<DWORD>(bl | (g << 8) | (r << 16));
        }
    }
    // Bytes times 8 bits times 10,000,000 time units a second, divided by the frame time: 829440
    // bytes at 400000 units give 165888000 bits a second. The product needs 64 bits, and a frame
    // time of 0 gives 0 instead of a division by zero.
    vih->dwBitRate = vih->AvgTimePerFrame
                         ? static_cast<DWORD>(std::int64_t(b.biSizeImage) * 80000000 / vih->AvgTimePerFrame)
                         : 0;
    vih->dwBitErrorRate = 0;
    mt->SetType(&MEDIATYPE_Video);
    mt->SetFormatType(&FORMAT_VideoInfo);
    mt->SetSubtype(choice.subtype);
    mt->SetTemporalCompression(FALSE);
    mt->SetSampleSize(b.biSizeImage);
    return S_OK;
}

// Called when the output type is set and again when a sample brings a new type in mid-stream. A
// type without video info leaves the old layout in force, and an unknown subtype is treated as
// RGB8.
void CMpegVideoDecoder::SetOutputFormat(const CMediaType& mt)
{
    const VIDEOINFOHEADER* vih = VideoInfo(&mt);
    const OutputChoice* choice = ChoiceOf(mt.subtype);
    if (!vih) return;
    record_.outputFormat =
        OutputFormatIndex(choice ? choice->kind : OutputSubtype::Rgb8, vih->bmiHeader.biHeight, greyscale_);
    const int bits = vih->bmiHeader.biBitCount;
    record_.outputStride = OutputStride(bits, vih->bmiHeader.biWidth);
    // The distance in bytes from the buffer's start to the target's corner: at 24 bits with left
    // 10, top 2 and a stride of 2160 it is 30 + 4320 = 4350.
    record_.targetOffset = (bits * vih->rcTarget.left + 7) / 8 + vih->rcTarget.top * record_.outputStride;
}

HRESULT CMpegVideoDecoder::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt)
{
    // Nothing is done for the input direction, as CheckInputType has already taken over its
    // values.
    if (direction == PINDIR_OUTPUT) SetOutputFormat(*mt);
    return S_OK;
}

HRESULT CMpegVideoDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    props->cBuffers = 1;
    props->cbBuffer = static_cast<LONG>(m_pOutput->MediaType().GetSampleSize());
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than it was asked for without failing, so the real values are
    // compared; a smaller buffer would be overrun by the picture.
    if (actual.cbBuffer < props->cbBuffer || actual.cBuffers < 1) return E_INVALIDARG;
    return S_OK;
}

// Brings times, core, stamps and pre-roll back to the start of a stream. The stored sequence
// header, the picture size and the output layout survive, so decoding can go on with the next
// sample.
void CMpegVideoDecoder::Reset()
{
    offset_ = 0;
    // baseTime_ at kResetTime means that no time stamp has been used yet; DeliverOnePicture passes
    // that on to the quality control.
    baseTime_ = nextStart_ = kResetTime;
    core_.Reset();
    record_.pictureCount = 0;
    record_.preRoll = 0;
    quality_.preRoll = 0;
    ring_.Clear();
    matched_ = false;
}

HRESULT CMpegVideoDecoder::StartStreaming()
{
    // The filter lock is taken before the receive lock, here and in StopStreaming. Taking them the
    // other way round elsewhere could deadlock.
    CAutoLock filter(&m_csFilter);
    CAutoLock receive(&m_csReceive);
    quality_.lateness = 0;
    record_.pictureWidth = width_;
    record_.pictureHeight = height_;
    quality_.decodeMask = 7;
    Reset();
    return S_OK;
}

// There is nothing to undo, but taking the receive lock waits until a sample in progress is
// finished.
HRESULT CMpegVideoDecoder::StopStreaming()
{
    CAutoLock filter(&m_csFilter);
    CAutoLock receive(&m_csReceive);
    return S_OK;
}

HRESULT CMpegVideoDecoder::AlterQuality(Quality q)
{
    quality_.Alter(q.Late);
    return S_OK;
}

// Makes one decode call and delivers its picture, if there is one and it is due. A call may end
// without a picture and still succeed; a failure makes the callers stop.
HRESULT CMpegVideoDecoder::DeliverOnePicture()
{
    int typeMask;
    {
        std::lock_guard lock(settingsLock_);
        typeMask = typeMask_;
    }
    quality_.BeforePicture(remaining_, nextStart_, frameDuration_, typeMask, baseTime_ != kResetTime);
    // BeforePicture has just decided what may be skipped, so its results must reach the record
    // before Decode reads it.
    record_.decodeMask = quality_.decodeMask;
    record_.preRoll = quality_.preRoll;

    Discaro::Com::Ptr<IMediaSample> sample;
    REFERENCE_TIME start = std::max<std::int64_t>(nextStart_, 0), stop = start + frameDuration_;
    // Without a sample the buffer stays null, but the decode call is still made, so that the input
    // is consumed.
    record_.outputBuffer = nullptr;
    if (SUCCEEDED(m_pOutput->GetDeliveryBuffer(sample.Out(), &start, &stop, 0)) && sample) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        record_.outputBuffer = data;
        AM_MEDIA_TYPE* changed = nullptr;
        // The downstream filter may attach a new type to the buffer. It has to be adopted before
        // decoding, since the picture is written straight into this buffer in the new layout.
        if (sample->GetMediaType(&changed) == S_OK && changed) {
            CMediaType type(*changed);
            m_pOutput->SetMediaType(&type);
            SetOutputFormat(type);
            DeleteMediaType(changed);
        }
    }
    int rc;
    try {
        rc = core_.Decode(record_);
    } catch (...) {
        // An exception counts as a call without a picture, so one damaged picture does not end the
        // stream.
        rc = kCoreOk;
        record_.noOutput = 1;
    }
    if (rc != kCoreOk) return E_OUTOFMEMORY;
    // The event carries the identifier in two parts: 0x00012305 is sent as 0x0123 and 0x05.
    if (record_.sceneStart)
        NotifyEvent(EC_SCENE_START, static_cast<LONG_PTR>((record_.sceneIdentifier >> 8) & 0xFFFF),
                    static_cast<LONG_PTR>(record_.sceneIdentifier & 0xFF));
    // A picture that was not shown wins back its frame time: a lateness of 900000 less 400000
    // leaves 500000. The comparison keeps the unsigned value from wrapping below zero.
    if (record_.noOutput && quality_.lateness > static_cast<std::uint64_t>(frameDuration_))
        quality_.lateness -= static_cast<std::uint32_t>(frameDuration_);

    // A structure of 0 is treated like 3, as a whole frame.
    const bool field = record_.pictureStructure != 3 && record_.pictureStructure != 0;
    const std::uint32_t number =
        OutputPictureNumber(record_.pictureCount, record_.reorderDelay, field ? record_.pictureStructure : 3);
    std::int64_t stamped = 0;
    // A stamp filed under this picture's number is the exact time, so the running offset starts
    // again from it.
    if (ring_.Take(number, stamped)) {
        baseTime_ = stamped;
        offset_ = 0;
        matched_ = true;
    } else if (!record_.noOutput && !matched_ && ring_.Latest(stamped)) {
        baseTime_ = stamped;
        offset_ = 0;
    } else if (!record_.noOutput) {
        // Time runs with the pictures shown: the core hands out the first
        // anchor at its own decode call, so calls without a picture must not
        // open a gap. A frame of two field pictures is shown once.
        offset_ += frameDuration_;
    }
    std::int64_t pictureStart = baseTime_ + offset_, pictureStop = pictureStart + frameDuration_;
    HRESULT hr = S_OK;
    // Pictures that end at or before time 0, or start after the stop position, are decoded but not
    // delivered.
    if (!record_.noOutput && sample && pictureStop > 0 && pictureStart <= remaining_) {
        LONG scaling;
        {
            // The value is copied so that the lock is free again before Deliver, which can block
            // for long.
            std::lock_guard lock(rateLock_);
            scaling = rateScaling_;
        }
        REFERENCE_TIME s = pictureStart, e = pictureStop;
        if (mpeg2_ && scaling) {
            const double rate = m_pInput->CurrentRate();
            if (rate > 0) {
                // At a rate of 2.0 a start of 1200000 is stamped 600000. Only the sample's times
                // are scaled; nextStart_ below stays unscaled, so the running clock does not
                // drift.
                s = static_cast<REFERENCE_TIME>(double(s) / rate);
                e = static_cast<REFERENCE_TIME>(double(e) / rate);
            }
        }
        sample->SetSyncPoint(TRUE);
        sample->SetActualDataLength(static_cast<LONG>(m_pOutput->MediaType().GetSampleSize()));
        sample->SetTime(&s, &e);
        hr = m_pOutput->Deliver(sample.Get());
    }
    nextStart_ = pictureStop;
    if (record_.pictureType == 0) matched_ = false;
    // The sample is released on return, so the record must not keep a pointer into its buffer.
    record_.outputBuffer = nullptr;
    return hr;
}

HRESULT CMpegVideoDecoder::Receive(IMediaSample* sample)
{
    if (sample->IsDiscontinuity() == S_OK) {
        Reset();
        // No limit, unless the upstream pin can tell its positions below.
        remaining_ = INT64_MAX;
        Discaro::Com::Ptr<IMediaPosition> position;
        IPin* upstream = m_pInput->GetConnected();
        // Both positions are in seconds: a stop at 60.0 with a current position of 10.0 leaves
        // 500000000 units of 100 ns.
        REFTIME current = 0, stop = 0;
        if (upstream && SUCCEEDED(upstream->QueryInterface(IID_IMediaPosition, position.OutVoid())) && position &&
            SUCCEEDED(position->get_CurrentPosition(&current)) && SUCCEEDED(position->get_StopTime(&stop)))
            remaining_ = static_cast<std::int64_t>(stop * 1e7) - static_cast<std::int64_t>(current * 1e7);
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = std::max<LONG>(sample->GetActualDataLength(), 0);
    // A stream that starts over with its own sequence header needs no stored
    // one in front: the decoder would spend a decode call on the pair and
    // the last picture would never come out.
    const std::uint8_t* first = BitstreamBuffer::FindFirstStartCode(data, data + length);
    // The length is tested before the fourth byte is read, as a start code may lie at the very end
    // of the sample.
    const bool ownHeader = first && first + 3 < data + length && first[3] == 0xB3;
    const std::uint8_t* stored = ownHeader ? nullptr : sequenceHeader_.data();
    const auto storedLength = ownHeader ? 0u : static_cast<std::uint32_t>(sequenceHeader_.size());
    const bool timed = sample->IsSyncPoint() == S_OK;
    const std::uint32_t before = core_.buffer.total;
    if (timed) {
        REFERENCE_TIME start = 0, stop = 0;
        if (FAILED(sample->GetTime(&start, &stop))) start = 0;
        // The stamp is filed under the buffer's count before feeding, and DeliverOnePicture looks
        // it up by picture number, so these two counts have to run alike.
        ring_.Stamp(start, before);
    }
    const bool fed = core_.buffer.Feed(data, data + length, stored, storedLength);
    std::int64_t unused;
    // If feeding did not raise the count, the stamp is taken out again so that it does not settle
    // on a later picture. Before the first match it stays, since Latest may still need it.
    if (timed && matched_ && core_.buffer.total == before) ring_.Take(before, unused);
    bool failed = !fed;
    int pictures = 0;
    // One pending entry is left for the next sample; EndOfStream drains it.
    while (!failed && core_.Pending() > 1) {
        if (FAILED(DeliverOnePicture())) failed = true;
        // Bounds the work for one sample, so a pending count that never falls cannot hold the
        // streaming thread for ever.
        if (++pictures >= 65536) return 2;
    }
    // A failure costs the buffered data but still returns S_OK, so the upstream filter goes on
    // sending and decoding can resume.
    if (failed) Reset();
    core_.buffer.Compact();
    return S_OK;
}

HRESULT CMpegVideoDecoder::EndOfStream()
{
    // The last picture and the held anchor come out before the reset.
    if (core_.context && core_.EndOfData()) {
        while (core_.Pending() > 0) {
            // A call that does not move the read position would repeat without end, so the loop
            // stops there.
            const std::uint8_t* before = core_.buffer.readPosition;
            if (FAILED(DeliverOnePicture()) || core_.buffer.readPosition == before) break;
        }
    }
    Reset();
    // The end is passed on only after the last pictures have gone out; a renderer told earlier
    // could finish without them.
    return CTransformFilter::EndOfStream();
}

HRESULT CMpegVideoDecoder::EndFlush()
{
    CAutoLock lock(&m_csReceive);
    // Drops data and stamps from before the flush, under the receive lock, before the base class
    // lets new samples through.
    Reset();
    return CTransformFilter::EndFlush();
}

} // namespace Nodratn2
