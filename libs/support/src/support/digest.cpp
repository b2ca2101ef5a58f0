/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and writes them as lowercase hex. It
 * works over bytes in memory or over a file read in fixed blocks. Both paths share the context
 * setup and the hex finishing step.
 */
#include "support/digest.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace support {

namespace {

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

Context sha256_context() {
    Context ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    return ctx;
}

std::string finish_hex(EVP_MD_CTX* ctx) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * len);
    // Each byte gives two digits, high nibble first: 0xA5 becomes "a5". A 32-byte digest gives 64
    // characters.
    for (unsigned int i = 0; i < len; ++i) {
        hex += digits[md[i] >> 4];
        hex += digits[md[i] & 15];
    }
    return hex;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    Context ctx = sha256_context();
    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
    return finish_hex(ctx.get());
}

Result<std::string, IoError> sha256_file_hex(const std::filesystem::path& path) {
    // A NUL would cut the C string passed to open, so the path is rejected instead of opening a
    // shorter name.
    if (path.native().find('\0') != std::string::npos) {
        return fail(IoError{std::string(nul_in_path_text)});
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(IoError{os_error_text(errno)});
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    Context ctx = sha256_context();
    std::vector<char> buf(1 << 16);
    while (true) {
        // An interrupted read is retried, any other error returns the system's text, and 0 ends
        // the loop.
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(IoError{os_error_text(errno)});
        }
        if (n == 0) {
            break;
        }
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
    }
    return finish_hex(ctx.get());
}

}  // namespace support
