/*
 * Takes the instance lock in the configuration folder. It returns the lock when taken, and an
 * empty optional when taking it failed for another reason. When another Quelvo holds it, the
 * holder's window is raised and the start ends with an error.
 */
#include "single_instance.hpp"

#include <cstdint>
#include <string>

#include "log/log.hpp"
#include "raise_window.hpp"

namespace quelvo::app {
namespace {

constexpr const char* TARGET = "quelvo";

}  // namespace

Result<std::optional<platform::InstanceLock>> hold_only_instance(const std::filesystem::path& config_dir) {
  auto lock = platform::InstanceLock::take(config_dir / INSTANCE_LOCK_FILE);
  if (lock) return std::optional<platform::InstanceLock>(std::move(*lock));
  if (const auto* failed = std::get_if<platform::LockFailure>(&lock.error())) {
    log::warn(TARGET, "no se pudo comprobar si Quelvo ya está abierto", {log::shown("err", failed->error.message())});
    return std::optional<platform::InstanceLock>();
  }
  const pid_t holder = std::get<platform::LockHeld>(lock.error()).holder;
  // Whether the raise worked is only logged; the error is returned either way.
  const bool raised = raise_window_of(holder);
  log::warn(TARGET, "Quelvo ya está abierto",
            {log::shown("pid", static_cast<std::int64_t>(holder)), log::shown("ventana_al_frente", raised)});
  return std::unexpected(Error(
      "Quelvo ya está abierto. Usa la ventana que ya tienes: abrir otro borraría las canciones en cola y "
      "respondería dos veces al chat."));
}

}  // namespace quelvo::app
