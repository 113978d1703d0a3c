// Fixed display names of plan lines and the SQL type text of a field.
#pragma once

#include <cstdint>
#include <string>

namespace quarix {

std::string OptimizeLevelName(int level);
std::string JoinTypeName(int join_type);
std::string SetOperatorName(int set_operator);
std::string SQLTypeName(std::uint8_t type, std::uint8_t sub_type, std::uint32_t size, int scale);

}  // namespace quarix
