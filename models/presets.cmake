# The physics presets among the bundled models, each a `zotambrel model new`
# line: the tool's bundled models (CMakeLists.txt here) and the LV2
# bundle's presets (lv2/CMakeLists.txt) both come from this one list.
# name|model new arguments
set(ZOTAMBREL_PRESETS
  "steel-bar|bar --material steel --length 0.25 --thickness 0.008"
  "aluminium-bar|bar --material aluminium --length 0.35 --thickness 0.012"
  "wood-bar|bar --material hard_wood --length 0.4 --thickness 0.02"
  "glass-bar|bar --material glass --length 0.2 --thickness 0.006"
  "brass-tine|bar --clamped --material brass --length 0.06 --thickness 0.002"
  # A tubular chime rings as a free bar; 38 mm of solid section bends as its
  # 32 mm tube does (the same radius of gyration, 11 mm).
  "brass-chime|bar --material brass --length 1.0 --thickness 0.038"
  # A triangle's rod, bent or not, rings much as it would straight.
  "steel-rod|bar --material steel --length 0.6 --thickness 0.01"
  "steel-plate|plate --material steel --length 0.5 --width 0.4 --thickness 0.002"
  "glass-plate|plate --material glass --length 0.3 --width 0.2 --thickness 0.004"
  "wood-plate|plate --material hard_wood --length 0.6 --width 0.4 --thickness 0.02"
  "ceramic-tile|plate --material ceramic --length 0.25 --width 0.25 --thickness 0.006"
  "drum-head|membrane --material plastic --radius 0.15 --thickness 0.00025 --tension 3000"
  "tom|membrane --material plastic --radius 0.2 --thickness 0.00025 --tension 2000"
  "steel-string|string --material steel --length 0.65 --radius 0.0005 --tension 70"
)
