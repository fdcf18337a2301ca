#include "GlyphMaterial.h"

#include <utility>

#include "Com/Object.h"
#include "Utility/Exceptions.h"

namespace Varnis {

GlyphMaterial::GlyphMaterial(Material* material)
{
    SetMaterial(material);
}

Material* GlyphMaterial::RequireMaterial(Material* material)
{
    if (!material) throw NullPointerException("");
    return material;
}

GlyphMaterial::~GlyphMaterial()
{
    ReleaseMaterial();
}

const LFile& GlyphMaterial::GetFile()
{
    return GetMaterial()->GetFile();
}

void GlyphMaterial::SetMaterial(Material* material)
{
    if (material == m_material) return;
    // The new reference is taken before the old one goes, so a material
    // that only this glyph kept alive cannot vanish in between.
    if (material) material->AddReference();
    const Discaro::Com::Ptr<Material> old(std::exchange(m_material, material));
}

void GlyphMaterial::ReleaseMaterial()
{
    const Discaro::Com::Ptr<Material> old(std::exchange(m_material, nullptr));
}

Material* GlyphMaterial::GetMaterial() const
{
    if (!m_material) throw NullPointerException("");
    return m_material;
}

void GlyphMaterial::AssignMaterial(const GlyphMaterial& other)
{
    if (&other == this) return;
    SetMaterial(other.m_material);
}

} // namespace Varnis
