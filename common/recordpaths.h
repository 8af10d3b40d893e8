#pragma once

// Where the records live in the database: the top-level location of each kind, which the app
// reads and writes and the emulator's access rules name.
namespace RecordPaths {

inline constexpr const char *TollGateCharges = "TollGatePrice";
inline constexpr const char *VehicleRegistrations = "VehicleInfo";
// Who registered each plate: <plate> -> the owner's uid, written with the registration.
inline constexpr const char *VehicleOwners = "VehicleOwners";

} // namespace RecordPaths
