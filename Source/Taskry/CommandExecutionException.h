#pragma once
// Thrown when a command cannot be executed at all (its thread cannot be
// made); the text names the throwing function.
#include <stdexcept>
#include <string>

#include "TaskryExport.h"

namespace Varnis {

class TASKRY_API CommandExecutionException : public std::domain_error {
public:
    explicit CommandExecutionException(const std::string& text) : std::domain_error(text) { }
    CommandExecutionException(const char* text) : std::domain_error(text) { }
    CommandExecutionException(const CommandExecutionException&) = default;
    CommandExecutionException& operator=(const CommandExecutionException&) = default;
    ~CommandExecutionException() override = default;
};

} // namespace Varnis
