#pragma once
// One Quelvo per configuration folder: a second start (a double click on the launcher while
// streaming) must not empty the first one's cache, save over its settings or answer the chat
// beside it. Main thread, at the start of the window mode, before anything is read, written or
// connected; the lock is held until the window mode has tidied up.
#include <filesystem>
#include <optional>

#include "error.hpp"
#include "platform/instance_lock.hpp"

namespace quelvo::app {

// The lock file's name in the configuration folder.
inline constexpr const char* INSTANCE_LOCK_FILE = "quelvo.lock";

// The lock for this run, or none when it cannot be had for another reason than a holder (a
// read-only folder: logged, and the start goes on). When another Quelvo holds it: logged, that
// Quelvo's window raised when it can be, and the error that ends this start.
Result<std::optional<platform::InstanceLock>> hold_only_instance(const std::filesystem::path& config_dir);

}  // namespace quelvo::app
