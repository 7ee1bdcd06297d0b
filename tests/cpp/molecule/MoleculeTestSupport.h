#pragma once
// Shared helpers of the molecule tests: PySCF reference arrays, the test
// molecules and a dense fermion-operator matrix built by occupation counting.
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "../fixtures/FixtureArrays.h"
#include "geometry/Mole.h"

using RefArray = FixtureArray;

// All arrays of tests/cpp/fixtures/make_molecule_refs.py's case file.
std::map<std::string, RefArray> readReference(const std::string& caseName);

// The geometry text of "h2", "lih", "h2o" or "n2" (angstrom), as the fixture uses it.
std::string testGeometry(const std::string& molecule);

// The molecule-basis pairs of the fixture with their reference file names.
struct MoleculeCase
{
    const char* reference;
    const char* molecule;
    const char* basis;
};
extern const std::vector<MoleculeCase> kMoleculeCases;
std::string moleculeCaseName(const ::testing::TestParamInfo<MoleculeCase>& info);

Mole makeMole(const std::string& molecule, const std::string& basis, bool pure = true);

// Largest |a - b| over the entries; matrices of different shapes fail the test.
inline double maxDifference(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b)
{
    EXPECT_EQ(a.rows(), b.rows());
    EXPECT_EQ(a.cols(), b.cols());
    if (a.rows() != b.rows() || a.cols() != b.cols())
        return std::numeric_limits<double>::infinity();
    return (a - b).cwiseAbs().maxCoeff();
}

// A temporary folder with a basis/ subfolder, made the execution path while alive.
class ScratchBasisDir
{
public:
    ScratchBasisDir();
    ~ScratchBasisDir();
    void write(const std::string& file, const std::string& text) const;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::string m_previous;
};

// Lowest eigenvalue of the operator restricted to determinants with `electrons`
// of `modes` spin orbitals occupied (sign = parity of occupied modes below).
double lowestInSector(const Vessan::FermionOperator& op, int modes, int electrons);

// <D|op|D> for the determinant whose occupied spin orbitals are the set bits of det.
double determinantEnergy(const Vessan::FermionOperator& op, std::uint64_t det);

