#include "output/outfile.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/errout.hpp"
#include "core/input.hpp"

namespace dez {

namespace {

// Bytes of the target's name kept in the name of its temporary file, which must stay within
// the 255 bytes that a folder entry may have.
constexpr int TEMP_BASE = 200;
// Names tried when a temporary file of the same name is left from an earlier process.
constexpr int TEMP_TRIES = 100;

// The two messages of a result file that could not be written, thrown as result_unwritten.
[[noreturn]] void not_written(const result_file& out, int err) {
    try {
        erroutf("%s: could not write file \"%s\" completely: %s", out.command, out.name,
                std::strerror(err != 0 ? err : EIO));
    } catch (const fatal_error& e) {
        throw result_unwritten(e.what());
    }
}

[[noreturn]] void not_created(const char* command, const char* name, int err) {
    try {
        erroutf("%s: cannot create file \"%s\": %s", command, name,
                std::strerror(err != 0 ? err : EIO));
    } catch (const fatal_error& e) {
        throw result_unwritten(e.what());
    }
}

// Removes the temporary file, if there is one, keeping errno.
void drop_temp(result_file& out) {
    if (out.temp[0] == '\0') return;
    const int err = errno;
    unlink(out.temp);
    errno = err;
    out.temp[0] = '\0';
}

// Bytes of the folder part of `path`, its last slash included (0 for a name in the working
// folder); the file's own name follows them.
int folder_length(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<int>(slash - path) + 1;
}

// The folder of `path` as a name that can be opened: "." for the working folder.
void folder_of(const char* path, char* dir, int cap) {
    const int n = folder_length(path);
    if (n == 0)
        copy_text(dir, ".", cap);
    else
        copy_text(dir, path, n + 1 < cap ? n + 1 : cap);
}

enum class write_how { in_place, create, replace };

// How the target is written: in place where a rename would not reach the file meant (see the
// header), otherwise through a temporary file; `mode` gets the permission bits of a file that
// is replaced.
write_how choose(const char* path, mode_t& mode) {
    const char* base = path + folder_length(path);
    // A name that ends in a slash names a folder: the open in place reports it.
    if (base[0] == '\0') return write_how::in_place;
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT ? write_how::create : write_how::in_place;
    if (!S_ISREG(st.st_mode)) return write_how::in_place;
    // A file that may not be written is refused by the open in place as before.
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return write_how::in_place;
    char dir[RESULT_PATH];
    folder_of(path, dir, sizeof dir);
    if (faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0) return write_how::in_place;
    mode = st.st_mode & 07777;
    return write_how::replace;
}

// Creates the temporary file of out.path through the run's opener, named after the target,
// the process and the thread, so that runs in other processes and in other threads of this
// one never share it; a file of that name left by an earlier process is not touched.
std::FILE* create_temp(run& r, result_file& out) {
    const int dirlen = folder_length(out.path);
    const long pid = static_cast<long>(getpid());
    const long tid = static_cast<long>(gettid());
    for (int k = 0; k < TEMP_TRIES; ++k) {
        char suffix[64];
        int n = tid == pid ? std::snprintf(suffix, sizeof suffix, ".tmp-%ld", pid)
                           : std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%ld", pid, tid);
        if (k > 0) std::snprintf(suffix + n, sizeof suffix - static_cast<std::size_t>(n), ".%d", k);
        n = std::snprintf(out.temp, sizeof out.temp, "%.*s.%.*s%s", dirlen, out.path, TEMP_BASE,
                          out.path + dirlen, suffix);
        if (n < 0 || n >= static_cast<int>(sizeof out.temp)) {
            out.temp[0] = '\0';
            errno = ENAMETOOLONG;
            return nullptr;
        }
        errno = 0;
        std::FILE* f = open_file(r, out.temp, "wx");
        if (f != nullptr || errno != EEXIST) {
            if (f == nullptr) out.temp[0] = '\0';
            return f;
        }
    }
    out.temp[0] = '\0';
    errno = EEXIST;
    return nullptr;
}

// Makes the rename in the target's folder last; a folder that cannot be synced is left so.
void sync_folder(const char* path) {
    char dir[RESULT_PATH];
    folder_of(path, dir, sizeof dir);
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

result_file::result_file(result_file&& o) noexcept
    : f(o.f), command(o.command), name(o.name), r(o.r) {
    std::memcpy(path, o.path, sizeof path);
    std::memcpy(temp, o.temp, sizeof temp);
    o.f = nullptr;
    o.temp[0] = '\0';
}

result_file::~result_file() {
    if (f != nullptr) std::fclose(f);
    drop_temp(*this);
}

result_file open_result(run& r, const char* command, const char* name) {
    if (name[0] == '\0') erroutf("%s: no file name given", command);
    result_file out;
    out.command = command;
    out.name = name;
    out.r = &r;
    // A relative name lies in the run's result folder when it has one.
    if (r.result_dir != nullptr && name[0] != '/') {
        const int n = std::snprintf(out.path, sizeof out.path, "%s/%s", r.result_dir, name);
        if (n < 0 || n >= static_cast<int>(sizeof out.path))
            not_created(command, name, ENAMETOOLONG);
    } else {
        copy_text(out.path, name, sizeof out.path);
    }
    mode_t mode = 0;
    write_how how = choose(out.path, mode);
    // In a run's own folder nothing but the run's earlier files is expected: a name that is
    // taken by a link, a pipe or a folder was planted there, and is neither followed nor
    // written through.
    if (r.result_dir != nullptr && name[0] != '/' && how == write_how::in_place) {
        struct stat st;
        if (lstat(out.path, &st) != 0) not_created(command, name, errno);
        if (!S_ISREG(st.st_mode)) {
            char msg[512];
            std::snprintf(msg, sizeof msg,
                          "%s: will not write \"%s\": a %s of that name lies in the run's folder",
                          command, name,
                          S_ISLNK(st.st_mode)   ? "symbolic link"
                          : S_ISDIR(st.st_mode) ? "folder"
                                                : "special file");
            throw result_unwritten(msg);
        }
        how = write_how::replace;
        mode = st.st_mode & 07777;
    }
    errno = 0;
    if (how == write_how::in_place) {
        out.f = open_file(r, out.path, "w");
    } else {
        out.f = create_temp(r, out);
        // The new version keeps the permission bits of the old one, whatever the umask; a
        // stream of the opener without a descriptor is the file of that name all the same.
        if (out.f != nullptr && how == write_how::replace) {
            if (fileno(out.f) >= 0)
                fchmod(fileno(out.f), mode);
            else
                chmod(out.temp, mode);
        }
    }
    if (out.f == nullptr) not_created(command, name, errno);
    return out;
}

void put(result_file& out, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    errno = 0;
    const int n = std::vfprintf(out.f, fmt, ap);
    va_end(ap);
    if (n < 0) {
        const int err = errno;
        std::fclose(out.f);
        out.f = nullptr;
        drop_temp(out);
        not_written(out, err);
    }
}

void close_result(result_file& out) {
    // What is still buffered goes out at the flush, which reports a full disk; the error flag
    // keeps any earlier failure that a write did not report itself. A temporary file is synced
    // before it replaces the old one, so that the new version is on the disk when its name is.
    errno = 0;
    bool written = std::fflush(out.f) == 0 && std::ferror(out.f) == 0;
    int err = errno;
    const int fd = fileno(out.f);
    if (written && out.temp[0] != '\0' && fd >= 0 && fsync(fd) != 0 && errno != EINVAL) {
        written = false;
        err = errno;
    }
    errno = 0;
    const bool closed = std::fclose(out.f) == 0;
    if (err == 0) err = errno;
    out.f = nullptr;
    if (!written || !closed) {
        drop_temp(out);
        not_written(out, err);
    }
    if (out.temp[0] == '\0') return;
    // A run stopped while the file was written leaves the old version.
    if (out.r->stop != nullptr && out.r->stop->load(std::memory_order_relaxed) != 0) {
        drop_temp(out);
        check_stop(*out.r);
    }
    if (std::rename(out.temp, out.path) != 0) {
        err = errno;
        drop_temp(out);
        not_written(out, err);
    }
    out.temp[0] = '\0';
    if (fd >= 0) sync_folder(out.path);
}

}  // namespace dez
