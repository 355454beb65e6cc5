#pragma once
// The value a server puts under the discovery prefix: a JSON object with the members
// "InstanceId", "Name", "Version", "Address" and "Metadata" (member names in any case).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Registration {
    std::string str_Address;    // host:port of the control service
    std::int64_t i_Weight = 1;  // places in the rotation
};

// The registration in str_Value, or nothing when the value is not a JSON object or has no
// text "Address". The weight is the first element of Metadata "weight" read as a whole number
// (clamped to 0..1000000); 1 when that entry is absent or not a number.
std::optional<Registration> ParseRegistration(std::string_view str_Value);
