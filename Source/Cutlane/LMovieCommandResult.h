#pragma once
// What the movie package hands its observers: the operation (ids below), its
// outcome (0, or one of the codes below), the story board after it (null for
// super-chapter titles and conversion notices) and the files the model
// refused with its error codes. Conversion notices (id 14) carry in value1
// the progress and in value2 a count: for the conversion queue its count,
// for the tape converter the files still pending plus the story board's
// material count.
#include <cstdint>

#include "CutlaneExport.h"
#include "Keelform/ILGlyphFwd.h"
#include "Utility/LCommandResult.h"
#include "Utility/LErrorFileList.h"

namespace Varnis {

enum MovieCommandId : std::int32_t {
    MovieCreateCut = 1,
    MovieCreateCutWithConverting = 2,
    MovieCreateCutFromOrvelle = 3,
    MovieCreateCutsWithSuperChapter = 6,
    MovieCreateCutsWithoutDuplicateCheck = 7,
    MovieRemoveCut = 8,
    MovieRestoreCut = 9,
    MovieMoveSelectedCutsTo = 10,
    MovieCombineCut = 11,
    MovieSetSuperChapterTitle = 13,
    MovieConversion = 14,
    MovieDivideCut = 15,
};

enum MovieResultCode : std::int32_t {
    MovieSucceeded = 0,
    MovieStarted = 1, // conversion notices: 1 to 5 and 17
    MovieInProgress = 2,
    MovieFinished = 3,
    MovieAborted = 4,
    MovieConversionFailed = 5,
    MovieNotChanged = 7, // remove, restore, move refused
    MovieFailed = 10,
    MovieNotChapter = 11, // super-chapter title refused
    MovieCutLimit = 13,
    MovieNotDividable = 14,
    MovieNotCombinable = 15,
    MovieSomeScenesLost = 16, // fewer cuts than the capsule's scenes
    MovieAbortedByProcessor = 17,
};

class CUTLANE_API LMovieCommandResult : public LCommandResult {
public:
    LMovieCommandResult() = default;
    explicit LMovieCommandResult(ILGlyphCutList* board) : storyBoard(board) { }
    // A result about another composite than a story board (the canvas
    // lays out whatever it is handed).
    explicit LMovieCommandResult(ILGlyphComposite* glyph) : m_glyph(glyph) { }
    LMovieCommandResult(const LMovieCommandResult& other);
    LMovieCommandResult& operator=(const LMovieCommandResult& other);
    ~LMovieCommandResult() override;
    // The story board (or the other composite) as the canvas lays it out.
    ILGlyphComposite* GetGlyph() const;
    ILGlyphCutList* GetStoryBoard() const { return storyBoard; }

    std::int32_t commandId = 0;
    std::int32_t resultCode = MovieSucceeded;
    ILGlyphCutList* storyBoard = nullptr; // not owned
    LErrorFileList errorFiles; // the files refused, each with its error code
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;

private:
    ILGlyphComposite* m_glyph = nullptr; // not owned
};

} // namespace Varnis
