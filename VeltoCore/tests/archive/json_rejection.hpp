// A JSON text that a decoder must refuse, named in the test's output.
#pragma once

#include <ostream>

namespace velto {

struct Rejection {
    const char* what;
    const char* json;
};

inline void PrintTo(const Rejection& c, std::ostream* os) {
    *os << c.what;
}

}  // namespace velto
