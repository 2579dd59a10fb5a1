// How the archive replaces its files: with the missing folders made, the
// file's mode less the umask, and a file that appears meanwhile taken as
// another writer's complete one. Stateless; thread-safe.
#pragma once

#include <sys/types.h>

#include <orlim/fs/atomic_replace.hpp>

namespace velto::archive {

// `named` says the target's name stands for its content (a stored object):
// a file already under that name is as good as this one.
orlim::fileio::ReplaceOptions archiveWriteOptions(bool durable, bool named = false, mode_t mode = 0666);

}  // namespace velto::archive
