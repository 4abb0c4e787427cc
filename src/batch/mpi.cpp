/*
 * Passes runs, records and stop signals between process 0 and the others over MPI. The others ask
 * for a run, send back its record and finally report that they have finished, while process 0
 * answers from a polling loop. The shared mpi_world holds what process 0 knows of each process:
 * when it was last heard from, and whether it has finished or is lost. mpi_start must come first,
 * then mpi_share_start, and mpi_end last. Without DEZ_MPI, or when no launcher is found, a batch
 * runs as a single process.
 */
#include "batch/mpi.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "batch/batch.hpp"

#ifdef DEZ_MPI
#include <mpi.h>
#endif

namespace dez {

#ifdef DEZ_MPI

namespace {
// A record travels as the bytes of a run_record, every other message as one int. mpi_serve
// receives any tag but tag_record as one int, so a new message to process 0 must keep to that.
enum tag : int {
    tag_request = 1,
    tag_reply = 2,
    tag_record = 3,
    tag_finished = 4,
    tag_alive = 5,
    tag_stop = 6
};

bool under_launcher() {
    for (const char* v : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(v) != nullptr) return true;
    return false;
}

// Seconds on a steady clock, so that setting the system time cannot make a process look silent.
// Only differences within one process mean anything.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void mpi_start(int argc, char** argv, mpi_world& w) {
    if (!under_launcher()) return;
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    // A message that cannot reach a lost process is an error returned, not the end of this one.
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    w.on = true;
    MPI_Comm_rank(MPI_COMM_WORLD, &w.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &w.size);
    const std::size_t n = static_cast<std::size_t>(w.size);
    w.finished.assign(n, 0);
    w.lost.assign(n, 0);
    w.heard.assign(n, now());
}

void mpi_end(mpi_world& w, int status) {
    if (!w.on) return;
    // MPI_Finalize may wait for every process, so after a loss the job is aborted instead, with
    // the same status.
    for (const char l : w.lost)
        if (l != 0) MPI_Abort(MPI_COMM_WORLD, status);
    MPI_Finalize();
    w.on = false;
}

bool mpi_share_start(mpi_world& w, std::string& why, uint32_t& seed0, std::string& text) {
    if (!w.on) return why.empty();
    // Process 0's values replace those of the others: whether to start, the seed and the length of
    // the text. The length goes first so that the others can make room before the second
    // broadcast, which all processes must enter or skip alike.
    unsigned long msg[3] = {why.empty() ? 1UL : 0UL, seed0, text.size()};
    MPI_Bcast(msg, 3, MPI_UNSIGNED_LONG, 0, MPI_COMM_WORLD);
    seed0 = static_cast<uint32_t>(msg[1]);
    if (msg[0] == 1 && msg[2] > 0) {
        text.resize(msg[2]);
        MPI_Bcast(text.data(), static_cast<int>(msg[2]), MPI_CHAR, 0, MPI_COMM_WORLD);
    }
    // The others are heard from as of now, once the start is agreed.
    w.heard.assign(static_cast<std::size_t>(w.size), now());
    return msg[0] == 1;
}

// Handles every message already waiting, then returns without blocking, so it has to be called
// repeatedly. Messages from one sender arrive in order, so a record is taken before the finished
// notice sent after it.
void mpi_serve(mpi_world& w, const std::function<int(int)>& next,
               const std::function<void(const run_record&, int)>& take) {
    if (!w.on) return;
    for (;;) {
        int flag = 0;
        MPI_Status st;
        if (MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &st) != MPI_SUCCESS ||
            !flag)
            return;
        const std::size_t from = static_cast<std::size_t>(st.MPI_SOURCE);
        if (from < w.heard.size()) w.heard[from] = now();
        if (st.MPI_TAG == tag_record) {
            // On the heap because a record is large: its two trace arrays alone take 6144 bytes.
            // It is freed after take returns, so take must copy what it keeps.
            auto rec = std::make_unique<run_record>();
            if (MPI_Recv(rec.get(), sizeof(run_record), MPI_BYTE, st.MPI_SOURCE, tag_record,
                         MPI_COMM_WORLD, MPI_STATUS_IGNORE) == MPI_SUCCESS)
                take(*rec, st.MPI_SOURCE);
        } else {
            int dummy = 0;
            MPI_Recv(&dummy, 1, MPI_INT, st.MPI_SOURCE, st.MPI_TAG, MPI_COMM_WORLD,
                     MPI_STATUS_IGNORE);
            if (st.MPI_TAG == tag_request) {
                // A process taken as lost that comes back gets no more runs.
                int k = w.lost[from] != 0 ? 0 : next(st.MPI_SOURCE);
                MPI_Send(&k, 1, MPI_INT, st.MPI_SOURCE, tag_reply, MPI_COMM_WORLD);
            } else if (st.MPI_TAG == tag_finished) {
                w.finished[from] = 1;
            }
        }
    }
}

bool mpi_all_finished(const mpi_world& w) {
    if (!w.on) return true;
    for (int r = 1; r < w.size; ++r)
        if (w.finished[static_cast<std::size_t>(r)] == 0 &&
            w.lost[static_cast<std::size_t>(r)] == 0)
            return false;
    return true;
}

std::vector<int> mpi_find_lost(mpi_world& w, double silence) {
    std::vector<int> out;
    if (!w.on) return out;
    const double t = now();
    for (int r = 1; r < w.size; ++r) {
        const std::size_t i = static_cast<std::size_t>(r);
        // With a silence of 30, a process last heard 30 s ago is kept and one at 30.5 s is lost.
        // Each is reported once, since its lost mark excludes it from later calls.
        if (w.finished[i] == 0 && w.lost[i] == 0 && t - w.heard[i] > silence) {
            w.lost[i] = 1;
            out.push_back(r);
        }
    }
    return out;
}

void mpi_send_stop(mpi_world& w, int sig) {
    if (!w.on || w.stop_sent) return;
    w.stop_sent = true;
    w.stop_sig = sig;
    for (int r = 1; r < w.size; ++r) {
        // Sent without waiting: a process that is gone must not hold up the first one.
        MPI_Request req;
        // The request is freed before the send is known to be complete, so the buffer must stay
        // valid and unchanged: hence stop_sig in w, not the local sig, and the stop_sent guard.
        if (MPI_Isend(&w.stop_sig, 1, MPI_INT, r, tag_stop, MPI_COMM_WORLD, &req) == MPI_SUCCESS)
            MPI_Request_free(&req);
    }
}

// Blocks until process 0 next calls mpi_serve. Runs count from 1, so 0 means there is none to do.
int mpi_request_run(mpi_world&) {
    int k = 0;
    MPI_Send(&k, 1, MPI_INT, 0, tag_request, MPI_COMM_WORLD);
    MPI_Recv(&k, 1, MPI_INT, 0, tag_reply, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return k;
}

void mpi_send_record(mpi_world&, const run_record& rec) {
    MPI_Send(&rec, sizeof(run_record), MPI_BYTE, 0, tag_record, MPI_COMM_WORLD);
}

void mpi_send_finished(mpi_world&) {
    int k = 0;
    MPI_Send(&k, 1, MPI_INT, 0, tag_finished, MPI_COMM_WORLD);
}

int mpi_keep_in_touch(mpi_world& w) {
    if (!w.on) return 0;
    // Calls may come as often as wanted, but at most one alive message goes out per second.
    if (const double t = now(); t - w.alive_sent >= 1.0) {
        int k = 0;
        MPI_Send(&k, 1, MPI_INT, 0, tag_alive, MPI_COMM_WORLD);
        w.alive_sent = t;
    }
    int flag = 0, sig = 0;
    MPI_Status st;
    MPI_Iprobe(0, tag_stop, MPI_COMM_WORLD, &flag, &st);
    if (flag) MPI_Recv(&sig, 1, MPI_INT, 0, tag_stop, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return sig;
}

#else

void mpi_start(int, char**, mpi_world&) {}
void mpi_end(mpi_world&, int) {}
bool mpi_share_start(mpi_world&, std::string& why, uint32_t&, std::string&) { return why.empty(); }
void mpi_serve(mpi_world&, const std::function<int(int)>&,
               const std::function<void(const run_record&, int)>&) {}
bool mpi_all_finished(const mpi_world&) { return true; }
std::vector<int> mpi_find_lost(mpi_world&, double) { return {}; }
void mpi_send_stop(mpi_world&, int) {}
int mpi_request_run(mpi_world&) { return 0; }
void mpi_send_record(mpi_world&, const run_record&) {}
void mpi_send_finished(mpi_world&) {}
int mpi_keep_in_touch(mpi_world&) { return 0; }

#endif

}  // namespace dez
