/*
 * Closes an owned descriptor; -1 marks it empty, so resetting twice closes once.
 */
#include "platform/unique_fd.hpp"

#include <unistd.h>

namespace quelvo::platform {

void UniqueFd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace quelvo::platform
