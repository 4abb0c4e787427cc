#include "calc/rfactor.hpp"

#include <cmath>

#include "driver/errout.hpp"

namespace dez {

void costabstuff(run& r) {
    for (int i = 0; i < NCOSTAB; ++i)
        r.costab[i] = static_cast<float>(std::cos(i * 6.283185307 / 1000));
}

float rfactor(run&) { errout("rfactor: not built yet"); }
float rfactor_plain(run&) { errout("rfactor: not built yet"); }

}  // namespace dez
