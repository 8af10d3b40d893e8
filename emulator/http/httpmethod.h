#pragma once

// The request methods the services tell apart; methods are case-sensitive (RFC 9110).
namespace HttpMethod {
inline constexpr char Get[] = "GET";
inline constexpr char Put[] = "PUT";
inline constexpr char Patch[] = "PATCH";
inline constexpr char Post[] = "POST";
inline constexpr char Delete[] = "DELETE";
} // namespace HttpMethod
