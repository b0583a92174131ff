// The channel and waker are header-only; this unit keeps the module a library of its own.
#include "sync/channel.hpp"
