// Keeps the machine from sleeping while a backup runs. Main thread only.
#pragma once

#include <string>

namespace velto {

class SleepInhibitor {
public:
    // What acquire gives; release takes it back exactly once.
    using Handle = int;
    static constexpr Handle kNone = -1;

    virtual ~SleepInhibitor() = default;

    // Never fails: without the system's help it gives kNone.
    virtual Handle acquire(const std::string& why) = 0;
    // kNone is ignored.
    virtual void release(Handle handle) = 0;
};

}  // namespace velto
