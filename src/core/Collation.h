#pragma once
// Chinese (pinyin) ordering of texts, as a Chinese user expects a sorted list to read.

#include <QtGlobal>

#include <string_view>
#include <vector>

namespace vx {

// For each UTF-8 text, its rank in zh_CN collation order (0-based; texts that collate equal are ordered
// by their bytes, so every distinct text gets its own rank).
std::vector<quint32> collationRanks(const std::vector<std::string_view>& texts);

// Compares two texts in the same order; <0, 0, >0.
int collateCompare(std::string_view a, std::string_view b);

} // namespace vx
