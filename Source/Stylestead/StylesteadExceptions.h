#pragma once
// The theme package's own exceptions. Inline with default visibility, like
// the rest of the family, so a catch in another module matches the throw.
#include <stdexcept>
#include <string>

// InstantiationException is the shared class library's.
#include "Utility/Exceptions.h"

namespace Varnis {

// The top menu cannot caption as many still menus as the disc would have.
class __attribute__((visibility("default"))) MenuGroupCountOverException : public std::logic_error {
public:
    explicit MenuGroupCountOverException(const std::string& text) : std::logic_error(text) { }
    MenuGroupCountOverException(const char* text) : std::logic_error(text) { }
};

} // namespace Varnis
