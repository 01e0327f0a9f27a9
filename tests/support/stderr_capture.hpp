/*
 * Points file descriptor 2 at a temporary file while the object lives, which catches stdio output
 * and direct writes to the descriptor alike, and then restores it.
 */
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace teleop::testing {

// What this process writes to stderr while alive.
class StderrCapture {
  public:
    StderrCapture() : file_(std::tmpfile()), saved_(::dup(2)) {
        std::fflush(stderr);
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        std::fclose(file_);
    }
    std::string Text() {
        std::fflush(stderr);
        std::string text;
        // Reading from the start to the end leaves the shared file offset at the end, so later
        // output is appended.
        std::rewind(file_);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;)
            text.append(chunk, n);
        return text;
    }

  private:
    std::FILE* file_;
    int saved_;
};

}  // namespace teleop::testing
