#pragma once
// One step of the SLSQP iteration in reverse communication: each call continues
// where the previous one stopped and returns a mode that asks the caller for
// values (and gradients) at x, or ends the run.
//
//   mode on entry: 0 start; -2 values and gradients at the first trial point;
//                  1 values at a further trial point; -1 gradients at the accepted x.
//   mode on return: -2, 1, -1 the requests above; 0 converged; 2..7 subproblem
//                  failure; 8 positive directional derivative after five resets
//                  of B; 9 iteration limit (or an exact line search was asked for).
//
// Constraints: c_j = 0 for j <= meq, c_j >= 0 otherwise; a(j, i) = dc_j/dx_i.
namespace Vessan {

// Everything the iteration keeps between calls besides the caller's arrays.
struct slsqp_state
{
    double t = 0.0;     // merit value at the latest trial point
    double f0 = 0.0;    // objective at x0
    double h1 = 0.0, h2 = 0.0, h3 = 0.0, h4 = 0.0;
    int n1 = 0, n2 = 0, n3 = 0; // n + 1, n1 n / 2, n2 + 1
    double t0 = 0.0;    // merit value at x0
    double gs = 0.0;    // g's at x0 for the unscaled step
    double tol = 0.0;   // 10 acc
    int line = 0;       // trial points of the current line search
    double alpha = 0.0; // current step factor
    int iexact = 0;
    int incons = 0;     // augmentation retries in this iteration
    int ireset = 0;     // resets of B since the start
    int itermx = 0;     // iteration limit (0: none)
    double* x0 = nullptr; // the previous iterate: the caller's x0 array
};

// Sizes: r has la + 2n entries, l n(n+1)/2 + 1, s, u, v and g n + 1, a la x (n+1);
// w and iw are the subproblem's scratch.
void slsqpb(int m, int meq, int la, int n, double* x, const double* xl, const double* xu, double f, const double* c,
            double* g, double* a, double& acc, int& iter, int& mode, double* r, double* l, double* x0, double* mu,
            double* s, double* u, double* v, double* w, int* iw, slsqp_state& state);

} // namespace Vessan
