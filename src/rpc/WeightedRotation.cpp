#include "rpc/WeightedRotation.h"

namespace {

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
            i_Total += obj_C.i_Weight > 0 ? obj_C.i_Weight : 0;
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
        if (obj_C.i_Weight <= 0) {
            continue;
        }
        if (i_Place < obj_C.i_Weight) {
            return obj_C.i_Index;
        }
        i_Place -= obj_C.i_Weight;
    }
    return std::nullopt;
}
