// The verdicts on a benchmark's targets: every line that names a target ends
// with "met" or "NOT met", and the program's last line says how many were
// not met, so neither a reader nor a script passes over a missed one.
#pragma once

#include <cstdio>

namespace velto::bench {

class Verdicts {
public:
    // "met" or "NOT met", for the end of the line that names the target.
    const char* operator()(bool met) {
        ++m_targets;
        if (!met) ++m_missed;
        return met ? "met" : "NOT met";
    }

    int missed() const { return m_missed; }

    // The program's last line.
    void printSummary(const char* program) const {
        std::printf("%s: %d of %d targets NOT met\n", program, m_missed, m_targets);
    }

private:
    int m_targets = 0;
    int m_missed = 0;
};

}  // namespace velto::bench
