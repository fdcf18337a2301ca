/*
 * Encoders flatten a template through RecordWriter into one byte string, and the matching decoders
 * walk it with RecordReader in the same field order. The bytes carry no field tags or version, so
 * an encoder and its decoder must change together. Decoding stops at the first read that fails and
 * returns false, possibly with the output partly filled, so callers should use the result only on
 * true. Success also requires that no bytes are left over.
 */
#pragma once
// The byte form of a module's dialog, menu and accelerator entries, written
// by the resource compiler and read back by the loaders: little-endian
// 32-bit numbers and counted UTF-16 texts. Reading checks every count against
// the bytes left, so a damaged entry reads as missing.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DialogTemplate.h"

namespace Discaro::Resource {

// Type ids of the entries, as the system numbered them.
constexpr unsigned kTypeBitmap = 2;
constexpr unsigned kTypeIcon = 3; // a PNG picture
constexpr unsigned kTypeMenu = 4;
constexpr unsigned kTypeDialog = 5;
constexpr unsigned kTypeAccelerator = 9;

struct MenuItemTemplate {
    // The numeric values are written into the entry and DecodeMenuItems accepts 0 to 2, so
    // reordering changes the format and a new kind needs that limit raised.
    enum class Kind : std::uint8_t { Item, Popup, Separator };
    Kind kind = Kind::Item;
    std::u16string text;
    unsigned id = 0; // items only
    std::vector<MenuItemTemplate> children; // popups only
};
struct MenuTemplate {
    std::vector<MenuItemTemplate> items;
};

// One accelerator: FVIRTKEY with FSHIFT, FCONTROL, FALT as the system
// spelled them, a virtual key and the command id.
struct AcceleratorTemplate {
    std::uint8_t flags = 0;
    std::uint16_t key = 0;
    std::uint16_t command = 0;
};

class RecordWriter {
public:
    void number(std::uint32_t v)
    {
        // Lowest byte first: 0x1234 becomes 34 12 00 00.
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void text(const std::u16string& s)
    {
        // The count is in UTF-16 units, not bytes, and no terminator follows: "AB" takes 4 + 4
        // bytes.
        number(static_cast<std::uint32_t>(s.size()));
        for (char16_t c : s) {
            bytes_.push_back(static_cast<char>(c & 0xFF));
            bytes_.push_back(static_cast<char>(c >> 8));
        }
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

class RecordReader {
public:
    // The reader keeps a pointer into the caller's buffer, which must outlive it.
    RecordReader(const void* data, std::size_t size) : p_(static_cast<const unsigned char*>(data)), left_(size) { }
    bool number(std::uint32_t& v)
    {
        if (left_ < 4) return false;
        // Each byte is widened before its shift; a byte of 0x80 or more shifted by 24 as an int
        // would reach the sign bit.
        v = static_cast<std::uint32_t>(p_[0]) | (static_cast<std::uint32_t>(p_[1]) << 8) |
            (static_cast<std::uint32_t>(p_[2]) << 16) | (static_cast<std::uint32_t>(p_[3]) << 24);
        p_ += 4;
        left_ -= 4;
        return true;
    }
    bool signedNumber(int& v)
    {
        std::uint32_t u;
        if (!number(u)) return false;
        // Undoes the encoders' cast to unsigned, so 0xFFFFFFFF comes back as -1.
        v = static_cast<int>(u);
        return true;
    }
    bool text(std::u16string& s)
    {
        std::uint32_t n;
        // Halving left_ avoids the overflow that doubling n could cause, and checking before the
        // resize keeps a damaged count from forcing a huge allocation.
        if (!number(n) || n > left_ / 2) return false;
        s.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(p_[2 * i] | (p_[2 * i + 1] << 8));
        p_ += 2 * static_cast<std::size_t>(n);
        left_ -= 2 * static_cast<std::size_t>(n);
        return true;
    }
    // A count of records each at least minBytes long, checked against the rest.
    bool count(std::uint32_t& n, std::size_t minBytes)
    {
        // With 100 bytes left after the count and minBytes 36, n may be at most 2. This bounds the
        // resize that follows; each record's own reads are still checked.
        return number(n) && n <= left_ / minBytes;
    }
    bool done() const { return left_ == 0; }

private:
    const unsigned char* p_;
    std::size_t left_;
};

inline std::string EncodeDialog(const DialogTemplate& d)
{
    RecordWriter w;
    for (int v : {d.x, d.y, d.width, d.height}) w.number(static_cast<std::uint32_t>(v));
    w.number(d.style);
    w.number(d.exStyle);
    w.number(static_cast<std::uint32_t>(d.points));
    w.text(d.caption);
    w.text(d.face);
    w.number(static_cast<std::uint32_t>(d.controls.size()));
    for (const DialogControlTemplate& c : d.controls) {
        for (int v : {c.id, c.x, c.y, c.width, c.height}) w.number(static_cast<std::uint32_t>(v));
        w.number(c.style);
        w.number(c.exStyle);
        w.text(c.className);
        w.text(c.text);
    }
    return w.bytes();
}

inline bool DecodeDialog(const void* data, std::size_t size, DialogTemplate& d)
{
    RecordReader r(data, size);
    d = DialogTemplate{};
    std::uint32_t n = 0;
    // The 36 is the smallest control: seven numbers (28 bytes) and the counts of two empty texts
    // (8 bytes).
    if (!r.signedNumber(d.x) || !r.signedNumber(d.y) || !r.signedNumber(d.width) || !r.signedNumber(d.height) ||
        !r.number(d.style) || !r.number(d.exStyle) || !r.signedNumber(d.points) || !r.text(d.caption) ||
        !r.text(d.face) || !r.count(n, 36))
        return false;
    d.controls.resize(n);
    for (DialogControlTemplate& c : d.controls)
        if (!r.signedNumber(c.id) || !r.signedNumber(c.x) || !r.signedNumber(c.y) || !r.signedNumber(c.width) ||
            !r.signedNumber(c.height) || !r.number(c.style) || !r.number(c.exStyle) || !r.text(c.className) ||
            !r.text(c.text))
            return false;
    return r.done();
}

inline void EncodeMenuItems(RecordWriter& w, const std::vector<MenuItemTemplate>& items)
{
    w.number(static_cast<std::uint32_t>(items.size()));
    for (const MenuItemTemplate& item : items) {
        w.number(static_cast<std::uint32_t>(item.kind));
        w.number(item.id);
        w.text(item.text);
        // A popup's child list follows its own fields directly, before its next sibling; children
        // of other kinds are not written.
        if (item.kind == MenuItemTemplate::Kind::Popup) EncodeMenuItems(w, item.children);
    }
}

inline std::string EncodeMenu(const MenuTemplate& m)
{
    RecordWriter w;
    EncodeMenuItems(w, m.items);
    return w.bytes();
}

inline bool DecodeMenuItems(RecordReader& r, std::vector<MenuItemTemplate>& items, int depth)
{
    std::uint32_t n = 0;
    // The depth limit bounds recursion on damaged data. The smallest item is 12 bytes: kind, id
    // and an empty text's count.
    if (depth > 16 || !r.count(n, 12)) return false;
    items.resize(n);
    for (MenuItemTemplate& item : items) {
        std::uint32_t kind = 0;
        if (!r.number(kind) || kind > 2 || !r.number(item.id) || !r.text(item.text)) return false;
        item.kind = static_cast<MenuItemTemplate::Kind>(kind);
        if (item.kind == MenuItemTemplate::Kind::Popup && !DecodeMenuItems(r, item.children, depth + 1)) return false;
    }
    return true;
}

inline bool DecodeMenu(const void* data, std::size_t size, MenuTemplate& m)
{
    RecordReader r(data, size);
    m = MenuTemplate{};
    // Leftover bytes are checked only here, since a nested list is normally followed by its
    // parent's remaining items.
    return DecodeMenuItems(r, m.items, 0) && r.done();
}

inline std::string EncodeAccelerators(const std::vector<AcceleratorTemplate>& table)
{
    RecordWriter w;
    w.number(static_cast<std::uint32_t>(table.size()));
    // Flags fill the low byte and the key the next two: key 0x70 with flags 0x09 gives 0x7009. All
    // commands follow in a second run, in the same order.
    for (const AcceleratorTemplate& a : table) w.number(a.flags | (static_cast<std::uint32_t>(a.key) << 8) | 0);
    for (const AcceleratorTemplate& a : table) w.number(a.command);
    return w.bytes();
}

inline bool DecodeAccelerators(const void* data, std::size_t size, std::vector<AcceleratorTemplate>& table)
{
    RecordReader r(data, size);
    std::uint32_t n = 0;
    // Eight bytes cover an accelerator's two numbers, though they lie in separate runs. If this
    // check fails, table keeps its old contents.
    if (!r.count(n, 8)) return false;
    table.assign(n, AcceleratorTemplate{});
    for (AcceleratorTemplate& a : table) {
        std::uint32_t v;
        // The encoder leaves the top byte zero, so anything there marks a damaged entry.
        if (!r.number(v) || (v >> 24) != 0) return false;
        a.flags = static_cast<std::uint8_t>(v & 0xFF);
        a.key = static_cast<std::uint16_t>(v >> 8);
    }
    for (AcceleratorTemplate& a : table) {
        std::uint32_t v;
        // A command wider than 16 bits is refused, as the cast below would silently cut it to
        // another id.
        if (!r.number(v) || v > 0xFFFF) return false;
        a.command = static_cast<std::uint16_t>(v);
    }
    return r.done();
}

} // namespace Discaro::Resource

// A module's menu or accelerator entry by id or name (null module: the main
// program); false when missing or damaged.
RESOURCE_API bool LoadMenuTemplate(HMODULE module, const char* name, Discaro::Resource::MenuTemplate& out);
RESOURCE_API bool LoadAcceleratorTemplates(HMODULE module, const char* name,
                                           std::vector<Discaro::Resource::AcceleratorTemplate>& out);
