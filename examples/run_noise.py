"""A noisy VQE of H2 with grouped measurement: the energy is estimated from
shots on the noisy simulator, so it differs from the exact -1.13728 Eh by the
shot noise and the noise's bias.

Usage: python examples/run_noise.py
"""
from example_runs import energy, run


def main():
    folder = run("noise_h2.cfg")
    print("H2/STO-3G noisy VQE energy (4000 shots per measurement basis): %.6f Eh" % energy(folder))


if __name__ == "__main__":
    main()
