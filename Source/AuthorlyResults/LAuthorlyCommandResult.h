#pragma once
// The producer's result of its commands and of its progress reports (7 the
// DVDML document, 8 the slide-show movie, 22 the motion menus, among
// others). Observers recognise it by a checked cast of the LCommandResult*
// they receive: its type information is exported with an out-of-line
// destructor.
#include <cstdint>

#include "AuthorlyResultsExport.h"
#include "Keelform/ILGlyphFwd.h"
#include "Utility/LCommandResult.h"

namespace Varnis {

class AUTHORLY_RESULTS_API LAuthorlyCommandResult : public LCommandResult {
public:
    LAuthorlyCommandResult() = default;
    explicit LAuthorlyCommandResult(std::int32_t id) : commandId(id) { }
    LAuthorlyCommandResult(const LAuthorlyCommandResult&) = default;
    LAuthorlyCommandResult& operator=(const LAuthorlyCommandResult&) = default;
    ~LAuthorlyCommandResult() override;

    std::int32_t commandId = 0; // the command or progress source
    ILGlyph* glyph = nullptr; // what the command changed or made current; not owned
    std::int32_t result = 0; // 0 success; the progress reports' kinds
    std::int32_t progress = 0; // percent
    std::int32_t count = 0; // items done (the current one)
    std::int32_t total = 0; // items expected
};

} // namespace Varnis
