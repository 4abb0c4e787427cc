#include "batch/batch.hpp"

#include <dirent.h>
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
    // A second interrupt ends the process at once.
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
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

std::vector<std::string> unsafe_result_names(const std::string& script) {
    static const char* const writers[] = {"moldraw",        "schakal",     "cif",
                                          "fullprofcoords", "fullprofpcr", "gsas"};
    std::vector<std::string> bad;
    std::FILE* f = std::fopen(script.c_str(), "r");
    if (f == nullptr) return bad;
    char line[LINELEN];
    int n = 0;
    // Lines are read as the command loop reads them: a longer line goes on as the next one.
    while (std::fgets(line, sizeof line, f) != nullptr) {
        ++n;
        cut_newline(line);
        const command* c = find_command(line);
        if (c == nullptr) continue;
        bool writer = false;
        for (const char* w : writers) writer = writer || std::strcmp(c->keyword, w) == 0;
        if (!writer) continue;
        const std::string name = command_args(*c, line);
        bool leaves = !name.empty() && name[0] == '/';
        // Any ".." component leaves the folder (or may, through a link).
        for (std::size_t p = 0; p <= name.size() && !leaves;) {
            const std::size_t q = std::min(name.find('/', p), name.size());
            leaves = name.compare(p, q - p, "..") == 0 && q - p == 2;
            p = q + 1;
        }
        if (leaves)
            bad.push_back("line " + std::to_string(n) + ": " + c->keyword + " \"" + name + "\"");
    }
    std::fclose(f);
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
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        rec.status = status_failed;
        set_message(rec, ("cannot create folder " + dir + ": " + std::strerror(errno)).c_str());
        return rec;
    }
    const std::string report = dir + "/report.txt";
    std::FILE* in = std::fopen(c.script.c_str(), "r");
    std::FILE* out = std::fopen(report.c_str(), "w");
    if (in == nullptr || out == nullptr) {
        rec.status = status_failed;
        set_message(rec, (std::string("cannot open ") + (in == nullptr ? c.script : report) + ": " +
                          std::strerror(errno))
                             .c_str());
        if (in != nullptr) std::fclose(in);
        if (out != nullptr) std::fclose(out);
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
    } catch (const fatal_error& e) {
        report_fatal(*r, e.what());
        rec.status = status_failed;
        set_message(rec, e.what());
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
// seconds.
class progress {
public:
    progress(int runs, bool quiet) : runs_(runs), quiet_(quiet), tty_(isatty(2) != 0) {}
    void show(const std::vector<run_record>& recs, long live, double elapsed, bool last) {
        if (quiet_) return;
        if (!last && elapsed - shown_ < (tty_ ? 0.5 : 5.0)) return;
        shown_ = elapsed;
        int done = 0, best = -1;
        long evals = live;
        for (const run_record& rec : recs) {
            if (rec.status == status_not_run) continue;
            ++done;
            evals += static_cast<long>(rec.evaluations);
            if (rec.status == status_done && !std::isnan(rec.s) &&
                (best < 0 || rec.s < recs[static_cast<std::size_t>(best)].s))
                best = rec.index - 1;
        }
        char line[256];
        int n = std::snprintf(line, sizeof line, "%d/%d runs done", done, runs_);
        if (best >= 0)
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                               ", lowest S %.4f (run %d)", recs[static_cast<std::size_t>(best)].s,
                               best + 1);
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %s elapsed",
                           clock_text(elapsed).c_str());
        if (done > 0 && done < runs_)
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                               ", about %s left",
                               clock_text(elapsed / done * (runs_ - done)).c_str());
        std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %.0f evaluations/s",
                      elapsed > 0 ? static_cast<double>(evals) / elapsed : 0.0);
        if (tty_)
            std::fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "");
        else
            std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }

    // A failed run is said at once, --quiet or not, on a line of its own.
    void say_failed(const run_record& rec) {
        std::fprintf(stderr, "%sdezidero: run %d (seed %u) failed: %s\n",
                     tty_ && !quiet_ ? "\r\033[K" : "", rec.index, rec.seed, rec.message);
        shown_ = -1e9;
    }

private:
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
};

bool write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// The names of the files in `dir`, sorted; none when it cannot be read.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            struct stat st;
            if (n != "." && n != ".." && stat((dir + "/" + n).c_str(), &st) == 0 &&
                S_ISREG(st.st_mode))
                out.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

bool write_batch_pictures(const batch_config& c, const std::vector<run_record>& recs,
                          const grouping& g, const std::string& summary, std::string& why) {
    std::vector<batch_run> runs;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const run_record& rec = recs[i];
        batch_run b;
        b.name = run_folder(rec.index);
        b.seed = rec.seed;
        b.final_s = rec.status == status_done ? rec.s : std::nan("");
        b.group = i < g.group.size() ? g.group[i] - 1 : -1;
        switch (rec.status) {
        case status_done: break;
        case status_failed: b.status = std::string("failed: ") + rec.message; break;
        case status_stopped: b.status = rec.message; break;
        default: b.status = "not run"; break;
        }
        for (int32_t k = 0; k < rec.ntrace && k < max_trace; ++k)
            b.trace.push_back({rec.trace[k], rec.trace_at[k]});
        if (rec.status == status_done) b.params.assign(rec.par, rec.par + rec.npar);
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

    // Checks before anything runs, made once by the first process and shared.
    std::string why;
    if (world.rank == 0) {
        if (std::FILE* f = std::fopen(c.script.c_str(), "r"))
            std::fclose(f);
        else
            why = "cannot read script '" + c.script + "': " + std::strerror(errno);
        if (why.empty()) {
            const std::vector<std::string> bad = unsafe_result_names(c.script);
            if (!bad.empty()) {
                why = "result files must stay inside each run's folder; refused:";
                for (const std::string& b : bad) why += "\n  " + b;
            }
        }
        if (why.empty()) usable_dir(c.dir, why);
        if (why.empty() && mkdir(c.dir.c_str(), 0777) != 0 && errno != EEXIST)
            why = "cannot create folder '" + c.dir + "': " + std::strerror(errno);
    }
    uint32_t seed0 = o.have_seed ? o.seed : static_cast<uint32_t>(std::time(nullptr));
    if (!mpi_share_start(world, why, seed0)) {
        if (world.rank == 0) std::fprintf(stderr, "dezidero: %s\n", why.c_str());
        mpi_end(world);
        return 1;
    }
    c.seed0 = seed0;
    if (world.rank == 0 && !o.have_seed)
        std::fprintf(stderr, "dezidero: seeds %u to %u (replay run k with --seed %u+k-1)\n", seed0,
                     seed0 + static_cast<uint32_t>(c.runs - 1), seed0);
    catch_signals();

    const auto t0 = std::chrono::steady_clock::now();
    std::vector<run_record> recs(static_cast<std::size_t>(world.rank == 0 ? c.runs : 0));
    for (int k = 1; k <= static_cast<int>(recs.size()); ++k) {
        recs[static_cast<std::size_t>(k - 1)].index = k;
        recs[static_cast<std::size_t>(k - 1)].seed = c.seed0 + static_cast<uint32_t>(k - 1);
    }
    std::string abandon;
    {
        pool workers(c, c.jobs);
        progress bar(c.runs, c.quiet);
        int next = 1, outstanding = 0;
        bool no_more = false;
        auto store = [&](const run_record& rec) {
            recs[static_cast<std::size_t>(rec.index - 1)] = rec;
            if (rec.status == status_failed) bar.say_failed(rec);
            // A failure before the first random number would meet every run alike.
            if (rec.status == status_failed && rec.drew == 0 && abandon.empty()) {
                abandon = "run " + std::to_string(rec.index) + ": " + rec.message;
                int none = 0;
                stop_flag.compare_exchange_strong(none, -1);
            }
        };
        for (;;) {
            const bool stopping = stop_flag.load() != 0;
            if (world.rank == 0) {
                while (!stopping && next <= c.runs && workers.idle() > 0) {
                    workers.give(next++);
                    ++outstanding;
                }
                mpi_serve(
                    world,
                    [&]() -> int {
                        if (stop_flag.load() != 0 || next > c.runs) return 0;
                        ++outstanding;
                        return next++;
                    },
                    [&](const run_record& rec) {
                        --outstanding;
                        store(rec);
                    });
                if (outstanding == 0 && (stopping || next > c.runs) && mpi_all_finished(world))
                    break;
            } else {
                while (!stopping && !no_more && workers.idle() > 0) {
                    const int k = mpi_request_run(world);
                    if (k == 0) {
                        no_more = true;
                        break;
                    }
                    workers.give(k);
                    ++outstanding;
                }
                if (outstanding == 0 && (stopping || no_more)) {
                    mpi_send_finished(world);
                    break;
                }
            }
            run_record rec;
            if (workers.wait_record(rec, world.size > 1 ? 20 : 200)) {
                --outstanding;
                if (world.rank == 0)
                    store(rec);
                else
                    mpi_send_record(world, rec);
            }
            if (world.rank == 0)
                bar.show(recs, workers.live_evaluations(), seconds_since(t0), false);
        }
        if (world.rank == 0) bar.show(recs, 0, seconds_since(t0), true);
    }
    const double wall = seconds_since(t0);
    const int sig = stop_flag.load();
    mpi_end(world);
    if (world.rank != 0) return sig > 0 ? 128 + sig : 0;

    if (!abandon.empty()) {
        std::fprintf(stderr, "dezidero: the batch stopped: %s\n", abandon.c_str());
        return 1;
    }
    const grouping groups = group_runs(recs);
    const std::string text = summary_text(c, recs, groups, wall);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    bool ok = write_text(c.dir + "/summary.txt", text) &&
              write_text(c.dir + "/summary.csv", summary_csv(recs, groups));
    if (const int b = best_run(recs); b >= 0) {
        const std::string link = c.dir + "/best";
        unlink(link.c_str());
        ok = symlink(run_folder(b + 1).c_str(), link.c_str()) == 0 && ok;
    }
    if (!ok) std::fprintf(stderr, "dezidero: could not write the summary in %s\n", c.dir.c_str());
    if (std::string page_why; !write_batch_pictures(c, recs, groups, text, page_why)) {
        std::fprintf(stderr, "dezidero: %s\n", page_why.c_str());
        ok = false;
    }
    if (sig > 0) return 128 + sig;
    for (const run_record& rec : recs)
        if (rec.status != status_done) return 1;
    return ok ? 0 : 1;
}

}  // namespace dez
