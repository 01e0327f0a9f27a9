#pragma once

#include <cstddef>
#include <string>

namespace teleop::host {

// Complete lines from a terminal or a pipe, read without blocking. At the end of the
// input a last line without its newline still counts. A line longer than kMaxLine is
// dropped whole (its tail is not taken for a command); dropped() counts them.
class LineReader {
  public:
    static constexpr std::size_t kMaxLine = 4096;
    static constexpr std::size_t kMaxBuffered = 64 * 1024;

    explicit LineReader(int fd) : fd_(fd) {}

    bool Next(std::string& line);
    bool closed() const { return closed_; }
    std::size_t dropped() const { return dropped_; }

  private:
    void Fill();

    int fd_;
    std::string buffer_;
    bool closed_ = false;
    std::size_t unfinished_ = 0;  // bytes of the last line in buffer_ without its newline yet
    bool discarding_ = false;     // inside a line that is being dropped
    std::size_t dropped_ = 0;
};

}  // namespace teleop::host
