#pragma once
// The implementation base of the glyphs that stand for a media file. It
// holds one reference on the file's cached material for as long as it
// points to it, and is Convertible so that conversion tasks can report back
// to it. Copies share the material and hold a reference of their own.
#include "Convertible.h"
#include "Glyph.h"
#include "ILGlyphMaterial.h"
#include "Material.h"

namespace Varnis {

class KEELFORM_API GlyphMaterial : public Glyph, public Convertible, public virtual ILGlyphMaterial {
public:
    explicit GlyphMaterial(Material* material);
    GlyphMaterial(const GlyphMaterial&) = delete;
    GlyphMaterial& operator=(const GlyphMaterial&) = delete;
    ~GlyphMaterial() override;

    // ILGlyphMaterial: the material's file. NullPointerException without one.
    const LFile& GetFile() override;

    virtual bool IsVideo() const = 0;

    // Releases the material held and takes a reference on the new one (null
    // leaves none). Giving the material already held changes nothing.
    void SetMaterial(Material* material);
    void ReleaseMaterial();
    // NullPointerException (empty text) when there is none.
    Material* GetMaterial() const;
    void SetPrepackage(bool prepackage) { m_prepackage = prepackage; }
    bool IsPrepackage() const { return m_prepackage; }
    // Shares the other glyph's material; nothing happens for this glyph.
    void AssignMaterial(const GlyphMaterial& other);

protected:
    // The size of the thumbnail of a picture and of a video frame.
    static constexpr int THUMBNAIL_WIDTH = 80;
    static constexpr int THUMBNAIL_HEIGHT = 60;

    // For the base initialiser of a glyph made from a material: no material
    // is a NullPointerException (empty text), raised before any part of the
    // glyph exists.
    static Material* RequireMaterial(Material* material);

private:
    Material* m_material = nullptr; // one reference held
    bool m_prepackage = false;
};

} // namespace Varnis
