"""ADAPT-VQE: the energy of LiH (frozen core) and the excitations chosen.

Usage: python examples/run_adapt.py
"""
import re

from example_runs import energy, log_text, run


def main():
    folder = run("adapt_lih.cfg")
    text = log_text(folder)
    head = "Adapt-VQE final fermion list = "
    if head in text:
        start = text.rindex(head) + len(head)
        block = text[start:text.find("Adapt-VQE final para", start)]
        chosen = [line.strip() for line in block.splitlines()
                  if re.fullmatch(r"\d+\+ (\d+\+ \d+ )?\d+", line.strip())]
        print("excitations chosen: " + ", ".join(chosen))
    print("LiH/STO-3G frozen-core ADAPT-VQE energy: %.8f Eh" % energy(folder))


if __name__ == "__main__":
    main()
