/*
 * Reads the installation's settings from the machine hive, tests the locks that show which other
 * programs run, and writes diagnostic lines. ReadTraySettings gathers the values into one
 * structure, with an empty text or the default company identifier in place of a missing or
 * mistyped value.
 */
#include "TrayConfig.h"

#include <cstdarg>
#include <cstdio>

#include "Base/Utf8.h"
#include "Ipc/SingleInstance.h"
#include "Registry/Registry.h"

namespace Qdpatsvr {

namespace {

using Discaro::Registry::Hive;
using Discaro::Registry::Store;

std::string ReadText(const Store& store, std::u16string_view name)
{
    const auto v = store.GetValue(kSettingsKey, name);
    if (!v || (v->type != Discaro::Registry::REG_SZ && v->type != Discaro::Registry::REG_EXPAND_SZ) ||
        v->data.size() < 2)
        return {};
    std::u16string text;
    // Two bytes make a character, low byte first: 41 00 is "A". Reading stops at the first zero
    // character, and an odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < v->data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(v->data[i] | v->data[i + 1] << 8);
        if (c == 0) break;
        text += c;
    }
    return Discaro::Text::Utf16ToUtf8(text, U'\uFFFD');
}

} // namespace

TraySettings ReadTraySettings()
{
    const Store machine(Hive::LocalMachine);
    TraySettings s;
    s.autoAppPath = ReadText(machine, kAutoAppPathValue);
    s.competingLock = ReadText(machine, kCompetingLockValue);
    std::uint32_t id = kDefaultCompanyId;
    if (const auto v = machine.GetValue(kSettingsKey, kCompanyIdValue);
        v && v->type == Discaro::Registry::REG_DWORD && v->data.size() == 4)
        id = std::uint32_t(v->data[0]) | std::uint32_t(v->data[1]) << 8 | std::uint32_t(v->data[2]) << 16;
    // The default 0x00DCA0 becomes {0x00, 0xDC, 0xA0}.
    s.companyId = {static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 8),
                   static_cast<std::uint8_t>(id)};
    return s;
}

bool IsGuiProgramRunning()
{
    return Discaro::Ipc::SingleInstance::IsHeld(kGuiLockName);
}

bool IsCompetingProgramRunning(const std::string& configuredLock)
{
    using Discaro::Ipc::SingleInstance;
    return SingleInstance::IsHeld(kCompetingLockFirst) ||
        (!configuredLock.empty() && SingleInstance::IsHeld(configuredLock)) ||
        SingleInstance::IsHeld(kCompetingLockLast);
}

void TrayLog(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off, still with its terminating zero.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "qdpatsvr: %s\n", line);
}

} // namespace Qdpatsvr
