#include "batch/batch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "batch/mpi.hpp"
#include "batch/overlays.hpp"
#include "calc/rfactor.hpp"
#include "core/errout.hpp"
#include "core/input.hpp"
#include "core/record.hpp"
#include "core/whole_file.hpp"
#include "driver/commands.hpp"
#include "plot/page.hpp"

namespace dez {

namespace {

// The one process-level flag: the signal that asked the batch to stop, or -1 when a failure
// that every run would meet stopped it.
std::atomic<int> stop_flag{0};

extern "C" void on_signal(int sig) {
    int none = 0;
    stop_flag.compare_exchange_strong(none, sig);
}

void catch_signals() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // A second interrupt ends the process at once; reads and writes go on across the first,
    // which the runs and the summary check for themselves.
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A closed or broken standard output makes its writes fail (EPIPE) instead of ending the
    // batch before its summary files are written.
    std::signal(SIGPIPE, SIG_IGN);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void set_message(run_record& rec, const char* msg) {
    std::size_t n = std::strlen(msg);
    while (n > 0 && msg[n - 1] == '\n') --n;
    if (n >= sizeof rec.message) n = sizeof rec.message - 1;
    std::memcpy(rec.message, msg, n);
    rec.message[n] = '\0';
    for (char* p = rec.message; *p != '\0'; ++p)
        if (*p == '\n' || *p == '\r') *p = ' ';
}

// Whether `dir` is missing or an empty folder; false with the reason otherwise.
bool usable_dir(const std::string& dir, std::string& why) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return true;
    if (!S_ISDIR(st.st_mode)) {
        why = "'" + dir + "' exists and is not a folder";
        return false;
    }
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        why = "cannot read folder '" + dir + "': " + std::strerror(errno);
        return false;
    }
    bool empty = true;
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
    closedir(d);
    if (!empty)
        why = "folder '" + dir + "' is not empty; nothing of an earlier batch is overwritten";
    return empty;
}

std::string default_dir(const std::string& script) {
    std::string base = script.substr(script.find_last_of('/') + 1);
    if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
    return base + "-runs";
}

int usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

long live_slot::evaluations() {
    const std::lock_guard<std::mutex> lock(m);
    return r != nullptr ? r->evaluations.load(std::memory_order_relaxed) : 0;
}

std::string run_folder(int k) {
    char name[32];
    std::snprintf(name, sizeof name, "run-%04d", k);
    return name;
}

namespace {

// Calls `fn` with the line number, keyword and file name of every command of `text` that
// writes a result file, the lines read as the command loop reads them (a longer line goes on
// as the next one).
void for_each_result_name(std::string_view text,
                          const std::function<void(int, const char*, const std::string&)>& fn) {
    static const char* const writers[] = {"moldraw",        "schakal",     "cif",
                                          "fullprofcoords", "fullprofpcr", "gsas"};
    if (text.empty()) return;
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (f == nullptr) return;
    char line[LINELEN];
    int n = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        ++n;
        cut_newline(line);
        const command* c = find_command(line);
        if (c == nullptr) continue;
        bool writer = false;
        for (const char* w : writers) writer = writer || std::strcmp(c->keyword, w) == 0;
        if (writer) fn(n, c->keyword, command_args(*c, line));
    }
    std::fclose(f);
}

std::string named(int n, const char* keyword, const std::string& name) {
    return "line " + std::to_string(n) + ": " + keyword + " \"" + name + "\"";
}

// Whether `name`, with its empty and "." components dropped, is one of the files that the
// batch writes in a run's folder: the report and the pictures (grid-N.svg for the later
// grids).
bool batch_writes(const std::string& name) {
    std::string plain;
    for (std::size_t p = 0; p <= name.size();) {
        const std::size_t q = std::min(name.find('/', p), name.size());
        const std::string part = name.substr(p, q - p);
        if (!part.empty() && part != ".") plain += (plain.empty() ? "" : "/") + part;
        p = q + 1;
    }
    // The report, and the pictures that write_run_plots draws (plot/page.hpp).
    for (const char* own : {"report.txt", "pattern.svg", "pattern-profile.svg", "structure.svg",
                            "anneal.svg", "search.svg", "grid.svg"})
        if (plain == own) return true;
    if (plain.size() > 9 && plain.compare(0, 5, "grid-") == 0 &&
        plain.compare(plain.size() - 4, 4, ".svg") == 0) {
        const std::string digits = plain.substr(5, plain.size() - 9);
        return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    }
    return false;
}

}  // namespace

bool read_script(const std::string& path, std::string& text, std::string& why) {
    text.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        why = "cannot read script '" + path + "': " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "cannot read script '" + path + "': " + std::strerror(EISDIR);
        close(fd);
        return false;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read script '" + path + "': " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > max_script) {
            why =
                "script '" + path + "' is longer than " + std::to_string(max_script >> 20) + " MiB";
            close(fd);
            return false;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

std::vector<std::string> unsafe_result_names(std::string_view text) {
    std::vector<std::string> bad;
    for_each_result_name(text, [&](int n, const char* keyword, const std::string& name) {
        bool leaves = !name.empty() && name[0] == '/';
        // Any ".." component leaves the folder (or may, through a link).
        for (std::size_t p = 0; p <= name.size() && !leaves;) {
            const std::size_t q = std::min(name.find('/', p), name.size());
            leaves = name.compare(p, q - p, "..") == 0 && q - p == 2;
            p = q + 1;
        }
        if (leaves) bad.push_back(named(n, keyword, name));
    });
    return bad;
}

std::vector<std::string> clashing_result_names(std::string_view text) {
    std::vector<std::string> bad;
    for_each_result_name(text, [&](int n, const char* keyword, const std::string& name) {
        if (batch_writes(name)) bad.push_back(named(n, keyword, name));
    });
    return bad;
}

run_record execute_run(const batch_config& c, int k, const std::atomic<int>* stop,
                       live_slot* live) {
    run_record rec;
    rec.index = k;
    rec.seed = c.seed0 + static_cast<uint32_t>(k - 1);
    rec.s = std::nan("");
    const auto t0 = std::chrono::steady_clock::now();
    const std::string dir = c.dir + "/" + run_folder(k);
    // The folder is the run's own: one that is there already (a link planted in the batch
    // folder, another batch's run) is not written into.
    if (mkdir(dir.c_str(), 0777) != 0) {
        rec.status = status_failed;
        set_message(rec, ("cannot create folder " + dir + ": " + std::strerror(errno)).c_str());
        return rec;
    }
    const std::string report = dir + "/report.txt";
    // Every run reads the text read once at the start, never the file again.
    std::FILE* in = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "r");
    const int fd = open(report.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    std::FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (in == nullptr || out == nullptr) {
        rec.status = status_failed;
        set_message(rec, (std::string("cannot open ") + (in == nullptr ? c.script : report) + ": " +
                          std::strerror(errno))
                             .c_str());
        if (in != nullptr) std::fclose(in);
        if (out != nullptr)
            std::fclose(out);
        else if (fd >= 0)
            close(fd);
        return rec;
    }
    auto r = std::make_unique<run>();
    picture_data pictures;
    r->in = in;
    r->out = out;
    r->result_dir = dir.c_str();
    r->stop = stop;
    r->pictures = &pictures;
    if (live != nullptr) {
        const std::lock_guard<std::mutex> lock(live->m);
        live->r = r.get();
    }
    rec.status = status_done;
    try {
        start_run(*r, rec.seed);
        command_loop(*r);
    } catch (const result_unwritten& e) {
        // Where this run writes failed it, not its script: the other runs go on.
        report_fatal(*r, e.what());
        rec.status = status_failed;
        set_message(rec, e.what());
    } catch (const fatal_error& e) {
        report_fatal(*r, e.what());
        rec.status = status_failed;
        set_message(rec, e.what());
        rec.every_run = r->random.draws() == 0 ? 1 : 0;
    } catch (const run_stopped& e) {
        rec.status = status_stopped;
        set_message(rec, e.signal > 0 ? (std::string("stopped by ") + strsignal(e.signal)).c_str()
                                      : "stopped: the batch was abandoned");
    } catch (const report_lost& e) {
        // The run's report file could not be written (a full disk): the run stopped there.
        rec.status = status_failed;
        set_message(rec, ("could not write " + report + ": " + std::strerror(e.err)).c_str());
    }
    rec.drew = r->random.draws() > 0 ? 1 : 0;
    rec.evaluations = r->evaluations.load();
    if (std::fclose(out) != 0 && rec.status == status_done) {
        rec.status = status_failed;
        set_message(rec, ("could not write " + report).c_str());
    }
    std::fclose(in);
    if (rec.status == status_done && rec.evaluations > 0 && r->nats > 0) {
        // The S of the structure the run ended with, the one its result files hold.
        try {
            rec.s = rfactor(*r);
        } catch (const fatal_error&) {
        }
        take_solution(*r, rec.sol);
        take_group(*r, rec.group);
        const contact_check cc = check_contacts(rec.group, rec.sol);
        rec.contact = cc.shortest.distance;
        rec.contact_ratio = cc.tightest.ratio;
        rec.impossible = cc.impossible() ? 1 : 0;
        rec.npar = std::clamp(r->npar, 0, NPAR);
        std::copy(r->curpar.begin(), r->curpar.begin() + rec.npar, rec.par);
    }
    if (live != nullptr) {
        const std::lock_guard<std::mutex> lock(live->m);
        live->r = nullptr;
    }
    // A stopped run leaves its folder as it was; the others draw what they did.
    if (rec.status != status_stopped) {
        const std::string name = c.script.substr(c.script.find_last_of('/') + 1);
        const written w = write_run_plots(
            pictures, dir, std::string(r->title) + " (" + run_folder(k) + ", " + name + ")",
            &rec.sol, &rec.group);
        if (!w.ok()) std::fprintf(stderr, "dezidero: run %d: pictures: %s\n", k, w.error.c_str());
        for (const trace_point& p : best_trace(pictures)) {
            if (rec.ntrace == max_trace) break;
            rec.trace[rec.ntrace] = p.best;
            rec.trace_at[rec.ntrace++] = p.evaluations;
        }
    }
    rec.seconds = seconds_since(t0);
    return rec;
}

namespace {

// The worker threads of this process: each takes a run number, runs it and hands back its
// record.
class pool {
public:
    pool(const batch_config& c, int n) : c_(c), slots_(static_cast<std::size_t>(n)) {
        for (int i = 0; i < n; ++i) threads_.emplace_back([this, i] { work(i); });
    }
    ~pool() {
        {
            const std::lock_guard<std::mutex> lock(m_);
            closing_ = true;
        }
        work_cv_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    pool(const pool&) = delete;
    pool& operator=(const pool&) = delete;

    // Workers with nothing to do and no run waiting for them.
    int idle() {
        const std::lock_guard<std::mutex> lock(m_);
        return idle_ - static_cast<int>(todo_.size());
    }
    void give(int k) {
        {
            const std::lock_guard<std::mutex> lock(m_);
            todo_.push_back(k);
        }
        work_cv_.notify_one();
    }
    bool wait_record(run_record& rec, int ms) {
        std::unique_lock<std::mutex> lock(m_);
        done_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !done_.empty(); });
        if (done_.empty()) return false;
        rec = done_.front();
        done_.pop_front();
        return true;
    }
    long live_evaluations() {
        long n = 0;
        for (live_slot& s : slots_) n += s.evaluations();
        return n;
    }

private:
    void work(int i) {
        for (;;) {
            int k = 0;
            {
                std::unique_lock<std::mutex> lock(m_);
                ++idle_;
                work_cv_.wait(lock, [this] { return closing_ || !todo_.empty(); });
                --idle_;
                if (todo_.empty()) return;
                k = todo_.front();
                todo_.pop_front();
            }
            run_record rec = execute_run(c_, k, &stop_flag, &slots_[static_cast<std::size_t>(i)]);
            {
                const std::lock_guard<std::mutex> lock(m_);
                done_.push_back(rec);
            }
            done_cv_.notify_one();
        }
    }

    const batch_config& c_;
    std::vector<live_slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex m_;
    std::condition_variable work_cv_, done_cv_;
    std::deque<int> todo_;
    std::deque<run_record> done_;
    int idle_ = 0;
    bool closing_ = false;
};

// The progress line on standard error: in place on a terminal, otherwise a line every few
// seconds. It keeps its own counts as the results arrive, so that it costs nothing per run.
class progress {
public:
    progress(int runs, bool quiet) : runs_(runs), quiet_(quiet), tty_(isatty(2) != 0) {}
    void count(const run_result& r) {
        ++done_;
        evals_ += r.evaluations;
        if (r.status == status_done && !std::isnan(r.s) &&
            (best_ < 0 || r.s < best_s_ || (r.s == best_s_ && r.index < best_))) {
            best_ = r.index;
            best_s_ = r.s;
        }
    }
    void show(long live, double elapsed, bool last) {
        if (!due(elapsed, last)) return;
        char line[256];
        int n = std::snprintf(line, sizeof line, "%d/%d runs done", done_, runs_);
        if (best_ >= 0)
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                               ", lowest S %.4f (run %d)", best_s_, best_);
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %s elapsed",
                           clock_text(elapsed).c_str());
        if (done_ > 0 && done_ < runs_)
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                               ", about %s left",
                               clock_text(elapsed / done_ * (runs_ - done_)).c_str());
        std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %.0f evaluations/s",
                      elapsed > 0 ? static_cast<double>(evals_ + live) / elapsed : 0.0);
        put(line, last);
    }
    // The comparison of the structures after the runs.
    void comparing(int done, int total, double elapsed) {
        // Said as it begins, then as the runs' progress is.
        const bool last = done == total;
        if (done == 0) shown_ = -1e9;
        if (total == 0 || !due(elapsed, last)) return;
        char line[128];
        std::snprintf(line, sizeof line, "comparing structures: %d/%d runs, %s elapsed", done,
                      total, clock_text(elapsed).c_str());
        put(line, last);
    }

    // A failed run is said at once, --quiet or not, on a line of its own.
    void say_failed(const run_record& rec) {
        std::fprintf(stderr, "%sdezidero: run %d (seed %u) failed: %s\n",
                     tty_ && !quiet_ ? "\r\033[K" : "", rec.index, rec.seed, rec.message);
        shown_ = -1e9;
    }
    void say_lost(int rank, std::size_t runs) {
        std::fprintf(stderr, "%sdezidero: process %d stopped answering; %zu run%s lost\n",
                     tty_ && !quiet_ ? "\r\033[K" : "", rank, runs, runs == 1 ? "" : "s");
        shown_ = -1e9;
    }

private:
    bool due(double elapsed, bool last) {
        if (quiet_) return false;
        if (!last && elapsed - shown_ < (tty_ ? 0.5 : 5.0)) return false;
        shown_ = elapsed;
        return true;
    }
    void put(const char* line, bool last) const {
        if (tty_)
            std::fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "");
        else
            std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }
    static std::string clock_text(double s) {
        const long t = std::lround(s);
        char b[32];
        if (t >= 3600)
            std::snprintf(b, sizeof b, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
        else
            std::snprintf(b, sizeof b, "%ld:%02ld", t / 60, t % 60);
        return b;
    }
    int runs_;
    bool quiet_, tty_;
    double shown_ = -1e9;
    int done_ = 0, best_ = -1;
    double best_s_ = 0;
    long evals_ = 0;
};

// The names of the result files in `dir`, sorted: regular files, not links, and not the
// temporary files that a killed writer may have left; none when it cannot be read.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            struct stat st;
            if (n != "." && n != ".." && !is_temporary_name(n) &&
                lstat((dir + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                out.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Points dir/best at the best run's folder, replacing an earlier link whole.
bool link_best(const std::string& dir, int best) {
    const std::string link = dir + "/best", temp = dir + "/.best.tmp-" + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(run_folder(best).c_str(), temp.c_str()) != 0) return false;
    if (std::rename(temp.c_str(), link.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

// Takes the batch folder for this batch alone: created when missing, locked for as long as
// `lock` stays open (a second batch into it is refused at once), and empty once locked.
bool take_folder(const std::string& dir, int& lock, std::string& why) {
    if (!usable_dir(dir, why)) return false;
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        why = "cannot create folder '" + dir + "': " + std::strerror(errno);
        return false;
    }
    lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) {
        why = errno == ENOTDIR || errno == ELOOP
                  ? "'" + dir + "' exists and is not a folder"
                  : "cannot open folder '" + dir + "': " + std::strerror(errno);
        return false;
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK
                  ? "folder '" + dir + "' is in use by another batch; nothing is written there"
                  : "cannot lock folder '" + dir + "': " + std::strerror(errno);
        return false;
    }
    // Looked at again under the lock: a batch that took the folder first has left its runs.
    return usable_dir(dir, why);
}

}  // namespace

bool write_batch_pictures(const batch_config& c, const run_results& recs, const grouping& g,
                          const std::string& summary, std::string& why) {
    std::vector<batch_run> runs;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const run_result& rec = *recs[i];
        batch_run b;
        b.name = run_folder(rec.index);
        b.seed = rec.seed;
        b.final_s = rec.status == status_done ? rec.s : std::nan("");
        b.group = i < g.group.size() ? g.group[i] - 1 : -1;
        b.contact = rec.status == status_done ? rec.contact : -1;
        b.impossible = rec.status == status_done && rec.impossible;
        switch (rec.status) {
        case status_done: break;
        case status_failed: b.status = "failed: " + rec.message; break;
        case status_stopped: b.status = rec.message; break;
        case status_lost: b.status = "lost: " + rec.message; break;
        default: b.status = "not run"; break;
        }
        b.trace = rec.trace;
        if (rec.status == status_done) b.params = rec.par;
        for (const std::string& f : files_in(c.dir + "/" + b.name)) {
            const bool svg = f.size() > 4 && f.compare(f.size() - 4, 4, ".svg") == 0;
            (svg ? b.pictures : b.files).push_back(f);
        }
        runs.push_back(std::move(b));
    }
    const std::string name = c.script.substr(c.script.find_last_of('/') + 1);
    const std::string title = "batch of " + std::to_string(c.runs) + " runs of " + name;
    const written w = write_batch_page(runs, c.dir, title, summary, "summary.txt",
                                       group_overlays(recs, g, title));
    why = w.error;
    return w.ok();
}

int run_batch(const batch_request& o, int argc, char** argv) {
    mpi_world world;
    mpi_start(argc, argv, world);
    batch_config c;
    c.script = o.script;
    c.dir = o.out.empty() ? default_dir(o.script) : o.out;
    c.runs = o.runs;
    c.jobs = std::min(o.jobs > 0 ? o.jobs : usable_cores(), c.runs);
    c.quiet = o.quiet || world.rank != 0;

    // Checks before anything runs, made once by the first process on the script's text, which
    // it reads once and hands to the others; every run reads that text, whatever becomes of
    // the file meanwhile.
    std::string why;
    int lock = -1;
    const auto refuse = [&why](const std::vector<std::string>& bad, const char* what) {
        if (!why.empty() || bad.empty()) return;
        why = what;
        for (const std::string& b : bad) why += "\n  " + b;
    };
    if (world.rank == 0 && read_script(c.script, c.text, why)) {
        refuse(unsafe_result_names(c.text),
               "result files must stay inside each run's folder; refused:");
        refuse(clashing_result_names(c.text),
               "result files must not take the names of the report and pictures that the batch "
               "writes in each run's folder; refused:");
        if (why.empty()) take_folder(c.dir, lock, why);
    }
    uint32_t seed0 = o.have_seed ? o.seed : static_cast<uint32_t>(std::time(nullptr));
    if (!mpi_share_start(world, why, seed0, c.text)) {
        if (world.rank == 0) std::fprintf(stderr, "dezidero: %s\n", why.c_str());
        if (lock >= 0) close(lock);
        mpi_end(world, 1);
        return 1;
    }
    c.seed0 = seed0;
    if (world.rank == 0 && !o.have_seed)
        std::fprintf(stderr, "dezidero: seeds %u to %u (replay run k with --seed %u+k-1)\n", seed0,
                     seed0 + static_cast<uint32_t>(c.runs - 1), seed0);
    catch_signals();

    const auto t0 = std::chrono::steady_clock::now();
    // A result is made as each run ends; a run not ended holds a null.
    run_results recs(static_cast<std::size_t>(world.rank == 0 ? c.runs : 0));
    std::shared_ptr<const group_info> last_group;
    std::string abandon;
    progress bar(c.runs, c.quiet);
    {
        pool workers(c, c.jobs);
        int next = 1, local = 0;
        bool no_more = false;
        // First process: the runs handed to each other process that have not come back.
        std::vector<std::vector<int>> given(static_cast<std::size_t>(world.size));
        double stopped_at = -1;
        auto store = [&](const run_record& rec) {
            auto& slot = recs[static_cast<std::size_t>(rec.index - 1)];
            slot = keep_result(rec, last_group);
            bar.count(*slot);
            if (rec.status == status_failed) bar.say_failed(rec);
            // A failure of the script before the first random number would meet every run.
            if (rec.status == status_failed && rec.every_run != 0 && abandon.empty()) {
                abandon = "run " + std::to_string(rec.index) + ": " + rec.message;
                int none = 0;
                stop_flag.compare_exchange_strong(none, -1);
            }
        };
        for (;;) {
            const bool stopping = stop_flag.load() != 0;
            const double now = seconds_since(t0);
            if (world.rank == 0) {
                if (stopping && stopped_at < 0) {
                    stopped_at = now;
                    mpi_send_stop(world, stop_flag.load());
                }
                while (!stopping && next <= c.runs && workers.idle() > 0) {
                    workers.give(next++);
                    ++local;
                }
                mpi_serve(
                    world,
                    [&](int from) -> int {
                        if (stop_flag.load() != 0 || next > c.runs) return 0;
                        given[static_cast<std::size_t>(from)].push_back(next);
                        return next++;
                    },
                    [&](const run_record& rec, int from) {
                        auto& g = given[static_cast<std::size_t>(from)];
                        if (const auto at = std::find(g.begin(), g.end(), rec.index);
                            at != g.end()) {
                            g.erase(at);
                            store(rec);
                        }
                    });
                // A process silent too long, or not done soon after a stop, is lost: its runs
                // are recorded so and the batch goes on without it.
                if (!stopping || now - stopped_at > mpi_stop_wait)
                    for (const int lost : mpi_find_lost(world, stopping ? 0.0 : mpi_lost_after)) {
                        auto& g = given[static_cast<std::size_t>(lost)];
                        bar.say_lost(lost, g.size());
                        for (const int k : g) {
                            run_record rec;
                            rec.index = k;
                            rec.seed = c.seed0 + static_cast<uint32_t>(k - 1);
                            rec.status = status_lost;
                            rec.s = std::nan("");
                            set_message(
                                rec,
                                ("process " + std::to_string(lost) + " stopped answering").c_str());
                            store(rec);
                        }
                        g.clear();
                    }
                if (local == 0 && (stopping || next > c.runs) && mpi_all_finished(world)) break;
            } else {
                if (const int sig = mpi_keep_in_touch(world); sig != 0) {
                    int none = 0;
                    stop_flag.compare_exchange_strong(none, sig);
                }
                while (!stopping && !no_more && workers.idle() > 0) {
                    const int k = mpi_request_run(world);
                    if (k == 0) {
                        no_more = true;
                        break;
                    }
                    workers.give(k);
                    ++local;
                }
                if (local == 0 && (stopping || no_more)) {
                    mpi_send_finished(world);
                    break;
                }
            }
            run_record rec;
            if (workers.wait_record(rec, world.size > 1 ? 20 : 200)) {
                --local;
                if (world.rank == 0)
                    store(rec);
                else
                    mpi_send_record(world, rec);
            }
            if (world.rank == 0) bar.show(workers.live_evaluations(), seconds_since(t0), false);
        }
        if (world.rank == 0) bar.show(0, seconds_since(t0), true);
    }
    if (world.rank != 0) {
        // The first process speaks for the batch; an exit status of its own here would make
        // mpirun end the first process before its summary.
        mpi_end(world, 0);
        return 0;
    }

    if (!abandon.empty()) {
        std::fprintf(stderr, "dezidero: the batch stopped: %s\n", abandon.c_str());
        mpi_end(world, 1);
        return 1;
    }
    for (std::size_t i = 0; i < recs.size(); ++i)
        if (recs[i] == nullptr) {
            recs[i] = std::make_unique<run_result>();
            recs[i]->index = static_cast<int32_t>(i) + 1;
            recs[i]->seed = c.seed0 + static_cast<uint32_t>(i);
            recs[i]->s = std::nan("");
        }
    // The comparison can take long for many runs: it shows its progress and stops, keeping
    // what it has found, at SIGINT or SIGTERM. Its time is part of the batch's.
    const grouping groups = group_runs(recs, &stop_flag, [&](int done, int total) {
        bar.comparing(done, total, seconds_since(t0));
    });
    const double wall = seconds_since(t0);
    const std::string text = summary_text(c, recs, groups, wall);
    // The files first: standard output may be closed or a pipe that nobody reads.
    std::string fail;
    bool ok = write_whole_file(c.dir + "/summary.txt", text, fail) &&
              write_whole_file(c.dir + "/summary.csv", summary_csv(recs, groups), fail);
    if (const int b = best_run(recs); b >= 0) ok = link_best(c.dir, b + 1) && ok;
    if (!ok)
        std::fprintf(stderr, "dezidero: could not write the summary in %s%s%s\n", c.dir.c_str(),
                     fail.empty() ? "" : ": ", fail.c_str());
    if (std::string page_why; !write_batch_pictures(c, recs, groups, text, page_why)) {
        std::fprintf(stderr, "dezidero: %s\n", page_why.c_str());
        ok = false;
    }
    errno = 0;
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "dezidero: could not write the summary on standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        ok = false;
    }
    if (lock >= 0) close(lock);
    int status = ok ? 0 : 1;
    for (const auto& rec : recs)
        if (rec->status != status_done) status = 1;
    if (const int sig = stop_flag.load(); sig > 0) status = 128 + sig;
    mpi_end(world, status);
    return status;
}

}  // namespace dez
