// The batch across processes under mpirun: the first process hands out run numbers as the
// others ask for them and gathers their run records; each process runs its own runs and writes
// their folders. The others say every second that they are alive; the first process takes one
// that has been silent too long (killed, stopped, cut off) as lost, and its runs with it, so
// that the summary of the rest is still written. A stop of the first process is passed on to
// the others. Without mpirun (or in a build without MPI) there is one process and these calls
// do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dez {

struct run_record;

struct mpi_world {
    int rank = 0;
    int size = 1;
    bool on = false;
    // First process, per process: whether it has said it is done, whether it was taken as
    // lost, and when it was last heard from (seconds of the steady clock).
    std::vector<char> finished, lost;
    std::vector<double> heard;
    bool stop_sent = false;
    int stop_sig = 0;       // the stop sent, kept until the sends are done
    double alive_sent = 0;  // other processes: when they last said they were alive
};

// Seconds of silence after which a process is taken as lost while the batch goes on, and
// seconds that the first process waits for the others' records once it has been stopped
// (mpirun ends the processes it stops a second after its SIGTERM).
constexpr double mpi_lost_after = 15.0;
constexpr double mpi_stop_wait = 0.4;

// Starts MPI when the process was started by an MPI launcher.
void mpi_start(int argc, char** argv, mpi_world& w);
// Ends MPI; when a process was lost, the first process ends the whole job instead (MPI would
// wait for the lost one forever) with `status` as the job's exit status.
void mpi_end(mpi_world& w, int status);
// The first process's verdict on the batch (`why` empty: go), its first seed and the script's
// text it read, shared with every process; true to go.
bool mpi_share_start(mpi_world& w, std::string& why, uint32_t& seed0, std::string& text);
// First process: answers the run requests (with next(from), 0 for none), takes the records
// that have arrived (take(record, from)) and notes who was heard from.
void mpi_serve(mpi_world& w, const std::function<int(int)>& next,
               const std::function<void(const run_record&, int)>& take);
// First process: every other process has said it is done or was lost.
bool mpi_all_finished(const mpi_world& w);
// First process: the processes, neither done nor lost, not heard from for more than
// `silence` seconds, which are marked lost.
std::vector<int> mpi_find_lost(mpi_world& w, double silence);
// First process: asks every other process to stop its runs (`sig` the signal, -1 the batch
// abandoned), once.
void mpi_send_stop(mpi_world& w, int sig);
// Other processes: the next run number from the first process, 0 when there is none.
int mpi_request_run(mpi_world& w);
void mpi_send_record(mpi_world& w, const run_record& rec);
void mpi_send_finished(mpi_world& w);
// Other processes: says it is alive when a second has passed since it last did, and returns
// the stop the first process asked for (0 none).
int mpi_keep_in_touch(mpi_world& w);

}  // namespace dez
