#include "experiment/cell.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/errout.hpp"

namespace dez {

cell_frame frame_of(double a, double b, double c, double alpha, double beta, double gama) {
    // Edge vectors in the cartesian frame: a along x, b in the x-y plane. Each component is
    // held in single precision, the arithmetic between them done in double.
    cell_frame f;
    f.bx = static_cast<float>(b * std::cos(gama / deg_per_rad));
    f.by = static_cast<float>(b * std::sin(gama / deg_per_rad));
    f.cx = static_cast<float>(c * std::cos(beta / deg_per_rad));
    f.cy = static_cast<float>((b * c * std::cos(alpha / deg_per_rad) - double(f.bx) * f.cx) / f.by);
    f.cz = static_cast<float>(std::sqrt(c * c - double(f.cx) * f.cx - double(f.cy) * f.cy));
    f.volume = static_cast<float>(a * f.by * f.cz);
    return f;
}

bool has_volume(const cell_frame& f) { return std::isfinite(f.volume) && f.volume > 0; }

void cmd_lattice(run& r, const char*, const char* args) {
    std::sscanf(args, "%f %f %f %f %f %f", &r.cella, &r.cellb, &r.cellc, &r.alpha, &r.beta,
                &r.gama);
    std::fprintf(r.out, "CELL PARAMETERS: \n");
    std::fprintf(r.out, "-----------------\n");
    std::fprintf(
        r.out, "a, b, c, alpha, beta, gamma (Angstrom and deg.) = %.4f %.4f %.4f %.3f %.3f %.3f \n",
        r.cella, r.cellb, r.cellc, r.alpha, r.beta, r.gama);
    std::fprintf(r.out, "\n");
    // An edge of 0 or less, or angles that close no parallelepiped (one larger than the sum of
    // the other two, say), give no volume, and every position in such a cell would be nonsense.
    if (!has_volume(frame_of(r.cella, r.cellb, r.cellc, r.alpha, r.beta, r.gama)))
        errout("lattice: these edges and angles make no cell (its volume is not a positive "
               "number)");
    lattconv(r);
    std::fprintf(r.out, "Calculated cellconv[3][3] matrix \n");
    for (const auto& row : r.cellconv) {
        for (float v : row) std::fprintf(r.out, " %f", v);
        std::fprintf(r.out, " \n");
    }
    std::fprintf(r.out, "\n");
}

void lattconv(run& r) {
    const double a = r.cella;
    const cell_frame f = frame_of(r.cella, r.cellb, r.cellc, r.alpha, r.beta, r.gama);
    const float bx = f.bx, by = f.by, cx = f.cx, cy = f.cy, cz = f.cz;
    r.volume = f.volume;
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
