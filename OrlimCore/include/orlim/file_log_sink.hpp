// A log sink that appends formatted lines to a file, rotating it by size into
// file.1 ... file.<keep>. Thread-safe: write formats on the caller's thread and
// hands the line to one worker thread that does all file work in order.
// File-system failures are ignored; a line that cannot be written is lost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "orlim/log_sink.hpp"

namespace orlim {

class FileLogSink final : public LogSink {
public:
    // Opens nothing until the first write. A line that takes the file past
    // `maxBytes` triggers a rotation after it is written. With `keep` below 2
    // a rotation only moves the file to file.1 while file.1 does not exist;
    // later the file keeps growing.
    FileLogSink(std::filesystem::path file, std::uint64_t maxBytes, int keep);
    // Writes every line already handed over, then stops the worker.
    ~FileLogSink() override;
    FileLogSink(const FileLogSink&) = delete;
    FileLogSink& operator=(const FileLogSink&) = delete;

    // Returns at once; the line reaches the file later, in call order.
    void write(const LogEvent& event) override;

    // Waits until every earlier write has reached the file, then syncs it to
    // disk. Must not be called from a sink's own worker.
    void flush();

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

}  // namespace orlim
