// Contacts between molecules: the distances, in Angstrom, between atoms other than hydrogen of
// different placed molecules or of different copies of one (under the group's operators, their
// inversion partners and lattice translations), held against the sum of the two atoms' radii
// (contact_sum). Atoms of one molecule are never a contact, and neither are a molecule and a copy
// of itself that shares one of its atoms (a molecule on a special position, whose copy under
// the site's symmetry completes it). No crystal packs atoms of neighbouring molecules much
// closer than about four fifths of that sum; a structure with a contact below
// `impossible_fraction` of it is one that no crystal has.
#pragma once

#include <cstdint>

#include "calc/sites.hpp"

namespace dez {

// Van der Waals radius of atomic number z, Angstrom (1.0 outside the table). The values of
// Bondi (1964) and Mantina et al. (2009), gaps filled from cctbx, as gemmi carries them.
float vdw_radius(int z);

// The distance a contact between atoms of atomic numbers za and zb is held against: the sum of
// their van der Waals radii, or, when either is a metal, the sum of their covalent radii
// (Cordero et al. 2008, as gemmi carries them): an ion meets the atoms that coordinate it at
// about that distance (Ca-O 2.4 A in a carbonate, Na-O 2.4 A in a sodium salt), far inside the
// van der Waals sum, and a crystal of ions is no less possible for it.
double contact_sum(int za, int zb);

// Below this fraction of the sum of the two radii, a contact is impossible.
constexpr double impossible_fraction = 0.75;
// Two positions closer than this are the same site (a copy sharing an atom with its molecule).
constexpr double same_site = 0.1;  // Angstrom

struct contact {
    double distance = -1;    // Angstrom; negative: no pair of atoms forms a contact
    double sum = 0;          // the sum of the two atoms' radii, Angstrom
    double ratio = -1;       // distance over that sum
    int32_t i = -1, j = -1;  // sites of the asymmetric unit; j is moved by op and shift
    int32_t op = 0;  // operator of j, 0 to nsym-1, then nsym to 2 nsym-1 the inversion partners
    int32_t shift[3] = {};  // lattice translation of j after the operator
};

struct contact_check {
    contact shortest;  // the shortest distance
    contact tightest;  // the smallest ratio to the sum of the radii
    bool impossible() const { return tightest.ratio >= 0 && tightest.ratio < impossible_fraction; }
};

// The shortest and the tightest contact of structure s.
contact_check check_contacts(const group_info& g, const solution& s);

// Every contact of s shorter than the sum of its radii less `margin` Angstrom, at most `max`
// of them into out (one per pair of sites and copy), shortest first; returns how many.
int short_contacts(const group_info& g, const solution& s, double margin, contact* out, int max);

}  // namespace dez
