/*
 * Formats whole seconds as m:ss, so 125 becomes 2:05.
 */
#include "ui/views/time_format.hpp"

#include <fmt/format.h>

namespace quelvo::ui {

std::string format_mss(std::uint64_t s) { return fmt::format("{}:{:02}", s / 60, s % 60); }

}  // namespace quelvo::ui
