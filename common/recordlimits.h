#pragma once

// The longest text each field of a record may hold, in UTF-16 code units (what the database's
// rules count as a string's length). The shipped access rules (deploy/database.rules.json)
// enforce the same bounds; test_emulator_recordlimits writes at and past each one to hold the
// two in step. The forms set their inputs' maximum length from here.
namespace RecordLimits {

inline constexpr int ChargeCity = 200;
inline constexpr int ChargeLocation = 200;
inline constexpr int ChargePrice = 64;
inline constexpr int VehicleCompany = 200;
inline constexpr int VehicleModel = 200;

} // namespace RecordLimits
