// Contracted Gaussians at points. The plain form adds primitive by primitive:
//   for g, for shell, for p: value_m += c_p P_m(r) exp(-a_p r^2)
//                             grad_m += c_p (dP_m - 2 a_p r P_m) exp(-a_p r^2)
// The block form sums the primitives into two radial factors first,
//   R0 = sum_p c_p exp(-a_p r^2), R1 = sum_p -2 a_p c_p exp(-a_p r^2),
// and writes value_m = P_m R0, grad_m = dP_m R0 + r P_m R1 into column-major arrays.
#include "geometry/GTOValues.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "geometry/LibcintApi.h"

namespace {

constexpr double kS = 0.28209479177387814; // 1 / (2 sqrt(pi))
constexpr double kP = 0.4886025119029199;  // sqrt(3 / (4 pi))
// kC1 to kC3 scale the spherical d functions, kC4 to kC8 the spherical f functions.
constexpr double kC1 = 1.0925484305920792;
constexpr double kC2 = 0.3153915652525201;
constexpr double kC3 = 0.5462742152960396;
constexpr double kC4 = 0.5900435899266435;
constexpr double kC5 = 2.8906114426405543;
constexpr double kC6 = 0.4570457994644657;
constexpr double kC7 = 0.3731763325901154;
constexpr double kC8 = 1.4453057213202771;
// exp(-80) is below 1e-34: such primitives add nothing a double can keep.
constexpr double kExponentCutoff = 80.0;
// Size of the largest supported shell, cartesian f: 4 * 5 / 2 = 10. Higher shells would need this,
// the power tables and the spherical branches extended together.
constexpr int kMaxComponents = 10;

const char* const kShellLetters = "spdfghik";

int componentCount(int l, bool cartesian)
{
    return cartesian ? (l + 1) * (l + 2) / 2 : 2 * l + 1;
}

// Angular factors of one shell at one point and their derivatives, without the exponential. Only
// the first componentCount entries are set; the rest stay uninitialised.
struct Polynomials
{
    double P[kMaxComponents];
    double Px[kMaxComponents];
    double Py[kMaxComponents];
    double Pz[kMaxComponents];
};

inline void set(Polynomials& q, int m, double p, double px, double py, double pz)
{
    q.P[m] = p;
    q.Px[m] = px;
    q.Py[m] = py;
    q.Pz[m] = pz;
}

// Components run with the x power falling first, then the y power: xx, xy, xz, yy, yz, zz for l =
// 2. Only s and p carry a constant; d and f monomials are left unscaled. The power tables end at
// the cube, so l must not exceed 3.
void cartesianPolynomials(int l, double x, double y, double z, Polynomials& q)
{
    const double xp[4] = {1.0, x, x * x, x * x * x};
    const double yp[4] = {1.0, y, y * y, y * y * y};
    const double zp[4] = {1.0, z, z * z, z * z * z};
    const double factor = l == 0 ? kS : (l == 1 ? kP : 1.0);
    int m = 0;
    for (int a = l; a >= 0; --a) {
        // A zero power has a zero derivative, and the conditionals below also keep the tables from
        // being read at index -1. For a = 1, b = 1, c = 0 the entry is xy with derivatives y, x
        // and 0.
        for (int b = l - a; b >= 0; --b, ++m) {
            const int c = l - a - b;
            set(q, m, factor * xp[a] * yp[b] * zp[c], a ? factor * a * xp[a - 1] * yp[b] * zp[c] : 0.0,
                b ? factor * b * xp[a] * yp[b - 1] * zp[c] : 0.0, c ? factor * c * xp[a] * yp[b] * zp[c - 1] : 0.0);
        }
    }
}

// Order is xy, yz, zz, xz, xx-yy, that is m = -2 to 2. Each call gives the value and then its x, y
// and z derivatives, so a changed polynomial needs all four changed.
void sphericalD(double x, double y, double z, Polynomials& q)
{
    set(q, 0, kC1 * x * y, kC1 * y, kC1 * x, 0.0);
    set(q, 1, kC1 * y * z, 0.0, kC1 * z, kC1 * y);
    set(q, 2, kC2 * (2 * z * z - x * x - y * y), -2 * kC2 * x, -2 * kC2 * y, 4 * kC2 * z);
    set(q, 3, kC1 * x * z, kC1 * z, 0.0, kC1 * x);
    set(q, 4, kC3 * (x * x - y * y), 2 * kC3 * x, -2 * kC3 * y, 0.0);
}

void sphericalF(double x, double y, double z, Polynomials& q)
{
    const double xx = x * x, yy = y * y, zz = z * z;
    set(q, 0, kC4 * (3 * xx - yy) * y, 6 * kC4 * x * y, 3 * kC4 * (xx - yy), 0.0);
    set(q, 1, kC5 * x * y * z, kC5 * y * z, kC5 * x * z, kC5 * x * y);
    set(q, 2, kC6 * (4 * zz - xx - yy) * y, -2 * kC6 * x * y, kC6 * (4 * zz - xx - 3 * yy), 8 * kC6 * y * z);
    set(q, 3, kC7 * (2 * zz - 3 * xx - 3 * yy) * z, -6 * kC7 * x * z, -6 * kC7 * y * z, kC7 * (6 * zz - 3 * xx - 3 * yy));
    set(q, 4, kC6 * (4 * zz - xx - yy) * x, kC6 * (4 * zz - 3 * xx - yy), -2 * kC6 * x * y, 8 * kC6 * x * z);
    set(q, 5, kC8 * (xx - yy) * z, 2 * kC8 * x * z, -2 * kC8 * y * z, kC8 * (xx - yy));
    set(q, 6, kC4 * (xx - 3 * yy) * x, 3 * kC4 * (xx - yy), -6 * kC4 * x * y, 0.0);
}

// s and p share the cartesian code, so p comes out as x, y, z and not in the m = -1 to 1 order
// that d and f follow. The last branch takes any l above 2 as f, so callers must check l first.
void sphericalPolynomials(int l, double x, double y, double z, Polynomials& q)
{
    if (l < 2)
        cartesianPolynomials(l, x, y, z, q);
    else if (l == 2)
        sphericalD(x, y, z, q);
    else
        sphericalF(x, y, z, q);
}

inline void polynomials(int l, bool cartesian, double x, double y, double z, Polynomials& q)
{
    if (cartesian)
        cartesianPolynomials(l, x, y, z, q);
    else
        sphericalPolynomials(l, x, y, z, q);
}

// Adds one primitive to out, which must already hold zeros or the sum so far. With gradients each
// component takes four adjacent doubles: value, x, y, z. The derivative is the product rule on P
// exp(-alpha r^2).
void addPrimitive(const Polynomials& q, int ncomp, const double* r, double alpha, double coef, bool with_gradient,
                  double* out)
{
    const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    const double e = coef * std::exp(-alpha * r2);
    const int h = with_gradient ? 4 : 1;
    for (int m = 0; m < ncomp; ++m) {
        double* o = out + m * h;
        o[0] += q.P[m] * e;
        if (with_gradient) {
            o[1] += (q.Px[m] - 2 * alpha * r[0] * q.P[m]) * e;
            o[2] += (q.Py[m] - 2 * alpha * r[1] * q.P[m]) * e;
            o[3] += (q.Pz[m] - 2 * alpha * r[2] * q.P[m]) * e;
        }
    }
}

void checkAngularMomentum(int l)
{
    if (l < 0 || l > kMaxGridAngularMomentum) {
        // The letter table has eight entries, hence the bound; other values of l are named by
        // their number.
        const std::string name = l >= 0 && l < 8 ? std::string(1, kShellLetters[l]) : std::to_string(l);
        throw std::runtime_error("ERROR: basis functions of angular momentum " + std::to_string(l) + " (" + name +
                                 ") cannot be evaluated on the DFT grid; the highest supported is 3 (f)");
    }
}

struct ShellView
{
    const double* centre;
    const double* exps;
    const double* coefs;
    int l, nprim, nctr, ncomp;
};

// Gathers a shell's data from the libcint arrays. The pointers lead into env and nothing is
// copied, so env must outlive the view.
ShellView shellView(const int* atm, const int* bas, const double* env, int s, bool cartesian)
{
    const int* b = bas + CINT_BAS_SLOTS * s;
    ShellView v;
    v.centre = env + atm[CINT_ATM_SLOTS * b[CINT_ATOM_OF] + CINT_PTR_COORD];
    v.exps = env + b[CINT_PTR_EXP];
    v.coefs = env + b[CINT_PTR_COEFF];
    v.l = b[CINT_ANG_OF];
    v.nprim = b[CINT_NPRIM_OF];
    v.nctr = b[CINT_NCTR_OF];
    v.ncomp = componentCount(v.l, cartesian);
    return v;
}

} // namespace

// Counts functions over all shells and throws on an unsupported one. An s shell with two
// contractions and a d shell with one give 2 + 5 = 7 spherical or 2 + 6 = 8 cartesian functions.
int gridOrbitalCount(const int* bas, int nbas, bool cartesian)
{
    int count = 0;
    for (int s = 0; s < nbas; ++s) {
        const int l = bas[CINT_BAS_SLOTS * s + CINT_ANG_OF];
        checkAngularMomentum(l);
        count += componentCount(l, cartesian) * bas[CINT_BAS_SLOTS * s + CINT_NCTR_OF];
    }
    return count;
}

void evalCartesianGTO(const double* r, int l, double alpha, double coef, bool with_gradient, double* out)
{
    checkAngularMomentum(l);
    Polynomials q;
    cartesianPolynomials(l, r[0], r[1], r[2], q);
    addPrimitive(q, componentCount(l, true), r, alpha, coef, with_gradient, out);
}

void evalSphericalGTO(const double* r, int l, double alpha, double coef, bool with_gradient, double* out)
{
    checkAngularMomentum(l);
    Polynomials q;
    sphericalPolynomials(l, r[0], r[1], r[2], q);
    addPrimitive(q, componentCount(l, false), r, alpha, coef, with_gradient, out);
}

// Values are added to out, so the caller must zero it beforehand. It needs np * nao * comps
// doubles, with the point as the slowest index.
void evaluateOrbitals(const double* coords, int np, const int* atm, const int* bas, int nbas, const double* env,
                      int deriv, bool cartesian, double* out)
{
    const int nao = gridOrbitalCount(bas, nbas, cartesian);
    const int comps = deriv > 0 ? 4 : 1;
    for (int g = 0; g < np; ++g) {
        int mu0 = 0;
        for (int s = 0; s < nbas; ++s) {
            const ShellView v = shellView(atm, bas, env, s, cartesian);
            const double r[3] = {coords[3 * g] - v.centre[0], coords[3 * g + 1] - v.centre[1],
                                 coords[3 * g + 2] - v.centre[2]};
            for (int k = 0; k < v.nctr; ++k) {
                // The cast widens the product before it can overflow an int. With g = 2, nao = 7,
                // mu0 = 1, k = 0 and comps = 4 the offset is (14 + 1) * 4 = 60.
                double* o = out + (static_cast<std::size_t>(g) * nao + mu0 + k * v.ncomp) * comps;
                for (int p = 0; p < v.nprim; ++p) {
                    // Coefficients are stored contraction by contraction, nprim in a row.
                    const double c = v.coefs[k * v.nprim + p];
                    if (cartesian)
                        evalCartesianGTO(r, v.l, v.exps[p], c, deriv > 0, o);
                    else
                        evalSphericalGTO(r, v.l, v.exps[p], c, deriv > 0, o);
                }
            }
            mu0 += v.nctr * v.ncomp;
        }
    }
}

// Overwrites its output, unlike evaluateOrbitals, so no zeroing is needed. Rows are points and
// columns are functions, with ld at least count. A null dx turns gradients off; otherwise dy and
// dz must be valid too.
void evaluateOrbitalBlock(const double* coords, std::ptrdiff_t first, int count, const int* atm, const int* bas,
                          int nbas, const double* env, bool cartesian, double* values, double* dx, double* dy,
                          double* dz, std::ptrdiff_t ld)
{
    gridOrbitalCount(bas, nbas, cartesian); // refuses shells the polynomials do not cover
    const bool gradient = dx != nullptr;
    Polynomials q;
    std::ptrdiff_t mu0 = 0;
    for (int s = 0; s < nbas; ++s) {
        const ShellView v = shellView(atm, bas, env, s, cartesian);
        for (std::ptrdiff_t g = first; g < first + count; ++g) {
            const double x = coords[3 * g] - v.centre[0];
            const double y = coords[3 * g + 1] - v.centre[1];
            const double z = coords[3 * g + 2] - v.centre[2];
            const double r2 = x * x + y * y + z * z;
            // The polynomials do not depend on the contraction, so one evaluation serves all k.
            polynomials(v.l, cartesian, x, y, z, q);
            for (int k = 0; k < v.nctr; ++k) {
                double R0 = 0.0, R1 = 0.0;
                for (int p = 0; p < v.nprim; ++p) {
                    const double ar2 = v.exps[p] * r2;
                    // With an exponent of 100 a primitive is dropped once r2 exceeds 0.8. The test
                    // does not involve the coefficient.
                    if (ar2 > kExponentCutoff)
                        continue;
                    const double e = v.coefs[k * v.nprim + p] * std::exp(-ar2);
                    R0 += e;
                    // R1 is the radial derivative divided by r, so multiplying by x, y or z gives
                    // the gradient of R0 without a division that would fail at the centre.
                    R1 -= 2 * v.exps[p] * e;
                }
                const std::ptrdiff_t column = mu0 + k * v.ncomp;
                for (int m = 0; m < v.ncomp; ++m) {
                    // Coordinates are read at the absolute index g, but rows count from the start
                    // of the block: first = 100 and g = 103 write row 3.
                    const std::ptrdiff_t at = (g - first) + ld * (column + m);
                    values[at] = q.P[m] * R0;
                    if (gradient) {
                        dx[at] = q.Px[m] * R0 + x * q.P[m] * R1;
                        dy[at] = q.Py[m] * R0 + y * q.P[m] * R1;
                        dz[at] = q.Pz[m] * R0 + z * q.P[m] * R1;
                    }
                }
            }
        }
        mu0 += v.nctr * v.ncomp;
    }
}
