/*
 * Decodes an MPEG-1 or MPEG-2 video stream one picture per call, from start codes down to finished
 * frames. Headers fill the context's fields, slice decoding writes into one of three frame stores,
 * and display ordering decides which store goes out. Reference pictures alternate between two
 * stores and are normally shown when the next reference is complete, while B pictures use the
 * third and are shown at once. B pictures can also be written straight to the caller's buffer,
 * through a small band of macroblock rows if it can be allocated. A sequence header must have
 * sized the stores before pictures are decoded.
 */
#include "CpuFeatures.h"
#include "DecoderCore.h"
#include "SliceDecoder.h"
#include "Tables.h"
#include "Yuy2.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Nodratn2 {

namespace {

constexpr int kLevelPicture = 3;
constexpr int kLevelSequence = 5;
// Pictures larger than main level's area are refused like a failed
// allocation (a narrow picture may still be tall).
constexpr long kMaxArea = 1920L * 1152L;

} // namespace

DecoderContext::DecoderContext(BitstreamBuffer& buffer, std::uint32_t featureWord)
    : kernels(&KernelsFor(featureWord)), features(featureWord), forward(&stores[0]), bStore(&stores[1]),
      current(&stores[2]), buffer_(buffer), reader_(buffer.readPosition, buffer.writePosition, buffer.bitOffset)
{
    for (auto& s : stores) s.kernels = kernels;
    bandStore.kernels = kernels;
    std::memset(defaultNonIntra_, 16, sizeof defaultNonIntra_);
    std::memset(matrixStore_, 16, sizeof matrixStore_);
    // Slots 0 and 1 are intra and non-intra for luma, 2 and 3 the same for chroma. They are
    // pointers, so a chroma slot can share the luma matrix until it gets its own.
    matrices_[0] = matrices_[2] = GetTables().defaultIntra;
    matrices_[1] = matrices_[3] = defaultNonIntra_;
    std::memset(weightedScan, 0, sizeof weightedScan);
    scratch().Allocate(16, 16);
}

DecoderContext::~DecoderContext() = default;

// Clearing the state of all three stores also drops a reference still waiting to be shown, so
// nothing decoded before this point is output later.
void DecoderContext::WaitForReference()
{
    waitingForReference = true;
    forward->ClearState();
    bStore->ClearState();
    current->ClearState();
}

// Returns the first start code at which the wanted level can resume and leaves it unread, so the
// caller can parse or skip it. End of data (-1) and 0x1B4 stop the search at every level.
int DecoderContext::SkipTo(int kind)
{
    for (;;) {
        const int code = reader_.NextStartCode();
        if (code == -1 || code == 0x1B4) return code;
        const bool pictureLevel = code == 0x1B3 || code == 0x1B8 || code == 0x100 || code == 0x1B7;
        if (kind == kLevelPicture || kind == 4) {
            if (pictureLevel) return code;
        } else if (kind == kLevelSequence) {
            if (code == 0x1B3 || code == 0x1B7) return code;
            // While a sequence header is still needed, group and picture headers are passed over,
            // because there are no stores of a valid size to decode into.
            if (!sequenceNeeded && (code == 0x1B8 || code == 0x100)) return code;
        } else if (pictureLevel || (code >= 0x101 && code <= 0x1AF)) {
            return code;
        }
        reader_.SkipBits(32);
    }
}

void DecoderContext::LoadMatrix(std::uint8_t* matrix)
{
    const Tables& t = GetTables();
    // The 64 weights arrive in the order of scan[0], whatever scan the picture uses, and are
    // stored by coefficient position. BuildScanTables can therefore look them up through either
    // scan.
    for (int i = 0; i < 64; ++i) matrix[t.scan[0][i]] = static_cast<std::uint8_t>(reader_.GetBits(8));
}

// The two flagged matrices of a sequence header or quant matrix extension:
// each serves luma and chroma until a chroma matrix of its own comes.
void DecoderContext::LoadIntraAndNonIntraMatrices()
{
    if (reader_.GetBit()) {
        LoadMatrix(matrixStore_[0]);
        matrices_[0] = matrices_[2] = matrixStore_[0];
    }
    if (reader_.GetBit()) {
        LoadMatrix(matrixStore_[1]);
        matrices_[1] = matrices_[3] = matrixStore_[1];
    }
}

void DecoderContext::ParseSequenceHeader()
{
    if (reader_.GetAligned32() != 0x1B3) {
        SkipTo(kLevelSequence);
        return;
    }
    // Each sequence header brings back the default matrices first, so matrices loaded under an
    // earlier header do not survive one that carries none.
    matrices_[0] = matrices_[2] = GetTables().defaultIntra;
    matrices_[1] = matrices_[3] = defaultNonIntra_;
    mpeg2 = false;
    const int previousWidth = horizontalSize, previousHeight = verticalSize;
    horizontalSize = static_cast<int>(reader_.GetBits(12));
    verticalSize = static_cast<int>(reader_.GetBits(12));
    aspectRatio = static_cast<int>(reader_.GetBits(4));
    frameRateCode = static_cast<int>(reader_.GetBits(4));
    bitRate = static_cast<int>(reader_.GetBits(18));
    if (!reader_.GetBit()) errorFlag = true;
    vbvBufferSize = static_cast<int>(reader_.GetBits(10));
    reader_.SkipBits(1);
    LoadIntraAndNonIntraMatrices();
    // This has to come before the size calculation: a sequence extension adds the high size bits
    // and sets progressiveSequence, which changes how rows are rounded.
    ParseExtensionsAndUserData(true);
    if (!mpeg2) {
        lowDelay = 0;
        progressiveSequence = 1;
        chromaFormat = 1;
    }
    const int width = (horizontalSize + 15) / 16;
    // Interlaced MPEG-2 rounds to an even number of macroblock rows so that each field gets whole
    // ones: 496 lines give 31 rows when progressive, but 2 x (527 / 32) = 32 when interlaced.
    const int height = (mpeg2 && !progressiveSequence) ? 2 * ((verticalSize + 31) / 32) : (verticalSize + 15) / 16;
    blocksPerMacroblock = chromaFormat == 2 ? 8 : chromaFormat == 3 ? 12 : 6;
    // A repeated header with the same dimensions keeps the stores and their references. A change
    // in the rounded rows alone, as when the progressive flag flips, still reallocates.
    if (horizontalSize != previousWidth || verticalSize != previousHeight || width != mbWidth ||
        height != mbHeight || !stores[0].y) {
        mbWidth = width;
        mbHeight = height;
        mbPerFrame = mbWidth * mbHeight;
        // Pictures of the old size are neither shown nor referenced.
        WaitForReference();
        bool ok = horizontalSize > 0 && verticalSize > 0 && long(horizontalSize) * verticalSize <= kMaxArea;
        for (int i = 0; ok && i < 3; ++i) ok = stores[i].Allocate(16 * mbWidth, 16 * mbHeight) != 0;
        if (ok) {
            current->Clear();
            positionX.resize(static_cast<std::size_t>(mbPerFrame));
            positionY.resize(static_cast<std::size_t>(mbPerFrame));
            for (int a = 0; a < mbPerFrame; ++a) {
                positionX[static_cast<std::size_t>(a)] = static_cast<std::uint16_t>(16 * (a % mbWidth));
                positionY[static_cast<std::size_t>(a)] = static_cast<std::uint16_t>(16 * (a / mbWidth));
            }
            lastRowTop = 16 * mbHeight - 16;
        } else {
            // Forget the size, so the next sequence header tries again.
            horizontalSize = verticalSize = 0;
            mbWidth = mbHeight = mbPerFrame = 0;
            frameDecodeMask = 7;
            sequenceNeeded = true;
            return;
        }
    }
    sequenceNeeded = false;
    frameDecodeMask = 7;
}

void DecoderContext::ParseExtensionsAndUserData(bool afterSequenceHeader)
{
    for (;;) {
        // Searching for the next start code also passes over whatever an extension left unread,
        // including the whole body of an unhandled id. The loop ends on the first other start code
        // and leaves it for the caller.
        const int code = reader_.NextStartCode();
        if (code == 0x1B5) {
            reader_.SkipBits(32);
            const int id = static_cast<int>(reader_.GetBits(4));
            // Sizes and formats change only with a sequence header, which
            // sizes the stores; a stray sequence extension is passed over.
            if (id == 1 && afterSequenceHeader)
                ParseSequenceExtension();
            else if (id == 3)
                ParseQuantMatrixExtension();
            else if (id == 8)
                ParsePictureCodingExtension();
        } else if (code == 0x1B2) {
            reader_.SkipBits(32);
            ParseUserData();
        } else {
            return;
        }
    }
}

void DecoderContext::ParseSequenceExtension()
{
    mpeg2 = true;
    reader_.SkipBits(8);
    progressiveSequence = static_cast<int>(reader_.GetBit());
    chromaFormat = static_cast<int>(reader_.GetBits(2));
    // The extension carries the bits above the header's 12-bit sizes: a 2-bit value of 1 adds
    // 4096. Adding is correct only because the header has just set the low parts, so this must run
    // once per sequence header.
    horizontalSize += static_cast<int>(reader_.GetBits(2)) << 12;
    verticalSize += static_cast<int>(reader_.GetBits(2)) << 12;
    bitRate += static_cast<int>(reader_.GetBits(12)) << 18;
    if (!reader_.GetBit()) errorFlag = true;
    vbvBufferSize += static_cast<int>(reader_.GetBits(8)) * 1024;
    lowDelay = static_cast<int>(reader_.GetBit());
    reader_.SkipBits(7);
}

void DecoderContext::ParseQuantMatrixExtension()
{
    LoadIntraAndNonIntraMatrices();
    // The chroma matrices must come last, since loading a luma matrix above also points the
    // matching chroma slot at it.
    if (reader_.GetBit()) {
        LoadMatrix(matrixStore_[2]);
        matrices_[2] = matrixStore_[2];
    }
    if (reader_.GetBit()) {
        LoadMatrix(matrixStore_[3]);
        matrices_[3] = matrixStore_[3];
    }
}

void DecoderContext::ParsePictureCodingExtension()
{
    mpeg2 = true;
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 2; ++t) {
            // These four values replace the ones ParsePicture took from the picture header, which
            // is why extensions are parsed after that header.
            const int code = static_cast<int>(reader_.GetBits(4));
            // 0 is forbidden and 15 means unused: keep the shifts defined.
            rSize[s][t] = code == 0 ? 0 : code - 1;
        }
    intraDcPrecision = static_cast<int>(reader_.GetBits(2));
    pictureStructure = static_cast<int>(reader_.GetBits(2));
    topFieldFirst = static_cast<int>(reader_.GetBit());
    framePredFrameDct = static_cast<int>(reader_.GetBit());
    concealmentMotionVectors = static_cast<int>(reader_.GetBit());
    qScaleType = static_cast<int>(reader_.GetBit());
    intraVlcFormat = static_cast<int>(reader_.GetBit());
    alternateScan = static_cast<int>(reader_.GetBit());
    repeatFirstField = static_cast<int>(reader_.GetBit());
    chroma420Type = static_cast<int>(reader_.GetBit());
    progressiveFrame = static_cast<int>(reader_.GetBit());
    if (reader_.GetBit()) reader_.SkipBits(20);
    bottomField = pictureStructure == 2;
    firstField = pictureStructure != 3 && topFieldFirst == (bottomField ? 1 : 0);
}

void DecoderContext::ParseUserData()
{
    for (;;) {
        const std::uint32_t id = reader_.PeekAligned32();
        if (reader_.Position() + 4 > reader_.End()) return;
        if (id == 0x03001D0D) {
            reader_.SkipBits(32);
            StreamPostOverride o;
            o.deInterlace = static_cast<int>(reader_.GetBit());
            o.postOn = static_cast<int>(reader_.GetBit());
            if (o.postOn) {
                o.iirOn = static_cast<int>(reader_.GetBit());
                if (o.iirOn) o.iirMode = static_cast<int>(reader_.GetBits(2));
                o.deblock1 = static_cast<int>(reader_.GetBit());
                o.deblock2 = static_cast<int>(reader_.GetBit());
                if (o.deblock1 || o.deblock2) {
                    o.deblockMode = static_cast<int>(reader_.GetBits(2));
                    o.division = static_cast<int>(reader_.GetBits(8));
                    if (o.deblockMode == 1 || o.deblockMode == 2) o.threshold = static_cast<int>(reader_.GetBits(8));
                }
            }
            // The override is replaced as a whole, so settings this block leaves out do not linger
            // from an earlier block.
            postOverride = o;
            if (reader_.PeekBits(8) == 0x50) {
                reader_.SkipBits(8);
                postOverride.active = true;
            }
        } else if (id == 0x515A5257 || id == 0x01020304) {
            reader_.SkipBits(32);
            if (reader_.GetBits(8) != 1) return;
            const std::uint32_t raw = reader_.GetBits(16);
            // Swaps the two bytes: 0x3412 as read becomes 0x1234.
            const std::uint32_t number = ((raw & 0xFF) << 8) | (raw >> 8);
            if (!reader_.GetBit()) errorFlag = true;
            const std::uint32_t tag = reader_.GetBits(7);
            const std::uint32_t f = (frameRateCode == 2 ? 1u : 0u) | (aspectRatio == 3 ? 2u : 0u);
            // Packs the flags above the number and the tag below it: f = 1, number 0x1234 and tag
            // 5 give 0x01123405.
            sceneIdentifier = ((f << 16) + number) * 256 + tag;
            if (number != lastSceneNumber) sceneChange = true;
            lastSceneNumber = number;
        } else {
            return;
        }
    }
}

void DecoderContext::ParseGopHeader()
{
    // ParsePicture increments before use, so the first picture of the group counts as 0, in step
    // with temporal references that restart there.
    pictureCounter = -1;
    reader_.SkipBits(32);
    reader_.SkipBits(1 + 5 + 6);
    if (!reader_.GetBit()) errorFlag = true;
    reader_.SkipBits(6 + 6);
    closedGop = reader_.GetBit() != 0;
    brokenLink = reader_.GetBit() != 0;
    // After a broken link in an open group, leading B pictures may refer to a picture that is
    // gone. The flag keeps those that use forward prediction from being shown.
    if (brokenLink && !closedGop) waitingForReference = true;
    ParseExtensionsAndUserData();
}

void DecoderContext::BuildScanTables()
{
    const Tables& t = GetTables();
    const std::uint8_t* scan = t.scan[alternateScan ? 1 : 0];
    // Order: intra luma, intra chroma, non-intra luma, non-intra chroma.
    const std::uint8_t* m[4] = {matrices_[0], matrices_[2], matrices_[1], matrices_[3]};
    // Each entry holds the coefficient position in the low half and its weight in the high half:
    // position 8 with weight 16 is 0x00100008. The tables are rebuilt for every picture, because
    // matrices and scan may both have changed.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 64; ++i) weightedScan[k][i] = scan[i] | (std::uint32_t(m[k][scan[i]]) << 16);
}

void DecoderContext::Output(FrameStore& store)
{
    if (output) output->OutputPicture(*this, store);
}

// Outputs the reference picture still held back for reordering, for use where no later reference
// will push it out. Returns its type, or 0 when there is no complete frame to show.
int DecoderContext::FlushAnchor()
{
    if (current->fields != 3) return 0;
    Output(*current);
    if (record) record->reorderDelay = bFieldCounter / 2 + 1;
    const int type = current->type;
    current->ClearState();
    return type;
}

void DecoderContext::SetUpStores()
{
    FrameStore* target;
    const int ps = pictureStructure;
    if (pictureCodingType == 3) {
        if (ps == 3 || firstField) bStore->ClearState();
        bStore->fields |= ps;
        if (bStore->type != 1) bStore->type = 3;
        bStore->temporalReference = temporalReference;
        target = bStore;
    } else {
        // A second field joins the frame already in current. Swapping the stores again here would
        // split the two fields of one frame.
        const bool secondField = current->temporalReference == temporalReference && ps != 3 && !firstField;
        if (!secondField) {
            // The last reference becomes the forward one, and the older store is reused for the
            // new picture.
            std::swap(forward, current);
            current->ClearState();
        }
        current->fields |= ps;
        if (current->type != 1) current->type = pictureCodingType;
        current->temporalReference = temporalReference;
        target = current;
    }
    destination().SetView(*target, ps);
    // The second field of a P frame may predict from the first field of the same frame. The
    // opposite parity therefore comes from current, and the parity being decoded comes from the
    // previous reference.
    if (pictureCodingType == 2 && ps != 3 && !firstField && current->fields == 3) {
        if (ps == 1) {
            forwardTop().SetView(*forward, 1);
            forwardBottom().SetView(*current, 2);
        } else {
            forwardTop().SetView(*current, 1);
            forwardBottom().SetView(*forward, 2);
        }
    } else {
        forwardTop().SetView(*forward, 1);
        forwardBottom().SetView(*forward, 2);
    }
    backwardTop().SetView(*current, 1);
    backwardBottom().SetView(*current, 2);
    forwardUsed = backwardUsed = false;
}

// Returns the type of the picture that became due for display, or 0 if none did. Clearing a
// store's state after output prevents showing it twice, while its pixels stay available for
// prediction.
int DecoderContext::DisplayOrder()
{
    if (record) record->reorderDelay = 0;
    if (pictureCodingType == 3) {
        if (waitingForReference && forwardUsed) return 0;
        if (bStore->fields != 3) return 0;
        const int type = bStore->type;
        // With direct output the rows are already in the caller's buffer, so only the state is
        // cleared.
        if (!directOutput) Output(*bStore);
        bStore->ClearState();
        return type;
    }
    if (current->fields != 3) return 0;
    // A non-empty state means the previous reference has not been shown. It is due now that the
    // next one is complete, since the B pictures between them in display order follow in the
    // stream.
    if (forward->type != 0 || forward->fields != 0) {
        if (forward->fields != 3) return 0;
        Output(*forward);
        if (record) record->reorderDelay = bFieldCounter / 2 + 1;
        const int type = forward->type;
        forward->ClearState();
        return type;
    }
    // With nothing older waiting, a reference can go out at once if its temporal reference matches
    // the count: 0 against 0 is shown, 2 against 0 waits for its B pictures. Two field pictures
    // make one frame, hence the halving.
    const int counter = pictureStructure == 3 ? pictureCounter : pictureCounter / 2;
    if (current->temporalReference != counter) return 0;
    Output(*current);
    const int type = current->type;
    current->ClearState();
    return type;
}

// Macroblocks a damaged slice did not reach would keep the reused store's
// older picture; the forward reference at the same place is nearer.
void DecoderContext::DirectRows(const std::vector<std::uint8_t>& reached, bool final)
{
    if (!record || !record->outputBuffer) return;
    const Yuy2Mode mode = progressiveFrame ? Yuy2Mode::Frame : deInterlace ? Yuy2Mode::Deinterlaced : Yuy2Mode::Fields;
    const FrameStore& picture = *bStore;
    // Only an unbroken run of complete rows from the top counts. A single missing macroblock holds
    // back everything below it until it is concealed.
    while (directMacroblockRows < mbHeight) {
        bool whole = true;
        for (int a = directMacroblockRows * mbWidth; whole && a < (directMacroblockRows + 1) * mbWidth; ++a)
            whole = reached[static_cast<std::size_t>(a)] != 0;
        if (!whole) break;
        ++directMacroblockRows;
    }
    const int width = std::min({horizontalSize, picture.lumaStride, record->pictureWidth}) & ~1;
    const int height = std::min({verticalSize, picture.lumaRows, record->pictureHeight}) & ~1;
    // Interlaced modes interpolate with rows of the next macroblock row.
    int limit = final ? height : 16 * directMacroblockRows - (mode == Yuy2Mode::Frame ? 0 : 4);
    // Three complete macroblock rows allow 48 output rows in Frame mode and 44 in the others.
    // Before the first row is complete the interlaced limit is -4, which returns here.
    if (limit <= directRowsDone || width <= 0) return;
    Yuy2Rows(*kernels, mode, banded ? bandStore : picture, record->outputBuffer, outputStride, width, height,
             directRowsDone, limit);
    directRowsDone = limit;
}

void DecoderContext::ConcealRows(int from, int to, std::vector<std::uint8_t>& reached)
{
    FrameStore view;
    // The view uses the picture's own structure, so a field is concealed from the forward
    // picture's field of the same parity.
    view.SetView(*forward, pictureStructure);
    alignas(16) std::uint8_t prediction[384];
    // A field picture's list holds the field's macroblocks only.
    const int end = std::min(std::min(to, mbHeight) * mbWidth, static_cast<int>(reached.size()));
    for (int a = std::max(from, 0) * mbWidth; a < end; ++a) {
        if (reached[static_cast<std::size_t>(a)]) continue;
        const int x = positionX[static_cast<std::size_t>(a)], y = positionY[static_cast<std::size_t>(a)];
        view.PredictMacroblock(prediction, x, y, 0, 0);
        destination().PutPrediction(prediction, x, y);
        // Marking the macroblock keeps it from being concealed twice and lets DirectRows count its
        // row as complete.
        reached[static_cast<std::size_t>(a)] = 1;
    }
}

// The lowest row's slot is free once the output rows that read it are
// written: those interpolated across its lower edge need the next row whole,
// so both are made whole (concealed where the stream left them out) first.
void DecoderContext::BandMove(int row, std::vector<std::uint8_t>& reached)
{
    // A row that has already left the band has been output, so a late slice for it goes to bStore
    // and cannot overwrite a slot now used by another row.
    if (row < bandLow) {
        if (bandInside) destination().SetView(*bStore, 3);
        bandInside = false;
        return;
    }
    if (!bandInside) destination().SetView(bandStore, 3);
    bandInside = true;
    // Moves one row at a time even when slices jump ahead, so every row is written out before its
    // slot is reused.
    while (row >= bandLow + kBandRows) {
        // Rows below directMacroblockRows are known whole.
        ConcealRows(std::max(bandLow, directMacroblockRows), bandLow + 2, reached);
        DirectRows(reached, false);
        ++bandLow;
    }
}

// The rows the slices left out, row by row through the band, then the
// picture's last output rows.
void DecoderContext::BandFinish(std::vector<std::uint8_t>& reached)
{
    for (int row = bandLow; row < mbHeight; ++row) {
        // The band must move first: this selects it as the destination and frees the slot that the
        // concealed row is then written into.
        BandMove(row, reached);
        ConcealRows(row, row + 1, reached);
    }
    DirectRows(reached, true);
}

int DecoderContext::PictureData()
{
    SetUpStores();
    SliceDecoder slices(*this);
    slices.reached.assign(static_cast<std::size_t>(macroblocksToDecode), 0);
    banded = directOutput && pictureCodingType == 3;
    if (banded) {
        bandStore.rowMask = -1;
        banded = bandStore.Allocate(16 * mbWidth, 16 * kBandRows) != 0;
        // The mask wraps picture rows into the band, which requires 16 x kBandRows to be a power
        // of two.
        bandStore.rowMask = 16 * kBandRows - 1;
        bandLow = 0;
        bandInside = false;
        if (banded) BandMove(0, slices.reached);
    }
    // The slice decoder reads the bits itself from here on. Detach returns its final position,
    // which must go back into reader_ before any further header is parsed.
    slices.Attach(buffer_.readPosition, buffer_.bitOffset, buffer_.writePosition);
    int next = -1;
    const int last = slices.DecodeSlices(next);
    std::uint8_t* position;
    std::uint32_t bitOffset;
    slices.Detach(position, bitOffset);
    if (position > buffer_.writePosition) {
        position = buffer_.writePosition;
        bitOffset = 0;
    }
    reader_.SetPosition(position, bitOffset);
    lastMacroblockAddress = last;
    // Data that ends, or a sequence end code, before the last macroblock discards the picture:
    // zero fields keep DisplayOrder from showing it. If another start code follows instead, the
    // gaps are concealed and the picture is kept.
    if (last < macroblocksToDecode - 1 && (next == -1 || next == 0x1B7)) {
        if (pictureCodingType == 3) {
            bStore->fields = 0;
            cutShort = true;
        } else {
            current->fields = 0;
        }
    }
    if (banded) {
        // A picture cut short is not shown.
        if (bStore->fields == 3) BandFinish(slices.reached);
        return DisplayOrder();
    }
    bool complete = true;
    for (std::uint8_t r : slices.reached) complete &= r != 0;
    if (!complete) ConcealRows(0, mbHeight, slices.reached);
    // Reached with directOutput when the band could not be allocated: the picture was decoded
    // whole into bStore and is written in one go.
    if (directOutput && pictureCodingType == 3 && bStore->fields == 3) DirectRows(slices.reached, true);
    return DisplayOrder();
}

int DecoderContext::ParsePicture(DecodeRecord& rec)
{
    deInterlace = postOverride.active ? postOverride.deInterlace : rec.deInterlace;
    reader_.SkipBits(32);
    sceneChange = false;
    ++pictureCounter;
    temporalReference = static_cast<int>(reader_.GetBits(10));
    pictureCodingType = static_cast<int>(reader_.GetBits(3));
    reader_.SkipBits(16);
    if (pictureCodingType == 2 || pictureCodingType == 3) {
        fullPel[0] = static_cast<int>(reader_.GetBit());
        const int code = static_cast<int>(reader_.GetBits(3));
        rSize[0][0] = rSize[0][1] = code == 0 ? 0 : code - 1;
    }
    if (pictureCodingType == 3) {
        fullPel[1] = static_cast<int>(reader_.GetBit());
        const int code = static_cast<int>(reader_.GetBits(3));
        rSize[1][0] = rSize[1][1] = code == 0 ? 0 : code - 1;
    }
    while (reader_.GetBit() && reader_.Position() < reader_.End()) reader_.SkipBits(8);
    ParseExtensionsAndUserData();
    // MPEG-1 has no picture coding extension, so its fixed properties are set here: progressive
    // frame pictures with frame prediction and the plain scan.
    if (!mpeg2) {
        intraDcPrecision = 0;
        pictureStructure = 3;
        framePredFrameDct = 1;
        concealmentMotionVectors = 0;
        qScaleType = 0;
        intraVlcFormat = 0;
        alternateScan = 0;
        topFieldFirst = 0;
        repeatFirstField = 0;
        chroma420Type = 1;
        progressiveFrame = 1;
        firstField = false;
        bottomField = false;
    }
    const bool field = pictureStructure != 3;
    // Whole macroblock rows of a field: an odd row count (only a broken
    // stream has one) leaves the last row out rather than passing the view.
    macroblocksToDecode = field ? mbWidth * (mbHeight / 2) : mbPerFrame;
    directOutput = false;
    BuildScanTables();
    if (pictureCodingType == 3) bFieldCounter += field ? 1 : 2;
    rec.pictureCount += 1;
    rec.width = horizontalSize;
    rec.height = verticalSize;
    rec.temporalReference = temporalReference;
    rec.pictureType = pictureCodingType;
    rec.pictureStructure = pictureStructure;
    // The mask is taken at the first field and kept for the second, so a mask changed between
    // calls cannot split a frame.
    if (!field || firstField) frameDecodeMask = rec.decodeMask;

    bool skip;
    switch (pictureCodingType) {
    case 1:
        skip = !(frameDecodeMask & 1);
        break;
    case 2:
        skip = !(frameDecodeMask & 2) || (waitingForReference && current->type != 1);
        break;
    case 3:
        skip = !(frameDecodeMask & 4);
        break;
    default:
        skip = true;
    }
    if (chromaFormat != 1 || pictureStructure == 0) skip = true;
    // The second field of a frame whose first field was decoded is decoded
    // too, so the frame is never left with one field.
    if (field && !firstField && chromaFormat == 1 && pictureCodingType >= 1 && pictureCodingType <= 3) {
        const FrameStore* against = pictureCodingType == 3 ? bStore : current;
        if ((against->fields == 1 || against->fields == 2) && against->temporalReference == temporalReference &&
            (pictureCodingType == 3 ? against->type == 3 : true))
            skip = false;
    }
    if (skip) {
        // Skipping a reference breaks the chain: the held one is shown now, and decoding waits for
        // a new start. A skipped B picture needs none of this, as nothing is predicted from it.
        if (pictureCodingType == 1 || pictureCodingType == 2) {
            const int out = FlushAnchor();
            rec.noOutput = out ? 0 : 1;
            waitingForReference = true;
            bFieldCounter = 0;
        }
        return SkipTo(kLevelPicture) == -1 ? 0 : 1;
    }
    const bool postSwitch = mpeg2 ? rec.mpegPostSwitch2 != 0 : rec.mpegPostSwitch != 0;
    // Only when the macroblock area fits the output: a height short of whole
    // macroblock rows or a larger size in the stream goes the checked way.
    directOutput = rec.outputFormat == 1 && !postSwitch && rec.outputBuffer && !rec.preRoll &&
        horizontalSize == 16 * mbWidth && !(postOverride.active && postOverride.postOn) && !field &&
        std::uint32_t(16 * mbHeight) <= std::uint32_t(rec.pictureHeight) &&
        std::uint32_t(32 * mbWidth) <= std::uint32_t(rec.outputStride);
    outputStride = rec.outputStride;
    directRowsDone = 0;
    directMacroblockRows = 0;
    const int result = PictureData();
    if (result == 1) waitingForReference = false;
    rec.noOutput = (result == 0 ? 1 : 0) | (cutShort ? 3 : 0);
    // Reset only after DisplayOrder has used the count: two B frames between references make 4
    // fields and a reorderDelay of 4 / 2 + 1 = 3.
    if (pictureCodingType == 1 || pictureCodingType == 2) bFieldCounter = 0;
    if (pictureCodingType == 1 && output) {
        if (sceneChange) {
            output->SceneStart(*this, *current, sceneIdentifier);
            rec.sceneStart = 1;
            rec.sceneIdentifier = sceneIdentifier;
        } else {
            output->RecentPicture(*this, *current, sceneIdentifier);
        }
    } else if (pictureCodingType == 1 && sceneChange) {
        rec.sceneStart = 1;
        rec.sceneIdentifier = sceneIdentifier;
    }
    return reader_.NextStartCode() == -1 ? 0 : 1;
}

// Handles at most one picture and returns 0 when the data runs out, otherwise 1. Whether a picture
// was shown is reported separately in rec.noOutput, which starts at 1 so that early returns report
// none.
int DecoderContext::DecodeOnePicture(DecodeRecord& rec)
{
    record = &rec;
    if (buffer_.readPosition > buffer_.writePosition) {
        buffer_.readPosition = buffer_.writePosition;
        buffer_.bitOffset = 0;
    }
    cutShort = false;
    rec.noOutput = 1;
    rec.sceneStart = 0;
    int code = SkipTo(kLevelPicture);
    if (code == -1 || code == 0x1B4) return 0;
    if (code == 0x1B7) {
        const int out = FlushAnchor();
        // The end code is consumed here, otherwise the next call would stop at it again.
        reader_.SkipBits(32);
        rec.temporalReference = 0;
        rec.pictureType = 0;
        rec.noOutput = out ? 0 : 1;
        waitingForReference = true;
        return 1;
    }
    if (code == 0x1B3) {
        ParseSequenceHeader();
        code = reader_.NextStartCode();
        if (code == -1) return 0;
    }
    // Still set if no usable sequence header has come, including when the one just parsed failed
    // to allocate its stores.
    if (sequenceNeeded) {
        code = SkipTo(kLevelSequence);
        rec.noOutput = 1;
        return code == -1 || code == 0x1B4 ? 0 : 1;
    }
    if (code == 0x1B8) {
        ParseGopHeader();
        code = reader_.NextStartCode();
        if (code == -1) return 0;
    }
    if (code == 0x100) return ParsePicture(rec);
    code = SkipTo(kLevelPicture);
    rec.noOutput = 1;
    return code == -1 ? 0 : 1;
}

} // namespace Nodratn2
