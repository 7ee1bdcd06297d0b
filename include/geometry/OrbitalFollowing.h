#pragma once
// Orbitals of a displaced geometry made continuous with those of a reference
// geometry. Each geometry's SCF fixes its orbitals only up to their signs and,
// within a degenerate set, up to a rotation; a difference of Hamiltonians of
// nearby geometries measured in one fixed state means something only when every
// orbital keeps its sign, its place (frozen, active, virtual) and its direction.
#include <vector>

#include <Eigen/Dense>

#include "geometry/Atom.h"
#include "geometry/BasisSet.h"

// The orbitals a Hamiltonian was built in, with what a nearby geometry needs to follow them.
struct OrbitalFrame
{
    std::vector<Atom> atoms;  // positions in bohr
    Eigen::MatrixXd orbitals; // atomic functions x orbitals
    Eigen::VectorXd levels;   // <phi|F|phi> of each orbital: its energy when canonical
};

// <chi_mu at the first atoms | chi_nu at the second atoms>, for one basis set on the
// same elements in the same order at two geometries (positions in bohr).
Eigen::MatrixXd mixedOverlap(const std::vector<Atom>& first, const std::vector<Atom>& second, const BasisSet& set,
                             bool pure);

// The orthogonal W that makes orbitals * W continuous with the reference orbitals,
// given overlap(i, j) = <reference orbital i | orbital j> and the reference levels.
// Orbitals of (nearly) equal level, or that mix strongly, form a group; within each
// group W is the rotation (signs included) that brings the orbitals closest to the
// reference ones, so each index keeps the reference orbital it had. Throws when a
// group's orbitals do not span the reference ones (the geometries are too far apart
// or the SCF found another state).
Eigen::MatrixXd followingRotation(const Eigen::MatrixXd& overlap, const Eigen::VectorXd& levels);

// The levels of orbitals C (columns) given the canonical orbitals and energies of the
// same SCF: sum_m e_m <canonical m|C_k>^2.
Eigen::VectorXd orbitalLevels(const Eigen::MatrixXd& canonical, const Eigen::VectorXd& energies,
                              const Eigen::MatrixXd& S, const Eigen::MatrixXd& C);
