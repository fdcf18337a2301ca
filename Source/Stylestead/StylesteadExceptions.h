#pragma once
// The theme package's own exceptions. Inline with default visibility, like
// the rest of the family, so a catch in another module matches the throw.
#include <stdexcept>
#include <string>

namespace Varnis {

// The top menu cannot caption as many still menus as the disc would have.
class __attribute__((visibility("default"))) MenuGroupCountOverException : public std::logic_error {
public:
    explicit MenuGroupCountOverException(const std::string& text) : std::logic_error(text) { }
    MenuGroupCountOverException(const char* text) : std::logic_error(text) { }
};

// An object could not be set up (the theme catalogue would not load).
class __attribute__((visibility("default"))) InstantiationException : public std::runtime_error {
public:
    explicit InstantiationException(const std::string& text) : std::runtime_error(text) { }
    InstantiationException(const char* text) : std::runtime_error(text) { }
};

} // namespace Varnis
