#pragma once
// The value a server puts under the discovery prefix: a JSON object with the members
// "InstanceId", "Name", "Version", "Address" and "Metadata" (member names in any case).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Registration {
    std::string str_Address;    // host:port of the control service
    std::int64_t i_Weight = 1;  // places in the rotation
    // What the server says of itself, for the operator: empty when absent or not a text.
    std::string str_InstanceId;
    std::string str_Name;
    std::string str_Version;
};

// Why a value under the prefix is no registration.
enum class RegistrationProblem {
    None,
    TooLarge,   // beyond i_MaxRegistrationBytes: not decoded
    NotJson,    // not one valid JSON value (or nested deeper than the bound)
    NotObject,  // valid JSON, but not an object
    NoAddress,  // an object without a non-empty text "Address"
};

// The largest weight a registration can ask for; a larger one counts as this.
inline constexpr std::int64_t i_MaxRegistrationWeight = 1000000;

// A registration holds a handful of short members; anything beyond these bounds is not one,
// and is skipped before it is decoded.
inline constexpr std::size_t i_MaxRegistrationBytes = 64 * 1024;
inline constexpr int i_MaxRegistrationDepth = 16;  // nested objects and arrays

// The registration in str_Value, or nothing when the value is not a JSON object (or exceeds the
// bounds above) or has no text "Address". The weight is the first element of Metadata "weight"
// read as a whole number (clamped to 0..1000000); 1 when that entry is absent or not a number.
// Decoding takes time in proportion to the value's size.
// p_Why, when given, tells why there is none.
std::optional<Registration> ParseRegistration(std::string_view str_Value,
                                              RegistrationProblem* p_Why = nullptr);
