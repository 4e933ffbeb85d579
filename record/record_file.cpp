/*
 * Prepares the record's folder and file and keeps their permissions narrow. PrepareFile creates
 * what is missing, KeepPrivate takes excess bits off what exists, and ImmutableUri builds the name
 * for a read-only open.
 */
#include "record/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace record {

namespace {

void Tighten(const std::filesystem::path& path, mode_t allowed, std::string& warning) {
    struct stat st {};
    // A missing path is no error: the -wal and -shm files need not exist.
    if (::lstat(path.c_str(), &st) != 0) {
        return;
    }
    if (st.st_uid != ::geteuid()) {
        if (!warning.empty()) {
            warning += "; ";
        }
        warning +=
            path.string() + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        return;
    }
    // Only bits are taken away: a folder made read-only stays read-only.
    const mode_t mode = st.st_mode & 07777;
    // With 0700 allowed, a folder at 0755 becomes 0700 and one at 0500 is not touched.
    if ((mode & ~allowed) != 0) {
        ::chmod(path.c_str(), mode & allowed);
    }
}

}  // namespace

Failure PrepareFile(const std::filesystem::path& file) {
    std::error_code ec;
    const auto folder = file.parent_path();
    if (!std::filesystem::exists(folder, ec)) {
        // Only the last folder gets 0700; those above it follow the umask. An error here is not
        // looked at, because the mkdir below then fails and reports it.
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return Failure{"cannot create " + folder.string() + ": " + std::strerror(errno)};
        }
    }
    // Without O_TRUNC an existing record keeps its content. O_NOFOLLOW makes the open fail when
    // the file name is a symbolic link.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Failure{"cannot open " + file.string() + ": " + std::strerror(errno)};
    }
    ::close(fd);
    return {};
}

void KeepPrivate(const std::filesystem::path& file, std::string& warning) {
    Tighten(file.parent_path(), 0700, warning);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        Tighten(file.string() + suffix, 0600, warning);
    }
}

bool FolderWritable(const std::filesystem::path& file) {
    return ::access(file.parent_path().c_str(), W_OK) == 0;
}

std::string ImmutableUri(const std::filesystem::path& file) {
    std::string uri = "file:";
    for (const unsigned char c : file.string()) {
        // These characters would end or alter the path in a URI. Bytes are escaped singly: a space
        // becomes %20, "č" becomes %C4%8D.
        if (c == '?' || c == '#' || c == '%' || c < 0x21 || c >= 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", c);
            uri += hex;
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + "?immutable=1";
}

}  // namespace record
