/*
 * Names the calling thread, cut to 15 bytes, since Linux refuses longer names.
 */
#include "platform/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace quelvo::platform {

void set_current_thread_name(std::string_view name) noexcept {
  std::string n(name.substr(0, 15));
  pthread_setname_np(pthread_self(), n.c_str());
}

}  // namespace quelvo::platform
