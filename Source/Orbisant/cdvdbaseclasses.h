#pragma once
// The field engine of the IFO model: every DVD-Video information structure
// is a tree of named nodes. Leaves hold a field's bytes; collections hold
// their children in file order; array collections own a block of element
// records sized once. A compile target's root is its cursor: values arrive
// as hex text, one call per field in file order, the tree then resolves its
// addresses, checks that it is complete and writes its image.
//
// Children are plain pointers to members of their record or to elements of
// an array, which never move once sized; records are built whole by their
// default constructors and never copied. Nodes have no virtual destructor:
// each is destroyed by the object that contains it, knowing its class.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CByteBuffer.h"
#include "cMuxerException.h"

namespace Orbisant {

enum DVDFieldId : std::int32_t {
    ORBIS_UNKNOWN = 0,
    ANY_COLLECTION_ID = 1,
    FP_PGCI_COLLECTION_ID = 2,
    PGC_CMDT_COLLECTION_ID = 3,
    PGC_PGMAP_COLLECTION_ID = 4,
    EN_CN_COLLECTION_ID = 5,
    C_PBIT_COLLECTION_ID = 6,
    C_POSIT_COLLECTION_ID = 7,
    VMGM_PGCI_UT_COLLECTION_ID = 8,
    VMGM_PGCI_COLLECTION_ID = 9,
    PTL_MAIT_COLLECTION_ID = 10,
    TXTDT_MG_COLLECTION_ID = 11,
    VMGM_C_ADT_COLLECTION_ID = 12,
    VMGM_VOBU_ADMAP_COLLECTION_ID = 13,
    VTSM_PGCI_UT_COLLECTION_ID = 14,
    VTS_TMAPT_COLLECTION_ID = 15,
    VTSM_C_ADT_COLLECTION_ID = 16,
    VTSM_VOBU_ADMAP_COLLECTION_ID = 17,
    VOB_BLK_COLLECTION_ID = 18,
    VOB_COLLECTION_ID = 19,
    CELL_COLLECTION_ID = 20,
    VIDEO_COLLECTION_ID = 21,
    AUDIO_COLLECTION_ID = 22,
    SUBPICTURE_COLLECTION_ID = 23,
    NAVIGATION_COLLECTION_ID = 24,
    HLI_COLLECTION_ID = 25,
    PXD_COLLECTION_ID = 26,
    SP_DCSQ_COLLECTION_ID = 27,
    SP_DCCMD_COLLECTION_ID = 28,
    VOBU_UOP_CTL_COLLECTION_ID = 29,
    AV_EAUI_COLLECTION_ID = 1020,
    VIDEO_ATTRIBUTE_COLLECTION_ID = 1021,
    AUDIO_ATTRIBUTE_COLLECTION_ID = 1022,
    VOB_BLK_NOTICE_ID = 1023,
    VOB_NOTICE_ID = 1024,
    CELL_NOTICE_ID = 1025,
    VIDEO_COLLECTION_ID2 = 1026,
    AUDIO_COLLECTION_ID2 = 1027,
};

// Name, value and help string of every id, as the type library lists them.
struct DVDFieldIdInfo {
    const char16_t* name;
    DVDFieldId value;
    const char16_t* help;
};
ORBISANT_API const std::vector<DVDFieldIdInfo>& DVDFieldIdTable();

class ORBISANT_API CDvdBase {
public:
    CDvdBase(const CDvdBase&) = delete;
    CDvdBase& operator=(const CDvdBase&) = delete;

    virtual const char16_t* GetName() const;
    virtual const char16_t* GetDescription() const;
    virtual std::u16string GetInterpretation() const;
    // 0: positioned on a field (or on the collection with that id); 1: nothing (more) here.
    virtual int First(DVDFieldId id) = 0;
    virtual int Next(DVDFieldId id) = 0;
    virtual void SetHex(std::u16string_view hex) = 0;
    virtual void SetUnresolvedHex(std::u16string_view hex) = 0;
    virtual void SetHint(std::int32_t hint) = 0;
    virtual void SetArraySize(std::int32_t length) = 0;
    virtual void GetPosition(std::uint16_t& domain, std::uint16_t& kind) = 0;
    virtual std::uint32_t GetSize() = 0;
    virtual void Write(std::uint8_t*& cursor) = 0;
    virtual bool IsComplete() = 0;
    virtual void Resolve() = 0;
    virtual bool IsLeaf() const { return false; }

    DVDFieldId GetId() const { return m_id; }
    void SetId(DVDFieldId id) { m_id = id; }
    std::size_t GetChildCount() const { return m_children.size(); }
    CDvdBase* GetChild(std::size_t i) const { return m_children[i]; }
    std::int32_t GetCurrentIndex() const { return m_current; }

    // Formats at most 1023 characters and files them as information.
    static void Trace(const char16_t* format, ...);

protected:
    CDvdBase() = default;
    // Virtual, as the kinds below add virtual members and public destructors.
    virtual ~CDvdBase() = default;

    std::vector<CDvdBase*> m_children;
    std::int32_t m_current = 0;
    DVDFieldId m_id = ORBIS_UNKNOWN;
};

// given: a caller's value was stored; implicit: the field has a value of its
// own (reserved bytes, a default); the third flag is never set here.
struct CFieldState {
    std::uint8_t given = 0;
    std::uint8_t implicit = 0;
    std::uint8_t other = 0;
    void MarkGiven() { given = 1; }
    void MarkImplicit()
    {
        implicit = 1;
        given = 0;
    }
    void Reset() { given = implicit = other = 0; }
    bool HasValue() const { return given == 1 || implicit != 0; }
    bool AnySet() const { return given != 0 || implicit != 0 || other != 0; }
};

class ORBISANT_API CDvdField : public CDvdBase {
public:
    const char16_t* GetName() const override;
    int First(DVDFieldId id) override;
    int Next(DVDFieldId id) override;
    void SetUnresolvedHex(std::u16string_view hex) override;
    void SetHint(std::int32_t hint) override;
    void SetArraySize(std::int32_t length) override;
    void GetPosition(std::uint16_t& domain, std::uint16_t& kind) override;
    bool IsComplete() override;
    void Resolve() override;
    bool IsLeaf() const override { return true; }

    const CFieldState& State() const { return m_state; }
    void MarkImplicit() { m_state.MarkImplicit(); }

protected:
    explicit CDvdField(const char16_t* name) : m_name(name) { }
    ~CDvdField() = default;
    const char16_t* m_name;
    CFieldState m_state;
};

class ORBISANT_API CDvdDataField : public CDvdField {
public:
    CDvdDataField(const char16_t* name, int bytes);
    CDvdDataField(const CDvdDataField& other);
    ~CDvdDataField() = default;

    void SetHex(std::u16string_view hex) override;
    std::uint32_t GetSize() override;
    void Write(std::uint8_t*& cursor) override;
    virtual int GetMinimum() const { return 0; }
    virtual int GetMaximum() const { return 0xFFFF; }

    CByteBuffer& Bytes() { return m_bytes; }
    const CByteBuffer& Bytes() const { return m_bytes; }
    std::u16string ToHex() const { return m_bytes.ToHex(); }

    void SetLong(std::uint32_t value);
    std::uint32_t GetLong() const { return m_bytes.GetLong(); }
    void CopyValue(const CDvdDataField& other);
    void Clear();
    void ResetLong() { m_bytes.SetLong(0); }
    void SetDefaultText(std::u16string_view text);
    void SetBit0(bool on) { m_bytes.SetBit(0, 0, on); }
    void SetBit1(bool on) { m_bytes.SetBit(0, 1, on); }
    void SetBit2(bool on) { m_bytes.SetBit(0, 2, on); }
    void SetBit3(bool on) { m_bytes.SetBit(0, 3, on); }
    void SetLow4Bits(int n);
    void SetLow6Bits(int n);
    void SetLow7Bits(int n);
    int GetLow7Bits() const;
    int GetStreamNumber() const;
    void SetColour(int y, int cr, int cb);

protected:
    void AllocateBytes(int n) { m_bytes.Allocate(n); }
    CByteBuffer m_bytes;
};

// A plain four-byte value field (categories, masks).
class ORBISANT_API CDvdLongField : public CDvdDataField {
public:
    explicit CDvdLongField(const char16_t* name) : CDvdDataField(name, 4) { }
};

// An identifier text (VTS_ID, VMG_ID): 12 bytes, given its default text by
// the table that holds it.
class ORBISANT_API CDvdTextField : public CDvdDataField {
public:
    explicit CDvdTextField(const char16_t* name, int bytes = 12) : CDvdDataField(name, bytes) { }
};

class ORBISANT_API CDvdReservedField : public CDvdDataField {
public:
    explicit CDvdReservedField(int bytes);
    const char16_t* GetName() const override;
    int First(DVDFieldId id) override;
    void SetHex(std::u16string_view hex) override;
};

// Word, byte and command-count fields: an unsigned value with a range.
class ORBISANT_API CDvdValueField : public CDvdDataField {
public:
    std::u16string GetInterpretation() const override;
    int GetMinimum() const override { return m_min; }
    int GetMaximum() const override { return m_max; }
    void SetValue(long long v);
    std::uint32_t GetValue() const;

protected:
    CDvdValueField(const char16_t* name, int bytes, int min, int max);
    int m_min;
    int m_max;
};

class ORBISANT_API CDvdWordField : public CDvdValueField {
public:
    explicit CDvdWordField(const char16_t* name, int min = 0, int max = 0xFFFF) : CDvdValueField(name, 2, min, max) { }
};

class ORBISANT_API CDvdByteField : public CDvdValueField {
public:
    explicit CDvdByteField(const char16_t* name, int min = 0, int max = 255) : CDvdValueField(name, 1, min, max) { }
};

// A command count: preset to 0 and complete; its value setter accepts 0..128
// whatever the table.
class ORBISANT_API CCommandCountField : public CDvdValueField {
public:
    explicit CCommandCountField(const char16_t* name);
};

class ORBISANT_API CDvdAddressField : public CDvdDataField {
public:
    explicit CDvdAddressField(const char16_t* name = nullptr, int bytes = 4) : CDvdDataField(name, bytes) { }
    std::u16string GetInterpretation() const override;
};

// An address whose target is named by a number (SetHint) and computed at
// resolve time; the hint changes neither the bytes nor the state.
class ORBISANT_API CDvdHintAddressField : public CDvdAddressField {
public:
    explicit CDvdHintAddressField(const char16_t* name) : CDvdAddressField(name, 4) { }
    void SetHint(std::int32_t hint) override;
    std::int32_t GetHint() const { return m_hint; }
    bool HasHint() const { return m_hasHint; }

private:
    std::int32_t m_hint = 0;
    bool m_hasHint = false;
};

class ORBISANT_API CDvdShortAddressField : public CDvdAddressField {
public:
    explicit CDvdShortAddressField(const char16_t* name) : CDvdAddressField(name, 2) { }
    void SetAddress(std::uint16_t value);
};

class ORBISANT_API CTimeCodeField : public CDvdDataField {
public:
    explicit CTimeCodeField(const char16_t* name = nullptr) : CDvdDataField(name, 4) { }
    struct Time {
        int hours, minutes, seconds, frames, rate; // rate 0: 25 fps, 1: 30 fps
    };
    Time GetTime() const;
    int GetFrames() const;
    void AddFrames(int n);
    void SetTime(int hours, int minutes, int seconds, int frames, int rate);
    int GetTvSystem() const;
    int GetFrameRateCode() const { return GetTvSystem(); }
    void SetTvSystem(int system);
};

class ORBISANT_API CVideoAttributeField : public CDvdDataField {
public:
    explicit CVideoAttributeField(const char16_t* name) : CDvdDataField(name, 2) { }
    int GetTvSystem() const; // 0: 525/60, 1: 625/50
};

class ORBISANT_API CAudioAttributeField : public CDvdDataField {
public:
    CAudioAttributeField(const char16_t* name, bool menu) : CDvdDataField(name, 8), m_menu(menu) { }
    virtual bool IsMenuAttribute() const { return m_menu; }
    bool IsMenuStream() const { return IsMenuAttribute(); }
    int GetCoding() const;
    int GetQuantisation() const;
    int GetChannelCount() const;
    bool IsFs96kHz() const;

private:
    bool m_menu;
};

class ORBISANT_API CSubpictureAttributeField : public CDvdDataField {
public:
    explicit CSubpictureAttributeField(const char16_t* name);
};

// "VTS_CAT": tells whether the title set is karaoke.
class ORBISANT_API CVtsCategoryField : public CDvdDataField {
public:
    CVtsCategoryField() : CDvdDataField(u"VTS_CAT", 4) { }
    std::u16string GetInterpretation() const override;
};

// A file name carried by the compile interface; no bytes in any image.
class ORBISANT_API CFileNameField : public CDvdField {
public:
    explicit CFileNameField(const char16_t* name) : CDvdField(name) { }
    void SetHex(std::u16string_view hex) override;
    std::uint32_t GetSize() override;
    void Write(std::uint8_t*& cursor) override;

    void SetFileName(std::u16string path);
    const std::u16string& GetPath() const { return m_path; }
    int HasExtension(std::u16string_view ext) const;
    std::u16string GetStem() const;
    std::u16string MakeOutputName(std::u16string_view suffix) const;

private:
    std::u16string m_path;
    std::u16string m_extension;
};

// The stem and the output name of a path: the extension is the part from
// the last dot of the last path component. The prepacker's index names use
// the same function.
ORBISANT_API std::u16string FileExtensionOf(std::u16string_view path);
ORBISANT_API std::u16string FileStemOf(std::u16string_view path);
ORBISANT_API std::u16string MakeOutputNameOf(std::u16string_view path, std::u16string_view suffix);

class ORBISANT_API CDvdCollection : public CDvdBase {
public:
    const char16_t* GetName() const override;
    int First(DVDFieldId id) override;
    int Next(DVDFieldId id) override;
    void SetHex(std::u16string_view hex) override;
    void SetUnresolvedHex(std::u16string_view hex) override;
    void SetHint(std::int32_t hint) override;
    void SetArraySize(std::int32_t length) override;
    void GetPosition(std::uint16_t& domain, std::uint16_t& kind) override;
    std::uint32_t GetSize() override;
    void Write(std::uint8_t*& cursor) override;
    bool IsComplete() override;
    void Resolve() override;

    virtual void ComputeAddresses() { }
    virtual std::uint32_t GetContentSize();
    virtual std::uint32_t GetPadding(std::uint32_t contentSize);
    virtual void OnAdvance() { }

    void SetSectorAligned(bool on = true) { m_sectorAligned = on; }
    bool IsSectorAligned() const { return m_sectorAligned; }
    void SetOwner(CDvdCollection* owner) { m_owner = owner; }
    void SetParent(CDvdCollection* parent) { m_parent = parent; }
    CDvdCollection* GetOwner() const { return m_owner; }
    CDvdCollection* GetParent() const { return m_parent; }

protected:
    explicit CDvdCollection(const char16_t* name = nullptr) : m_name(name) { }
    ~CDvdCollection() = default;
    void Add(CDvdBase& child) { m_children.push_back(&child); }
    template <class Field, std::size_t N>
    void AddAll(Field (&fields)[N])
    {
        for (auto& f : fields) Add(f);
    }

    const char16_t* m_name;
    bool m_sectorAligned = false;
    CDvdCollection* m_owner = nullptr;
    CDvdCollection* m_parent = nullptr;
};

// Owner of the elements of one array: created together, never moved,
// destroyed from the last to the first.
template <class T>
class CFieldArray {
public:
    CFieldArray() = default;
    CFieldArray(const CFieldArray&) = delete;
    CFieldArray& operator=(const CFieldArray&) = delete;
    virtual ~CFieldArray()
    {
        delete[] m_elements; // array delete runs the destructors from the last to the first
        m_elements = nullptr;
        m_count = 0;
    }
    T& GetAt(int index)
    {
        if (index < 0 || index >= m_count) throw CMuxerException(Err::IndexOutOfRange);
        return m_elements[index];
    }
    int GetCount() const { return m_count; }
    void Create(int n)
    {
        m_elements = new T[static_cast<std::size_t>(n)];
        m_count = n;
    }

private:
    T* m_elements = nullptr;
    std::int32_t m_count = 0;
};

// Bounds of SetArrayLength that several arrays share.
inline constexpr std::int32_t ARRAY_BOUND_LARGE = 0x3FFFFFFF;
inline constexpr std::int32_t ARRAY_BOUND_SEARCH_POINTERS = 0xFFF5;

// The walk, sizing and completeness of every array; the element type lives
// in CDvdArrayCollection<T>.
class ORBISANT_API CDvdArrayCollectionBase : public CDvdCollection {
public:
    int First(DVDFieldId id) override;
    int Next(DVDFieldId id) override;
    void SetArraySize(std::int32_t length) override;
    bool IsComplete() override;

    // Explicit: reached from the cursor; implicit: by the tree or the multiplexer.
    void SetArrayLength(std::int32_t length, bool explicitCall = false);
    std::int32_t GetCount() const { return static_cast<std::int32_t>(m_children.size()); }
    std::int32_t GetBound() const { return m_bound; }
    bool IsRequired() const { return m_required; }
    void SetRequired(bool on) { m_required = on; }
    bool IsPresent() const { return !m_children.empty(); }

protected:
    CDvdArrayCollectionBase(DVDFieldId id, std::int32_t bound);
    ~CDvdArrayCollectionBase() = default;
    virtual void CreateElements(std::int32_t n) = 0;
    CDvdBase& Element(std::int32_t i);

    std::int32_t m_bound;
    bool m_required = false;
    bool m_explicit = false; // its length came from a caller
};

template <class T>
class CDvdArrayCollection : public CDvdArrayCollectionBase {
public:
    explicit CDvdArrayCollection(DVDFieldId id = ORBIS_UNKNOWN, std::int32_t bound = ARRAY_BOUND_LARGE)
        : CDvdArrayCollectionBase(id, bound)
    { }
    T& GetAt(int index) { return m_array.GetAt(index); }

protected:
    void CreateElements(std::int32_t n) override
    {
        m_children.reserve(static_cast<std::size_t>(n));
        m_array.Create(n);
        for (int i = 0; i < n; ++i) m_children.push_back(&m_array.GetAt(i));
    }

private:
    CFieldArray<T> m_array;
};

// The root of a compile target: values are handed to it in file order.
class ORBISANT_API CFieldCursor : public CDvdCollection {
public:
    void Restart() { m_restart = true; }
    bool IsRestartPending() const { return m_restart; }
    void SetHex(std::u16string_view hex) override;
    void SetUnresolvedHex(std::u16string_view hex) override;
    void SetHint(std::int32_t hint) override;
    // The text in the system code page (UTF-8), two upper-case digits a byte.
    void SetText(std::u16string_view text);
    void SetCommandBytes(const std::uint8_t (&bytes)[8]);
    void SetArraySize(DVDFieldId id, std::int32_t length);
    void SetExists(DVDFieldId id) { SetArraySize(id, 1); }
    using CDvdCollection::SetArraySize;

protected:
    explicit CFieldCursor(const char16_t* name = nullptr) : CDvdCollection(name) { }
    ~CFieldCursor() = default;

private:
    void Step();
    bool m_restart = false;
};

// A zero-filled block that an IFO image is written into.
class ORBISANT_API CHeapBlock {
public:
    explicit CHeapBlock(std::size_t size);
    ~CHeapBlock();
    CHeapBlock(const CHeapBlock&) = delete;
    CHeapBlock& operator=(const CHeapBlock&) = delete;
    std::uint8_t* GetData() const;
    std::size_t GetSize() const { return m_size; }

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

// Sizes, writes and checks one image: GetSize bytes, zero-filled, 124 when
// the write does not fill exactly that many.
ORBISANT_API std::vector<std::uint8_t> WriteImage(CDvdBase& node);

} // namespace Orbisant
