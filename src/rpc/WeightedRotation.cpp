#include "rpc/WeightedRotation.h"

#include <algorithm>

#include "rpc/Registration.h"

namespace {

// The places one address can take: the most a registration can ask for. It also keeps the
// sum of any number of weights within 64 bits.
std::int64_t Places(const WeightedRotation::Candidate& obj_C) {
    return std::clamp<std::int64_t>(obj_C.i_Weight, 0, i_MaxRegistrationWeight);
}

bool SameLayout(const std::vector<WeightedRotation::Candidate>& a,
                const std::vector<WeightedRotation::Candidate>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].i_Index != b[i].i_Index || a[i].i_Weight != b[i].i_Weight) {
            return false;
        }
    }
    return true;
}

}  // namespace

WeightedRotation::WeightedRotation() : obj_Random(std::random_device{}()) {}

std::optional<std::size_t> WeightedRotation::Pick(const std::vector<Candidate>& sli_Ready) {
    if (!SameLayout(sli_Ready, sli_Layout)) {
        sli_Layout = sli_Ready;
        i_Total = 0;
        for (const Candidate& obj_C : sli_Layout) {
            i_Total += Places(obj_C);
        }
        i_Next = i_Total > 0
                     ? std::uniform_int_distribution<std::int64_t>(0, i_Total - 1)(obj_Random)
                     : 0;
    }
    if (i_Total == 0) {
        return std::nullopt;
    }
    // Places are counted without expanding them, so a large weight costs no memory.
    std::int64_t i_Place = i_Next;
    i_Next = (i_Next + 1) % i_Total;
    for (const Candidate& obj_C : sli_Layout) {
        if (i_Place < Places(obj_C)) {
            return obj_C.i_Index;
        }
        i_Place -= Places(obj_C);
    }
    return std::nullopt;
}
