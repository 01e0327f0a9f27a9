#include "host/console_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace teleop::host {

bool LineReader::Next(std::string& line) {
    Fill();
    const std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) {
        if (!closed_ || buffer_.empty()) return false;
        line = std::move(buffer_);  // the last line had no newline
        buffer_.clear();
    } else {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void LineReader::Fill() {
    if (closed_) return;
    pollfd input{fd_, POLLIN, 0};
    // Lines not taken yet stay in the pipe beyond this: a long script is read as it runs.
    while (buffer_.size() < kMaxBuffered && ::poll(&input, 1, 0) > 0 &&
           (input.revents & (POLLIN | POLLHUP)) != 0) {
        char chunk[512];
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (got <= 0) {
            closed_ = true;  // end of input: the app runs on until quit or Ctrl-C
            return;
        }
        std::string_view data(chunk, static_cast<std::size_t>(got));
        while (!data.empty()) {
            const std::size_t end = data.find('\n');
            const std::string_view piece = data.substr(0, end);
            // A CR before the newline is not the line's: one byte over the limit is kept
            // for as long as it can still be that CR.
            const std::size_t length = unfinished_ + piece.size();
            const bool lastIsCr =
                piece.empty() ? unfinished_ > 0 && buffer_.back() == '\r' : piece.back() == '\r';
            if (!discarding_ && (length > kMaxLine + 1 || (length == kMaxLine + 1 && !lastIsCr))) {
                buffer_.resize(buffer_.size() - unfinished_);
                unfinished_ = 0;
                discarding_ = true;
                ++dropped_;
            }
            if (!discarding_) {
                buffer_.append(piece);
                unfinished_ += piece.size();
            }
            if (end == std::string_view::npos) break;
            if (!discarding_) buffer_.push_back('\n');
            discarding_ = false;
            unfinished_ = 0;
            data.remove_prefix(end + 1);
        }
    }
}

}  // namespace teleop::host
