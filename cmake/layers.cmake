# The layers of the sources, each a folder at the top, and the layers whose
# headers each may include besides its own:
#   decode   -> nothing: the decoders are pure computation
#   encode   -> decode, for the formats' facts
#   console  -> platform
#   archive  -> platform (not decode/: the container carries a method's
#               number, and the table of methods lives beside the decoders)
#   extract  -> archive, decode, platform (not console/: what an entry shows
#               and asks is the run's policy, passed in)
#   run      -> extract and everything below it
#   pack     -> archive, extract, encode, decode, console, platform
# tests/, bench/ and fuzz/ may include anything; dos/ builds the same sources.
set(WLX_LAYERS platform console decode archive extract run encode pack)
set(WLX_LAYER_USES_platform "")
set(WLX_LAYER_USES_console platform)
set(WLX_LAYER_USES_decode "")
set(WLX_LAYER_USES_archive platform)
set(WLX_LAYER_USES_extract archive decode platform)
set(WLX_LAYER_USES_run extract archive decode console platform)
set(WLX_LAYER_USES_encode decode)
set(WLX_LAYER_USES_pack archive extract encode decode console platform)
# Folders that hold no layer but whose headers a layer must not include.
set(WLX_NOT_LAYERS tests bench fuzz dos)
# The library that builds each layer where it is not wlx_LAYER.
set(WLX_LAYER_TARGET_run wlx_core)

# The headers of the operating system: files, processes, threads and their
# locks, signals, the terminal. Only platform/ and the two programs include
# them; every other layer has the host's services from platform/, so that
# the same sources build for DOS. Each is a regular expression over the name
# between the brackets or quotes; the compiler's own headers (intrinsics,
# <cpuid.h>) and the C and C++ libraries' portable ones stay open.
set(WLX_OS_HEADERS
  "sys/.*" "linux/.*" "asm/.*" "arpa/.*" "netinet/.*"
  "unistd\\.h" "fcntl\\.h" "pthread\\.h" "sched\\.h" "semaphore\\.h" "signal\\.h" "csignal" "termios\\.h"
  "dirent\\.h" "poll\\.h" "fnmatch\\.h" "glob\\.h" "spawn\\.h" "dlfcn\\.h" "pwd\\.h" "grp\\.h" "utime\\.h"
  "malloc\\.h" "thread" "mutex" "shared_mutex" "condition_variable" "future" "semaphore" "latch" "barrier"
  "stop_token" "filesystem" "fstream")
set(WLX_OS_LAYERS platform run pack)
