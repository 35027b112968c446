# Sourced by the scripts that run Node.js, with the build folder as argument.
# The system's authorities (a proxy's included), also for a Node.js that
# carries its own list of them. npm's logs and Node.js's compile cache go to
# the build folder: by default they would stay behind in ~/.npm/_logs/ and
# /tmp/node-compile-cache/. npm does not look for a newer npm, which would ask
# the registry and write ~/.npm/_update-notifier-last-checked at every run.
if [ -r /etc/ssl/certs/ca-certificates.crt ]; then
  export NODE_EXTRA_CA_CERTS="${NODE_EXTRA_CA_CERTS:-/etc/ssl/certs/ca-certificates.crt}"
fi
export npm_config_logs_dir="$1/npm-logs"
export NODE_COMPILE_CACHE="$1/node-compile-cache"
export npm_config_update_notifier=false
