// Sets the process umask for a scope and gives the previous one back however
// the scope ends. Not thread-safe: the umask is process-wide.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace velto::testing {

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

}  // namespace velto::testing
