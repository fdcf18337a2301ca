#pragma once
// The MPEG-1/MPEG-2 video decoding core: the input buffer, the header and
// slice decoding, the frame stores and display reordering. The filter above
// asks it for one picture at a time through a DecodeRecord and receives the
// pictures to show through an OutputStage.
#include "BitstreamBuffer.h"
#include "Kernels.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Nodratn2 {

inline constexpr int kCoreOk = 0;
inline constexpr int kCoreFailed = 8;

// The request and result of one decode call.
struct DecodeRecord {
    std::int32_t pictureType = 0;
    std::int32_t temporalReference = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pictureCount = 0;
    std::int32_t noOutput = 1;
    std::int32_t reorderDelay = 0;
    std::int32_t outputFormat = 0;
    std::int32_t outputStride = 0;
    std::int32_t targetOffset = 0;
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
    std::int32_t decodeMask = 7;
    std::uint8_t* outputBuffer = nullptr;
    std::int32_t mpegPostSwitch = 0;
    std::int32_t mpegPostSwitch2 = 0;
    std::int32_t verticalDeblock = 0;
    std::int32_t horizontalDeblock = 0;
    std::int32_t temporalIir = 1;
    std::int32_t strongDiv = 64;
    std::int32_t mediumDiv = 32;
    std::int32_t weakDiv = 24;
    std::int32_t edgeThr = 32;
    std::int32_t corrThr = 8;
    std::int32_t iirMode = 1;
    std::int32_t dbMode = 3;
    std::int32_t deInterlace = 1;
    std::int32_t preRoll = 0;
    std::int32_t pictureStructure = 0;
    std::int32_t sceneStart = 0;
    std::uint32_t sceneIdentifier = 0;
};

// A planar 4:2:0 picture with the state display reordering needs, or a view
// of one field (or the frame) of another store.
class FrameStore {
public:
    FrameStore() = default;
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    std::size_t Allocate(int width, int height);
    void Clear();
    // kind 1 top field, 2 bottom field, 3 the frame.
    void SetView(const FrameStore& store, int kind);
    void ClearState()
    {
        type = 0;
        fields = 0;
        temporalReference = 0;
    }

    // Prediction into a 384-byte buffer: luma 16x16 (stride 16), then Cb and
    // Cr 8x8 (stride 8). Vectors in half samples.
    void PredictMacroblock(std::uint8_t* prediction, int x, int y, int mvx, int mvy) const;
    // The same straight into target's macroblock at (x, y) (a macroblock
    // without residual).
    void PredictMacroblockInto(FrameStore& target, int x, int y, int mvx, int mvy) const;
    // 16x8 luma and 8x4 chroma of this field view into the rows of parity
    // bottom of the buffer.
    void PredictFieldOfFrame(std::uint8_t* prediction, int bottom, int x, int yField, int mvx, int mvy) const;
    // The upper (half 0) or lower (half 1) 16x8 part of the macroblock at (x, y).
    void PredictHalf(std::uint8_t* prediction, int x, int y, int mvx, int mvy, int half) const;

    // Reconstruction; hints are the six occupancy masks; pattern has Y0 in
    // bit 5 through Cr in bit 0.
    void PutIntra(std::int16_t* coefficients, int x, int y, bool fieldDct, const std::uint32_t* hints);
    void AddInter(const std::uint8_t* prediction, std::int16_t* coefficients, int x, int y, bool fieldDct,
                  int pattern, const std::uint32_t* hints);
    void PutPrediction(const std::uint8_t* prediction, int x, int y);
    // A prediction averaged into the macroblock at (x, y).
    void AverageInto(const std::uint8_t* prediction, int x, int y);
    // The coded blocks added to a prediction already in place at (x, y).
    void AddResidual(std::int16_t* coefficients, int x, int y, bool fieldDct, int pattern, const std::uint32_t* hints);
    // The coded blocks onto their predictions; uncoded ones copied when asked.
    void AddBlocks(std::int16_t* coefficients, std::uint8_t* const* dst, const std::uint8_t* const* pred, int step,
                   int predStep, int chromaPredStep, int pattern, const std::uint32_t* hints, bool copyUncoded);

    const KernelSet* kernels = &ScalarKernels();
    std::uint8_t* allocation = nullptr;
    std::uint8_t* y = nullptr;
    std::uint8_t* cb = nullptr;
    std::uint8_t* cr = nullptr;
    int lumaStride = 0;
    int lumaRows = 0;
    int chromaStride = 0;
    int chromaRows = 0;
    // Rows kept modulo rowMask + 1 (a power of two; -1 for a whole picture):
    // a band of macroblock rows that a B picture's rows pass through.
    int rowMask = -1;
    // Where the macroblock at (x, yTop) starts: in the luma plane, and its
    // offset in both chroma planes.
    std::uint8_t* LumaAt(int x, int yTop) const { return y + std::size_t(yTop & rowMask) * lumaStride + x; }
    std::size_t ChromaAt(int x, int yTop) const
    {
        return std::size_t((yTop / 2) & (rowMask >> 1)) * chromaStride + x / 2;
    }
    int type = 0;   // 0 none, 1 I, 2 P, 3 B
    int fields = 0; // bit 0 top, bit 1 bottom
    int temporalReference = 0;

private:
    void Predict(std::uint8_t* lumaOut, int lumaOutStride, std::uint8_t* cbOut, std::uint8_t* crOut,
                 int chromaOutStride, int x, int y, int mvx, int mvy, int rows) const;
};

class DecoderContext;

// Where pictures for display go (the filter's output step) and where the
// scene pictures are offered.
class OutputStage {
public:
    virtual ~OutputStage() = default;
    virtual void OutputPicture(DecoderContext& context, FrameStore& picture) = 0;
    virtual void SceneStart(DecoderContext&, FrameStore&, std::uint32_t /*sceneIdentifier*/) {}
    virtual void RecentPicture(DecoderContext&, FrameStore&, std::uint32_t /*sceneIdentifier*/) {}
};

// The stream's own post-filter settings (a user-data record).
struct StreamPostOverride {
    bool active = false;
    int deInterlace = 0, postOn = 0, iirOn = 0, iirMode = 0, deblock1 = 0, deblock2 = 0, deblockMode = 0,
        division = 0, threshold = 0;
};

// The fast slice reader: a left-aligned window of at least 32 valid bits.
struct SliceReader {
    std::uint64_t window = 0;
    int count = 0;
    const std::uint8_t* next = nullptr;  // next 4 bytes to load
    const std::uint8_t* base = nullptr;  // 4-byte aligned start
    const std::uint8_t* limit = nullptr; // no load at or past this
};

class DecoderContext {
public:
    DecoderContext(BitstreamBuffer& buffer, std::uint32_t features);
    ~DecoderContext();
    DecoderContext(const DecoderContext&) = delete;
    DecoderContext& operator=(const DecoderContext&) = delete;

    int DecodeOnePicture(DecodeRecord& record);
    int SkipTo(int kind);
    void WaitForReference();

    // Shared with the output stage.
    OutputStage* output = nullptr;
    DecodeRecord* record = nullptr;
    const KernelSet* kernels;
    std::uint32_t features;

    // Sequence.
    int horizontalSize = 0, verticalSize = 0, aspectRatio = 0, frameRateCode = 0;
    int bitRate = 0, vbvBufferSize = 0, progressiveSequence = 1, chromaFormat = 1, lowDelay = 0;
    int mbWidth = 0, mbHeight = 0, mbPerFrame = 0, blocksPerMacroblock = 6;
    bool mpeg2 = false;
    bool sequenceNeeded = true;
    bool errorFlag = false;
    // Picture.
    int pictureCounter = -1;
    bool closedGop = false, brokenLink = false;
    int temporalReference = 0, pictureCodingType = 0;
    int fullPel[2] = {0, 0};
    int rSize[2][2] = {{0, 0}, {0, 0}};
    int intraDcPrecision = 0, pictureStructure = 3, topFieldFirst = 0, framePredFrameDct = 1;
    int concealmentMotionVectors = 0, qScaleType = 0, intraVlcFormat = 0, alternateScan = 0;
    int repeatFirstField = 0, chroma420Type = 1, progressiveFrame = 1;
    bool bottomField = false, firstField = false;
    int frameDecodeMask = 7;
    bool waitingForReference = true;
    int bFieldCounter = 0;
    bool cutShort = false;
    bool directOutput = false;
    int outputStride = 0;
    int deInterlace = 0;
    StreamPostOverride postOverride;
    std::uint32_t lastSceneNumber = 0x10000;
    std::uint32_t sceneIdentifier = 0;
    bool sceneChange = false;
    int macroblocksToDecode = 0;

    // Frame stores: F forward anchor, B, C current anchor, post filter's,
    // destination view, forward and backward field views, scratch.
    FrameStore stores[10];
    FrameStore* forward;
    FrameStore* bStore;
    FrameStore* current;
    FrameStore& postStore() { return stores[3]; }
    FrameStore& destination() { return stores[4]; }
    FrameStore& forwardTop() { return stores[5]; }
    FrameStore& forwardBottom() { return stores[6]; }
    FrameStore& backwardTop() { return stores[7]; }
    FrameStore& backwardBottom() { return stores[8]; }
    FrameStore& scratch() { return stores[9]; }
    bool forwardUsed = false, backwardUsed = false;

    std::vector<std::uint16_t> positionX, positionY;
    int lastRowTop = 0;

    // Testing and diagnostics: picture data results.
    int lastMacroblockAddress = -1;

    // The direct YUY2 route of B pictures: the rows of completed macroblock
    // rows are converted into the output buffer while the picture decodes.
    void DirectRows(const std::vector<std::uint8_t>& reached, bool final);
    int directRowsDone = 0;
    int directMacroblockRows = 0;

    // Such a B picture is not kept whole: it is decoded into a band of
    // kBandRows macroblock rows (bandStore, rows bandLow on), which stays in
    // the cache beside the two references and the output rows. A macroblock
    // row below the band needs the lowest row converted and its slot freed
    // first (BandMove); an earlier row, which only a broken stream writes
    // again, goes into the unused B store instead. Two rows are enough (the
    // output rows that read a row also read only the next); at 720 pixels
    // they fit the first-level cache.
    static constexpr int kBandRows = 2;
    void BandRow(int row, std::vector<std::uint8_t>& reached)
    {
        if (static_cast<unsigned>(row - bandLow) >= unsigned(kBandRows) || !bandInside) BandMove(row, reached);
    }
    void BandMove(int row, std::vector<std::uint8_t>& reached);
    void BandFinish(std::vector<std::uint8_t>& reached);
    bool banded = false;
    bool bandInside = false;
    int bandLow = 0;
    FrameStore bandStore;

private:
    friend class SliceDecoder;
    void ParseSequenceHeader();
    void ParseExtensionsAndUserData(bool afterSequenceHeader = false);
    void ParseSequenceExtension();
    void ParseQuantMatrixExtension();
    void ParsePictureCodingExtension();
    void ParseUserData();
    void ParseGopHeader();
    int ParsePicture(DecodeRecord& rec);
    int PictureData();
    void SetUpStores();
    int DisplayOrder();
    int FlushAnchor();
    void Output(FrameStore& store);
    void BuildScanTables();
    void LoadMatrix(std::uint8_t* matrix);
    void LoadIntraAndNonIntraMatrices();
    void ConcealRows(int from, int to, std::vector<std::uint8_t>& reached);

    BitstreamBuffer& buffer_;
    HeaderReader reader_;
    std::uint8_t matrixStore_[4][64];
    const std::uint8_t* matrices_[4]; // intra luma, non-intra luma, intra chroma, non-intra chroma
    std::uint8_t defaultNonIntra_[64];

public:
    // Per picture: [intra luma, intra chroma, non-intra luma, non-intra chroma]
    // scan position | weight << 16.
    std::uint32_t weightedScan[4][64];
    int quantiserTable = 0;
};

class DecoderCore {
public:
    // features: the processor's word, or one given to choose the kernels.
    DecoderCore();
    explicit DecoderCore(std::uint32_t features);
    ~DecoderCore();
    DecoderCore(const DecoderCore&) = delete;
    DecoderCore& operator=(const DecoderCore&) = delete;

    void Reset();
    int Decode(DecodeRecord& record);
    // End of the stream: the last picture becomes complete and the held
    // anchor is flushed by the decode calls that follow while Pending().
    bool EndOfData();
    std::uint32_t Pending() const { return buffer.pending; }

    BitstreamBuffer buffer;
    std::unique_ptr<DecoderContext> context;
    bool mmx = false;
};

} // namespace Nodratn2
