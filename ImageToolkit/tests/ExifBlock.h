/*
 * Collects entries for two directories through chained calls and serialises them on demand. Tiff
 * lays out the header, the main directory, the Exif directory if it has entries, and then the
 * values too long to sit in an entry. Jpeg wraps that block in a segment. Entries keep the order
 * in which they were added.
 */
#pragma once
// Builds the start of a JPEG whose first segment is an Exif header with the
// entries given, in either byte order, for tests of the Exif reader.
#include <cstdint>
#include <string>
#include <vector>

class ExifBlock {
public:
    explicit ExifBlock(bool motorola) : m_motorola(motorola) { }

    ExifBlock& Text(bool exifIfd, unsigned tag, const std::string& text)
    {
        // The count includes the terminating zero, which is stored too.
        return add(exifIfd, tag, 2, std::uint32_t(text.size() + 1), text + '\0');
    }
    ExifBlock& Short(bool exifIfd, unsigned tag, unsigned value) { return add(exifIfd, tag, 3, 1, u16(value)); }
    ExifBlock& Rational(bool exifIfd, unsigned tag, std::int32_t num, std::int32_t den, bool isSigned = false)
    {
        return add(exifIfd, tag, isSigned ? 10 : 5, 1, u32(std::uint32_t(num)) + u32(std::uint32_t(den)));
    }
    // An entry whose value offset is given as is (for offsets outside the data).
    ExifBlock& Raw(bool exifIfd, unsigned tag, unsigned type, std::uint32_t count, std::uint32_t valueField)
    {
        (exifIfd ? m_exif : m_ifd0).push_back(Entry{tag, type, count, "", true, valueField});
        return *this;
    }

    // FF D8, the APP1 segment, and FF D9.
    std::string Jpeg() const
    {
        std::string tiff = Tiff();
        std::string out = "\xFF\xD8\xFF\xE1";
        // The segment length counts its own two bytes and the six of the Exif signature. It is
        // written high byte first whatever byte order the block uses.
        std::size_t length = tiff.size() + 8;
        out += char(length >> 8);
        out += char(length & 0xFF);
        // The explicit length keeps the two zero bytes, at which a plain literal would end.
        out += std::string("Exif\0\0", 6);
        return out + tiff + "\xFF\xD9";
    }

    std::string Tiff() const
    {
        std::vector<Entry> ifd0 = m_ifd0;
        const bool hasExif = !m_exif.empty();
        // A directory is a 2-byte count, 12 bytes per entry and a 4-byte link. With one entry in
        // each directory, the main one has two with the pointer: 30 bytes, so the Exif directory
        // starts at 38 and the data at 56.
        const std::size_t ifd0Size = 2 + 12 * (ifd0.size() + (hasExif ? 1 : 0)) + 4;
        const std::size_t exifAt = 8 + ifd0Size;
        const std::size_t exifSize = hasExif ? 2 + 12 * m_exif.size() + 4 : 0;
        std::size_t dataAt = exifAt + exifSize;
        std::string data;
        // Added to the local copy, so Tiff can be called again without piling up pointers.
        if (hasExif) ifd0.push_back(Entry{34665, 4, 1, "", true, std::uint32_t(exifAt)});
        std::string out = m_motorola ? "MM" : "II";
        out += u16(42) + u32(8);
        auto writeIfd = [&](const std::vector<Entry>& entries) {
            out += u16(unsigned(entries.size()));
            for (const Entry& e : entries) {
                out += u16(e.tag) + u16(e.type) + u32(e.count);
                if (e.raw) {
                    out += u32(e.valueField);
                } else if (e.bytes.size() <= 4) {
                    // Values of up to four bytes sit in the entry itself, padded with zeros at the
                    // end.
                    out += e.bytes + std::string(4 - e.bytes.size(), '\0');
                } else {
                    // Offsets count from the start of the TIFF header. data keeps growing across
                    // both directories, so their values never overlap.
                    out += u32(std::uint32_t(dataAt + data.size()));
                    data += e.bytes;
                }
            }
            out += u32(0);
        };
        // The main directory has to be written first, as exifAt assumes.
        writeIfd(ifd0);
        if (hasExif) writeIfd(m_exif);
        return out + data;
    }

private:
    struct Entry {
        unsigned tag;
        unsigned type;
        std::uint32_t count;
        std::string bytes;
        // When set, valueField is written unchanged and bytes is ignored.
        bool raw = false;
        std::uint32_t valueField = 0;
    };
    ExifBlock& add(bool exifIfd, unsigned tag, unsigned type, std::uint32_t count, const std::string& bytes)
    {
        (exifIfd ? m_exif : m_ifd0).push_back(Entry{tag, type, count, bytes});
        return *this;
    }
    std::string u16(unsigned v) const
    {
        return m_motorola ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
    }
    std::string u32(std::uint32_t v) const
    {
        return m_motorola ? std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}
                          : std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    }

    bool m_motorola;
    std::vector<Entry> m_ifd0;
    std::vector<Entry> m_exif;
};
