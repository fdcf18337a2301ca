#pragma once
// The intro movie of a menu group (see ILGlyphAttack), and the jump-root
// clips of the disc's navigation: copies of the installed clips in the work
// folder that go away with the JumpRoot.
#include "ILGlyphAttack.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"
#include "Base/WinTypes.h"

namespace Varnis {

class GlyphBgm;
class GlyphVideo;

class KEELFORM_API GlyphAttack : public ILGlyphAttack {
public:
    // size: the menu group's picture size.
    GlyphAttack(const LString& moviePath, const LString& musicPath, const SIZE& size);
    GlyphAttack(const GlyphAttack&) = delete;
    GlyphAttack& operator=(const GlyphAttack&) = delete;
    virtual ~GlyphAttack();

    // ILGlyphAttack
    ILGlyphVideo* GetVideo() override;
    ILGlyphBgm* GetBgm() override;
    void StartConvertingImage() override;
    void AbortConvertingImage() override;

    bool HasMovie() const { return !m_moviePath.IsEmpty(); }
    const LString& GetMoviePath() const { return m_moviePath; }
    const LString& GetMusicPath() const { return m_musicPath; }

private:
    const LString m_moviePath;
    const LString m_musicPath;
    const SIZE m_size;
    GlyphVideo* m_video = nullptr; // owned
    GlyphBgm* m_music = nullptr; // owned
};

class KEELFORM_API JumpRoot {
public:
    // Copies the installed clips named by the setting "DvdJumpRootFolderPath"
    // into the work folder. A clip that is not installed is not copied:
    // FileOpenErrorException "JumpRoot::copyToWorkFolder"; the file
    // operations' exceptions pass through. Nothing is left behind when it
    // throws.
    JumpRoot();
    JumpRoot(const JumpRoot&) = delete;
    JumpRoot& operator=(const JumpRoot&) = delete;
    // Deletes both copies.
    virtual ~JumpRoot();

    LFile* GetNtscFile() const { return m_ntsc; }
    LFile* GetPalFile() const { return m_pal; }

private:
    static LFile* copyToWorkFolder(const LString& source);

    LFile* m_ntsc = nullptr; // owned
    LFile* m_pal = nullptr; // owned
};

} // namespace Varnis
