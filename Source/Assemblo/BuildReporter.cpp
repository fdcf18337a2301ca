#include "BuildReporter.h"

#include <cstdlib>
#include <cstring>

#include "Com/Bstr.h"
#include "Events/EventIds.h"
#include "Resource/Resource.h"

HMODULE DiscaroResourceModule_AssembloCore();

namespace Assemblo {

namespace {

constexpr int kMessageUnits = 512;
constexpr unsigned kJapaneseOffset = 20000;

bool PrefersJapanese()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return std::strncmp(v, "ja", 2) == 0;
    }
    return false;
}

std::u16string Load(unsigned id)
{
    char16_t buffer[kMessageUnits];
    const int n = LoadStringW(DiscaroResourceModule_AssembloCore(), id, buffer, kMessageUnits);
    return n > 0 ? std::u16string(buffer, static_cast<std::size_t>(n)) : std::u16string();
}

} // namespace

std::u16string LoadMessage(unsigned id)
{
    if (PrefersJapanese()) {
        std::u16string text = Load(id + kJapaneseOffset);
        if (!text.empty()) return text;
    }
    return Load(id);
}

std::u16string FormatMessage(unsigned id, std::u16string_view argument)
{
    std::u16string text = LoadMessage(id);
    const std::size_t at = text.find(u"%s");
    if (at != std::u16string::npos) text.replace(at, 2, argument);
    return text;
}

BuildReporter::BuildReporter()
{
    m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_stopId = EventToId(m_stopEvent);
}

BuildReporter::~BuildReporter()
{
    if (m_stopId) ReleaseEventId(m_stopId);
    if (m_stopEvent) CloseHandle(m_stopEvent);
}

void BuildReporter::Print(std::u16string_view text)
{
    if (m_stopped || text.empty() || !m_call) return;
    Discaro::Com::Bstr line(text);
    std::lock_guard<std::mutex> hold(m_lock);
    m_call->Print(line.Get());
}

bool BuildReporter::IsStopRequested()
{
    if (m_stopped) return true;
    if (!m_call) return false;
    VARIANT_BOOL flag = VARIANT_FALSE;
    std::lock_guard<std::mutex> hold(m_lock);
    const HRESULT hr = m_call->get_Stop(&flag);
    return FAILED(hr) || flag == VARIANT_TRUE;
}

} // namespace Assemblo
