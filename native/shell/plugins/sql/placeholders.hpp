#pragma once
// Placeholder numbering. SQLite numbers "?N" by N but gives "$N" the next
// free slot, so "$2 … $1" or "$1 … ?1" would not mean values 2 and 1.
#include <cstdint>
#include <string>
#include <string_view>

namespace kerbelle::plugins::sql {

// `sql` with every "$N" placeholder (1 <= N <= max_number, outside literals,
// quoted names and comments) written "?N". Same length as `sql`, so offsets
// into one are offsets into the other.
std::string with_numbered_placeholders(std::string_view sql, std::uint64_t max_number);

// The value number a placeholder stands for, counted from 1: N for "?N" and
// "$N"; `position` for an anonymous or non-numeric named placeholder.
std::uint64_t placeholder_number(const char* name, int position);

}  // namespace kerbelle::plugins::sql
