/*
 * Maintains the recent folder list in the current user's settings. Each operation opens the store
 * afresh, reads the order string MRUList and goes from its letters to the values of the same name.
 * Adding a path writes the entry before the order string, so the list does not name a value that
 * is yet to be written. Reading takes the first letter only, and clearing removes the whole key.
 */
#include "Glimvue/PreviewRecent.h"

#include <optional>
#include <vector>

#include "Registry/Registry.h"

namespace Glimvue {
namespace {

using Discaro::Registry::Hive;
using Discaro::Registry::Store;

// Also bounds the letters: 'a' + 7 is 'h', the last one handed out.
constexpr std::size_t kMaxEntries = 8;

// A missing value or another type gives nullopt, which callers keep apart from an empty text.
std::optional<std::u16string> ReadText(const Store& store, std::u16string_view name)
{
    const auto value = store.GetValue(CPreviewRecent::kKey, name);
    if (!value || value->type != Discaro::Registry::REG_SZ) return std::nullopt;
    std::u16string text;
    // Joins byte pairs low byte first, so 61 00 is 'a'. An odd last byte is dropped, and text
    // without a terminator ends with the data.
    for (std::size_t i = 0; i + 1 < value->data.size(); i += 2) {
        const char16_t c = char16_t(value->data[i] | (value->data[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

bool WriteText(const Store& store, std::u16string_view name, const std::u16string& text)
{
    return WriteSettingText(store, CPreviewRecent::kKey, name, text);
}

} // namespace

bool WriteSettingText(const Discaro::Registry::Store& store, std::u16string_view key, std::u16string_view name,
                      std::u16string_view text)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        bytes.push_back(std::uint8_t(c & 0xFF));
        bytes.push_back(std::uint8_t(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    // The size counts the terminator: "a" is stored as the four bytes 61 00 00 00.
    return store.SetValue(key, name, Discaro::Registry::REG_SZ, bytes.data(), bytes.size());
}

HRESULT CPreviewRecent::SetRecentFile(const std::u16string& path)
{
    const Store store(Hive::CurrentUser);
    if (!store.CreateKey(kKey)) return E_FAIL;
    const std::optional<std::u16string> list = ReadText(store, u"MRUList");
    // Only a missing list starts over at "a"; an empty one goes on to the general path below,
    // which also picks 'a'.
    if (!list) {
        if (!WriteText(store, u"a", path) || !WriteText(store, u"MRUList", u"a")) return E_FAIL;
        return S_OK;
    }
    HRESULT result = S_OK;
    bool lastReadable = true;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const char16_t letter = (*list)[i];
        const std::optional<std::u16string> entry = ReadText(store, std::u16string(1, letter));
        lastReadable = entry.has_value();
        if (!entry) {
            // One unreadable entry does not stop the search. A later match is still moved to the
            // front, but the call then reports E_FAIL.
            result = E_FAIL;
            continue;
        }
        if (*entry == path) {
            // A known path only changes the order: with "cab" and the path under b, the list
            // becomes "bca".
            std::u16string moved(1, letter);
            for (char16_t other : *list)
                if (other != letter) moved.push_back(other);
            if (moved.size() > kMaxEntries) moved.resize(kMaxEntries);
            return WriteText(store, u"MRUList", moved) ? result : E_FAIL;
        }
    }
    if (!list->empty() && !lastReadable) return result;
    // With room left, the list's length gives the next letter, so "cab" takes 'd' and becomes
    // "dcab". This relies on letters being handed out without gaps. A full list reuses its last
    // letter, the oldest entry: "hgfedcba" overwrites a and becomes "ahgfedcb".
    const char16_t letter = list->size() < kMaxEntries ? char16_t(u'a' + list->size()) : list->back();
    if (!WriteText(store, std::u16string(1, letter), path)) return E_FAIL;
    std::u16string updated(1, letter);
    for (char16_t other : *list)
        if (other != letter) updated.push_back(other);
    if (updated.size() > kMaxEntries) updated.resize(kMaxEntries);
    WriteText(store, u"MRUList", updated);
    return result;
}

HRESULT CPreviewRecent::GetRecentPath(std::u16string& path)
{
    path.clear();
    const Store store(Hive::CurrentUser);
    const std::optional<std::u16string> list = ReadText(store, u"MRUList");
    if (!list || list->empty()) return S_OK;
    // Only the front letter is tried; if its value cannot be read, the path stays empty and older
    // entries are not consulted.
    if (std::optional<std::u16string> entry = ReadText(store, std::u16string(1, list->front()))) path = *entry;
    return S_OK;
}

HRESULT CPreviewRecent::ClearKeyOpenSaveMRU()
{
    const Store store(Hive::CurrentUser);
    // Clearing a list that does not exist is a failure, so a second clear in a row returns E_FAIL.
    if (!store.KeyExists(kKey)) return E_FAIL;
    return store.DeleteTree(kKey) ? S_OK : E_FAIL;
}

HRESULT CPreviewRecent::get_length(long* length)
{
    *length = 0;
    // Counts the letters in the list without checking that their entries can be read. A missing
    // list fails, with the length left at 0.
    const std::optional<std::u16string> list = ReadText(Store(Hive::CurrentUser), u"MRUList");
    if (!list) return E_FAIL;
    *length = long(list->size());
    return S_OK;
}

} // namespace Glimvue
