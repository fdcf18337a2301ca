/*
 * Builds the report the conversion queue hands its observers, a plain record that holds its source
 * file by value.
 */
#include "ConversionResults.h"

namespace Varnis {

LFileConversionResult::LFileConversionResult(std::int32_t status_, std::int32_t value_, std::int32_t remaining_,
                                             std::int32_t kind_, const LFile& file_)
    : status(status_), value(value_), remaining(remaining_), kind(kind_), file(file_)
{ }

LFileConversionResult::~LFileConversionResult() = default;

} // namespace Varnis
