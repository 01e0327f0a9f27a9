#include "engine/render/png_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace engine {
namespace {

std::string Why(const std::filesystem::path& path, const std::string& reason) {
    return fmt::format("cannot write {}: {}", path.string(), reason);
}

}  // namespace

std::string WritePngFile(const std::filesystem::path& path, int width, int height,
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

    // O_EXCL: an existing name (a file, a folder, a link) is refused by the kernel itself,
    // so nothing that appeared since a check can be overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        if (error == EEXIST && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return Why(path, "it is a folder (give a file name)");
        }
        if (error == EEXIST) return Why(path, "the file exists (nothing was overwritten)");
        if (error == ENOENT) return Why(path, "the folder does not exist");
        return Why(path, std::strerror(error));
    }
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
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
    const int written = png_image_write_to_stdio(
        &image, file, 0, rgba.data(), rows == PngRows::BottomUp ? -stride : stride, nullptr);
    std::string failure;
    if (written == 0) failure = image.message[0] != '\0' ? image.message : "the encoder failed";
    png_image_free(&image);
    if (std::fflush(file) != 0 && failure.empty()) failure = std::strerror(errno);
    if (std::fclose(file) != 0 && failure.empty()) failure = std::strerror(errno);
    if (!failure.empty()) {
        ::unlink(path.c_str());
        return Why(path, failure);
    }
    return {};
}

}  // namespace engine
