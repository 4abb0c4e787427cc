#include "experiment/cell.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace dez {

void cmd_lattice(run& r, const char*, const char* args) {
    std::sscanf(args, "%f %f %f %f %f %f", &r.cella, &r.cellb, &r.cellc, &r.alpha, &r.beta,
                &r.gama);
    std::fprintf(r.out, "CELL PARAMETERS: \n");
    std::fprintf(r.out, "-----------------\n");
    std::fprintf(
        r.out, "a, b, c, alpha, beta, gamma (Angstrom and deg.) = %.4f %.4f %.4f %.3f %.3f %.3f \n",
        r.cella, r.cellb, r.cellc, r.alpha, r.beta, r.gama);
    std::fprintf(r.out, "\n");
    lattconv(r);
    std::fprintf(r.out, "Calculated cellconv[3][3] matrix \n");
    for (const auto& row : r.cellconv) {
        for (float v : row) std::fprintf(r.out, " %f", v);
        std::fprintf(r.out, " \n");
    }
    std::fprintf(r.out, "\n");
}

void lattconv(run& r) {
    // Edge vectors in the cartesian frame: a along x, b in the x-y plane. Each component is
    // held in single precision, the arithmetic between them done in double.
    const double a = r.cella, b = r.cellb, c = r.cellc;
    const float bx = static_cast<float>(b * std::cos(r.gama / deg_per_rad));
    const float by = static_cast<float>(b * std::sin(r.gama / deg_per_rad));
    const float cx = static_cast<float>(c * std::cos(r.beta / deg_per_rad));
    const float cy =
        static_cast<float>((b * c * std::cos(r.alpha / deg_per_rad) - double(bx) * cx) / by);
    const float cz = static_cast<float>(std::sqrt(c * c - double(cx) * cx - double(cy) * cy));
    r.volume = static_cast<float>(a * by * cz);
    const double v = r.volume;
    r.cellconv[0][0] = static_cast<float>(double(by) * cz / v);
    r.cellconv[0][1] = static_cast<float>(-double(bx) * cz / v);
    r.cellconv[0][2] = static_cast<float>((double(bx) * cy - double(by) * cx) / v);
    r.cellconv[1][0] = 0;
    r.cellconv[1][1] = static_cast<float>(a * cz / v);
    r.cellconv[1][2] = static_cast<float>(-a * cy / v);
    r.cellconv[2][0] = 0;
    r.cellconv[2][1] = 0;
    r.cellconv[2][2] = static_cast<float>(a * by / v);
    std::fprintf(r.out, "Cell volume = %.1f\n\n", r.volume);
}

void cmd_lambda(run& r, const char*, const char* args) {
    r.lambda = static_cast<float>(std::atof(args));
    std::fprintf(r.out, "WAVELENGTH: \n");
    std::fprintf(r.out, "-----------\n");
    std::fprintf(r.out, "Lambda (Angstrom) = %f \n\n", r.lambda);
}

}  // namespace dez
