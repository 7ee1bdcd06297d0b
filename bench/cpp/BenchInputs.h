#pragma once
// Input files and timing shared by the benchmark executables.
//
// A Hamiltonian file starts with the qubit count; then one term per line:
//   COEF K  q1 L1 .. qK LK      (L one of X, Y, Z; K = 0 for the constant)
// A state file holds one "re im" line per amplitude (qubit k is bit k).
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

#include "Core/Foundation/QStat.h"
#include "Core/Utilities/Tools/PauliHamiltonian.h"

namespace bench {

inline Vessan::PauliHamiltonian readHamiltonian(const std::string& path, std::size_t& qubits)
{
    std::ifstream in(path);
    if (!(in >> qubits))
        throw std::runtime_error("cannot read Hamiltonian " + path);
    Vessan::PauliHamiltonian hamiltonian;
    double coefficient = 0;
    std::size_t factors = 0;
    while (in >> coefficient >> factors) {
        Vessan::QPauliMap term;
        for (std::size_t f = 0; f < factors; ++f) {
            std::size_t qubit = 0;
            char letter = 0;
            in >> qubit >> letter;
            term[qubit] = letter;
        }
        hamiltonian.emplace_back(term, coefficient);
    }
    return hamiltonian;
}

inline Vessan::QStat readState(const std::string& path)
{
    std::ifstream in(path);
    Vessan::QStat state;
    double re = 0, im = 0;
    while (in >> re >> im)
        state.emplace_back(re, im);
    return state;
}

// Seconds on the steady clock since the given point.
inline double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace bench
