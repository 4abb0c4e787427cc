/*
 * Turns a cell and its contents into a volume per non-hydrogen atom and, when that falls outside
 * the accepted range, into a sentence for the user. The sentence states the numbers behind the
 * verdict and, where whole molecules allow it, proposes another count for the asymmetric unit.
 */
#include "prepare/density.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dez {

namespace {

constexpr double typical = 18;  // cubic Angstrom per non-hydrogen atom in organic crystals
constexpr double low = 11, high = 30;

std::string one_decimal(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}

}  // namespace

double cell_volume(const double cell[6]) {
    const double d = 57.29577951;
    const double ca = std::cos(cell[3] / d), cb = std::cos(cell[4] / d), cg = std::cos(cell[5] / d);
    // The squared volume of the cell with unit edges. Angles that close no cell, or rounding, can
    // make it negative; it then counts as 0, which density_warning passes over in silence.
    const double q = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;
    return cell[0] * cell[1] * cell[2] * std::sqrt(q > 0 ? q : 0);
}

double volume_per_atom(double volume, int order, int heavy) {
    return order > 0 && heavy > 0 ? volume / (static_cast<double>(order) * heavy) : 0;
}

std::string density_warning(double volume, int order, int heavy, int molecules,
                            const std::string& group) {
    const double v = volume_per_atom(volume, order, heavy);
    if (v <= 0 || (v >= low && v <= high)) return "";
    std::string s = one_decimal(v) + " A^3 per non-hydrogen atom (" + std::to_string(heavy) +
                    " in the asymmetric unit, " + std::to_string(order) + " operators of " + group +
                    ", a cell of " + one_decimal(volume) +
                    " A^3), where organic crystals have about 18";
    // The molecules that would give the typical volume, in whole molecules.
    const double per_molecule = static_cast<double>(heavy) / molecules;
    // Example: volume 1440, order 4, heavy 40, molecules 2 give v = 9, below the limit. One
    // molecule has 20 atoms, so fits = 1440 / (18 * 4 * 20) = 1 and Z' = 1 is proposed.
    const double fits = volume / (typical * order * per_molecule);
    // At least 1, so that a tiny cell is not answered with zero molecules.
    const int meant = std::max(1, static_cast<int>(std::lround(fits)));
    if (v < low) {
        s += ": the cell holds too many atoms.";
        if (meant < molecules)
            s += " Probably Z' = " + std::to_string(meant) +
                 " was meant (Z = " + std::to_string(meant * order) + " in " + group + "), not " +
                 std::to_string(molecules) +
                 (molecules == order * meant ? " (Z given for Z')" : "") +
                 ": the count gives the molecules of the asymmetric unit.";
    } else {
        s += ": the cell holds room for more.";
        if (meant > molecules)
            s += " Probably Z' = " + std::to_string(meant) +
                 " was meant (Z = " + std::to_string(meant * order) + " in " + group +
                 "), or a molecule (a solvent, " + "a counter-ion) is missing.";
    }
    return s;
}

}  // namespace dez
