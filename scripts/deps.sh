# Installs the Debian packages the build needs when any is missing. Sourced by the other scripts.
q8_install_deps() {
  local pkgs=(cmake g++ ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
              libsqlite3-dev sqlite3 libc-bin "$@")
  local missing=()
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL for a build and CTEST_PARALLEL_LEVEL for ctest when
# set (the variables cmake and ctest read themselves), else one per core.
q8_cores() { nproc 2>/dev/null || echo 2; }
q8_jobs() { echo "${CMAKE_BUILD_PARALLEL_LEVEL:-$(q8_cores)}"; }
q8_ctest_jobs() { echo "${CTEST_PARALLEL_LEVEL:-$(q8_cores)}"; }

# Installs the browser the form test renders its page in. Kept apart from the build's packages:
# outside CI a failed install only warns (the browser test then skips and says why); with
# CI=true it fails the run, so that CI never skips that test.
q8_install_browser() {
  if command -v chromium >/dev/null 2>&1; then return 0; fi
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: chromium"
  if $sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q chromium
  then
    return 0
  fi
  if [ "${CI:-}" = "true" ]; then
    echo "chromium could not be installed; CI needs it for the browser test" >&2
    return 1
  fi
  echo "warning: chromium could not be installed; the browser test will be skipped" >&2
  return 0
}
