# The layers of the sources, each a folder at the top, and the layers whose
# headers each may include besides its own. Uses run one way:
#   run -> extract -> archive -> decode -> console -> platform
#   pack -> archive, extract, encode, decode (and what those use)
#   encode -> decode, for the formats' facts
# tests/, bench/ and fuzz/ may include anything; dos/ builds the same sources.
set(WLX_LAYERS platform console decode archive extract run encode pack)
set(WLX_LAYER_USES_platform "")
set(WLX_LAYER_USES_console platform)
set(WLX_LAYER_USES_decode console platform)
set(WLX_LAYER_USES_archive decode console platform)
set(WLX_LAYER_USES_extract archive decode console platform)
set(WLX_LAYER_USES_run extract archive decode console platform)
set(WLX_LAYER_USES_encode decode)
set(WLX_LAYER_USES_pack archive extract encode decode console platform)
# Folders that hold no layer but whose headers a layer must not include.
set(WLX_NOT_LAYERS tests bench fuzz dos)
# The library that builds each layer where it is not wlx_LAYER.
set(WLX_LAYER_TARGET_run wlx_core)
