#pragma once
// Sub-picture units: run-length coded 2-bit bitmaps with their display
// control sequences, encoded from palette BMPs (the pixel code is the
// palette index AND 3), laid out, and written as a unit file, a file of
// 2048-byte program-stream packs and a small index beside the first bitmap.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "MuxNavPack.h"
#include "cdvdbaseclasses.h"

namespace Orbisant {

inline constexpr std::int32_t kSpuMaximum = 53220;
inline constexpr int kSpuLineBits = 1440;

// A failure without a text of its own: the COM method reports it as its
// unexpected failure.
class ORBISANT_API CSpuFailure : public std::exception {
public:
    ~CSpuFailure() override;
    const char* what() const noexcept override;
};

// An indexed picture, rows from the top line down.
struct SpuPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices; // width * height palette indices
};

// Reads a 4- or 8-bit palette BMP keeping its indices; raises 163 when the
// file cannot be opened, 161 when it is no BMP, the depth message above 8
// bits or below 4.
ORBISANT_API SpuPicture LoadSpuBitmap(const std::u16string& path);

// The run-length coder of one picture (both fields, top field first).
class ORBISANT_API CRunLengthCoder {
public:
    CRunLengthCoder();
    void Reset();
    void PutPixel(int code);
    void EndLine();
    void Encode(const SpuPicture& picture);
    const std::uint8_t* Data() const { return m_data.data(); }
    std::int32_t Size() const { return m_used + (m_bit != 0 ? 1 : 0); }
    std::int32_t BottomOffset() const { return m_bottom; }

private:
    void PutBits(std::uint32_t value, int bits);
    void Flush();
    std::vector<std::uint8_t> m_data;
    std::int32_t m_used = 0;
    int m_bit = 0;
    int m_lineBits = 0;
    int m_runColour = -1;
    int m_runLength = 0;
    std::int32_t m_bottom = 0;
};

// One bitmap of a unit: its path arrives as hex (as SetText sends text).
class ORBISANT_API CPxdField : public CDvdField {
public:
    CPxdField() : CDvdField(u"PXD") { }
    void SetHex(std::u16string_view hex) override;
    std::uint32_t GetSize() override;
    void Write(std::uint8_t*& cursor) override;
    void EncodeBitmap();
    void Encode(const SpuPicture& picture);
    void Offset(std::int32_t position);

    const std::u16string& GetPath() const { return m_path; }
    std::int32_t Top() const { return m_top; }
    std::int32_t Bottom() const { return m_bottomAt; }

private:
    std::u16string m_path;
    CRunLengthCoder m_coder;
    std::int32_t m_top = 0;
    std::int32_t m_bottomAt = 0;
};

// One display control command; a hint makes it a set-display-address
// command whose addresses the layout fills from the numbered bitmap.
// Its length is that of the last value: a target refilled after a restart
// may give another command here.
class ORBISANT_API CDcCommandField : public CDvdField {
public:
    CDcCommandField() : CDvdField(u"SP_DCCMD") { }
    void SetHex(std::u16string_view hex) override;
    void SetHint(std::int32_t n) override;
    std::uint32_t GetSize() override { return static_cast<std::uint32_t>(m_bytes.size()); }
    void Write(std::uint8_t*& cursor) override;
    void SetPixelAddresses(std::int32_t top, std::int32_t bottom);
    const std::vector<std::uint8_t>& Data() const { return m_bytes; }
    bool IsPixelAddress() const { return m_pixelAddress; }
    bool IsStopDisplay() const { return m_stop; }
    std::int32_t GetPxdNumber() const { return m_pxd; }

private:
    std::vector<std::uint8_t> m_bytes;
    bool m_pixelAddress = false;
    bool m_stop = false;
    std::int32_t m_pxd = 0;
};

// A word that the unit's layout fills (the next sequence's address). A
// caller may send it like any field; one that goes on to size the commands
// (the IFOML feed has no element for it) passes over it.
class ORBISANT_API CLaidOutWordField : public CDvdWordField {
public:
    explicit CLaidOutWordField(const char16_t* name) : CDvdWordField(name) { MarkImplicit(); }
    int First(DVDFieldId id) override { return id == ORBIS_UNKNOWN ? 0 : 1; }
};

class ORBISANT_API CDcsqElement : public CDvdCollection {
public:
    CDcsqElement();
    CDvdWordField SP_DCSQ_STM{u"SP_DCSQ_STM"};
    CLaidOutWordField SP_NXT_DCSQ_SA{u"SP_NXT_DCSQ_SA"};
    CDvdArrayCollection<CDcCommandField> commands{SP_DCCMD_COLLECTION_ID, ARRAY_BOUND_LARGE};
    bool HoldsStop();
};

class ORBISANT_API CSPU : public CDvdCollection {
public:
    CSPU();
    std::uint32_t GetPadding(std::uint32_t contentSize) override;

    // Names the files, encodes every bitmap and lays the unit out.
    void Prepare();
    // Prepare, then the unit, pack and index files.
    void BuildFiles();
    // Unit offsets of the encoded bitmaps, the sequence addresses and the
    // unit size.
    void Layout();
    const std::u16string& GetBaseName() const { return m_baseName; }
    void GetStopTime(int* time);
    void SetStopTime(int time);

    CDvdWordField SPU_SZ{u"SPU_SZ"};
    CDvdWordField SP_DCSQT_SA{u"SP_DCSQT_SA"};
    CDvdArrayCollection<CPxdField> pxd{PXD_COLLECTION_ID, ARRAY_BOUND_LARGE};
    CDvdArrayCollection<CDcsqElement> dcsq{SP_DCSQ_COLLECTION_ID, ARRAY_BOUND_LARGE};
    std::int32_t sequence = 0;

private:
    void WriteUnitFile(const std::string& path);
    std::u16string m_baseName;
    std::vector<std::uint8_t> m_image;
    std::int32_t m_size = 0;
};

// Cuts a unit file into sub-picture packs; returns the number of packs.
ORBISANT_API int WriteSpuPackFile(const std::string& unitPath, const std::string& packPath);
ORBISANT_API void WriteSpuIndexFile(const std::string& path, int packs);

// The SPU compile target: a cursor whose one child is the unit.
class ORBISANT_API CSpuTarget : public CFieldCursor {
public:
    CSpuTarget();
    CSPU spu;
};

} // namespace Orbisant
