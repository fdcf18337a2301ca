/*
 * Gives each error value its own heap copy of the message, so copies can be destroyed in either
 * order; a null message stays null.
 */
#include "TException.h"

#include <cstring>

namespace {
char* copyOf(const char* text)
{
    if (!text) return nullptr;
    std::size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}
} // namespace

TException::TException(const char* message, int value) : m_message(copyOf(message)), m_value(value)
{ }

TException::TException(const TException& other) : m_message(copyOf(other.m_message)), m_value(other.m_value)
{ }

TException& TException::operator=(const TException& other)
{
    if (this != &other) {
        // Allocated before the old text is freed: if new throws, the object still holds its
        // message.
        char* copy = copyOf(other.m_message);
        delete[] m_message;
        m_message = copy;
        m_value = other.m_value;
    }
    return *this;
}

TException::~TException()
{
    delete[] m_message;
}
