/*
 * Reads and writes the theme settings through one LRegistry opened on a fixed key, and joins the
 * folder and file name settings into the path of the theme list.
 */
#include "DvdThemeRegistry.h"

namespace Varnis {

DvdThemeRegistry::DvdThemeRegistry() : m_registry(LString(u"Tervane\\Discaro\\1.3\\DvdTheme"))
{ }

bool DvdThemeRegistry::Load(const LString& name, LString& value)
{
    return m_registry.Load(name, value);
}

bool DvdThemeRegistry::Save(const LString& name, std::uint32_t value)
{
    return m_registry.Save(name, value);
}

bool DvdThemeRegistry::Save(const LString& name, const LString& value)
{
    return m_registry.Save(name, value);
}

bool DvdThemeRegistry::GetThemeFolder(LString& folder)
{
    return Load(u"ThemeFolder", folder);
}

bool DvdThemeRegistry::GetThemeListXmlFileName(LString& name)
{
    return Load(u"ThemeListXmlFileName", name);
}

bool DvdThemeRegistry::GetThemeListXmlFilePath(LString& path)
{
    if (!GetThemeFolder(path)) return false;
    LString name;
    if (!GetThemeListXmlFileName(name)) return false;
    // The separator is added whatever the folder ends with: "C:/Themes" and "List.xml" give
    // "C:/Themes/List.xml".
    path.Append(u"/");
    path.Append(name);
    return true;
}

} // namespace Varnis
