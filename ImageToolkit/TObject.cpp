/*
 * Keeps a table in which an entry is a type tag, a byte count and a copy of the caller's bytes.
 * The typed setters reduce their value to bytes and store it through SetAttribute; the getters
 * look the entry up with find and convert it, answering false, zero or null when the name is
 * missing or its type has no conversion. Walking the names uses one cursor per object:
 * RewindAttributes starts a walk, NextAttribute advances it, and CopyAttributesTo moves the same
 * cursor, so a copy ends a walk under way.
 */
#include "TObject.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

TObject::TObject() : m_cursor(m_attributes.begin())
{ }

TObject::~TObject() = default;

void TObject::Clear()
{
    m_name.clear();
    m_attributes.clear();
    // Clearing the map frees the entry the cursor may stand on, so it is set anew.
    m_cursor = m_attributes.begin();
}

HRESULT TObject::SetName(const char* text)
{
    if (!text) return E_FAIL;
    m_name = text;
    return S_OK;
}

bool TObject::SetAttribute(const char* name, int type, int size, const void* data)
{
    if (!name || !*name || size <= 0 || !data) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Copied before the table is touched, so data may even point into the entry being replaced.
    std::vector<unsigned char> copy(bytes, bytes + size);
    copy.push_back(0);
    // Storing under an existing name keeps its map node, so the cursor and names already handed
    // out stay valid.
    m_attributes.insert_or_assign(name, Entry{type, size, std::move(copy)});
    return true;
}

bool TObject::SetBool(const char* name, bool value)
{
    unsigned char b = value ? 1 : 0;
    return SetAttribute(name, kBool, 1, &b);
}

bool TObject::SetInt(const char* name, int value)
{
    std::int32_t v = value;
    return SetAttribute(name, kInt, 4, &v);
}

bool TObject::SetUnsigned(const char* name, unsigned value)
{
    std::uint32_t v = value;
    return SetAttribute(name, kUnsigned, 4, &v);
}

bool TObject::SetDouble(const char* name, double value)
{
    return SetAttribute(name, kDouble, 8, &value);
}

bool TObject::SetString(const char* name, const char* text)
{
    if (!text) return false;
    // The size counts the terminator: "abc" is stored with size 4, and an empty text with size 1
    // passes the test for positive sizes.
    return SetAttribute(name, kString, static_cast<int>(std::strlen(text) + 1), text);
}

bool TObject::SetItemIdList(const char* name, const void* list)
{
    // A null list leaves the size at 0, which SetAttribute refuses.
    int size = 0;
    if (list) {
        // Items each begin with their own 16-bit byte count; a zero count ends the list.
        const auto* p = static_cast<const unsigned char*>(list);
        for (;;) {
            std::uint16_t cb;
            std::memcpy(&cb, p + size, 2);
            if (cb == 0) break;
            size += cb;
        }
        // The closing zero count belongs to the list: items of 4 and 6 bytes give 10, and with
        // these two bytes 12.
        size += 2;
    }
    return SetAttribute(name, kItemIdList, size, list);
}

const TObject::Entry* TObject::find(const char* name) const
{
    if (!name || !*name) return nullptr;
    auto it = m_attributes.find(name);
    return it == m_attributes.end() ? nullptr : &it->second;
}

// Any of the three outputs may be null. The data pointer leads into the table and holds only until
// the entry is replaced or removed.
bool TObject::FindAttribute(const char* name, int* type, int* size, const void** data) const
{
    const Entry* e = find(name);
    if (!e) return false;
    if (type) *type = e->type;
    if (size) *size = e->size;
    if (data) *data = e->data.data();
    return true;
}

int TObject::GetAttributeType(const char* name) const
{
    const Entry* e = find(name);
    return e ? e->type : 0;
}

int TObject::GetAttributeSize(const char* name) const
{
    const Entry* e = find(name);
    return e ? e->size : 0;
}

namespace {
// Stored values, read without assuming alignment; a short entry (set with
// SetAttribute and an odd size) reads as zero rather than past its end.
template <typename T>
T value(int size, const std::vector<unsigned char>& data)
{
    T v{};
    if (static_cast<std::size_t>(size) >= sizeof(T)) std::memcpy(&v, data.data(), sizeof(T));
    return v;
}
} // namespace

bool TObject::GetBool(const char* name) const
{
    const Entry* e = find(name);
    if (!e) return false;
    switch (e->type) {
    // SetAttribute refuses empty values, so the first byte exists.
    case kBool: return e->data[0] != 0;
    case kInt: return value<std::int32_t>(e->size, e->data) != 0;
    case kUnsigned: return value<std::uint32_t>(e->size, e->data) != 0;
    case kDouble: return value<double>(e->size, e->data) != 0.0;
    default: return false;
    }
}

int TObject::GetInt(const char* name) const
{
    const Entry* e = find(name);
    if (!e) return 0;
    switch (e->type) {
    case kBool: return e->data[0] ? 1 : 0;
    case kInt: return value<std::int32_t>(e->size, e->data);
    case kUnsigned: {
        std::uint32_t v = value<std::uint32_t>(e->size, e->data);
        // Saturates instead of wrapping: 3000000000 answers 2147483647, not a negative number.
        return v > 2147483647u ? 2147483647 : static_cast<int>(v);
    }
    case kDouble: {
        double d = value<double>(e->size, e->data);
        // Out-of-range values saturate instead of being undefined.
        if (!(d > -2147483649.0)) return d != d ? 0 : INT32_MIN;
        if (d >= 2147483648.0) return INT32_MAX;
        // Truncates toward zero, so 3.9 gives 3 and -3.9 gives -3. The lower bound sits one below
        // the int range because -2147483648.5 still truncates to a valid int.
        return static_cast<int>(d);
    }
    default: return 0;
    }
}

unsigned TObject::GetUnsigned(const char* name) const
{
    const Entry* e = find(name);
    if (!e) return 0;
    switch (e->type) {
    case kBool: return e->data[0] ? 1 : 0;
    case kInt: {
        std::int32_t v = value<std::int32_t>(e->size, e->data);
        // Negative numbers clamp to 0 rather than becoming huge unsigned ones.
        return v < 0 ? 0 : static_cast<unsigned>(v);
    }
    case kUnsigned: return value<std::uint32_t>(e->size, e->data);
    case kDouble: {
        double d = value<double>(e->size, e->data);
        // The negated test also catches NaN, which compares false with everything.
        if (!(d > 0.0)) return 0;
        if (d >= 4294967296.0) return UINT32_MAX;
        return static_cast<unsigned>(d);
    }
    default: return 0;
    }
}

double TObject::GetDouble(const char* name) const
{
    const Entry* e = find(name);
    if (!e) return 0.0;
    switch (e->type) {
    case kBool: return e->data[0] ? 1.0 : 0.0;
    case kInt: return value<std::int32_t>(e->size, e->data);
    case kUnsigned: return value<std::uint32_t>(e->size, e->data);
    case kDouble: return value<double>(e->size, e->data);
    default: return 0.0;
    }
}

const char* TObject::GetString(const char* name) const
{
    // One buffer per thread: two threads formatting numbers do not meet.
    thread_local char buffer[256];
    const Entry* e = find(name);
    if (!e) return nullptr;
    switch (e->type) {
    case kBool: return e->data[0] ? "true" : "false";
    case kInt: std::snprintf(buffer, sizeof buffer, "%d", value<std::int32_t>(e->size, e->data)); return buffer;
    case kUnsigned: std::snprintf(buffer, sizeof buffer, "%u", value<std::uint32_t>(e->size, e->data)); return buffer;
    case kDouble:
        // Texts longer than the buffer are cut at 255 characters.
        std::snprintf(buffer, sizeof buffer, "%lf", value<double>(e->size, e->data));
        return buffer;
    // Points into the table, unlike the formatted numbers, so it lasts as long as the entry's data
    // does.
    case kString: return reinterpret_cast<const char*>(e->data.data());
    default: return nullptr;
    }
}

const void* TObject::GetItemIdList(const char* name) const
{
    const Entry* e = find(name);
    return e && e->type == kItemIdList ? e->data.data() : nullptr;
}

bool TObject::RemoveAttribute(const char* name)
{
    if (!name || !*name) return false;
    auto it = m_attributes.find(name);
    if (it == m_attributes.end()) return false;
    // Erasing would invalidate a cursor standing on this entry, so it steps to the following name
    // first and a walk can go on.
    if (m_cursor == it) ++m_cursor;
    m_attributes.erase(it);
    return true;
}

void TObject::RewindAttributes()
{
    m_cursor = m_attributes.begin();
}

// Answers names in the map's byte order and null at the end. The pointer is the key's own text,
// valid until that entry is removed.
const char* TObject::NextAttribute()
{
    if (m_cursor == m_attributes.end()) return nullptr;
    const char* name = m_cursor->first.c_str();
    ++m_cursor;
    return name;
}

// Merges into the target: equal names are overwritten, its other attributes stay, and the object's
// name text is not copied.
void TObject::CopyAttributesTo(TObject& target)
{
    RewindAttributes();
    if (&target == this) {
        // Nothing needs copying onto itself, but the cursor ends where a real copy would leave it.
        m_cursor = m_attributes.end();
        return;
    }
    while (const char* name = NextAttribute()) {
        const Entry& e = m_attributes.find(name)->second;
        target.SetAttribute(name, e.type, e.size, e.data.data());
    }
}
