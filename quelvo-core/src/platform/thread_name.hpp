#pragma once
// Naming the calling thread, as debuggers and `top -H` show it. Any thread may call it for itself.
#include <string_view>

namespace quelvo::platform {

// Names the calling thread (the system keeps at most 15 bytes of it).
void set_current_thread_name(std::string_view name) noexcept;

}  // namespace quelvo::platform
