# Sourced by the scripts that run Node.js, with the build folder as argument.
# The system's authorities (a proxy's included), also for a Node.js that
# carries its own list of them. npm's logs and Node.js's compile cache go to
# the build folder: by default they would stay behind in ~/.npm/_logs/ and
# /tmp/node-compile-cache/. An npm from the registry does not look for a newer
# npm, which would ask the registry at every run (Debian's npm never asks, but
# still writes an empty ~/.npm/_update-notifier-last-checked each time).
if [ -r /etc/ssl/certs/ca-certificates.crt ]; then
  export NODE_EXTRA_CA_CERTS="${NODE_EXTRA_CA_CERTS:-/etc/ssl/certs/ca-certificates.crt}"
fi
export npm_config_logs_dir="$1/npm-logs"
export NODE_COMPILE_CACHE="$1/node-compile-cache"
export npm_config_update_notifier=false
