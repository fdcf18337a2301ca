/*
 * Prepares two kinds of clip: the intro movie and music of a menu group, and the jump-root clips.
 * GlyphAttack holds only paths until StartConvertingImage builds the glyphs and starts their
 * conversion; before that, its getters return null. JumpRoot does all its work in the constructor,
 * finding the installed folder in the registry and copying both clips to the work folder.
 */
#include "GlyphAttack.h"

#include <unistd.h>

#include <memory>

#include "Convertible.h"
#include "Utility/Exceptions.h"
#include "GlyphAudio.h"
#include "GlyphFactory.h"
#include "GlyphVideo.h"
#include "InputFile.h"
#include "Utility/LRegistry.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

namespace Varnis {

namespace {

const char16_t* const GENERAL_KEY = u"Tervane\\Discaro\\1.3\\General";
const char16_t* const JUMP_ROOT_FOLDER_VALUE = u"DvdJumpRootFolderPath";
const char16_t* const NTSC_CLIP = u"JumpRoot43NTSC.m2v";
const char16_t* const PAL_CLIP = u"JumpRoot43PAL.m2v";

} // namespace

// ---- GlyphAttack --------------------------------------------------------------

GlyphAttack::GlyphAttack(const LString& moviePath, const LString& musicPath, const SIZE& size)
    : m_moviePath(moviePath), m_musicPath(musicPath), m_size(size)
{ }

GlyphAttack::~GlyphAttack()
{
    delete m_video;
    delete m_music;
}

ILGlyphVideo* GlyphAttack::GetVideo()
{
    return m_video;
}

ILGlyphBgm* GlyphAttack::GetBgm()
{
    return m_music;
}

void GlyphAttack::StartConvertingImage()
{
    if (!m_moviePath.IsEmpty()) {
        // A video from an earlier call is kept and converted again, whereas the music is rebuilt
        // on each call. A missing movie is passed over in silence, but missing music throws.
        if (!m_video && IsExistingInputFile(m_moviePath)) {
            GlyphMaterial* material =
                CreateGlyphMaterialFromFile(LFile(m_moviePath), m_size.cx / 2, m_size.cy / 2, m_size.cx, m_size.cy, 0);
            m_video = dynamic_cast<GlyphVideo*>(material);
            if (!m_video) delete material; // a still picture is no intro
        }
        if (m_video) {
            m_video->SetPrepackage(true);
            m_video->Convert(VIDEO_FORMAT_MPEG2_VIDEO, 0, true);
        }
    }
    if (m_musicPath.IsEmpty()) return;
    delete m_music;
    // Cleared at once, so that if CreateGlyphBgm throws, the destructor does not delete the old
    // music a second time.
    m_music = nullptr;
    if (IsExistingInputFile(m_musicPath)) m_music = CreateGlyphBgm(LFile(m_musicPath), AUDIO_FORMAT_PCM);
    if (!m_music) throw NullPointerException("GlyphAttack::StartConvertingImage");
    m_music->StartConverting();
}

void GlyphAttack::AbortConvertingImage()
{
    if (m_video) Convertible::AbortConversion();
    if (m_music) m_music->AbortConverting();
}

// ---- JumpRoot -----------------------------------------------------------------

JumpRoot::JumpRoot()
{
    LString folder;
    {
        LRegistry registry{LString(GENERAL_KEY)};
        // If the setting cannot be loaded the folder stays empty, and the first source becomes
        // "/JumpRoot43NTSC.m2v", which copyToWorkFolder then checks for existence.
        if (!registry.Load(LString(JUMP_ROOT_FOLDER_VALUE), folder)) folder.Erase();
    }
    folder.Append(u"/");
    LString ntscSource(folder);
    ntscSource.Append(NTSC_CLIP);
    LString palSource(folder);
    palSource.Append(PAL_CLIP);
    // The destructor does not run when the constructor throws, so these hold the copies until both
    // exist. If the second copy fails, the first is deleted here and its file goes with it.
    std::unique_ptr<LFile> ntsc(copyToWorkFolder(ntscSource));
    std::unique_ptr<LFile> pal(copyToWorkFolder(palSource));
    m_ntsc = ntsc.release();
    m_pal = pal.release();
}

JumpRoot::~JumpRoot()
{
    delete m_ntsc;
    delete m_pal;
}

LFile* JumpRoot::copyToWorkFolder(const LString& source)
{
    // An LFile on a missing clip would create it empty, and the empty copy
    // would end up on the disc.
    if (!IsExistingInputFile(source)) throw FileOpenErrorException("JumpRoot::copyToWorkFolder");
    const LFile clip(source);
    LString name;
    const LString workFolder = LUnique::GetInstance()->GetWorkFolder().GetPath();
    if (!LTemporaryNameCreator::CreateTempFileName(workFolder, u"JR", u"m2v", name))
        throw FileWriteErrorException("JumpRoot::copyToWorkFolder");
    // The name is reserved by an empty file; the copy takes its place.
    ::unlink(Utf16ToUtf8(name.str()).c_str());
    std::unique_ptr<LFile> copy(clip.CopyTo(name));
    // Set before SetReadOnly, so that the copy is still removed from the disk if that call throws.
    copy->SetFileRemovedAfterDestroy(true);
    copy->SetReadOnly(false);
    return copy.release();
}

} // namespace Varnis
