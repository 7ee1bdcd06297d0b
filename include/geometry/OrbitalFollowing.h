#pragma once
// Orbitals of a displaced geometry made continuous with those of a reference
// geometry. The energy of an active space depends on which orbitals are frozen,
// active or virtual, and the state measured in it on which active ones are occupied,
// not on rotations within each of these blocks; each geometry's SCF fixes its
// orbitals only up to signs, order and turns within a degenerate set. A difference
// of Hamiltonians of nearby geometries measured in one fixed state is the gradient of
// one smooth energy only when every block keeps the SCF's own span and, within it,
// the reference's directions.
#include <vector>

#include <Eigen/Dense>

#include "geometry/Atom.h"

// The orbitals a Hamiltonian was built in, with what a nearby geometry needs to follow them.
struct OrbitalFrame
{
    std::vector<Atom> atoms;     // positions in bohr
    Eigen::MatrixXd orbitals;    // atomic functions x orbitals
    Eigen::VectorXd levels;      // <phi|F|phi> of each orbital: its energy when canonical
    std::vector<int> boundaries; // first active, active virtual and outer virtual orbital
};

// <reference orbital i | orbital j> with the reference's coefficients taken on the
// basis functions of the orbitals' own geometry (S is its overlap), the carried
// reference orbitals made orthonormal there (Loewdin). The functions move with
// their atoms, so the orbitals of a translated molecule overlap its own exactly
// and forces of one molecule sum to zero whatever state they are measured in.
Eigen::MatrixXd carriedOverlap(const Eigen::MatrixXd& reference, const Eigen::MatrixXd& S,
                               const Eigen::MatrixXd& orbitals);

// The orthogonal W that makes orbitals * W continuous with the reference orbitals,
// given overlap(i, j) = <reference orbital i | orbital j>, the reference levels and
// the first orbitals of the blocks after the first (ascending). W rotates within each
// block, and, where the reference has an exactly degenerate set across a boundary
// (its own pick of the set defines the energy there), within that set; each index
// keeps the reference orbital it had. It never rotates across a gap: throws, naming
// the two orbitals and their gap, when a block's orbitals do not span the reference
// ones closely (the displacement turns orbitals of close levels into each other,
// or the SCF found another state).
Eigen::MatrixXd followingRotation(const Eigen::MatrixXd& overlap, const Eigen::VectorXd& levels,
                                  const std::vector<int>& boundaries);

// The levels of orbitals C (columns) given the canonical orbitals and energies of the
// same SCF: sum_m e_m <canonical m|C_k>^2.
Eigen::VectorXd orbitalLevels(const Eigen::MatrixXd& canonical, const Eigen::VectorXd& energies,
                              const Eigen::MatrixXd& S, const Eigen::MatrixXd& C);
