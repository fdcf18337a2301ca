#include "RoadInputDiscs.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include "Base/testing/RunFixture.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphAudio.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "RoadDisc.h"
#include "RoadMedia.h"
#include "RoadProject.h"
#include "RoadSteps.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LUnique.h"
#include "Utility/LVideoSource.h"

namespace Road {

namespace {

using namespace Varnis;

struct Releaser {
    void operator()(ILDvdStructManager* m) const { m->Release(); }
};

// The project's story board: the movies, a chapter each, with the
// project's sound setting.
void MakeMovie(ILDvdStructManager& m, const std::string& media, const InputDisc& disc, std::ostream& log)
{
    LVideoSourceList sources;
    std::uint32_t movies = 0;
    for (const char* movie : {disc.movie, disc.second}) {
        if (!movie) continue;
        sources.AddVideoSource(LVideoSource(LFile(L(media + "/" + movie)), false));
        ++movies;
    }
    LErrorFileList errors;
    if (!m.CreateCutsWithoutDuplicateCheck(sources, errors) || errors.GetCount() != 0)
        throw std::runtime_error("cuts: refused " + std::string(disc.movie) + " (" +
                                 std::to_string(errors.GetCount() ? errors.GetErrorCode(0) : -1) + ")");
    ILGlyphCutList* board = m.GetStoryBoard();
    if (board->GetChildCount() != movies)
        throw std::runtime_error("cuts: " + std::to_string(board->GetChildCount()) + " cuts, not " +
                                 std::to_string(movies));
    for (std::uint32_t i = 0; i < movies; ++i) {
        board->GetCut(i)->SetChapter(true);
        board->GetCut(i)->SetCaptionTitle(L("Chapter " + std::to_string(i + 1)));
    }
    if (disc.lpcm) {
        LMovieFormat format = board->GetMovieFormat();
        format.compressedAudio = 0;
        board->SetMovieFormat(format);
    }
    log << "cuts: " << movies << (board->IsAspectWide() ? " wide" : " normal") << "\n";
}

// A linear-PCM project takes its movies' sound from PCM files the cut
// conversion made; a movie whose sound is still something else has no
// image source to make.
void CheckSound(ILDvdStructManager& m, const InputDisc& disc)
{
    if (!disc.lpcm) return;
    ILGlyphAudio* audio = m.GetStoryBoard()->GetCut(0)->GetAudio(0);
    if (!audio) throw std::runtime_error("conversions: " + std::string(disc.movie) + " has no sound");
    if (audio->GetAudioFormat() != AUDIO_FORMAT_PCM)
        throw std::runtime_error("conversions: the sound of " + std::string(disc.movie) + " is still " +
                                 audio->GetFile().GetPathName().GetMBCSString() + " (format " +
                                 std::to_string(audio->GetAudioFormat()) + "), not a linear PCM file");
}

void MakeDisc(const std::string& media, const InputDisc& disc, const std::string& dir)
{
    std::ofstream log(dir + "/road.log");
    try {
        Steps::Settings(dir);
        if (disc.pal) {
            LUnique::GetInstance()->SetVideoSystemToPAL();
            LUnique::GetInstance()->SetVideoAspectRatioToWide();
        }
        std::unique_ptr<ILDvdStructManager, Releaser> manager(CreateDvdStructManager());
        if (!manager) throw std::runtime_error("structure manager: not made");
        MakeMovie(*manager, media, disc, log);
        // The editing program's cut conversion: every movie is given the
        // story board's MPEG target, and what is not MPEG yet (the DV file)
        // or not in the project's sound is converted by the queue.
        manager->ApplyMpegModeToCuts();
        manager->WaitForConversions();
        CheckSound(*manager, disc);
        Steps::Menus(*manager, log);
        Steps::ImageSources(*manager, log);
        Steps::Build(*manager, dir, "", log);
        if (Failure(dir, "final").empty()) {
            std::string notes;
            const bool written = WriteDisc(dir + "/final", dir + "/disc.iso", disc.label, notes);
            Steps::Keep(dir, log, "disc", written ? std::string() : "disc writing:\n" + notes);
        } else {
            Steps::Keep(dir, log, "disc", "no final image to write");
        }
    } catch (const std::exception& e) {
        log << e.what() << "\n";
        std::ofstream(dir + "/project.failed") << e.what() << "\n";
    }
    // The process's other projects are NTSC 4:3.
    LUnique::GetInstance()->SetVideoSystemToNTSC();
    LUnique::GetInstance()->SetVideoAspectRatioToNormal();
}

} // namespace

const InputDisc& CameraDisc()
{
    static const InputDisc disc = {"camera", "CAMERA", false, true, "camera.dv"};
    return disc;
}

const InputDisc& LpcmDisc()
{
    static const InputDisc disc = {"lpcm", "LPCM", false, true, "ntsc43-lpcm.mpg"};
    return disc;
}

const InputDisc& PalWideDisc()
{
    static const InputDisc disc = {"pal169", "PAL_WIDE", true, false, "pal169-ac3.mpg"};
    return disc;
}

const InputDisc& NtscDvdTargetDisc()
{
    static const InputDisc disc = {"ntsc-dvd", "NTSC_DVD", false, false, "ntsc-dvd-square.mpg", "ntsc-dvd-vf5.mpg"};
    return disc;
}

std::string DiscFolder(const InputDisc& disc, std::string* why)
{
    const std::string media = Media();
    if (media.empty()) {
        if (why) *why = "media: ffmpeg could not make the inputs";
        return {};
    }
    // Each disc a fixture of its own: the judges of one disc wait only for
    // that disc, and the discs of a run are made side by side by the first
    // case of each. A project that fails is kept with its failure, for the
    // judges to name.
    const std::string folder =
        TestSupport::RunFixture(std::string("road-input-") + disc.name + "-3", [&](const std::string& dir) {
            MakeDisc(media, disc, dir);
            return true;
        });
    if (folder.empty() && why) *why = std::string("the folder of the disc ") + disc.name + " could not be made";
    return folder;
}

} // namespace Road
