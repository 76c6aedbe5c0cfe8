#!/bin/sh
# Runs a command in a network namespace of its own with the loopback up, where
# one can be made (VELUN_PRIVATE_NETWORK=1 tells the command so); else as it is.
if unshare --net true 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up 2>/dev/null; VELUN_PRIVATE_NETWORK=1 exec "$@"' sh "$@"
fi
exec "$@"
