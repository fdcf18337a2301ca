#pragma once
// The exception family thrown inside every package. Defined inline and with
// default visibility so that a catch in one shared library matches a throw in
// another. The text names the throwing function ("LFile::CopyTo").
#include <stdexcept>
#include <string>

#define VARNIS_EXCEPTION(Name, Base)                                                                                   \
    class __attribute__((visibility("default"))) Name : public Base {                                                  \
    public:                                                                                                            \
        explicit Name(const std::string& text) : Base(text) { }                                                        \
        Name(const char* text) : Base(text) { }                                                                        \
        Name(const Name&) = default;                                                                                   \
        Name& operator=(const Name&) = default;                                                                        \
        ~Name() override = default;                                                                                    \
    };

namespace Varnis {

VARNIS_EXCEPTION(NullPointerException, std::logic_error)
VARNIS_EXCEPTION(NoSuchElementException, std::logic_error)
VARNIS_EXCEPTION(ArrayIndexOutOfBoundsException, std::out_of_range)
VARNIS_EXCEPTION(StringIndexOutOfBoundsException, std::out_of_range)
VARNIS_EXCEPTION(IndexOutOfBoundsException, std::out_of_range)
VARNIS_EXCEPTION(IllegalArgumentException, std::invalid_argument)
VARNIS_EXCEPTION(IllegalStateException, std::runtime_error)
VARNIS_EXCEPTION(SystemApiErrorException, std::runtime_error)
VARNIS_EXCEPTION(OutOfMemoryException, std::runtime_error)
VARNIS_EXCEPTION(SingletonHasDestroyedException, std::runtime_error)
VARNIS_EXCEPTION(InvalidWindowException, std::runtime_error)
VARNIS_EXCEPTION(IOException, std::runtime_error)
VARNIS_EXCEPTION(FileErrorException, IOException)
VARNIS_EXCEPTION(FileOpenErrorException, FileErrorException)
VARNIS_EXCEPTION(FileReadErrorException, FileErrorException)
VARNIS_EXCEPTION(FileWriteErrorException, FileErrorException)
VARNIS_EXCEPTION(DiskFullException, IOException)
// An object could not be set up: a missing interface or system object.
VARNIS_EXCEPTION(InstantiationException, std::runtime_error)

} // namespace Varnis

#undef VARNIS_EXCEPTION
