#include "core/whole_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dez {

namespace {

// Names tried when a temporary file of the same name is left from an earlier process.
constexpr int temp_tries = 100;
// Bytes of the target's name kept in the temporary file's name (a folder entry has 255).
constexpr std::size_t temp_base = 200;

std::string reason(int err) { return std::strerror(err != 0 ? err : EIO); }

// Writes all of `text` to `fd`; false with errno set when it could not.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool write_whole_file(const std::string& path, std::string_view text, std::string& error) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
        error = "cannot create \"" + path + "\": " + reason(EISDIR);
        return false;
    }
    const long pid = static_cast<long>(getpid()), tid = static_cast<long>(gettid());
    std::string temp;
    int fd = -1;
    for (int k = 0; k < temp_tries && fd < 0; ++k) {
        char suffix[64];
        int n = tid == pid ? std::snprintf(suffix, sizeof suffix, ".tmp-%ld", pid)
                           : std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%ld", pid, tid);
        if (k > 0) std::snprintf(suffix + n, sizeof suffix - static_cast<std::size_t>(n), ".%d", k);
        temp.assign(path, 0, slash == std::string::npos ? 0 : slash + 1);
        temp.push_back('.');
        temp.append(base, 0, temp_base);
        temp.append(suffix);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot create \"" + path + "\": " + reason(errno);
        return false;
    }
    // The new version keeps the permission bits of a regular file it replaces.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
    bool ok = write_all(fd, text) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        error = "could not write \"" + path + "\" completely: " + reason(err);
        return false;
    }
    // The rename lasts once the folder is synced; a folder that cannot be synced is left so.
    if (const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        fsync(d);
        close(d);
    }
    return true;
}

bool is_temporary_name(std::string_view name) {
    if (name.size() < 2 || name[0] != '.') return false;
    const std::size_t at = name.rfind(".tmp-");
    if (at == std::string_view::npos || at < 2) return false;
    // PID, then optionally "-TID", then optionally ".K": digits and those separators only.
    std::string_view tail = name.substr(at + 5);
    if (tail.empty() || tail[0] < '0' || tail[0] > '9') return false;
    for (const char c : tail)
        if ((c < '0' || c > '9') && c != '-' && c != '.') return false;
    return true;
}

}  // namespace dez
