// Result files replace their old version only when they are whole: writers that fail at the
// open, in the middle or at the close leave the old file byte for byte and no temporary file;
// the targets that a rename cannot serve are written in place; concurrent runs never mix.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/whole_file.hpp"
#include "harness.hpp"

using dez::test::session;
namespace fs = std::filesystem;

namespace {

class scratch_dir {
public:
    scratch_dir() {
        char tmpl[] = "/tmp/dez_outfile_XXXXXX";
        if (mkdtemp(tmpl) != nullptr) dir_ = tmpl;
    }
    ~scratch_dir() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& str() const { return dir_; }
    std::string operator/(const std::string& name) const { return dir_ + "/" + name; }
    // The names in the folder, sorted.
    std::set<std::string> names() const {
        std::set<std::string> s;
        for (const auto& e : fs::directory_iterator(dir_)) s.insert(e.path().filename());
        return s;
    }

private:
    std::string dir_;
};

std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A structure for the writers: a title, a cell, one operator and `nats` atoms; 200 atoms make
// every file longer than a stream buffer, so that writes fail inside put() and not at the close.
void structure(dez::run& r, const char* title, int nats) {
    std::snprintf(r.title, sizeof r.title, "%s", title);
    r.cella = r.cellb = r.cellc = 10;
    r.alpha = r.beta = r.gama = 90;
    r.volume = 1000;
    r.lambda = 1.5406f;
    std::strcpy(r.space_group_symbol, "P1");
    r.nsym = 1;
    std::strcpy(r.symtext[0][0], "x");
    std::strcpy(r.symtext[0][1], "y");
    std::strcpy(r.symtext[0][2], "z");
    r.nats = nats;
    for (int i = 0; i < nats; ++i) {
        dez::atom& a = r.atoms[i];
        a.atnumber = 6;
        a.frac = 1;
        std::strcpy(a.atsymbol, "C");
        a.x = 0.001f * static_cast<float>(i);
        a.y = 0.5f;
        a.z = 0.25f;
    }
}

const char* const writers[] = {"moldraw",        "schakal", "cif",
                               "fullprofcoords", "gsas",    "fullprofpcr"};

// Streams that fail where a test says: at the open, once `fail_at` bytes have been written,
// or at the close. They write into the real file that the opener is asked for.
enum class fault { none, open, bytes, close };
struct fault_plan {
    fault where = fault::none;
    long fail_at = 0;
};
thread_local fault_plan plan;

struct faulty {
    FILE* real;
    long written;
};

ssize_t faulty_write(void* c, const char* buf, size_t size) {
    auto* s = static_cast<faulty*>(c);
    if (plan.where == fault::bytes && s->written + static_cast<long>(size) > plan.fail_at) {
        // The bytes before the failure reach the file, as on a disk that fills up.
        std::fwrite(buf, 1, static_cast<size_t>(plan.fail_at - s->written), s->real);
        s->written = plan.fail_at;
        errno = ENOSPC;
        return -1;
    }
    s->written += static_cast<long>(std::fwrite(buf, 1, size, s->real));
    return static_cast<ssize_t>(size);
}

int faulty_close(void* c) {
    auto* s = static_cast<faulty*>(c);
    std::fclose(s->real);
    delete s;
    if (plan.where == fault::close) {
        errno = EIO;
        return -1;
    }
    return 0;
}

FILE* faulty_opener(const char* name, const char* mode) {
    if (mode[0] == 'r') return std::fopen(name, mode);
    if (plan.where == fault::open) {
        errno = ENOSPC;
        return nullptr;
    }
    FILE* real = std::fopen(name, mode);
    if (real == nullptr) return nullptr;
    cookie_io_functions_t io = {nullptr, faulty_write, nullptr, faulty_close};
    return fopencookie(new faulty{real, 0}, "w", io);
}

// Runs `cmd name` on a structure of `nats` atoms; the message of the failure or "".
std::string write_with(const char* cmd, const std::string& name, int nats,
                       FILE* (*opener)(const char*, const char*) = nullptr) {
    session s(std::string(cmd) + " " + name + "\n");
    structure(s.r(), "new", nats);
    s.r().hooks.opener = opener;
    return s.loop() == 0 ? "" : s.message();
}

}  // namespace

TEST(result_files, a_failed_write_leaves_the_old_file_and_nothing_else) {
    struct row {
        fault where;
        long fail_at;
        int nats;
        const char* cause;  // "" : the write succeeds
    };
    const row rows[] = {
        {fault::open, 0, 3, "No space left on device"},
        {fault::bytes, 0, 3, "No space left on device"},       // at the flush of the close
        {fault::bytes, 100, 3, "No space left on device"},     // likewise, part of the file out
        {fault::bytes, 5000, 200, "No space left on device"},  // inside a write
        {fault::close, 0, 3, "Input/output error"},
        {fault::close, 0, 200, "Input/output error"},
        {fault::none, 0, 200, ""},
    };
    const std::string old = "the earlier version\n";
    for (const char* cmd : writers)
        for (const row& rw : rows) {
            scratch_dir dir;
            const std::string file = dir / "result.out";
            write_text(file, old);
            chmod(file.c_str(), 0640);
            plan = {rw.where, rw.fail_at};
            const std::string msg = write_with(cmd, file, rw.nats, faulty_opener);
            plan = {};
            const std::string where = std::string(cmd) + " fault " +
                                      std::to_string(static_cast<int>(rw.where)) + " at " +
                                      std::to_string(rw.fail_at);
            EXPECT_EQ(dir.names(), std::set<std::string>{"result.out"}) << where;
            if (rw.cause[0] == '\0') {
                EXPECT_EQ(msg, "") << where;
                // The new version, as written without any fault, with the old bits.
                scratch_dir plain;
                ASSERT_EQ(write_with(cmd, plain / "result.out", rw.nats), "");
                EXPECT_EQ(contents(file), contents(plain / "result.out")) << where;
                struct stat st;
                ASSERT_EQ(stat(file.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0640u) << where;
                continue;
            }
            const std::string what =
                rw.where == fault::open ? "cannot create file \"" : "could not write file \"";
            const std::string tail = rw.where == fault::open ? "\": " : "\" completely: ";
            EXPECT_EQ(msg, std::string(cmd) + ": " + what + file + tail + rw.cause) << where;
            EXPECT_EQ(contents(file), old) << where;
        }
}

TEST(result_files, new_files_relative_names_and_refusals_as_before) {
    scratch_dir dir;
    // A relative name goes into the run's result folder; a new file gets the usual bits.
    session s("gsas sol.gsas\n");
    structure(s.r(), "t", 2);
    s.r().result_dir = dir.str().c_str();
    const mode_t mask = umask(022);
    ASSERT_EQ(s.loop(), 0) << s.message();
    umask(mask);
    EXPECT_EQ(dir.names(), std::set<std::string>{"sol.gsas"});
    struct stat st;
    ASSERT_EQ(stat((dir / "sol.gsas").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(contents(dir / "sol.gsas"), "i 1 C 0.000000 0.500000 0.250000 1.000000 / i / \n"
                                          "i 2 C 0.001000 0.500000 0.250000 1.000000 / i / \n");

    // A folder, a missing folder and a file that may not be written are refused as before.
    fs::create_directory(dir / "sub");
    write_text(dir / "locked", "kept\n");
    chmod((dir / "locked").c_str(), 0444);
    struct row {
        std::string name, cause;
    };
    const row rows[] = {
        {dir / "sub", "Is a directory"},
        {dir / "sub/", "Is a directory"},
        {dir / "missing/x", "No such file or directory"},
    };
    for (const row& rw : rows)
        EXPECT_EQ(write_with("cif", rw.name, 1),
                  "cif: cannot create file \"" + rw.name + "\": " + rw.cause);
    if (geteuid() != 0) {
        EXPECT_EQ(write_with("cif", dir / "locked", 1),
                  "cif: cannot create file \"" + (dir / "locked") + "\": Permission denied");
    }
    EXPECT_EQ(dir.names(), (std::set<std::string>{"locked", "sol.gsas", "sub"}));
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

TEST(result_files, links_devices_fifos_and_closed_folders_are_written_in_place) {
    scratch_dir dir;
    // A symbolic link stays a link, and the file it points to gets the new text.
    write_text(dir / "target", "old\n");
    fs::create_symlink("target", dir / "link");
    ASSERT_EQ(write_with("gsas", dir / "link", 1), "");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(contents(dir / "target"), "i 1 C 0.000000 0.500000 0.250000 1.000000 / i / \n");

    // A character device.
    EXPECT_EQ(write_with("cif", "/dev/null", 200), "");

    // A FIFO: the reader gets the whole file, and the FIFO is still there.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = contents(dir / "fifo"); });
    const std::string msg = write_with("gsas", dir / "fifo", 2);
    reader.join();
    EXPECT_EQ(msg, "");
    EXPECT_EQ(got.size(), 2 * std::strlen("i 1 C 0.000000 0.500000 0.250000 1.000000 / i / \n"));
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));

    // A file that may be written in a folder where no file may be created, tried by a user
    // other than root (who may create files anywhere).
    chmod(dir.str().c_str(), 0755);
    fs::create_directory(dir / "closed");
    write_text(dir / "closed/f", "old\n");
    chmod((dir / "closed/f").c_str(), 0666);
    chmod((dir / "closed").c_str(), 0555);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        _exit(write_with("gsas", dir / "closed/f", 1).empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(contents(dir / "closed/f"), "i 1 C 0.000000 0.500000 0.250000 1.000000 / i / \n");
    chmod((dir / "closed").c_str(), 0755);
    EXPECT_EQ(fs::directory_iterator(dir / "closed")->path().filename(), "f");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"closed", "fifo", "link", "target"}));
}

namespace {
std::atomic<int> stop_while_writing{0};
FILE* stopping_opener(const char* name, const char* mode) {
    if (mode[0] != 'r') stop_while_writing = SIGTERM;
    return std::fopen(name, mode);
}
}  // namespace

TEST(result_files, a_run_stopped_while_writing_keeps_the_old_file) {
    scratch_dir dir;
    write_text(dir / "sol.cif", "old\n");
    session s("cif " + (dir / "sol.cif") + "\n");
    structure(s.r(), "t", 200);
    s.r().hooks.opener = stopping_opener;
    s.r().stop = &stop_while_writing;
    int sig = 0;
    try {
        s.loop();
    } catch (const dez::run_stopped& e) {
        sig = e.signal;
    }
    EXPECT_EQ(sig, SIGTERM);
    EXPECT_EQ(contents(dir / "sol.cif"), "old\n");
    EXPECT_EQ(dir.names(), std::set<std::string>{"sol.cif"});
}

// Sixteen runs in threads of one process write files of the same names into one folder at
// once; afterwards every file is the whole file of one of them. Ten rounds here; for the
// figure of the README, --gtest_repeat=20 gives 200.
TEST(result_files, concurrent_runs_never_mix_their_files) {
    constexpr int runs = 16, rounds = 10;
    const char* const names[] = {"sol.cif", "sol.mol", "sol.pcr"};
    const std::string script = "cif sol.cif\nmoldraw sol.mol\nfullprofpcr sol.pcr\n";
    auto run_in = [&](const std::string& folder, int k) {
        session s(script);
        // Each run's own title and atom count, so that its files differ from the others'.
        structure(s.r(), ("run" + std::to_string(k)).c_str(), 150 + k);
        s.r().result_dir = folder.c_str();
        return s.loop() == 0 ? std::string() : s.message();
    };
    // The files of each run alone.
    std::vector<std::set<std::string>> versions(std::size(names));
    for (int k = 0; k < runs; ++k) {
        scratch_dir own;
        ASSERT_EQ(run_in(own.str(), k), "");
        for (std::size_t n = 0; n < std::size(names); ++n)
            versions[n].insert(contents(own / names[n]));
    }
    ASSERT_EQ(versions[0].size(), static_cast<std::size_t>(runs));

    scratch_dir shared;
    for (int round = 0; round < rounds; ++round) {
        std::latch start(runs);
        std::vector<std::string> msgs(runs);
        std::vector<std::thread> threads;
        for (int k = 0; k < runs; ++k)
            threads.emplace_back([&, k] {
                start.arrive_and_wait();
                msgs[static_cast<std::size_t>(k)] = run_in(shared.str(), k);
            });
        for (auto& t : threads) t.join();
        for (int k = 0; k < runs; ++k) ASSERT_EQ(msgs[static_cast<std::size_t>(k)], "") << k;
        ASSERT_EQ(shared.names(), (std::set<std::string>{"sol.cif", "sol.mol", "sol.pcr"}))
            << "round " << round;
        for (std::size_t n = 0; n < std::size(names); ++n)
            ASSERT_EQ(versions[n].count(contents(shared / names[n])), 1u)
                << names[n] << " of round " << round << " is not the file of one run";
    }
}

// A full file system: writing a CIF over an existing one fails, the old CIF stays and no
// temporary file remains. Needs a small tmpfs of its own, which only root may mount.
TEST(result_files, a_full_disk_keeps_the_old_cif) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a 64 KB tmpfs needs root; not run as root";
    scratch_dir dir;
    if (mount("tmpfs", dir.str().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::string cif = dir / "sol.cif";
    ASSERT_EQ(write_with("cif", cif, 3), "");
    const std::string old = contents(cif);
    // Fill what is left.
    {
        FILE* fill = std::fopen((dir / "filler").c_str(), "w");
        ASSERT_NE(fill, nullptr);
        std::setvbuf(fill, nullptr, _IONBF, 0);
        const std::string block(1024, 'x');
        while (std::fwrite(block.data(), 1, block.size(), fill) == block.size()) {
        }
        std::fclose(fill);
    }
    const std::string msg = write_with("cif", cif, 200);
    EXPECT_EQ(msg.rfind("cif: ", 0), 0u) << msg;
    EXPECT_NE(msg.find("No space left on device"), std::string::npos) << msg;
    EXPECT_EQ(contents(cif), old);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"filler", "sol.cif"}));
    umount2(dir.str().c_str(), MNT_DETACH);
}

// In a batch run's own folder a name taken by a link, a folder or a FIFO was planted there:
// the writer refuses it and the link's target stays as it was; a file of the run's own is
// replaced as anywhere.
TEST(result_files, a_run_folder_follows_no_planted_link) {
    scratch_dir dir;
    write_text(dir / "target", "old\n");
    fs::create_directory(dir / "run");
    fs::create_symlink(dir / "target", dir / "run/link.cif");
    fs::create_directory(dir / "run/sub.cif");
    ASSERT_EQ(mkfifo((dir / "run/fifo.cif").c_str(), 0600), 0);
    write_text(dir / "run/own.cif", "earlier\n");
    const std::string folder = dir / "run";
    const struct {
        const char* name;
        const char* message;  // "" when written
    } cases[] = {
        {"link.cif", "cif: will not write \"link.cif\": a symbolic link of that name lies in "
                     "the run's folder"},
        {"sub.cif", "cif: will not write \"sub.cif\": a folder of that name lies in the run's "
                    "folder"},
        {"fifo.cif", "cif: will not write \"fifo.cif\": a special file of that name lies in "
                     "the run's folder"},
        {"own.cif", ""},
    };
    for (const auto& c : cases) {
        session s(std::string("cif ") + c.name + "\n");
        structure(s.r(), "new", 3);
        s.r().result_dir = folder.c_str();
        EXPECT_EQ(s.loop() == 0 ? "" : s.message(), c.message) << c.name;
    }
    EXPECT_EQ(contents(dir / "target"), "old\n");
    EXPECT_NE(contents(dir / "run/own.cif").find("new"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(dir / "run/link.cif"));
}

// The pictures, the page and the summary files: a link at the target is replaced, not
// followed; a full disk leaves the old file and no temporary file; the temporary names are
// told from results.
TEST(whole_files, written_whole_or_not_at_all) {
    scratch_dir dir;
    write_text(dir / "target", "old\n");
    fs::create_symlink(dir / "target", dir / "pattern.svg");
    std::string error;
    ASSERT_TRUE(dez::write_whole_file(dir / "pattern.svg", "<svg/>\n", error)) << error;
    EXPECT_FALSE(fs::is_symlink(dir / "pattern.svg"));
    EXPECT_EQ(contents(dir / "pattern.svg"), "<svg/>\n");
    EXPECT_EQ(contents(dir / "target"), "old\n");
    EXPECT_FALSE(dez::write_whole_file(dir / "missing/x.svg", "x", error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_EQ(dir.names(), (std::set<std::string>{"pattern.svg", "target"}));

    for (const char* name : {".pattern.svg.tmp-12", ".a.tmp-12-13", ".index.html.tmp-1-2.3"})
        EXPECT_TRUE(dez::is_temporary_name(name)) << name;
    for (const char* name : {"pattern.svg", ".tmp-12", "a.tmp-12", ".a.tmp-", ".a.tmp-1x"})
        EXPECT_FALSE(dez::is_temporary_name(name)) << name;

    if (geteuid() != 0) GTEST_SKIP() << "mounting a 64 KB tmpfs needs root; not run as root";
    scratch_dir full;
    if (mount("tmpfs", full.str().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    ASSERT_TRUE(dez::write_whole_file(full / "index.html", "old page\n", error)) << error;
    EXPECT_FALSE(dez::write_whole_file(full / "index.html", std::string(1 << 20, 'x'), error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_EQ(contents(full / "index.html"), "old page\n");
    EXPECT_EQ(full.names(), (std::set<std::string>{"index.html"}));
    umount2(full.str().c_str(), MNT_DETACH);
}
