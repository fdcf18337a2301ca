/*
 * Reads and writes settings through Store objects made for each call. LRegistry turns its key into
 * a path under "Software\", tries the per-user hive, then the machine hive, and writes to the
 * per-user hive alone. LRegistryLoader uses the same value readers on a full machine path without
 * that layering. LoadNumber and LoadString leave the caller's variable as it was when they return
 * false, so it can hold a default beforehand.
 */
#include "LRegistry.h"

#include <cstring>
#include <optional>

#include "Registry/Registry.h"

namespace Varnis {

namespace {

using Discaro::Registry::Hive;
using Discaro::Registry::Store;

// A REG_DWORD read as the 4-byte query does: a missing value leaves the
// variable untouched, and so does a value of another type or size.
bool LoadNumber(const Store& store, const LString& key, const LString& name, std::uint32_t& value)
{
    const std::optional<Discaro::Registry::Value> v = store.GetValue(key.str(), name.str());
    if (!v || v->type != Discaro::Registry::REG_DWORD || v->data.size() > 4) return false;
    std::uint8_t bytes[4];
    // Filled from the current value first, so data shorter than four bytes replaces only the low
    // ones: 0x11223344 with the single byte 05 becomes 0x11223305.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    std::memcpy(bytes, v->data.data(), v->data.size());
    value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}

// REG_SZ only (expandable and multi-string texts are refused); two bytes or
// fewer read as the empty text; the text ends at its first NUL or the data's end.
bool LoadString(const Store& store, const LString& key, const LString& name, LString& value)
{
    const std::optional<Discaro::Registry::Value> v = store.GetValue(key.str(), name.str());
    if (!v || v->type != Discaro::Registry::REG_SZ) return false;
    if (v->data.size() <= 2) {
        value.Erase();
        return true;
    }
    std::u16string text;
    // Units are stored low byte first, so 41 00 42 00 00 00 reads as "AB". An odd last byte is
    // left out.
    for (std::size_t i = 0; i + 1 < v->data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(v->data[i] | (v->data[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    value = LString(text);
    return true;
}

// Looks for the value itself in each hive. A per-user value that the reader refuses, for example
// one of another type, therefore does not hide the machine's value.
template <class T, class Reader>
bool LoadLayered(const LString& subKey, const LString& name, T& value, Reader read)
{
    // A value exists only in an existing key, so no separate key test is needed.
    if (read(Store(Hive::CurrentUser), subKey, name, value)) return true;
    return read(Store(Hive::LocalMachine), subKey, name, value);
}

void ListSubKeys(const std::optional<std::vector<std::u16string>>& keys, LStringArray& names)
{
    // No key means nothing to add. Names are appended, so the callers clear the list first.
    if (!keys) return;
    for (const std::u16string& k : *keys) names.AddString(LString(k));
}

} // namespace

// ---- LSaveTarget -----------------------------------------------------------

LSaveTarget::LSaveTarget(const LString& key) : m_key(key)
{ }
LSaveTarget::LSaveTarget(const LSaveTarget& other) : m_key(other.m_key)
{ }
LSaveTarget::~LSaveTarget() = default;

// ---- LRegistry -------------------------------------------------------------

const char16_t* const LRegistry::KEY_NAME_SOFTWARE = u"Software\\";

LRegistry::LRegistry(const LString& key) : LSaveTarget(key)
{
    LString subKey;
    getSubKey(m_key, subKey);
    // An existing machine key is enough, and nothing is written then; otherwise the key is made in
    // the per-user hive.
    if (Store(Hive::LocalMachine).KeyExists(subKey.str())) return;
    if (!createKey(m_key)) throw SystemApiErrorException("LRegistry::LRegistry");
}

// Does not look for the key or make it again, as the source's constructor has done that.
LRegistry::LRegistry(const LRegistry& other) : LSaveTarget(other)
{ }
LRegistry::~LRegistry() = default;

void LRegistry::getSubKey(const LString& key, LString& subKey) const
{
    subKey = LString(KEY_NAME_SOFTWARE);
    subKey.Append(key);
}

bool LRegistry::createKey(const LString& key)
{
    LString subKey;
    getSubKey(key, subKey);
    return Store(Hive::CurrentUser).CreateKey(subKey.str());
}

bool LRegistry::Load(const LString& name, std::uint32_t& value)
{
    LString subKey;
    getSubKey(m_key, subKey);
    return LoadLayered(subKey, name, value, LoadNumber);
}

bool LRegistry::Load(const LString& name, LString& value)
{
    LString subKey;
    getSubKey(m_key, subKey);
    return LoadLayered(subKey, name, value, LoadString);
}

bool LRegistry::Read(const LString& key, const LString& name, LString& value)
{
    // Builds the same path as getSubKey, which a static method cannot call; the two must stay
    // alike for Read to find what Load finds.
    LString subKey(KEY_NAME_SOFTWARE);
    subKey.Append(key);
    return LoadLayered(subKey, name, value, LoadString);
}

bool LRegistry::Save(const LString& name, std::uint32_t value)
{
    LString subKey;
    getSubKey(m_key, subKey);
    // Low byte first, the order in which LoadNumber puts them together.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return Store(Hive::CurrentUser).SetValue(subKey.str(), name.str(), Discaro::Registry::REG_DWORD, bytes, 4);
}

bool LRegistry::Save(const LString& name, const LString& value)
{
    LString subKey;
    getSubKey(m_key, subKey);
    const std::u16string& text = value.str();
    std::vector<std::uint8_t> bytes;
    // The two extra bytes are the closing NUL, which counts towards the stored size: "AB" takes 6
    // bytes. An empty text is stored as 2 bytes, which LoadString reads back as empty.
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return Store(Hive::CurrentUser)
        .SetValue(subKey.str(), name.str(), Discaro::Registry::REG_SZ, bytes.data(), bytes.size());
}

void LRegistry::EnumKeyNames(LStringArray& names) const
{
    names.Clear();
    LString subKey;
    getSubKey(m_key, subKey);
    // One hive only: an existing per-user key hides the machine key's subkeys.
    auto keys = Store(Hive::CurrentUser).SubKeys(subKey.str());
    // The machine hive is asked only when the first call gave no list at all; an empty list still
    // counts as an answer.
    if (!keys) keys = Store(Hive::LocalMachine).SubKeys(subKey.str());
    ListSubKeys(keys, names);
}

// ---- LRegistryRun ----------------------------------------------------------

LRegistryRun::LRegistryRun() : m_run(std::make_unique<Discaro::Registry::ThreadRun>())
{ }
// Defined here because the header only declares ThreadRun, and unique_ptr needs the full type to
// delete it.
LRegistryRun::~LRegistryRun() = default;

// ---- LRegistryLoader -------------------------------------------------------

LRegistryLoader::LRegistryLoader(const LString& keyPath) : m_keyPath(keyPath)
{ }
LRegistryLoader::LRegistryLoader(const LRegistryLoader& other) : m_keyPath(other.m_keyPath)
{ }
LRegistryLoader::~LRegistryLoader() = default;

bool LRegistryLoader::Load(const LString& name, std::uint32_t& value)
{
    return LoadNumber(Store(Hive::LocalMachine), m_keyPath, name, value);
}

bool LRegistryLoader::Load(const LString& name, LString& value)
{
    return LoadString(Store(Hive::LocalMachine), m_keyPath, name, value);
}

void LRegistryLoader::EnumKeyNames(LStringArray& names) const
{
    names.Clear();
    ListSubKeys(Store(Hive::LocalMachine).SubKeys(m_keyPath.str()), names);
}

} // namespace Varnis
