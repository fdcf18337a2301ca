#pragma once
// The four blocks of a navigation pack (pack header, system header, PCI,
// DSI) as byte images with their initial contents and one writer per field,
// and the SYNCI entries a VOBU record carries. Every value is big-endian;
// the assembly decides the values and joins the blocks into 2048 bytes.
#include <cstdint>
#include <memory>

#include "Base/DvdNumbers.h"
#include "cdvdbaseclasses.h"

namespace Orbisant {

inline constexpr int kPackSize = static_cast<int>(Discaro::Dvd::PACK_SIZE);

class ORBISANT_API CNavPackHeader {
public:
    CNavPackHeader() { Init(); }
    void Init();
    // Bits 29..0 of the base in the MPEG-2 layout; bits 32..30 stay 0.
    void SetScrBase(std::uint32_t base);
    void SetScrExtension(std::uint32_t extension);
    void CopyTo(std::uint8_t* dest) const;
    const std::uint8_t* Bytes() const { return m_bytes; }

private:
    std::uint8_t m_bytes[14];
};

class ORBISANT_API CSystemHeader {
public:
    CSystemHeader() { Init(); }
    void Init();
    void SetAudioBound(int n);
    // To bytes 14-37 of the navigation pack.
    void CopyTo(std::uint8_t* navPack) const;
    const std::uint8_t* Bytes() const { return m_bytes; }

private:
    std::uint8_t m_bytes[24];
};

class ORBISANT_API CPciPacket {
public:
    static constexpr int kSize = 986;
    CPciPacket() { Init(); }
    void Init();
    void SetNvPckLbn(std::uint32_t v) { Put32(7, v); }
    void SetVobuUopCtl(std::uint32_t v) { Put32(15, v); }
    void SetVobuStartPtm(std::uint32_t v) { Put32(19, v); }
    void SetVobuEndPtm(std::uint32_t v) { Put32(23, v); }
    void SetVobuSeqEndPtm(std::uint32_t v) { Put32(27, v); }
    // The cell's time code: BCD with the frame-rate flag.
    void SetCellElapsedTime(const std::uint8_t (&timeCode)[4]);
    void SetHli(const std::uint8_t* source);
    // To bytes 38-1023 of the navigation pack.
    void CopyTo(std::uint8_t* navPack) const;
    const std::uint8_t* Bytes() const { return m_bytes; }

private:
    void Put32(int at, std::uint32_t v);
    std::uint8_t m_bytes[kSize];
};

class ORBISANT_API CDsiPacket {
public:
    static constexpr int kSize = 1024;
    static constexpr int kSriEntries = 42;
    static constexpr int kSynciSize = 144;
    CDsiPacket() { Init(); }
    void Init();
    void SetNvPckScr(std::uint32_t v) { Put32(7, v); }
    void SetNvPckLbn(std::uint32_t v) { Put32(11, v); }
    void SetVobuEa(std::uint32_t v) { Put32(15, v); }
    void SetFirstRefEa(std::uint32_t v) { Put32(19, v); }
    void SetSecondRefEa(std::uint32_t v) { Put32(23, v); }
    void SetThirdRefEa(std::uint32_t v) { Put32(27, v); }
    void SetVobIdn(std::int32_t n);
    void SetCellIdn(std::int32_t n);
    // The C_ELTM of an assembled navigation pack's PCI.
    void CopyCellElapsedTime(const std::uint8_t* navPack);
    void SetPreUnit(bool on) { SetCategory(0x80, on); }
    void SetInterleaved(bool on) { SetCategory(0x40, on); }
    void SetUnitStart(bool on) { SetCategory(0x20, on); }
    void SetUnitEnd(bool on) { SetCategory(0x10, on); }
    void SetIlvuEa(std::uint32_t v) { Put32(41, v); }
    void SetNextIlvuStart(std::uint32_t v) { Put32(45, v); }
    void SetNextIlvuSize(std::uint16_t v);
    void SetVobStartPtm(std::uint32_t v) { Put32(51, v); }
    void SetVobEndPtm(std::uint32_t v) { Put32(55, v); }
    void SetAngle(int index, std::int32_t start, std::uint16_t size);
    void SetVobuSri(const std::uint32_t (&entries)[kSriEntries]);
    void SetSynci(const std::uint8_t* bytes);
    // To bytes 1024-2047 of the navigation pack.
    void CopyTo(std::uint8_t* navPack) const;
    const std::uint8_t* Bytes() const { return m_bytes; }

private:
    void Put32(int at, std::uint32_t v);
    void SetCategory(std::uint8_t bit, bool on);
    std::uint8_t m_bytes[kSize];
};

// A relative sync address in sign and magnitude: the sign bit set for a
// pack before the navigation pack.
class ORBISANT_API CASyncaField : public CDvdDataField {
public:
    CASyncaField() : CDvdDataField(u"A_SYNCA", 2) { }
    void SetRelative(std::int32_t d);
    void SetValue(std::uint16_t v);
};

class ORBISANT_API CSpSyncaField : public CDvdDataField {
public:
    CSpSyncaField() : CDvdDataField(u"SP_SYNCA", 4) { }
    void SetRelative(std::int32_t d);
    void SetValue(std::uint32_t v, bool plain);
    std::uint32_t GetValue() const { return GetLong(); }
};

// The synchronisation record of one VOBU: its 144 bytes in DSI order, and
// per audio stream the state of its sync search (all -1 at first).
class ORBISANT_API CSynci : public CDvdCollection {
public:
    CSynci();
    CASyncaField A_SYNCA[8];
    CSpSyncaField SP_SYNCA[32];
    struct AudioSync {
        std::int32_t state = -1;
        std::int32_t firstPack = -1;
        std::int32_t lastPack = -1;
    } audio[8];
    // The 144 bytes as the DSI takes them.
    void CopyTo(std::uint8_t* dest);
};

// One VOBU of a cell, made by the multiplexer; the cursor never visits it.
class ORBISANT_API CVobu : public CDvdCollection {
public:
    CVobu();
    ~CVobu() override;
    CDvdAddressField FirstSector{u"FirstSector"};
    CDvdAddressField LastSector{u"LastSector"};
    // The synchronisation record, made when first asked for: the final
    // build lays out VOBUs (one per half second of every stream) whose
    // records the bit generator wrote, and it needs only their addresses
    // and times.
    CSynci& SYNCI();
    // Presentation times of the VOBU (90 kHz, without the start delay).
    std::int32_t StartTime = 0;
    std::int32_t EndTime = 0;

private:
    std::unique_ptr<CSynci> m_synci;
};

} // namespace Orbisant
