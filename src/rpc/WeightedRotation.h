#pragma once
// The rotation of the discovery picker: every ready address takes as many consecutive places
// as its weight, and calls walk through the places one by one. Whenever the set of ready
// addresses changes, the rotation is laid out anew and starts at a random place.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

class WeightedRotation {
  public:
    struct Candidate {
        std::size_t i_Index;    // the caller's index of the address
        std::int64_t i_Weight;  // places it takes (0 or less: none; at most 1000000)
    };

    WeightedRotation();
    // The index of the address for the next call, or nothing when no candidate has a place.
    // The candidates come in a stable order (by index).
    std::optional<std::size_t> Pick(const std::vector<Candidate>& sli_Ready);

  private:
    std::vector<Candidate> sli_Layout;
    std::int64_t i_Total = 0;
    std::int64_t i_Next = 0;
    std::mt19937_64 obj_Random;
};
