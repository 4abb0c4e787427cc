#include "batch/mpi.hpp"

#include <cstdlib>

#include "batch/batch.hpp"

#ifdef DEZ_MPI
#include <mpi.h>
#endif

namespace dez {

#ifdef DEZ_MPI

namespace {
enum tag : int { tag_request = 1, tag_reply = 2, tag_record = 3, tag_finished = 4 };

bool under_launcher() {
    for (const char* v : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(v) != nullptr) return true;
    return false;
}
}  // namespace

void mpi_start(int argc, char** argv, mpi_world& w) {
    if (!under_launcher()) return;
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    w.on = true;
    MPI_Comm_rank(MPI_COMM_WORLD, &w.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &w.size);
}

void mpi_end(mpi_world& w) {
    if (w.on) MPI_Finalize();
    w.on = false;
}

bool mpi_share_start(mpi_world& w, std::string& why, uint32_t& seed0) {
    if (!w.on) return why.empty();
    unsigned long msg[2] = {why.empty() ? 1UL : 0UL, seed0};
    MPI_Bcast(msg, 2, MPI_UNSIGNED_LONG, 0, MPI_COMM_WORLD);
    seed0 = static_cast<uint32_t>(msg[1]);
    return msg[0] == 1;
}

void mpi_serve(mpi_world& w, const std::function<int()>& next,
               const std::function<void(const run_record&)>& take) {
    if (!w.on) return;
    for (;;) {
        int flag = 0;
        MPI_Status st;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &st);
        if (!flag) return;
        if (st.MPI_TAG == tag_record) {
            auto rec = std::make_unique<run_record>();
            MPI_Recv(rec.get(), sizeof(run_record), MPI_BYTE, st.MPI_SOURCE, tag_record,
                     MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            take(*rec);
        } else {
            int dummy = 0;
            MPI_Recv(&dummy, 1, MPI_INT, st.MPI_SOURCE, st.MPI_TAG, MPI_COMM_WORLD,
                     MPI_STATUS_IGNORE);
            if (st.MPI_TAG == tag_request) {
                int k = next();
                MPI_Send(&k, 1, MPI_INT, st.MPI_SOURCE, tag_reply, MPI_COMM_WORLD);
            } else if (st.MPI_TAG == tag_finished) {
                ++w.finished;
            }
        }
    }
}

bool mpi_all_finished(const mpi_world& w) { return !w.on || w.finished == w.size - 1; }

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

#else

void mpi_start(int, char**, mpi_world&) {}
void mpi_end(mpi_world&) {}
bool mpi_share_start(mpi_world&, std::string& why, uint32_t&) { return why.empty(); }
void mpi_serve(mpi_world&, const std::function<int()>&,
               const std::function<void(const run_record&)>&) {}
bool mpi_all_finished(const mpi_world&) { return true; }
int mpi_request_run(mpi_world&) { return 0; }
void mpi_send_record(mpi_world&, const run_record&) {}
void mpi_send_finished(mpi_world&) {}

#endif

}  // namespace dez
