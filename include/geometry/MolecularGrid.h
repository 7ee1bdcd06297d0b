#pragma once
// Atom-centred integration grids: a Gauss-Chebyshev radial rule under Becke's
// radial map times a Lebedev sphere per atom, all atoms' points in one list,
// each weight multiplied by Becke's fuzzy-cell partition with size adjustment.
// Lengths in bohr; the radius table is in angstrom.
#include <string>
#include <vector>

constexpr double kGridBohrAngstrom = 0.5291772105638411; // angstrom per bohr

// Lebedev points of grid level 1..25; other levels throw std::runtime_error.
int angularPointCount(int level);
// Radial points of an element H..Ar at a level; others throw std::runtime_error.
int radialPointCount(int level, const std::string& symbol);
// Radius in angstrom (the Bragg-Slater table; He, Ne and Ar included).
double gridRadius(const std::string& symbol);

// Euclidean distance of two points of n coordinates.
double pointDistance(const double* a, const double* b, int n);

struct LebedevGrid
{
    std::vector<double> directions; // x, y, z per point
    std::vector<double> weights;    // sum to 1
    std::string path;               // as opened
};

// "lebedev_data/LEBGRID_%04d.dat" under the working directory, else under the
// execution path, else in the installed data. A missing file throws naming the
// three places; a file holding fewer than 4 n numbers, or text that is not a
// number, is refused as well.
LebedevGrid loadLebedevGrid(int n_ang);

// Places every atom's points and weights (without the partition) into coords
// (3 per point) and weights, atoms in order, radii from the outermost inwards.
void placeAtomGrids(int natom, const double* r_m, const int* n_rad, int n_ang, const double* positions,
                    const double* directions, const double* lebedev_weights, double* coords, double* weights);

// Multiplies each weight by P_owner / sum_a P_a (Becke's partition, size-adjusted
// by R, the polynomial applied max(1, iterations) times). owner[g] is the atom of point g.
void beckePartition(int natom, const double* R, const double* positions, int npoints, const int* owner,
                    const double* coords, int iterations, double* weights);

void buildBeckeGrid(int natom, const double* R, const double* r_m, int n_ang, const int* n_rad,
                    const double* positions, const double* directions, const double* lebedev_weights,
                    double* coords, double* weights, int iterations);

// The grid descriptor of one SCF; discarded once the points are copied out.
class MolecularGrid
{
public:
    // positions: x, y, z per atom in bohr.
    MolecularGrid(int natom, int level, std::vector<std::string> symbols, std::vector<double> positions,
                  int becke_iterations);

    void setPointCounts();
    // coords: 3 per point, weights: 1 per point, both sized totalPoints.
    void build(double* coords, double* weights);

    int totalPoints = 0;
    int natom = 0;
    int level = 0;
    int beckeIterations = 0;
    std::vector<double> R;   // bohr
    std::vector<double> r_m; // bohr
    std::vector<int> atomPoints;
    std::vector<double> positions;
    int n_ang = 0;
    std::vector<int> n_rad;
    std::vector<std::string> symbols;
    LebedevGrid lebedev;
};
