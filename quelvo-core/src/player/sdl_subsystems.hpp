#pragma once
// SDL's subsystem init and quit keep global reference counts without a lock, and the audio and
// video subsystems both bring up (and take down) the events subsystem. Every init and quit in
// the program goes through these two functions, which hold one process-wide lock.
//
// Threads: any thread may call any of the three functions.
#include <cstdint>
#include <expected>
#include <string>
#include <thread>

namespace quelvo::player {

// SDL_InitSubSystem(flags) under the lock; on failure, SDL's error text.
std::expected<void, std::string> init_sdl_subsystems(std::uint32_t flags);

// SDL_QuitSubSystem(flags) under the lock. A subsystem still held by another caller stays up:
// SDL counts each init.
void quit_sdl_subsystems(std::uint32_t flags) noexcept;

// For a thread that will never return from the SDL call it is in (it met a lost display there
// and waits for the process to end): gives the lock up on its behalf when it holds it, so that
// the other threads' init and quit can still run while the process shuts down.
void give_up_sdl_lock_of(std::thread::id stuck) noexcept;

}  // namespace quelvo::player
