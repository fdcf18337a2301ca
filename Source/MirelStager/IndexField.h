#pragma once
// The serialisable fields that index files are made of. A leaf holds one
// value of a fixed width; a record is a field whose value is an ordered list
// of child fields, and the order of the children is the layout on file. A
// record is read child by child and asks its own hook after each one, so a
// count that has just been read can resize the record and lengthen the same
// pass; before each child is written a second hook may update it (the header
// size). Numbers are big-endian on file, texts UTF-16LE with a terminating
// zero.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace MirelStager {

class IndexFile;

class IndexField {
public:
    virtual ~IndexField();
    // Records: the children in file order. Leaves raise.
    virtual std::vector<IndexField*>& GetChildren();
    virtual bool IsLeaf() const = 0;
    virtual void OnFieldRead(std::size_t child);
    virtual void OnFieldWrite(std::size_t child);
    virtual void BuildFieldList();
    virtual std::uint32_t GetSize() = 0;
    virtual void Read(IndexFile& file) = 0;
    virtual void Write(IndexFile& file) = 0;
};

class IndexLeaf : public IndexField {
public:
    bool IsLeaf() const final { return true; }
};

// Unsigned numbers of 1, 2, 4 or 8 bytes.
template <typename T>
class IndexNumberField : public IndexLeaf {
public:
    explicit IndexNumberField(T initial = 0) : value(initial) { }
    std::uint32_t GetSize() final { return sizeof(T); }
    void Read(IndexFile& file) final;
    void Write(IndexFile& file) final;
    T value;
};

using IndexByteField = IndexNumberField<std::uint8_t>;
using IndexWordField = IndexNumberField<std::uint16_t>;
using IndexLongField = IndexNumberField<std::uint32_t>;
using IndexQuadField = IndexNumberField<std::uint64_t>;

// A 16-bit word read and written one bit at a time; bit 15 is the most
// significant. Bits beyond 15 raise.
class IndexFlagsField : public IndexNumberField<std::uint16_t> {
public:
    void SetBit(std::int32_t bit, bool on);
    bool GetBit(std::int32_t bit) const;
};

class IndexTextField : public IndexLeaf {
public:
    std::uint32_t GetSize() final { return static_cast<std::uint32_t>(2 * text.size() + 2); }
    // Reads exactly GetSize bytes: the text held before the read is the
    // placeholder that fixes how many.
    void Read(IndexFile& file) final;
    void Write(IndexFile& file) final;
    std::u16string text;
};

class IndexRecord : public IndexField {
public:
    IndexRecord() = default;
    // A copy's child list must point at the copy's own fields: it is built
    // anew at its first use.
    IndexRecord(const IndexRecord&) : IndexField() { }
    IndexRecord& operator=(const IndexRecord&)
    {
        children_.clear();
        changed_ = true;
        return *this;
    }
    std::vector<IndexField*>& GetChildren() final;
    bool IsLeaf() const final { return false; }
    std::uint32_t GetSize() override;
    void Read(IndexFile& file) override;
    void Write(IndexFile& file) override;

protected:
    // The child list is rebuilt at its next use: records that grow one
    // element at a time do not rebuild it for every element.
    void MarkChanged() { changed_ = true; }
    // The file being read, for hooks that check a count against what is left.
    IndexFile* ReadingFile() const { return reading_; }
    std::vector<IndexField*> children_;

private:
    bool changed_ = true;
    IndexFile* reading_ = nullptr;
};

// The children that audio and video index headers share: magic, header
// size, reserved byte, version, the stream path and its length, start
// offset, a reserved 64-bit word, total raw size, the .pvf path and its
// length.
class IndexHeader : public IndexRecord {
public:
    IndexHeader(std::uint32_t magicValue, std::uint8_t versionValue);
    void OnFieldRead(std::size_t child) override;
    void OnFieldWrite(std::size_t child) override;

    void SetStreamPath(const std::u16string& path);
    void SetPvfPath(const std::u16string& path);
    // Whether the header read from a file is one of this kind.
    bool IsValid() const;

    IndexLongField magic;
    IndexLongField headerSize;
    IndexByteField reserved;
    IndexByteField version;
    IndexWordField streamPathLength;
    IndexTextField streamPath;
    IndexQuadField startOffset;
    IndexQuadField reserved64;
    IndexQuadField totalRawSize;
    IndexWordField pvfPathLength;
    IndexTextField pvfPath;

protected:
    void AddCommonChildren();

private:
    std::uint32_t expectedMagic_;
    std::uint8_t expectedVersion_;
};

// A record of a few leaves that never changes its children, held by the
// hundred thousand in a table: it walks a fixed list instead of building a
// child list of its own, with the same order and hooks.
template <std::size_t N>
class IndexFixedRecord : public IndexRecord {
public:
    std::uint32_t GetSize() final
    {
        std::uint32_t size = 0;
        for (IndexField* field : Fields()) size += field->GetSize();
        return size;
    }
    void Read(IndexFile& file) final
    {
        const auto fields = Fields();
        for (std::size_t i = 0; i < N; ++i) {
            fields[i]->Read(file);
            OnFieldRead(i);
        }
    }
    void Write(IndexFile& file) final
    {
        const auto fields = Fields();
        for (std::size_t i = 0; i < N; ++i) {
            OnFieldWrite(i);
            fields[i]->Write(file);
        }
    }
    void BuildFieldList() final
    {
        for (IndexField* field : Fields()) children_.push_back(field);
    }

protected:
    virtual std::array<IndexField*, N> Fields() = 0;
};

// Growing an index that no longer fits in memory: E_OUTOFMEMORY.
template <typename Vector>
void ResizeIndexArray(Vector& vector, std::size_t size);

} // namespace MirelStager

#include "IndexFieldImpl.h"
