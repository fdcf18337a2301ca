#pragma once
// The one owner of a file descriptor: closed exactly once, on every path out
// of a scope, including exceptions. Move-only, so ownership is always plain.
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace Discaro {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) { }
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) { }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(m_fd, -1); }

    // Closes what is held (keeping errno, so that a failure reported just
    // before survives the clean-up) and holds fd instead.
    void reset(int fd = -1) noexcept
    {
        if (m_fd >= 0) {
            const int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
        m_fd = fd;
    }

    // Closes now and says whether the close succeeded: a write whose error
    // only shows at close must not pass for success. Errno tells why not.
    bool close() noexcept
    {
        if (m_fd < 0) return true;
        const int fd = std::exchange(m_fd, -1);
        // Linux releases the descriptor even when close is interrupted.
        return ::close(fd) == 0 || errno == EINTR;
    }

private:
    int m_fd = -1;
};

} // namespace Discaro
