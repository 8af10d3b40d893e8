#pragma once

// Where the records live in the database: the top-level location of each kind, which the app
// reads and writes and the emulator's access rules name.
namespace RecordPaths {

inline constexpr const char *TollGateCharges = "TollGatePrice";
inline constexpr const char *VehicleRegistrations = "VehicleInfo";

} // namespace RecordPaths
