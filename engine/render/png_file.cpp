#include "engine/render/png_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

#include "engine/io/file_ops.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporaryTag = ".pngtmp-";
constexpr std::size_t kRandomChars = 6;
constexpr std::size_t kMaxNameBytes = 255;

std::string Why(const fs::path& path, const std::string& reason) {
    return fmt::format("cannot write {}: {}", path.string(), reason);
}

bool IsTemporaryName(std::string_view name) {
    const std::size_t tail = kTemporaryTag.size() + kRandomChars;
    if (name.size() <= tail ||
        name.substr(name.size() - tail, kTemporaryTag.size()) != kTemporaryTag)
        return false;
    for (const char c : name.substr(name.size() - kRandomChars)) {
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) return false;
    }
    return true;
}

// A new file of a random name beside `path`, open for writing (-1 and errno when none).
int CreateTemporary(const fs::path& path, fs::path& temporary) {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string stem = path.filename().native();
    const std::size_t tail = kTemporaryTag.size() + kRandomChars;
    if (stem.size() + tail > kMaxNameBytes) stem.resize(kMaxNameBytes - tail);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + std::string(kTemporaryTag);
        for (std::size_t i = 0; i < kRandomChars; ++i) name += kChars[pick(random)];
        temporary = path.parent_path() / name;
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

std::string TakenText(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return "it is a folder (give a file name)";
    return "the file exists (nothing was overwritten)";
}

// Makes the new name itself durable.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string WritePngFile(const fs::path& path, int width, int height,
                         std::span<const std::uint8_t> rgba, PngRows rows) {
    constexpr int kMaxSide = 1 << 15;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return Why(path, fmt::format("no image of {}x{} pixels", width, height));
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    if (rgba.size() != rowBytes * static_cast<std::size_t>(height)) {
        return Why(path, "the pixels do not match the size");
    }
    if (path.empty()) return "no file name given";
    // Early, so that nothing is encoded for a name that is taken (a file, a folder, a
    // link); the rename at the end is what keeps a file that appears meanwhile.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return Why(path, TakenText(path));

    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    RemoveStaleTemporaries(folder, IsTemporaryName);
    // Written under a temporary name and renamed when whole: a write cut short leaves
    // nothing under the name.
    fs::path temporary;
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return Why(path, "the folder does not exist");
        return Why(path, std::strerror(error));
    }
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return Why(path, std::strerror(error));
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // Speed over size: quit waits for a snapshot being written only briefly.
    image.flags = PNG_IMAGE_FLAG_FAST;
    // A negative stride walks the buffer from its last row: bottom-up rows come out upright.
    const auto stride = static_cast<png_int_32>(rowBytes);
    errno = 0;
    const int written = png_image_write_to_stdio(
        &image, file, 0, rgba.data(), rows == PngRows::BottomUp ? -stride : stride, nullptr);
    const int writeError = errno;
    std::string failure;
    if (written == 0) {
        // The encoder says only "Write Error" when the file did not take the bytes: the
        // system's reason (a full disk) tells the operator more.
        if (std::ferror(file) && writeError != 0)
            failure = std::strerror(writeError);
        else
            failure = image.message[0] != '\0' ? image.message : "the encoder failed";
    }
    png_image_free(&image);
    if (std::fflush(file) != 0 && failure.empty()) failure = std::strerror(errno);
    // On the disk before it takes the name: after a crash the name holds the whole file.
    if (failure.empty() && ::fsync(fd) != 0) failure = std::strerror(errno);
    if (std::fclose(file) != 0 && failure.empty()) failure = std::strerror(errno);
    if (failure.empty()) {
        if (const int error = RenameNoReplace(temporary, path); error != 0) {
            failure = error == EEXIST ? TakenText(path) : std::strerror(error);
        }
    }
    if (!failure.empty()) {
        ::unlink(temporary.c_str());
        return Why(path, failure);
    }
    SyncFolder(folder);
    return {};
}

}  // namespace engine
