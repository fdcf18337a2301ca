/*
 * Converts between the store's raw little-endian bytes and UTF-16 text, one byte at a time, so the
 * host's byte order plays no part. A value that is absent or not of a text type reads as nullopt,
 * which is what sends ReadClassText on to the machine hive.
 */
#include "ClassStore.h"

namespace Discaro::Com::Detail {

std::optional<std::u16string> ReadText(const Registry::Store& store, std::u16string_view key, std::u16string_view name)
{
    const auto value = store.GetValue(key, name);
    if (!value || (value->type != Registry::REG_SZ && value->type != Registry::REG_EXPAND_SZ)) return std::nullopt;
    std::u16string text;
    text.reserve(value->data.size() / 2);
    for (std::size_t i = 0; i + 1 < value->data.size(); i += 2)
        text.push_back(static_cast<char16_t>(value->data[i] | (value->data[i + 1] << 8)));
    // Text ends at the first zero unit, so data stored without a terminator reads just as well.
    const std::size_t end = text.find(u'\0');
    if (end != std::u16string::npos) text.resize(end);
    return text;
}

std::optional<std::u16string> ReadClassText(std::u16string_view key, std::u16string_view name)
{
    // An empty user value still counts as found and hides the machine one.
    if (auto text = ReadText(Registry::Store(Registry::Hive::CurrentUser), key, name)) return text;
    return ReadText(Registry::Store(Registry::Hive::LocalMachine), key, name);
}

bool WriteText(const Registry::Store& store, std::u16string_view key, std::u16string_view name,
               std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    // The terminator is part of the stored size: "A" becomes the four bytes 41 00 00 00.
    bytes.push_back(0);
    bytes.push_back(0);
    return store.SetValue(key, name, Registry::REG_SZ, bytes.data(), bytes.size());
}

} // namespace Discaro::Com::Detail
