// The batch across processes under mpirun: the first process hands out run numbers as the
// others ask for them and gathers their run records; each process runs its own runs and writes
// their folders. Without mpirun (or in a build without MPI) there is one process and these
// calls do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dez {

struct run_record;

struct mpi_world {
    int rank = 0;
    int size = 1;
    bool on = false;
    int finished = 0;  // first process: the others that have said they are done
};

// Starts MPI when the process was started by an MPI launcher.
void mpi_start(int argc, char** argv, mpi_world& w);
void mpi_end(mpi_world& w);
// The first process's verdict on the batch (`why` empty: go) and its first seed, shared with
// every process; true to go.
bool mpi_share_start(mpi_world& w, std::string& why, uint32_t& seed0);
// First process: answers the run requests (with next(), 0 for none) and takes the records
// that have arrived.
void mpi_serve(mpi_world& w, const std::function<int()>& next,
               const std::function<void(const run_record&)>& take);
bool mpi_all_finished(const mpi_world& w);
// Other processes: the next run number from the first process, 0 when there is none.
int mpi_request_run(mpi_world& w);
void mpi_send_record(mpi_world& w, const run_record& rec);
void mpi_send_finished(mpi_world& w);

}  // namespace dez
