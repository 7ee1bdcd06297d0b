"""The optimizers of the library: the same H2 VQE minimised by L-BFGS-B (with
the driver's forward-difference gradient), SLSQP and COBYLA, and the same
optimizers called from Python on a function of your own.

Usage: python examples/run_optimizers.py
"""
import pyzarnex

from example_runs import energy, run


def rosenbrock(p, grad, iteration, fcall):
    """The loss a Python caller registers: fills grad in place when asked."""
    x, y = p
    if len(grad) == 2:
        grad[0] = -2 * (1 - x) - 400 * x * (y - x * x)
        grad[1] = 200 * (y - x * x)
    return "rosenbrock", (1 - x) ** 2 + 100 * (y - x * x) ** 2


def main():
    for name in ("L-BFGS-B", "SLSQP", "COBYLA"):
        # A later line wins: the optimizer key is set again, each run in its own folder.
        folder = run("optimizers_h2.cfg", "optimizer = %s\ndatadir = optimizer_results/%s\n" % (name, name))
        print("H2/STO-3G VQE energy with %s: %.8f Eh" % (name, energy(folder)))
    for name in ("L-BFGS-B", "Nelder-Mead"):
        optimizer = pyzarnex.OptimizerFactory.makeOptimizer(name)
        optimizer.registerFunc(rosenbrock, [-1.2, 1.0])
        optimizer.setMaxIter(5000)
        optimizer.setMaxFCalls(10000)
        optimizer.setXatol(1e-10)
        optimizer.setFatol(1e-14)
        optimizer.exec()
        result = optimizer.getResult()
        print("Rosenbrock minimum with %s: x = %.6f, y = %.6f" % (name, result.para[0], result.para[1]))


if __name__ == "__main__":
    main()
